// The noise covariance and the residual trend test of a fit whose
// derivatives differ in size by many orders of magnitude. Over a long run
// at times of up to 10^6 s the column of a rate's derivative is a million
// times that of an offset, and the residual trend's own columns, of order
// 1/sqrt(n), smaller still: judged against the largest, the smallest pivots
// of the normal matrix look like rounding and the design like a singular
// one. Scaling every column to a root mean square of 1 changes neither the
// fitted curve nor the noise it leaves, only the units of the parameters,
// which are taken back afterwards.
#pragma once

#include <array>
#include <vector>

#include "noisecorr.h"

namespace analysis {

// Each column's root mean square (1 for a column of zeros or not finite).
using ColumnScales = std::array<double, kSerialMaxPar>;

// J (n rows of p) with every column divided by its root mean square, in
// place.
void ScaleColumns(std::vector<double>& J, int p, ColumnScales& scale);

// SerialCovariance of J taken over its scaled columns, with cov and G in the
// units of J's own parameters. J is scaled where it lies: a caller done with
// it moves it in.
SerialFit ScaledSerialCovariance(std::vector<double> J, int p, const std::vector<double>& r);

// ResidualTrend of the fit with derivatives J (n rows of p), residuals r at
// times t, and fit = the SerialCovariance of J (in J's units), taken over
// J's scaled columns (J scaled where it lies, as above).
bool ScaledResidualTrend(std::vector<double> J, int p, const std::vector<double>& r,
                         const std::vector<double>& t, const SerialFit& fit);

}  // namespace analysis
