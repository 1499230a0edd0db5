// Every field of an analysis run (see runfields.h): the quantities from the
// catalogue (quantities.h), and the texts, counts and codes around them.
#include "runfields.h"

#include <string_view>

#include "quantities.h"
#include "runanswer.h"

namespace runfields {

using analysis::FileRun;

namespace {

// Passed as the tableOnly argument: the JSON line skips such fields, so they appear only in the
// class table.
constexpr bool TableOnly = true;

// Field f{} zeroes the members not set here, so number and integer start at 0, the pointers at
// null and tableOnly at false.
Field Make(const char* key, const char* unit, Kind kind, bool known) {
  Field f{};
  f.key = key;
  f.unit = unit;
  f.kind = kind;
  f.known = known;
  return f;
}

Field Num(const char* key, const char* unit, bool known, double v) {
  Field f = Make(key, unit, Kind::Number, known);
  f.number = v;
  return f;
}

Field Int(const char* key, bool known, int v, bool tableOnly = false) {
  Field f = Make(key, nullptr, Kind::Integer, known);
  f.integer = v;
  f.tableOnly = tableOnly;
  return f;
}

// Keeps a pointer to the caller's string rather than a copy, so the run must outlive the field;
// OwnText below copies instead, for texts made here such as the method.
Field Text(const char* key, bool known, const std::string& text) {
  Field f = Make(key, nullptr, Kind::Text, known);
  f.text = &text;
  return f;
}

// A list is always known; an empty one gives an empty cell in the table and [] in JSON.
Field List(const char* key, const std::vector<std::string>& lines, bool tableOnly = false) {
  Field f = Make(key, nullptr, Kind::Lines, true);
  f.lines = &lines;
  f.tableOnly = tableOnly;
  return f;
}

Field OwnText(const char* key, bool known, std::string text) {
  Field f = Make(key, nullptr, Kind::Text, known);
  f.ownText = std::move(text);
  return f;
}

}  // namespace

std::vector<Field> Fields(const FileRun& r) {
  // A run with an error keeps FILE and ERROR, while the counts, codes and other texts become
  // unknown and no quantity is read.
  const bool loaded = r.error.empty();
  const analysis::HeatResult& heat = r.heat;
  const bool heatOk = loaded && heat.outcome.ok;
  const bool heatRun = loaded && r.heatRequested;
  // An empty method, as for an unread run, leaves METHOD unknown.
  const std::string method = loaded ? analysis::AnswerOf(r).method : "";
  std::vector<Field> out = {
      Text("FILE", true, r.file),
      Text("ERROR", !loaded, r.error),
      Text("STUDENT", loaded && !r.student.empty(), r.student),
      Text("GROUP", loaded && !r.group.empty(), r.group),
      Int("RECORDS", loaded, r.DataNum, TableOnly),
  };
  // The extra fields go in just before C_USED, A and TAU_HEAT, so if the catalogue has none of
  // those keys, their extra fields never appear.
  for (const analysis::Quantity& q : analysis::Quantities()) {
    // The fields that are no quantities stand where they always stood,
    // before the quantity named.
    const std::string_view key = q.key;
    if (key == "C_USED") {
      out.push_back(OwnText("METHOD", !method.empty(), method));
    } else if (key == "A") {
      out.push_back(Int("MASKED", loaded, static_cast<int>(r.masked.size())));
      out.push_back(Int("N0", loaded, r.N0));
      out.push_back(Int("N1", loaded, r.N1));
    } else if (key == "TAU_HEAT") {
      out.push_back(Int("U_DEGREE_HEAT", heatOk, heat.U_DEGREE));
      out.push_back(Int("T_OUT_DEGREE_HEAT", heatOk, heat.T_OUT_DEGREE));
    }
    // A run that could not be read gave nothing.
    const analysis::Reading v = loaded ? q.read(r) : analysis::Reading{};
    out.push_back(Num(q.key, q.unit, v.known, v.value));
    // The standard error shares the quantity's unit and known flag.
    if (q.seKey) out.push_back(Num(q.seKey, q.unit, v.known, v.se));
  }
  // HEAT_CODE also needs heat.fitted, but HEAT_POINTS only needs heating to be requested, so an
  // unfitted heating run still reports its points.
  const std::vector<Field> codes = {
      Int("LIN_CODE", loaded && r.lin.requested, r.lin.outcome.code),
      Int("LIN_POINTS", loaded && r.lin.requested, r.lin.outcome.points),
      Int("EXP_CODE", loaded && r.exp.requested, r.exp.outcome.code),
      Int("EXP_POINTS", loaded && r.exp.requested, r.exp.outcome.points),
      Int("HEAT_CODE", heatRun && heat.fitted, heat.outcome.code),
      Int("HEAT_POINTS", heatRun, heat.outcome.points),
      List("FAILURES", r.failures, TableOnly),
      List("WARNINGS", r.warnings),
      List("NOTES", r.notes, TableOnly),
  };
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

}  // namespace runfields
