// The heating fit's first guess: the rate of a rising exponential that fits
// the readings best, from a scan over a grid of rates.
#pragma once

#include <vector>

namespace analysis {

// For each rate k_j = 10^(-4 + j (log10 30 + 4) / 80) / span, j = 0..80, span
// = t.back() - t.front(), the least-squares fit of y by ts + a (1 - exp(-k
// t)), and its sum of squared residuals. The grid's best (the first of
// equal ones); found is false when no k gives a fit (then k, a, ts are 0).
// t and y hold the same number of readings, at least 2.
struct RiseFit {
  bool found = false;
  double k = 0, a = 0, ts = 0;
};
RiseFit RiseScan(const std::vector<double>& t, const std::vector<double>& y);

// The heating fit's start values C (J/degC), ALPHA (W/degC) and T_S (degC)
// from the readings y at times t alone, for the heater power P (W) and the
// outside temperature TOUT (degC). For a fixed rate k = ALPHA/C the curve T_S
// + a (1 - exp(-k tau)) is linear in T_S and a; the scan over k for the least
// sum of squares gives k, a and T_S, and then ALPHA = P / (a + T_S - T_out)
// and C = ALPHA / k. Where the curvature is too small to show, the scan ends
// at its slowest k, and C still comes out as P over the initial slope. With
// no rising curve at all, C is P over the mean slope (100 when that falls
// outside cMin..cMax) with a small loss.
void HeatStartValues(const std::vector<double>& t, const std::vector<double>& y, double P,
                     double TOUT, double cMin, double cMax, double& C, double& ALPHA, double& TS);

}  // namespace analysis
