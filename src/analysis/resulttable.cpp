// The results of a measurement as table lines, the heating fit's overlay row
// and the methods' assumptions.
#include "resulttable.h"

#include <cmath>

namespace analysis {

std::string FormatWithError(double value, double se) {
  const std::string pm = " \u00b1 ";
  if (!std::isfinite(value) || !std::isfinite(se) || !(se > 0))
    return FormatNumber(value) + pm + FormatNumber(se);
  int decade = static_cast<int>(std::floor(std::log10(se)));
  // Two digits for an error that starts with 1: "0.12" says more than "0.1".
  int digits = se / std::pow(10.0, decade) < 1.95 ? 2 : 1;
  int decimals = digits - 1 - decade;
  // Rounding may carry into the next decade (0.096 -> 0.10).
  const double rounded = std::round(se * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  if (rounded >= std::pow(10.0, decade + 1)) {
    ++decade;
    digits = 1;
    decimals = digits - 1 - decade;
  }
  // Beyond what fixed notation prints sensibly: four significant digits each.
  if (decimals > 15 || std::fabs(value) >= 1e15 || std::fabs(se) >= 1e15)
    return FormatNumber(value) + pm + FormatNumber(se);
  if (decimals >= 0) return Fixed(value, decimals) + pm + Fixed(se, decimals);
  // An error of tens or more: both rounded to its leading digit's place.
  const double unit = std::pow(10.0, -decimals);
  return Fixed(std::round(value / unit) * unit, 0) + pm + Fixed(std::round(se / unit) * unit, 0);
}

std::string ResultLine::Text() const {
  return hasSe ? FormatWithError(value, se) : FormatNumber(value);
}

std::vector<ResultLine> ResultLines(const FileRun& r) {
  std::vector<ResultLine> lines;
  auto add = [&](const char* name, double v, const char* unit, const char* source) {
    lines.push_back({name, v, 0, false, unit, source});
  };
  auto addSe = [&](const char* name, double v, double se, const char* unit, const char* source) {
    lines.push_back({name, v, se, true, unit, source});
  };
  auto addEstimate = [&](const char* name, const std::optional<Estimate>& e, const char* unit,
                         const char* source) {
    if (e) addSe(name, e->value, e->se, unit, source);
  };
  const Derived& d = r.derived;
  if (r.LinFitB) {
    const char* lin = "linear fit";
    addSe("a", r.A, r.SE_A, "C/s", lin);
    addSe("T_zero", r.T_ZERO, r.SE_T_ZERO, "C", lin);
    add("U_H", r.U_H, "V", lin);
    addEstimate("C_p", d.C_P, "J/C", lin);
  }
  if (r.ExpFitB) {
    const char* exp = "exponential fit";
    addSe("\u03b2", r.BETA, r.SE_BETA, "1/s", exp);
    addSe("T_0", r.T_0, r.SE_T_0, "C", exp);
    addSe("T_out", r.T_OUT, r.SE_T_OUT, "C", exp);
    addEstimate("\u03b1", d.ALPHA, "W/C", "exponential fit with C_p");
  }
  if (r.heat.outcome.ok) {
    const HeatResult& h = r.heat;
    const char* heat = "heating fit";
    addSe("C_heat", h.C, h.SE_C, "J/C", heat);
    addSe("\u03b1_heat", h.ALPHA, h.SE_ALPHA, "W/C", heat);
    addSe("T_s", h.T_S, h.SE_T_S, "C", heat);
    if (h.LAG) addSe("\u03c4 (thermometer lag)", h.TAU, h.SE_TAU, "s", heat);
    add("U (mean)", h.U, "V", heat);
    add("T_out (mean)", h.T_OUT, "C", heat);
    add("P = U\u00b2/R", h.P, "W", heat);
  }
  if (r.IntB) {
    const char* in = "integral";
    add("Int", r.INT, "Cs", in);
    add("\u0394T", r.DELTAT, "C", in);
    add("T_1", r.T1, "C", in);
    add("T_2", r.T_INFT, "C", in);
    add("T_chamber", r.T_CHAM, "C", in);
    const char* line = "uncorrected: integral with C_p and \u03b1 (see the warning)";
    addEstimate("Q", d.Q, "J", r.heatDerived.C_SAMPLE ? line : "integral with C_p and \u03b1");
    addEstimate("C_sample", d.C_SAMPLE, "J/C",
                r.heatDerived.C_SAMPLE ? line : "integral with C_p and \u03b1");
    addEstimate("c_sample", r.C_SPECIFIC, "J/(g K)",
                r.heatDerived.C_SAMPLE ? "uncorrected: C_sample and the sample's mass"
                                       : "C_sample and the sample's mass");
    const DropResult& drop = r.drop;
    const char* heat =
        drop.ok ? "drop model with the heating fit" : "integral with the heating fit";
    if (drop.ok) {
      add("t_drop", drop.TD, "s", drop.marked ? "drop (marked)" : "drop model");
      if (drop.EXCHANGE) addSe("\u03c4 (sample's exchange)", drop.TAU, drop.SE_TAU, "s", heat);
      add("Int (exact, model)", drop.INT_EXACT, "Cs", heat);
    }
    addEstimate("Q_heat", r.heatDerived.Q, "J", heat);
    addEstimate("C_sample_heat", r.heatDerived.C_SAMPLE, "J/C", heat);
    if (drop.C_SAMPLE_RP) add("C_sample (Regnault-Pfaundler)", *drop.C_SAMPLE_RP, "J/C", heat);
    if (drop.C_SAMPLE_DICKINSON) add("C_sample (Dickinson)", *drop.C_SAMPLE_DICKINSON, "J/C", heat);
    if (drop.METHOD_SPREAD)
      add("method uncertainty of C_sample", *drop.METHOD_SPREAD, "J/C",
          "half the range of the three estimates");
    addEstimate("c (loss-corrected)", r.C_SPECIFIC_HEAT, "J/(g K)",
                "C_sample_heat and the sample's mass: the answer");
  }
  return lines;
}

OverlayRow HeatRow(const HeatResult& h) {
  return {"C<sub>heat</sub>= " + FormatWithError(h.C, h.SE_C) + " J/C   ", "&alpha",
          "<sub>heat</sub>= " + FormatWithError(h.ALPHA, h.SE_ALPHA) + " W/C"};
}

std::vector<std::string> MethodSentences(const FileRun& r) {
  std::vector<std::string> out;
  if (r.lin.requested)
    out.push_back(
        "Linear fit: a straight line through the marked records; C_p = U_H\u00b2/(R a) counts all "
        "of the heater's power as heat stored in the calorimeter and so ignores the heat lost to "
        "the surroundings.");
  if (r.exp.requested)
    out.push_back(
        "Exponential fit: T = T_out + T_0 exp(-\u03b2 t) assumes the calorimeter relaxes without "
        "heating towards a constant temperature (Newton's law of cooling); \u03b1 = \u03b2 C_p "
        "takes C_p from the linear fit.");
  if (r.heatRequested) {
    const HeatResult& h = r.heat;
    const std::string power =
        h.U_DEGREE > 0 ? "a heater power P = U\u00b2/R that follows the records' output voltage"
                       : "a constant heater power P = U\u00b2/R (the mean output voltage of the "
                         "marked records)";
    const std::string outside = h.T_OUT_DEGREE > 0
                                    ? "an outside temperature T_out that follows the records"
                                    : "a constant outside temperature T_out (their mean)";
    out.push_back(
        "Heating fit: C dT/dt = P - \u03b1 (T - T_out) assumes Newton's law of cooling with " +
        power + " and " + outside +
        (h.LAG ? ", read by a thermometer that lags the sample with a time constant \u03c4" : "") +
        "; C, \u03b1 and the start temperature are fitted.");
  }
  if (r.drop.ok)
    out.push_back(
        "Drop: the vessel follows Newton's law with the heating fit's C and \u03b1 before the "
        "drop and, with the sample (heat capacity C_sample, at the chamber's temperature when "
        "dropped, exchanging heat with the vessel with a time constant \u03c4 or mixing at "
        "once), after it; the heat balance Q = C \u0394T + \u03b1 \u222b(T - T_eq) dt = "
        "C_sample (T_chamber - T_sample(end)) is integrated exactly along the fitted model. "
        "Regnault-Pfaundler and Dickinson correct the temperature rise from the drifts "
        "before and after the drop.");
  if (r.integral.requested)
    out.push_back(
        "Integral: Q = \u03b1 Int + C_p \u0394T adds the heat lost to the surroundings, with "
        "Newton's law over the integral of sample minus outside temperature, to the heat stored; "
        "C_sample = Q / (T_chamber - T_2).");
  if (!out.empty())
    out.push_back(
        "Standard errors: those of the fits (the residual variance times the inverse normal "
        "matrix, widened where the residuals are correlated from record to record), "
        "propagated to first order to the derived values; the heating fit's include the "
        "error of the heater voltage.");
  return out;
}

}  // namespace analysis
