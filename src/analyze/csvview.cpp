// The class table: the values of an analysis run as one row of comma- (or
// semicolon-) separated fields, quoted where a field holds a separator, a
// quote or a line break. A value that is not known, or not a finite number,
// is an empty field, where the JSON view writes null.
#include "csvview.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace csvview {

using analysis::FileRun;

namespace {

// A field's text before quoting, or nothing (empty field).
using Cell = std::optional<std::string>;

Cell Number(bool known, double v, const Style& style) {
  if (!known || !std::isfinite(v)) return std::nullopt;
  // The shortest text that reads back as the same double, in any locale.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  if (style.decimalComma)
    for (char& c : text)
      if (c == '.') c = ',';
  return text;
}

Cell Int(bool known, int v) {
  return known ? Cell(std::to_string(v)) : std::nullopt;
}

Cell Est(const std::optional<analysis::Estimate>& e, bool se, const Style& style) {
  return e ? Number(true, se ? e->se : e->value, style) : std::nullopt;
}

Cell Lines(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::nullopt;
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
  return text;
}

std::string Quoted(const std::string& text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct Column {
  const char* name;
  Cell cell;
};

// The columns, in order: which file, what went wrong, each value beside its
// standard error, the analyses' codes and points, then the warnings.
std::vector<Column> Columns(const FileRun& r, const Style& s) {
  const bool loaded = r.error.empty();
  const bool linOk = loaded && r.LinFitB, expOk = loaded && r.ExpFitB, intOk = loaded && r.IntB;
  const bool heatOk = loaded && r.heat.outcome.ok;
  const bool heatRun = loaded && r.heatRequested;
  const analysis::Derived& d = r.derived;
  const analysis::HeatDerived& h = r.heatDerived;
  return {
      {"FILE", r.file},
      {"ERROR", loaded ? Cell() : Cell(r.error)},
      {"RECORDS", Int(loaded, r.DataNum)},
      {"N0", Int(loaded, r.N0)},
      {"N1", Int(loaded, r.N1)},
      {"A [C/s]", Number(linOk, r.A, s)},
      {"SE_A [C/s]", Number(linOk, r.SE_A, s)},
      {"T_ZERO [C]", Number(linOk, r.T_ZERO, s)},
      {"SE_T_ZERO [C]", Number(linOk, r.SE_T_ZERO, s)},
      {"U_H [V]", Number(linOk, r.U_H, s)},
      {"C_P [J/C]", Est(d.C_P, false, s)},
      {"SE_C_P [J/C]", Est(d.C_P, true, s)},
      {"BETA [1/s]", Number(expOk, r.BETA, s)},
      {"SE_BETA [1/s]", Number(expOk, r.SE_BETA, s)},
      {"T_0 [C]", Number(expOk, r.T_0, s)},
      {"SE_T_0 [C]", Number(expOk, r.SE_T_0, s)},
      {"T_OUT [C]", Number(expOk, r.T_OUT, s)},
      {"SE_T_OUT [C]", Number(expOk, r.SE_T_OUT, s)},
      {"RHO1_LIN [1]", Number(linOk, r.RHO1_LIN, s)},
      {"SE_FACTOR_LIN [1]", Number(linOk, r.SE_FACTOR_LIN, s)},
      {"REL_SE_U_H [1]", Number(linOk, r.REL_SE_U_H, s)},
      {"RHO1_EXP [1]", Number(expOk, r.RHO1_EXP, s)},
      {"SE_FACTOR_EXP [1]", Number(expOk, r.SE_FACTOR_EXP, s)},
      {"ALPHA [W/C]", Est(d.ALPHA, false, s)},
      {"SE_ALPHA [W/C]", Est(d.ALPHA, true, s)},
      {"INT [C s]", Number(intOk, r.INT, s)},
      {"DELTAT [C]", Number(intOk, r.DELTAT, s)},
      {"T1 [C]", Number(intOk, r.T1, s)},
      {"T_INFT [C]", Number(intOk, r.T_INFT, s)},
      {"T_CHAM [C]", Number(intOk, r.T_CHAM, s)},
      {"Q [J]", Est(d.Q, false, s)},
      {"SE_Q [J]", Est(d.Q, true, s)},
      {"C_SAMPLE [J/C]", Est(d.C_SAMPLE, false, s)},
      {"SE_C_SAMPLE [J/C]", Est(d.C_SAMPLE, true, s)},
      {"C_SPECIFIC [J/(g K)]", Est(r.C_SPECIFIC, false, s)},
      {"SE_C_SPECIFIC [J/(g K)]", Est(r.C_SPECIFIC, true, s)},
      {"C_HEAT [J/C]", Number(heatOk, r.heat.C, s)},
      {"SE_C_HEAT [J/C]", Number(heatOk, r.heat.SE_C, s)},
      {"ALPHA_HEAT [W/C]", Number(heatOk, r.heat.ALPHA, s)},
      {"SE_ALPHA_HEAT [W/C]", Number(heatOk, r.heat.SE_ALPHA, s)},
      {"T_S_HEAT [C]", Number(heatOk, r.heat.T_S, s)},
      {"SE_T_S_HEAT [C]", Number(heatOk, r.heat.SE_T_S, s)},
      {"COV_C_ALPHA_HEAT [J/C W/C]", Number(heatOk, r.heat.COV_C_ALPHA, s)},
      {"U_HEAT [V]", Number(heatRun, r.heat.U, s)},
      {"U_HEAT_SPREAD [V]", Number(heatRun, r.heat.U_SPREAD, s)},
      {"T_OUT_HEAT [C]", Number(heatRun, r.heat.T_OUT, s)},
      {"T_OUT_HEAT_SPREAD [C]", Number(heatRun, r.heat.T_OUT_SPREAD, s)},
      {"P_HEAT [W]", Number(heatRun, r.heat.P, s)},
      {"REL_SE_P_HEAT [1]", Number(heatOk, r.heat.REL_SE_P, s)},
      {"U_DEGREE_HEAT", Int(heatOk, r.heat.U_DEGREE)},
      {"T_OUT_DEGREE_HEAT", Int(heatOk, r.heat.T_OUT_DEGREE)},
      {"TAU_HEAT [s]", Number(heatOk && r.heat.LAG, r.heat.TAU, s)},
      {"SE_TAU_HEAT [s]", Number(heatOk && r.heat.LAG, r.heat.SE_TAU, s)},
      {"RHO1_HEAT [1]", Number(heatOk, r.heat.RHO1, s)},
      {"SE_FACTOR_HEAT [1]", Number(heatOk, r.heat.SE_FACTOR, s)},
      {"Q_HEAT [J]", Est(h.Q, false, s)},
      {"SE_Q_HEAT [J]", Est(h.Q, true, s)},
      {"C_SAMPLE_HEAT [J/C]", Est(h.C_SAMPLE, false, s)},
      {"SE_C_SAMPLE_HEAT [J/C]", Est(h.C_SAMPLE, true, s)},
      {"LIN_CODE", Int(loaded && r.lin.requested, r.lin.outcome.code)},
      {"LIN_POINTS", Int(loaded && r.lin.requested, r.lin.outcome.points)},
      {"EXP_CODE", Int(loaded && r.exp.requested, r.exp.outcome.code)},
      {"EXP_POINTS", Int(loaded && r.exp.requested, r.exp.outcome.points)},
      {"HEAT_CODE", Int(heatRun && r.heat.fitted, r.heat.outcome.code)},
      {"HEAT_POINTS", Int(heatRun, r.heat.outcome.points)},
      {"FAILURES", Lines(r.failures)},
      {"WARNINGS", Lines(r.warnings)},
      {"NOTES", Lines(r.notes)},
  };
}

std::string Join(const std::vector<Column>& columns, bool names, const Style& style) {
  const char separator = style.decimalComma ? ';' : ',';
  std::string line;
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) line += separator;
    if (names)
      line += Quoted(columns[i].name, separator);
    else if (columns[i].cell)
      line += Quoted(*columns[i].cell, separator);
  }
  return line + "\n";
}

}  // namespace

std::string Header(const Style& style) {
  return Join(Columns(FileRun{}, style), true, style);
}

std::string Row(const FileRun& run, const Style& style) {
  return Join(Columns(run, style), false, style);
}

}  // namespace csvview
