// The catalogue of quantities (quantities.h). Its order is that of the JSON
// keys and CSV columns, which scripts read: a new quantity goes in its block
// and changes no other column.
#include "quantities.h"

#include <algorithm>

#include "runanswer.h"

namespace analysis {

namespace {

// Packs a flag, a value and an optional error into a Reading. The value and error are stored even
// when known is false, so readers must test known first. se defaults to 0 for quantities that
// carry no error, such as U_H or INT.
Reading If(bool known, double value, double se = 0) {
  return {known, value, se};
}

// An empty optional gives a default Reading. A present one passes on both its value and its
// standard error.
Reading Of(const std::optional<Estimate>& e) {
  return e ? Reading{true, e->value, e->se} : Reading{};
}

// A plain number has no error, so se is 0. An empty optional gives known false with value 0.
Reading Of(const std::optional<double>& v) {
  return {v.has_value(), v.value_or(0), 0};
}

// second picks pos2, else pos1. For example, LIN_T1 passes true and reads the linear fit's pos2,
// while LIN_T0 passes false and reads pos1. No markers gives a default Reading.
Reading Of(const std::optional<MarkerTimes>& m, bool second) {
  return m ? Reading{true, second ? m->pos2 : m->pos1, 0} : Reading{};
}

// The straight line's route is uncorrected when the heating fit gives the
// sample's heat capacity too (the run then warns).
const char* StraightSource(const FileRun& r) {
  // The test is whether the heating fit produced a C_SAMPLE for this run. When it did, the
  // straight line's Q and C_SAMPLE keep their value but their source text changes to the warning
  // form.
  return r.heatDerived.C_SAMPLE ? "uncorrected: integral with C_p and \u03b1 (see the warning)"
                                : "integral with C_p and \u03b1";
}

// The text follows whether the drop model succeeded. This holds even for quantities such as Q_HEAT
// that do not read the drop.
const char* HeatSource(const FileRun& r) {
  return r.drop.ok ? "drop model with the heating fit" : "integral with the heating fit";
}

using R = const FileRun&;

// Each entry gives, in order: the key that FindQuantity matches; a second key or nullptr; a label;
// a unit; the listing that TableQuantities filters on; the stage it sorts by; the fixed source
// text; the reader; and, for some entries, a function that SourceIn uses instead of the fixed
// text. Readers tied to a fit report known only under that fit's flag. U_HEAT and its neighbours
// use heatRequested, so they stay known after a failed heating fit. REL_SE_P_HEAT needs
// outcome.ok. TAU_HEAT also needs LAG. The drop readings need both IntB and drop.ok.
const std::vector<Quantity> Catalogue = {
    // What the operator gave, and the answer (runanswer.h).
    {"MASS", nullptr, "m (sample)", "g", Listed::Machine, Stage::Request, "the sample's mass",
     [](R r) { return Of(r.request.mass); }},
    {"C_USED", "SE_C_USED", "C (used)", "J/C", Listed::Machine, Stage::Answer, "the answer",
     [](R r) { return Of(AnswerOf(r).C); }},
    {"ALPHA_USED", "SE_ALPHA_USED", "\u03b1 (used)", "W/C", Listed::Machine, Stage::Answer,
     "the answer", [](R r) { return Of(AnswerOf(r).ALPHA); }},
    {"C_SPECIFIC_USED", "SE_C_SPECIFIC_USED", "c (used)", "J/(g K)", Listed::Machine, Stage::Answer,
     "the answer", [](R r) { return Of(AnswerOf(r).c); }},
    {"LIN_T0", nullptr, "t_0 (linear fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.lin, false); }},
    {"LIN_T1", nullptr, "t_1 (linear fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.lin, true); }},
    {"EXP_T0", nullptr, "t_0 (exponential fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.exp, false); }},
    {"EXP_T1", nullptr, "t_1 (exponential fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.exp, true); }},
    {"INT_T0", nullptr, "t_0 (integral)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.integral, false); }},
    {"INT_T1", nullptr, "t_1 (integral)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.integral, true); }},
    {"HEAT_T0", nullptr, "t_0 (heating fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.heating, false); }},
    {"HEAT_T1", nullptr, "t_1 (heating fit)", "s", Listed::Machine, Stage::Request, "markers",
     [](R r) { return Of(r.request.heating, true); }},

    // The linear and the exponential fit, and what the overlay derives.
    {"A", "SE_A", "a", "C/s", Listed::Table, Stage::Linear, "linear fit",
     [](R r) { return If(r.LinFitB, r.A, r.SE_A); }},
    {"T_ZERO", "SE_T_ZERO", "T_zero", "C", Listed::Table, Stage::Linear, "linear fit",
     [](R r) { return If(r.LinFitB, r.T_ZERO, r.SE_T_ZERO); }},
    {"U_H", nullptr, "U_H", "V", Listed::Table, Stage::Linear, "linear fit",
     [](R r) { return If(r.LinFitB, r.U_H); }},
    {"C_P", "SE_C_P", "C_p", "J/C", Listed::Everywhere, Stage::Linear, "linear fit",
     [](R r) { return Of(r.derived.C_P); }},
    {"BETA", "SE_BETA", "\u03b2", "1/s", Listed::Table, Stage::Exponential, "exponential fit",
     [](R r) { return If(r.ExpFitB, r.BETA, r.SE_BETA); }},
    {"T_0", "SE_T_0", "T_0", "C", Listed::Table, Stage::Exponential, "exponential fit",
     [](R r) { return If(r.ExpFitB, r.T_0, r.SE_T_0); }},
    {"T_OUT", "SE_T_OUT", "T_out", "C", Listed::Table, Stage::Exponential, "exponential fit",
     [](R r) { return If(r.ExpFitB, r.T_OUT, r.SE_T_OUT); }},
    // The residuals' serial correlation and the widening of the errors it
    // asks for; U_H's relative error.
    {"RHO1_LIN", nullptr, "\u03c1_1 (linear fit)", "1", Listed::Machine, Stage::Linear,
     "linear fit", [](R r) { return If(r.LinFitB, r.RHO1_LIN); }},
    {"SE_FACTOR_LIN", nullptr, "SE factor (linear fit)", "1", Listed::Machine, Stage::Linear,
     "linear fit", [](R r) { return If(r.LinFitB, r.SE_FACTOR_LIN); }},
    {"REL_SE_U_H", nullptr, "relative SE of U_H", "1", Listed::Machine, Stage::Linear, "linear fit",
     [](R r) { return If(r.LinFitB, r.REL_SE_U_H); }},
    {"RHO1_EXP", nullptr, "\u03c1_1 (exponential fit)", "1", Listed::Machine, Stage::Exponential,
     "exponential fit", [](R r) { return If(r.ExpFitB, r.RHO1_EXP); }},
    {"SE_FACTOR_EXP", nullptr, "SE factor (exponential fit)", "1", Listed::Machine,
     Stage::Exponential, "exponential fit", [](R r) { return If(r.ExpFitB, r.SE_FACTOR_EXP); }},
    {"ALPHA", "SE_ALPHA", "\u03b1", "W/C", Listed::Everywhere, Stage::Exponential,
     "exponential fit with C_p", [](R r) { return Of(r.derived.ALPHA); }},

    // The integral with the straight line's C_p and α.
    {"INT", nullptr, "Int", "C s", Listed::Table, Stage::Integral, "integral",
     [](R r) { return If(r.IntB, r.INT); }},
    {"DELTAT", nullptr, "\u0394T", "C", Listed::Table, Stage::Integral, "integral",
     [](R r) { return If(r.IntB, r.DELTAT); }},
    {"T1", nullptr, "T_1", "C", Listed::Table, Stage::Integral, "integral",
     [](R r) { return If(r.IntB, r.T1); }},
    {"T_INFT", nullptr, "T_2", "C", Listed::Table, Stage::Integral, "integral",
     [](R r) { return If(r.IntB, r.T_INFT); }},
    {"T_CHAM", nullptr, "T_chamber", "C", Listed::Table, Stage::Integral, "integral",
     [](R r) { return If(r.IntB, r.T_CHAM); }},
    {"Q", "SE_Q", "Q", "J", Listed::Everywhere, Stage::Integral, "integral with C_p and \u03b1",
     [](R r) { return Of(r.derived.Q); }, StraightSource},
    {"C_SAMPLE", "SE_C_SAMPLE", "C_sample", "J/C", Listed::Everywhere, Stage::Integral,
     "integral with C_p and \u03b1", [](R r) { return Of(r.derived.C_SAMPLE); }, StraightSource},
    {"C_SPECIFIC", "SE_C_SPECIFIC", "c_sample", "J/(g K)", Listed::Everywhere, Stage::Integral,
     "C_sample and the sample's mass", [](R r) { return Of(r.C_SPECIFIC); },
     [](R r) {
       // This uses the same test as StraightSource. It is its own lambda because the wording names
       // the mass rather than the integral.
       return r.heatDerived.C_SAMPLE ? "uncorrected: C_sample and the sample's mass"
                                     : "C_sample and the sample's mass";
     }},

    // The heating fit: its parameters, then the heater power and outside
    // temperature it used, which are known also when it failed.
    {"C_HEAT", "SE_C_HEAT", "C_heat", "J/C", Listed::Everywhere, Stage::HeatingFit, "heating fit",
     [](R r) { return If(r.heat.outcome.ok, r.heat.C, r.heat.SE_C); }},
    {"ALPHA_HEAT", "SE_ALPHA_HEAT", "\u03b1_heat", "W/C", Listed::Everywhere, Stage::HeatingFit,
     "heating fit", [](R r) { return If(r.heat.outcome.ok, r.heat.ALPHA, r.heat.SE_ALPHA); }},
    {"T_S_HEAT", "SE_T_S_HEAT", "T_s", "C", Listed::Everywhere, Stage::HeatingFit, "heating fit",
     [](R r) { return If(r.heat.outcome.ok, r.heat.T_S, r.heat.SE_T_S); }},
    {"COV_C_ALPHA_HEAT", nullptr, "cov(C_heat, \u03b1_heat)", "J/C W/C", Listed::Machine,
     Stage::HeatingFit, "heating fit",
     [](R r) { return If(r.heat.outcome.ok, r.heat.COV_C_ALPHA); }},
    {"U_HEAT", nullptr, "U (mean)", "V", Listed::Table, Stage::HeatingInput, "heating fit",
     [](R r) { return If(r.heatRequested, r.heat.U); }},
    {"U_HEAT_SPREAD", nullptr, "U (spread)", "V", Listed::Machine, Stage::HeatingInput,
     "heating fit", [](R r) { return If(r.heatRequested, r.heat.U_SPREAD); }},
    {"T_OUT_HEAT", nullptr, "T_out (mean)", "C", Listed::Table, Stage::HeatingInput, "heating fit",
     [](R r) { return If(r.heatRequested, r.heat.T_OUT); }},
    {"T_OUT_HEAT_SPREAD", nullptr, "T_out (spread)", "C", Listed::Machine, Stage::HeatingInput,
     "heating fit", [](R r) { return If(r.heatRequested, r.heat.T_OUT_SPREAD); }},
    {"P_HEAT", nullptr, "P = U\u00b2/R", "W", Listed::Table, Stage::HeatingInput, "heating fit",
     [](R r) { return If(r.heatRequested, r.heat.P); }},
    {"REL_SE_P_HEAT", nullptr, "relative SE of P", "1", Listed::Machine, Stage::HeatingInput,
     "heating fit", [](R r) { return If(r.heat.outcome.ok, r.heat.REL_SE_P); }},
    {"TAU_HEAT", "SE_TAU_HEAT", "\u03c4 (thermometer lag)", "s", Listed::Everywhere,
     Stage::HeatingFit, "heating fit",
     [](R r) { return If(r.heat.outcome.ok && r.heat.LAG, r.heat.TAU, r.heat.SE_TAU); }},
    {"RHO1_HEAT", nullptr, "\u03c1_1 (heating fit)", "1", Listed::Machine, Stage::HeatingFit,
     "heating fit", [](R r) { return If(r.heat.outcome.ok, r.heat.RHO1); }},
    {"SE_FACTOR_HEAT", nullptr, "SE factor (heating fit)", "1", Listed::Machine, Stage::HeatingFit,
     "heating fit", [](R r) { return If(r.heat.outcome.ok, r.heat.SE_FACTOR); }},

    // The sample's heat capacity with the heating fit, and the drop.
    {"Q_HEAT", "SE_Q_HEAT", "Q_heat", "J", Listed::Everywhere, Stage::HeatBalance,
     "integral with the heating fit", [](R r) { return Of(r.heatDerived.Q); }, HeatSource},
    {"C_SAMPLE_HEAT", "SE_C_SAMPLE_HEAT", "C_sample_heat", "J/C", Listed::Everywhere,
     Stage::HeatBalance, "integral with the heating fit",
     [](R r) { return Of(r.heatDerived.C_SAMPLE); }, HeatSource},
    {"C_SPECIFIC_HEAT", "SE_C_SPECIFIC_HEAT", "c (loss-corrected)", "J/(g K)", Listed::Everywhere,
     Stage::Specific, "C_sample_heat and the sample's mass: the answer",
     [](R r) { return Of(r.C_SPECIFIC_HEAT); }},
    {"T_DROP", nullptr, "t_drop", "s", Listed::Everywhere, Stage::Drop, "drop model",
     [](R r) { return If(r.IntB && r.drop.ok, r.drop.TD); },
     [](R r) { return r.drop.marked ? "drop (marked)" : "drop model"; }},
    {"TAU_DROP", "SE_TAU_DROP", "\u03c4 (sample's exchange)", "s", Listed::Everywhere, Stage::Drop,
     "drop model with the heating fit",
     [](R r) { return If(r.IntB && r.drop.ok && r.drop.EXCHANGE, r.drop.TAU, r.drop.SE_TAU); },
     HeatSource},
    {"INT_HEAT", nullptr, "Int (exact, model)", "C s", Listed::Everywhere, Stage::Drop,
     "drop model with the heating fit",
     [](R r) { return If(r.IntB && r.drop.ok, r.drop.INT_EXACT); }, HeatSource},
    {"INT_RECT_ERROR", nullptr, "Int (error of the sum)", "C s", Listed::Machine, Stage::Drop,
     "drop model with the heating fit",
     [](R r) { return If(r.IntB && r.drop.ok, r.drop.INT_RECT_ERROR); }, HeatSource},
    {"C_SAMPLE_RP", nullptr, "C_sample (Regnault-Pfaundler)", "J/C", Listed::Everywhere,
     Stage::HeatBalance, "drop model with the heating fit",
     [](R r) { return r.IntB && r.drop.ok ? Of(r.drop.C_SAMPLE_RP) : Reading{}; }, HeatSource},
    {"C_SAMPLE_DICKINSON", nullptr, "C_sample (Dickinson)", "J/C", Listed::Everywhere,
     Stage::HeatBalance, "drop model with the heating fit",
     [](R r) { return r.IntB && r.drop.ok ? Of(r.drop.C_SAMPLE_DICKINSON) : Reading{}; },
     HeatSource},
    {"C_SAMPLE_METHOD_SPREAD", nullptr, "method uncertainty of C_sample", "J/C", Listed::Everywhere,
     Stage::HeatBalance, "half the range of the three estimates",
     [](R r) { return r.IntB && r.drop.ok ? Of(r.drop.METHOD_SPREAD) : Reading{}; }},
};

}  // namespace

// Returns the catalogue itself, not a copy. References and pointers into it, such as those
// TableQuantities keeps, stay valid because Catalogue is const and never resized.
const std::vector<Quantity>& Quantities() {
  return Catalogue;
}

const std::vector<const Quantity*>& TableQuantities() {
  // A function-local static, built on the first call; C++ makes that initialisation happen once,
  // even with concurrent callers. Later calls return the same vector.
  static const std::vector<const Quantity*> table = [] {
    // The vector holds pointers into Catalogue rather than copies. Entries stay shared with
    // Quantities and FindQuantity.
    std::vector<const Quantity*> out;
    // Keeps every entry listed as Table or Everywhere and drops the Machine ones. For example, U_H
    // and C_P are kept, while RHO1_LIN and INT_RECT_ERROR are not.
    for (const Quantity& q : Catalogue)
      if (q.listed != Listed::Machine) out.push_back(&q);
    // A stable sort gathers entries by stage but keeps catalogue order within each stage. For
    // example, Q_HEAT, C_SAMPLE_HEAT, C_SAMPLE_RP, C_SAMPLE_DICKINSON and C_SAMPLE_METHOD_SPREAD
    // all share HeatBalance. They end up next to each other in that order, even though Specific
    // and Drop entries sit between them in the catalogue. Likewise U_HEAT (HeatingInput) is pulled
    // out from among the HeatingFit rows.
    std::stable_sort(out.begin(), out.end(),
                     [](const Quantity* a, const Quantity* b) { return a->stage < b->stage; });
    // The table is returned by value into the static, which then holds it for the program's life.
    return out;
  }();
  // Every caller gets the same vector, so a table's column order is the same on each call.
  return table;
}

// A linear search over about sixty entries. The first entry whose key equals the argument wins.
const Quantity* FindQuantity(std::string_view key) {
  // Only the first field is compared. A name such as "SE_A", which appears only as an entry's
  // second string, finds nothing.
  for (const Quantity& q : Catalogue)
    if (key == q.key) return &q;
  // An unknown key, including an empty one, gives nullptr; callers must test for it.
  return nullptr;
}

// The source text for one run. Entries without sourceOf always give their fixed text. Entries with
// it give text that varies with the run: StraightSource, HeatSource, or the lambdas for C_SPECIFIC
// and T_DROP.
std::string SourceIn(const Quantity& q, const FileRun& run) {
  // Both branches build a std::string, so the result does not point into the catalogue or the run.
  return q.sourceOf ? q.sourceOf(run) : q.source;
}

}  // namespace analysis
