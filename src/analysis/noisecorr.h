// Standard errors of a least-squares fit whose residuals are correlated from
// one record to the next, and a test for structure in the residuals that the
// model does not explain.
//
// The noise is taken as a first-order autoregressive process over the record
// index (records come at a steady pace) plus white noise, the usual make-up
// of a sensor that wanders slowly and reads with its own scatter or
// resolution: e[i] = a[i] + w[i], a[i] = rho a[i-1] + white noise, so that
// the covariance of two records k apart is s2Ar rho^k + s2White [k = 0]. The
// fit itself stays the ordinary least-squares fit; its covariance becomes
// the sandwich
//   Cov = (J'J)^-1 J' (s2Ar R + s2White I) J (J'J)^-1,   R[i][k] = rho^|i-k|,
// which for s2Ar = 0 is the usual s2 (J'J)^-1. The noise's make-up (rho,
// the white share, the variance) is the restricted maximum likelihood
// estimate from the residuals (noisemodel.h): it allows for the part of slow
// noise that the fitted curve absorbs, and AR(1) plus white noise is an
// ARMA(1,1) process whose lag-1 correlation alone would understate rho and
// the long-run variance. The noise stays white unless the likelihood rises
// by more than chance would at 10 %. The make-up is itself uncertain, the
// more so the fewer effectively independent records there are: each
// parameter's variance is widened by Student's t over the normal quantile
// with Satterthwaite's degrees of freedom from the make-up's covariance, so
// that 2 standard errors span about 95 %.
#pragma once

#include <array>
#include <vector>

namespace analysis {

// At most this many fitted parameters.
constexpr int kSerialMaxPar = 8;

using SerialMatrix = std::array<std::array<double, kSerialMaxPar>, kSerialMaxPar>;

struct SerialFit {
  bool ok = false;     // false: J'J is singular, or fewer points than parameters + 2
  double rho1 = 0;     // lag-1 correlation of the residuals as they are
  double rho = 0;      // the noise's AR(1) coefficient, at least 0
  double s2 = 0;       // the noise's variance (the spread of one record squared)
  double s2Ar = 0;     // the AR(1) part of s2
  double s2White = 0;  // the white part of s2
  double s2Plain = 0;  // SSR / (points - parameters), the usual estimate
  SerialMatrix cov{};  // the parameters' covariance under this noise, widened by t
  SerialMatrix G{};    // (J'J)^-1, unscaled
  // sqrt(cov[k][k] / (s2Plain G[k][k])): how much wider each parameter's
  // standard error is than the usual one; arFactor, for the noise's
  // correlation alone (before the widening by t), is what the fits warn of.
  std::array<double, kSerialMaxPar> factor{}, arFactor{};
  // The largest widening by t for the uncertain make-up (1 for many records).
  double tScale = 1;
  // The covariance of the make-up's estimate, (log s2, x = -log(1 - rho),
  // white share), when the noise is correlated and it could be taken
  // (makeCovOk), and the degrees of freedom of white noise, n - p.
  double makeCov[3][3] = {};
  bool makeCovOk = false;
  double dofWhite = 1;
};

// The variance of sum_i g_i e_i for the noise e of consecutive records as
// the fit found it, widened by Student's t as the parameters' are (its
// degrees of freedom from the make-up's covariance, by Satterthwaite).
double SerialVarianceOf(const SerialFit& fit, const std::vector<double>& g);

// J: the fit's derivatives, n rows of p values (row-major, p <= kSerialMaxPar);
// r: the n residuals.
SerialFit SerialCovariance(const std::vector<double>& J, int p, const std::vector<double>& r);

// What the serial covariance rests on for one trial AR(1) coefficient
// rho: the residuals' expected lag sums E[sum_i r_i r_i+k], k = 0..K (K up
// to 12), under AR(1) noise of unit variance, and the parameters'
// covariance under it, (J'J)^-1 J'RJ (J'J)^-1. lag is empty when J'J is
// singular. (For the tests.)
struct SerialExpectation {
  std::vector<double> lag;
  SerialMatrix cov{};
};
SerialExpectation SerialExpected(const std::vector<double>& J, int p, double rho, int K);

// Is there structure in the residuals that neither the model nor the noise
// explains? The residuals are regressed on the Legendre polynomials of degree
// 1 to 4 over the fitted time span, made orthogonal to the model's
// derivatives, and the coefficients are tested together (Wald test with their
// covariance under the noise estimated from the residuals with the
// polynomials taken out, so that the structure is not mistaken for
// correlated noise) at the 0.1 % level. Returns the test's p-value below
// 0.001 as true.
bool ResidualTrend(const std::vector<double>& J, int p, const std::vector<double>& r,
                   const std::vector<double>& t, const SerialFit& fit);

// The score (Lagrange multiplier) test of one more parameter at its null
// value: col holds the model's derivative by it at each point. The residuals'
// component along col, made orthogonal to J, over its standard error under
// the fit's noise; positive when the residuals lean towards a positive
// value of the parameter.
double ScoreZ(const std::vector<double>& J, int p, const std::vector<double>& r,
              const std::vector<double>& col, const SerialFit& fit);

}  // namespace analysis
