// The exponential fit: Newtonian relaxation y = T_0 exp(-BETA t) + T_OUT of
// the sample temperature over records N0+1..N1, with bounded parameters,
// giving the rate BETA that the overlay turns into the heat loss coefficient.
#include "expfit.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "anastate.h"
#include "noisecorr.h"
#include "scaleddesign.h"
#include "unlfit.h"

namespace analysis {

namespace {

// Bounds of B[1] (amplitude, degC), B[2] (rate, 1/s), B[3] (asymptote, degC).
// A positive amplitude means the curve lies above its asymptote and falls.
constexpr double kMin[4] = {0, 0.01, 0, 0.01};
constexpr double kMax[4] = {0, 1000, 1e12, 1000};

constexpr int kMaxIter = 1000;

bool InBounds(int i, double b) {
  return b >= kMin[i] && b <= kMax[i];
}

// Why the starting values cannot lead to a curve the fit accepts, or "" when
// they can. The regression itself does not say: outside the bounds its
// objective is one flat penalty, so it stops at once and reports success.
// NaN fails InBounds, since every comparison with it is false.
std::string StartProblem() {
  if (!std::isfinite(B[2]) || !InBounds(2, B[2]) || !std::isfinite(B[1]) || B[1] < kMin[1])
    return "The exponential fit needs a curve that falls towards its final temperature; the "
           "marked interval is warming.";
  if (B[1] > kMax[1])
    return "The exponential fit cannot describe this interval: extrapolated back to time 0 its "
           "amplitude exceeds 1000 C (a fast decay measured late in the run).";
  if (!InBounds(3, B[3]))
    return "The exponential fit needs a final temperature between 0.01 and 1000 C.";
  return "";
}

}  // namespace

double RegFunc(double X, numerics::TVector B) {
  return ExpModel::Value(X, B.Data());
}

void DerivProc(double X, double Y, numerics::TVector B, numerics::TVector D) {
  ExpModel::Deriv(X, Y, B.Data(), D.Data());
}

ExpResult ExpFit(const DATA_T* list, Interval marked) {
  using namespace numerics;
  // The interval under the names the analysis state uses; the state itself
  // is written only by Store.
  const int N0 = marked.N0, N1 = marked.N1;

  // The interval's first record is left out of the fit.
  const int N = N1 - N0;
  SizeFitArrays(N);
  for (int i = 1; i <= N; ++i) {
    XXN[i] = list[N0 + i].MTIME;  // s since the start of the run
    YY[i] = list[N0 + i].T;
  }

  // The bounds belong to the parameter index in the regression, not to a
  // fit, so they are set again before every fit.
  for (int i = 1; i <= 3; ++i) SetParamBounds(static_cast<std::uint8_t>(i), kMin[i], kMax[i]);

  // Starting asymptote: the outside temperature if the sample is still above
  // it, else just below the last sample temperature. Then the exact
  // exponential through the first and the last fitted point. With N = 0 this
  // reads YY[0] and XXN[0], which exist; the regression then refuses the
  // empty range.
  const DATA_T& last = list[N1];
  B[3] = last.T_OUT < last.T ? last.T_OUT : last.T - 0.1;
  B[2] = (std::log(YY[1] - B[3]) - std::log(YY[N] - B[3])) / (XXN[N] - XXN[1]);
  B[1] = (YY[1] - B[3]) / std::exp(-B[2] * XXN[1]);
  const std::string startProblem = StartProblem();
  const bool flat = B[2] == 0;  // equal first and last temperatures

  // The model inline: the same fit as NLFit(RegFunc, DerivProc, ...), several
  // times faster on long intervals.
  NLFitModel<ExpModel>(XXN, YY, 1, N, kMaxIter, 1e-8, B, 1, 3, V);

  ExpResult res;
  FitOutcome& out = res.outcome;
  out.code = MathErr();
  out.points = N < 0 ? 0 : N;
  bool inRange = true;
  for (int i = 1; i <= 3; ++i) inRange = inRange && std::isfinite(B[i]) && InBounds(i, B[i]);

  if (out.code == MatErrDim) {
    out.reason =
        "The marked interval is too short for the exponential fit: it needs at least 4 "
        "records after the first marked one; there are " +
        std::to_string(out.points) + ".";
  } else if (out.code == NLNullPar) {
    out.reason = flat ? "The exponential fit cannot start: the sample temperature is the same at "
                        "both ends of the marked interval."
                      : "The exponential fit cannot start: a starting value came out as exactly 0.";
  } else if ((out.code != OptOk || !inRange) && !startProblem.empty()) {
    out.reason = startProblem;
  } else if (out.code == OptNonConv) {
    out.reason =
        "The exponential fit did not converge in " + std::to_string(kMaxIter) + " iterations.";
  } else if (out.code == OptSing) {
    out.reason =
        "The exponential fit met a singular system: the marked interval does not "
        "determine the curve.";
  } else if (out.code == OptBigLambda) {
    out.reason =
        "The exponential fit could not improve its curve any further (damping above "
        "its limit).";
  } else if (out.code != OptOk) {
    out.reason = "The exponential fit failed (toolkit code " + std::to_string(out.code) + ").";
  } else if (!inRange) {
    // The closing Newton step of the minimizer is not bounded and can carry
    // a parameter past its bound while the code says OptOk.
    out.reason =
        "The exponential fit's best curve lies outside what it accepts (amplitude and "
        "final temperature 0.01 to 1000 C, rate 0 to 1e12 1/s).";
  }
  if (!out.reason.empty()) return res;

  res.T_0 = B[1];
  res.BETA = B[2];
  res.T_OUT = B[3];

  // B and V are shared with the linear fit, so the errors are taken now.
  // N >= 4 here, so the variance has at least one degree of freedom.
  double ssr = 0;
  for (int i = 1; i <= N; ++i) {
    const double r = YY[i] - RegFunc(XXN[i], B);
    ssr += r * r;
  }
  const double s2 = ssr / (N - 3);
  res.SE_T_0 = std::sqrt(V[1][1] * s2);
  res.SE_BETA = std::sqrt(V[2][2] * s2);
  res.SE_T_OUT = std::sqrt(V[3][3] * s2);

  // What the residuals show beyond white noise.
  std::vector<double> J(3 * N), r(N), t(N);
  for (int i = 1; i <= N; ++i) {
    double d[4] = {0, 0, 0, 0};
    ExpModel::Deriv(XXN[i], ExpModel::Value(XXN[i], B.Data()), B.Data(), d);
    for (int k = 0; k < 3; ++k) J[3 * (i - 1) + k] = d[k + 1];
    r[i - 1] = YY[i] - RegFunc(XXN[i], B);
    t[i - 1] = XXN[i];
  }
  // Over a long run the rate's derivative dwarfs the other two: the noise is
  // measured over columns of one size.
  const SerialFit fit = ScaledSerialCovariance(J, 3, r);
  if (fit.ok) {
    res.SE_T_0 = std::sqrt(fit.cov[0][0]);
    res.SE_BETA = std::sqrt(fit.cov[1][1]);
    res.SE_T_OUT = std::sqrt(fit.cov[2][2]);
  }
  res.RHO1 = fit.ok ? fit.rho1 : 0;
  res.NOISE = fit.ok ? std::sqrt(fit.s2) : std::sqrt(s2);
  res.SE_FACTOR = fit.ok ? fit.factor[1] : 1;
  if (fit.ok && fit.arFactor[1] >= 2) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "the exponential fit's residuals are correlated from record to record (lag-1 "
                  "correlation %.2f); the standard error of ALPHA is widened %.1f times for it",
                  res.RHO1, res.SE_FACTOR);
    out.warnings.push_back(buf);
  }
  if (fit.ok && ScaledResidualTrend(std::move(J), 3, r, t, fit))
    out.warnings.push_back(
        "the exponential fit's residuals follow a pattern the model does not explain; likely "
        "causes: an outside temperature that drifts, a heater that was not off, or a "
        "thermometer that lags the sample");

  out.ok = true;
  return res;
}

void Store(const ExpResult& fit) {
  if (!fit.outcome.ok) return;
  T_0 = fit.T_0, BETA = fit.BETA, T_OUT = fit.T_OUT;
  SE_T_0 = fit.SE_T_0, SE_BETA = fit.SE_BETA, SE_T_OUT = fit.SE_T_OUT;
  RHO1_EXP = fit.RHO1, NOISE_EXP = fit.NOISE, SE_FACTOR_EXP = fit.SE_FACTOR;
  ExpFitB = true;
}

double ExpFunc(double X) {
  return ExpFunc(X, T_0, BETA, T_OUT);
}

double ExpFunc(double X, double t0, double beta, double tOut) {
  return t0 * std::exp(-beta * X) + tOut;
}

}  // namespace analysis
