// The views of an analysis run that calorimetry-analyze prints: one JSON
// object per file with every value at full precision, or the result
// overlay's rows and the derived quantities with their standard errors.
#include "runviews.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace runviews {

using analysis::FileRun;

namespace {

// One JSON value: a finite number at full precision (as "%.17g", but
// independent of the locale), otherwise null.
std::string JsonNumber(bool known, double v) {
  if (!known || !std::isfinite(v)) return "null";
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

std::string JsonInt(bool known, int v) {
  return known ? std::to_string(v) : "null";
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string JsonStrings(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + JsonString(list[i]);
  return out + "]";
}

std::string JsonEstimate(const std::optional<analysis::Estimate>& e, bool se) {
  return e ? JsonNumber(true, se ? e->se : e->value) : "null";
}

}  // namespace

void PrintJson(const FileRun& r) {
  const bool loaded = r.error.empty();
  const bool linOk = loaded && r.LinFitB, expOk = loaded && r.ExpFitB, intOk = loaded && r.IntB;
  const bool heatOk = loaded && r.heat.outcome.ok;
  const bool heatRun = loaded && r.heatRequested;
  const analysis::Derived& d = r.derived;
  const analysis::HeatDerived& h = r.heatDerived;
  const std::pair<const char*, std::string> fields[] = {
      {"FILE", JsonString(r.file)},
      {"ERROR", loaded ? "null" : JsonString(r.error)},
      {"N0", JsonInt(loaded, r.N0)},
      {"N1", JsonInt(loaded, r.N1)},
      {"A", JsonNumber(linOk, r.A)},
      {"T_ZERO", JsonNumber(linOk, r.T_ZERO)},
      {"U_H", JsonNumber(linOk, r.U_H)},
      {"C_P", JsonEstimate(d.C_P, false)},
      {"BETA", JsonNumber(expOk, r.BETA)},
      {"T_0", JsonNumber(expOk, r.T_0)},
      {"T_OUT", JsonNumber(expOk, r.T_OUT)},
      {"ALPHA", JsonEstimate(d.ALPHA, false)},
      {"INT", JsonNumber(intOk, r.INT)},
      {"DELTAT", JsonNumber(intOk, r.DELTAT)},
      {"T1", JsonNumber(intOk, r.T1)},
      {"T_INFT", JsonNumber(intOk, r.T_INFT)},
      {"T_CHAM", JsonNumber(intOk, r.T_CHAM)},
      {"Q", JsonEstimate(d.Q, false)},
      {"C_SAMPLE", JsonEstimate(d.C_SAMPLE, false)},
      {"LIN_CODE", JsonInt(loaded && r.lin.requested, r.lin.outcome.code)},
      {"EXP_CODE", JsonInt(loaded && r.exp.requested, r.exp.outcome.code)},
      {"LIN_POINTS", JsonInt(loaded && r.lin.requested, r.lin.outcome.points)},
      {"EXP_POINTS", JsonInt(loaded && r.exp.requested, r.exp.outcome.points)},
      {"SE_A", JsonNumber(linOk, r.SE_A)},
      {"SE_T_ZERO", JsonNumber(linOk, r.SE_T_ZERO)},
      {"SE_T_0", JsonNumber(expOk, r.SE_T_0)},
      {"SE_BETA", JsonNumber(expOk, r.SE_BETA)},
      {"SE_T_OUT", JsonNumber(expOk, r.SE_T_OUT)},
      {"RHO1_LIN", JsonNumber(linOk, r.RHO1_LIN)},
      {"SE_FACTOR_LIN", JsonNumber(linOk, r.SE_FACTOR_LIN)},
      {"REL_SE_U_H", JsonNumber(linOk, r.REL_SE_U_H)},
      {"RHO1_EXP", JsonNumber(expOk, r.RHO1_EXP)},
      {"SE_FACTOR_EXP", JsonNumber(expOk, r.SE_FACTOR_EXP)},
      {"SE_C_P", JsonEstimate(d.C_P, true)},
      {"SE_ALPHA", JsonEstimate(d.ALPHA, true)},
      {"SE_Q", JsonEstimate(d.Q, true)},
      {"SE_C_SAMPLE", JsonEstimate(d.C_SAMPLE, true)},
      {"C_HEAT", JsonNumber(heatOk, r.heat.C)},
      {"ALPHA_HEAT", JsonNumber(heatOk, r.heat.ALPHA)},
      {"T_S_HEAT", JsonNumber(heatOk, r.heat.T_S)},
      {"SE_C_HEAT", JsonNumber(heatOk, r.heat.SE_C)},
      {"SE_ALPHA_HEAT", JsonNumber(heatOk, r.heat.SE_ALPHA)},
      {"SE_T_S_HEAT", JsonNumber(heatOk, r.heat.SE_T_S)},
      {"COV_C_ALPHA_HEAT", JsonNumber(heatOk, r.heat.COV_C_ALPHA)},
      {"HEAT_CODE", JsonInt(heatRun && r.heat.fitted, r.heat.outcome.code)},
      {"HEAT_POINTS", JsonInt(heatRun, r.heat.outcome.points)},
      {"U_HEAT", JsonNumber(heatRun, r.heat.U)},
      {"U_HEAT_SPREAD", JsonNumber(heatRun, r.heat.U_SPREAD)},
      {"T_OUT_HEAT", JsonNumber(heatRun, r.heat.T_OUT)},
      {"T_OUT_HEAT_SPREAD", JsonNumber(heatRun, r.heat.T_OUT_SPREAD)},
      {"P_HEAT", JsonNumber(heatRun, r.heat.P)},
      {"REL_SE_P_HEAT", JsonNumber(heatOk, r.heat.REL_SE_P)},
      {"U_DEGREE_HEAT", JsonInt(heatOk, r.heat.U_DEGREE)},
      {"T_OUT_DEGREE_HEAT", JsonInt(heatOk, r.heat.T_OUT_DEGREE)},
      {"TAU_HEAT", JsonNumber(heatOk && r.heat.LAG, r.heat.TAU)},
      {"SE_TAU_HEAT", JsonNumber(heatOk && r.heat.LAG, r.heat.SE_TAU)},
      {"RHO1_HEAT", JsonNumber(heatOk, r.heat.RHO1)},
      {"SE_FACTOR_HEAT", JsonNumber(heatOk, r.heat.SE_FACTOR)},
      {"Q_HEAT", JsonEstimate(h.Q, false)},
      {"C_SAMPLE_HEAT", JsonEstimate(h.C_SAMPLE, false)},
      {"SE_Q_HEAT", JsonEstimate(h.Q, true)},
      {"SE_C_SAMPLE_HEAT", JsonEstimate(h.C_SAMPLE, true)},
      {"WARNINGS", JsonStrings(r.warnings)},
      {"C_SPECIFIC", JsonEstimate(r.C_SPECIFIC, false)},
      {"SE_C_SPECIFIC", JsonEstimate(r.C_SPECIFIC, true)},
  };
  std::string line = "{";
  const char* sep = "";
  for (const auto& [key, value] : fields) {
    line += sep;
    line += "\"";
    line += key;
    line += "\": ";
    line += value;
    sep = ", ";
  }
  line += "}\n";
  std::cout << line;
}

namespace {

// "value ± SE unit" with the overlay's four significant digits.
std::string WithError(const analysis::Estimate& e, const char* unit) {
  return analysis::FormatNumber(e.value) + " \u00b1 " + analysis::FormatNumber(e.se) + " " + unit;
}

}  // namespace

void PrintText(const FileRun& r, bool heading) {
  using analysis::FormatNumber;
  std::string out;
  // A file that could not be read has told why on stderr; in a batch its
  // heading stays, so that the output still lists every file.
  if (!r.error.empty() && !heading) return;
  if (heading) out += "== " + r.file + " ==\n";
  if (!r.error.empty()) {
    out += "(not analysed: " + r.error + ")\n";
    std::cout << out;
    return;
  }
  for (const analysis::OverlayRow& row : r.rows) out += analysis::PlainText(row) + "\n";

  const analysis::Derived& d = r.derived;
  if (d.C_P) out += "C_p = " + WithError(*d.C_P, "J/C") + "\n";
  if (d.ALPHA) out += "\u03b1 = " + WithError(*d.ALPHA, "W/C") + "\n";
  if (d.Q) out += "Q = " + WithError(*d.Q, "J") + "\n";
  if (d.C_SAMPLE) out += "C_sample = " + WithError(*d.C_SAMPLE, "J/C") + "\n";
  if (r.C_SPECIFIC) out += "c_sample = " + WithError(*r.C_SPECIFIC, "J/(g K)") + "\n";

  if (r.heat.outcome.ok) {
    const analysis::HeatResult& h = r.heat;
    out += "Heating: " + std::to_string(h.outcome.points) + " records, U = " + FormatNumber(h.U) +
           " V (spread " + FormatNumber(h.U_SPREAD) + " V), T_out = " + FormatNumber(h.T_OUT) +
           " C (spread " + FormatNumber(h.T_OUT_SPREAD) + " C), P = " + FormatNumber(h.P) + " W\n";
    out += "C_heat = " + WithError({h.C, h.SE_C}, "J/C") + "\n";
    out += "\u03b1_heat = " + WithError({h.ALPHA, h.SE_ALPHA}, "W/C") + "\n";
    if (h.LAG) out += "\u03c4_heat = " + WithError({h.TAU, h.SE_TAU}, "s") + "\n";
    if (r.heatDerived.Q) out += "Q_heat = " + WithError(*r.heatDerived.Q, "J") + "\n";
    if (r.heatDerived.C_SAMPLE)
      out += "C_sample_heat = " + WithError(*r.heatDerived.C_SAMPLE, "J/C") + "\n";
  }
  std::cout << out;
}

}  // namespace runviews
