// Every value of an analysis run, named once (see runfields.h).
#include "runfields.h"

#include "runanswer.h"

namespace runfields {

using analysis::FileRun;

namespace {

constexpr bool TableOnly = true;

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

Field Est(const char* key, const char* unit, const std::optional<analysis::Estimate>& e, bool se) {
  return Num(key, unit, e.has_value(), e ? (se ? e->se : e->value) : 0);
}

Field Int(const char* key, bool known, int v, bool tableOnly = false) {
  Field f = Make(key, nullptr, Kind::Integer, known);
  f.integer = v;
  f.tableOnly = tableOnly;
  return f;
}

Field Text(const char* key, bool known, const std::string& text) {
  Field f = Make(key, nullptr, Kind::Text, known);
  f.text = &text;
  return f;
}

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

// The marker times of one analysis, as two fields.
void Interval(std::vector<Field>& out, const char* t0, const char* t1, bool loaded,
              const std::optional<analysis::MarkerTimes>& m) {
  out.push_back(Num(t0, "s", loaded && m, m ? m->pos1 : 0));
  out.push_back(Num(t1, "s", loaded && m, m ? m->pos2 : 0));
}

}  // namespace

std::vector<Field> Fields(const FileRun& r) {
  const bool loaded = r.error.empty();
  const bool linOk = loaded && r.LinFitB, expOk = loaded && r.ExpFitB, intOk = loaded && r.IntB;
  const bool heatOk = loaded && r.heat.outcome.ok;
  const bool heatRun = loaded && r.heatRequested;
  const analysis::Derived& d = r.derived;
  const analysis::HeatDerived& h = r.heatDerived;
  const bool drop = intOk && r.drop.ok;
  const analysis::Answer answer = analysis::AnswerOf(r);
  const analysis::RunRequest& q = r.request;
  std::vector<Field> head = {
      Text("FILE", true, r.file),
      Text("ERROR", !loaded, r.error),
      Text("STUDENT", loaded && !r.student.empty(), r.student),
      Text("GROUP", loaded && !r.group.empty(), r.group),
      Int("RECORDS", loaded, r.DataNum, TableOnly),
      Num("MASS", "g", loaded && q.mass, q.mass.value_or(0)),
      OwnText("METHOD", loaded && !answer.method.empty(), answer.method),
      Est("C_USED", "J/C", answer.C, false),
      Est("SE_C_USED", "J/C", answer.C, true),
      Est("ALPHA_USED", "W/C", answer.ALPHA, false),
      Est("SE_ALPHA_USED", "W/C", answer.ALPHA, true),
      Est("C_SPECIFIC_USED", "J/(g K)", answer.c, false),
      Est("SE_C_SPECIFIC_USED", "J/(g K)", answer.c, true),
  };
  Interval(head, "LIN_T0", "LIN_T1", loaded, q.lin);
  Interval(head, "EXP_T0", "EXP_T1", loaded, q.exp);
  Interval(head, "INT_T0", "INT_T1", loaded, q.integral);
  Interval(head, "HEAT_T0", "HEAT_T1", loaded, q.heating);
  head.push_back(Int("MASKED", loaded, static_cast<int>(r.masked.size())));
  std::vector<Field> rest = {
      Int("N0", loaded, r.N0),
      Int("N1", loaded, r.N1),
      Num("A", "C/s", linOk, r.A),
      Num("SE_A", "C/s", linOk, r.SE_A),
      Num("T_ZERO", "C", linOk, r.T_ZERO),
      Num("SE_T_ZERO", "C", linOk, r.SE_T_ZERO),
      Num("U_H", "V", linOk, r.U_H),
      Est("C_P", "J/C", d.C_P, false),
      Est("SE_C_P", "J/C", d.C_P, true),
      Num("BETA", "1/s", expOk, r.BETA),
      Num("SE_BETA", "1/s", expOk, r.SE_BETA),
      Num("T_0", "C", expOk, r.T_0),
      Num("SE_T_0", "C", expOk, r.SE_T_0),
      Num("T_OUT", "C", expOk, r.T_OUT),
      Num("SE_T_OUT", "C", expOk, r.SE_T_OUT),
      Num("RHO1_LIN", "1", linOk, r.RHO1_LIN),
      Num("SE_FACTOR_LIN", "1", linOk, r.SE_FACTOR_LIN),
      Num("REL_SE_U_H", "1", linOk, r.REL_SE_U_H),
      Num("RHO1_EXP", "1", expOk, r.RHO1_EXP),
      Num("SE_FACTOR_EXP", "1", expOk, r.SE_FACTOR_EXP),
      Est("ALPHA", "W/C", d.ALPHA, false),
      Est("SE_ALPHA", "W/C", d.ALPHA, true),
      Num("INT", "C s", intOk, r.INT),
      Num("DELTAT", "C", intOk, r.DELTAT),
      Num("T1", "C", intOk, r.T1),
      Num("T_INFT", "C", intOk, r.T_INFT),
      Num("T_CHAM", "C", intOk, r.T_CHAM),
      Est("Q", "J", d.Q, false),
      Est("SE_Q", "J", d.Q, true),
      Est("C_SAMPLE", "J/C", d.C_SAMPLE, false),
      Est("SE_C_SAMPLE", "J/C", d.C_SAMPLE, true),
      Est("C_SPECIFIC", "J/(g K)", r.C_SPECIFIC, false),
      Est("SE_C_SPECIFIC", "J/(g K)", r.C_SPECIFIC, true),
      Num("C_HEAT", "J/C", heatOk, r.heat.C),
      Num("SE_C_HEAT", "J/C", heatOk, r.heat.SE_C),
      Num("ALPHA_HEAT", "W/C", heatOk, r.heat.ALPHA),
      Num("SE_ALPHA_HEAT", "W/C", heatOk, r.heat.SE_ALPHA),
      Num("T_S_HEAT", "C", heatOk, r.heat.T_S),
      Num("SE_T_S_HEAT", "C", heatOk, r.heat.SE_T_S),
      Num("COV_C_ALPHA_HEAT", "J/C W/C", heatOk, r.heat.COV_C_ALPHA),
      Num("U_HEAT", "V", heatRun, r.heat.U),
      Num("U_HEAT_SPREAD", "V", heatRun, r.heat.U_SPREAD),
      Num("T_OUT_HEAT", "C", heatRun, r.heat.T_OUT),
      Num("T_OUT_HEAT_SPREAD", "C", heatRun, r.heat.T_OUT_SPREAD),
      Num("P_HEAT", "W", heatRun, r.heat.P),
      Num("REL_SE_P_HEAT", "1", heatOk, r.heat.REL_SE_P),
      Int("U_DEGREE_HEAT", heatOk, r.heat.U_DEGREE),
      Int("T_OUT_DEGREE_HEAT", heatOk, r.heat.T_OUT_DEGREE),
      Num("TAU_HEAT", "s", heatOk && r.heat.LAG, r.heat.TAU),
      Num("SE_TAU_HEAT", "s", heatOk && r.heat.LAG, r.heat.SE_TAU),
      Num("RHO1_HEAT", "1", heatOk, r.heat.RHO1),
      Num("SE_FACTOR_HEAT", "1", heatOk, r.heat.SE_FACTOR),
      Est("Q_HEAT", "J", h.Q, false),
      Est("SE_Q_HEAT", "J", h.Q, true),
      Est("C_SAMPLE_HEAT", "J/C", h.C_SAMPLE, false),
      Est("SE_C_SAMPLE_HEAT", "J/C", h.C_SAMPLE, true),
      Est("C_SPECIFIC_HEAT", "J/(g K)", r.C_SPECIFIC_HEAT, false),
      Est("SE_C_SPECIFIC_HEAT", "J/(g K)", r.C_SPECIFIC_HEAT, true),
      Num("T_DROP", "s", drop, r.drop.TD),
      Num("TAU_DROP", "s", drop && r.drop.EXCHANGE, r.drop.TAU),
      Num("SE_TAU_DROP", "s", drop && r.drop.EXCHANGE, r.drop.SE_TAU),
      Num("INT_HEAT", "C s", drop, r.drop.INT_EXACT),
      Num("INT_RECT_ERROR", "C s", drop, r.drop.INT_RECT_ERROR),
      Num("C_SAMPLE_RP", "J/C", drop && r.drop.C_SAMPLE_RP, r.drop.C_SAMPLE_RP.value_or(0)),
      Num("C_SAMPLE_DICKINSON", "J/C", drop && r.drop.C_SAMPLE_DICKINSON,
          r.drop.C_SAMPLE_DICKINSON.value_or(0)),
      Num("C_SAMPLE_METHOD_SPREAD", "J/C", drop && r.drop.METHOD_SPREAD,
          r.drop.METHOD_SPREAD.value_or(0)),
      Int("LIN_CODE", loaded && r.lin.requested, r.lin.outcome.code),
      Int("LIN_POINTS", loaded && r.lin.requested, r.lin.outcome.points),
      Int("EXP_CODE", loaded && r.exp.requested, r.exp.outcome.code),
      Int("EXP_POINTS", loaded && r.exp.requested, r.exp.outcome.points),
      Int("HEAT_CODE", heatRun && r.heat.fitted, r.heat.outcome.code),
      Int("HEAT_POINTS", heatRun, r.heat.outcome.points),
      List("FAILURES", r.failures, TableOnly),
      List("WARNINGS", r.warnings),
      List("NOTES", r.notes, TableOnly),
  };
  head.insert(head.end(), std::make_move_iterator(rest.begin()),
              std::make_move_iterator(rest.end()));
  return head;
}

}  // namespace runfields
