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

}  // namespace analysis
