// The make-up of a fit's noise, AR(1) plus white noise, estimated from its
// residuals by restricted maximum likelihood (REML): the likelihood of the
// residuals alone, which allows for what the fitted curve absorbs of slow
// noise however short the fit. An AR(1) process plus white noise is an
// ARMA(1,1) process; its likelihood comes from a Kalman filter over the
// records, run on the residuals and on the design's columns at once, so
// that each trial make-up costs one pass.
#pragma once

#include <vector>

#include "serialdesign.h"

namespace analysis::serial {

struct NoiseEstimate {
  double rho = 0;    // the AR(1) coefficient
  double white = 1;  // the white part's share of the variance
  double s2 = 0;     // the variance of one record's noise
  // Twice the restricted log-likelihood's rise from white noise (rho = 0)
  // to this make-up.
  double lr = 0;
  // The covariance of (log s2, x, white), x = -log(1 - rho), from the
  // likelihood's curvature; a parameter at a bound of its range counts as
  // known (its row and column 0). ok false: no curvature to invert.
  double cov[3][3] = {};
  bool covOk = false;
};

// What the restricted likelihood needs of one make-up: D = log|V| +
// log|X'V^-1 X| and Q = r'V^-1 r - (X'V^-1 r)'(X'V^-1 X)^-1 X'V^-1 r, V the
// noise's correlation matrix (AR(1) share 1 - white, coefficient rho, plus
// the white share), X the design's basis. Then, with the variance profiled
// out, the log-likelihood is -(n - p) log Q / 2 - D / 2 up to a constant.
struct RemlParts {
  bool ok = false;
  double D = 0, Q = 0;
};

// A make-up of the noise: the AR(1) coefficient and the white part's share
// of the variance.
struct Makeup {
  double rho = 0, white = 1;
};

// The restricted likelihood's parts for each make-up, four at a time in one
// pass over the records.
std::vector<RemlParts> FilterMakeups(const Design& d, const std::vector<double>& r,
                                     const std::vector<Makeup>& makeups);

// The best make-up for the residuals r of a fit with design d.
NoiseEstimate EstimateNoise(const Design& d, const std::vector<double>& r);

// The white noise's make-up for r (rho 0, white share 1).
NoiseEstimate WhiteNoise(const Design& d, const std::vector<double>& r);

}  // namespace analysis::serial
