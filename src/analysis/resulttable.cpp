// The results of a measurement as table lines, the heating fit's overlay row
// and the methods' assumptions.
#include "resulttable.h"

#include <cmath>

#include "quantities.h"

namespace analysis {

std::string FormatWithError(double value, double se) {
  const std::string pm = " \u00b1 ";
  // The test !(se > 0) also sends a NaN, zero or negative error here.
  if (!std::isfinite(value) || !std::isfinite(se) || !(se > 0))
    return FormatNumber(value) + pm + FormatNumber(se);
  int decade = static_cast<int>(std::floor(std::log10(se)));
  // Two digits for an error that starts with 1: "0.12" says more than "0.1".
  int digits = se / std::pow(10.0, decade) < 1.95 ? 2 : 1;
  int decimals = digits - 1 - decade;
  // Rounding may carry into the next decade (0.096 -> 0.10).
  const double rounded = std::round(se * std::pow(10.0, decimals)) / std::pow(10.0, decimals);
  // For se = 0.096: decade -2, one digit, two decimals. The rounded 0.10 reaches 10^-1, so the
  // decade becomes -1 with one decimal and the error prints as "0.1".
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

// The order comes from TableQuantities, and quantities the run did not give (known false) are left
// out. hasSe follows whether the quantity has an error key, not the error's value.
std::vector<ResultLine> ResultLines(const FileRun& r) {
  std::vector<ResultLine> lines;
  for (const Quantity* q : TableQuantities()) {
    const Reading v = q->read(r);
    if (v.known)
      lines.push_back(
          {q->name, v.value, v.se, q->seKey != nullptr, q->unit, SourceIn(*q, r), q->key});
  }
  return lines;
}

// Both values are rounded by FormatWithError. The row is split into three strings, the middle one
// holding only the alpha name, as in the header's example.
OverlayRow HeatRow(const HeatResult& h) {
  return {"C<sub>heat</sub>= " + FormatWithError(h.C, h.SE_C) + " J/C   ", "&alpha",
          "<sub>heat</sub>= " + FormatWithError(h.ALPHA, h.SE_ALPHA) + " W/C"};
}

// Each sentence is added only for an analysis the run requested, except the drop's, which needs a
// successful drop result (drop.ok). The order is linear, exponential, heating, drop, integral.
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
    // A positive U_DEGREE gives the sentence of a heater power that follows the records' voltage,
    // zero or less the constant one; T_OUT_DEGREE below chooses the same way for the outside
    // temperature.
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
  // The standard-error sentence closes the list only when some method sentence precedes it, so a
  // run with no analysis gives an empty list.
  if (!out.empty())
    out.push_back(
        "Standard errors: those of the fits (the residual variance times the inverse normal "
        "matrix, widened where the residuals are correlated from record to record), "
        "propagated to first order to the derived values; the heating fit's include the "
        "error of the heater voltage.");
  return out;
}

}  // namespace analysis
