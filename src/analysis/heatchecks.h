// What the heating fit's residuals show beyond the noise: records that
// stand out of their neighbours, and whether a column the model lacks (a
// thermometer's lag, a loss that grows faster than Newton's law) explains
// them, tested with the noise measured with that column in.
#pragma once

#include <vector>

#include "heatmodel.h"
#include "noisecorr.h"

namespace analysis {

// Fewest residuals among which outliers are looked for.
constexpr int kMinOutlierPoints = 10;

// Records whose residual stands out of its neighbours' (the median of the
// three on either side) by more than chance allows among n records
// (two-sided 0.025 % over the interval), against the spread of that
// difference over all records and over the ten on either side, both from
// the median absolute deviation, so that the outliers themselves do not
// widen it. A slow wander of the noise, or a pattern the model misses,
// moves a record with its neighbours and does not count. Returns positions
// in r, ascending.
std::vector<int> Outliers(const std::vector<double>& r);

// The model's response, at the records idx, to an extra loss GAMMA (T -
// T_out)^2 at GAMMA = 0 (per W/degC^2), for the sample's temperatures
// sample of a fit with C, ALPHA and the thermometer's lag TAU when lag: the
// derivative by a loss that grows faster than Newton's law, as radiation
// does.
std::vector<double> LossColumn(const HeatInputs& in, const std::vector<double>& sample, double C,
                               double ALPHA, bool lag, double tau, const std::vector<int>& idx);

// A linearised fit: its derivatives (n rows of p), residuals and noise.
struct Linear {
  bool ok = false;
  int p = 0;
  std::vector<double> J, r;
  SerialFit fit;
  double coef = 0;  // the coefficient of the column added last
};

// The fit f with one more column, col, taken in as a linear term: its
// residuals less col's part, and the noise and covariance measured without
// it, so that a clear pattern does not pass for slow noise.
Linear Augment(const Linear& f, const std::vector<double>& col);

// The coefficient of the column added last over its standard error.
double AddedZ(const Linear& g);

// The covariance of f's parameters under the noise measured with the columns
// cols taken into the fit beside them: a misfit that those columns explain
// (a fixed input of the model a little off, whose error is counted apart)
// does not then pass for slow noise and widen the errors a second time. f's
// own covariance when the columns cannot be taken in.
SerialMatrix CovarianceBeside(const Linear& f, const std::vector<std::vector<double>>& cols);

}  // namespace analysis
