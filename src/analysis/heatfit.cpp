// The heating fit: Newton's law of cooling under constant heater power,
// fitted with the toolkit's bounded regression.
#include "heatfit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "anastate.h"
#include "unlfit.h"

namespace analysis {

namespace {

// Bounds of C (J/degC), ALPHA (W/degC) and T_S (degC). ALPHA may come out
// below 0: over a short heating the loss is hardly measurable, and a slightly
// negative value with its standard error says so better than a fit pinned
// at 0. The model is smooth through ALPHA = 0.
constexpr double kMin[4] = {0, 1e-3, -1e3, -273.15};
constexpr double kMax[4] = {0, 1e8, 1e3, 1e4};

constexpr int kMaxIter = 1000;
constexpr double kTol = 1e-10;

// Below this mean output voltage the heater counts as off.
constexpr double kUOff = 0.01;  // V

// phi(x) = (1 - exp(-x)) / x and its derivative, without the cancellation
// that the plain formulas suffer for small x (a short heating or a small
// loss makes x = ALPHA tau / C tiny).
double Phi(double x) {
  if (std::fabs(x) < 1e-10) return 1 - 0.5 * x;
  return -std::expm1(-x) / x;
}

double DPhi(double x) {
  if (std::fabs(x) < 1e-2)
    return -1.0 / 2 + x * (1.0 / 3 + x * (-1.0 / 8 + x * (1.0 / 30 + x * (-1.0 / 144 + x / 840))));
  return (x * std::exp(-x) + std::expm1(-x)) / (x * x);
}

// T(tau) = T_S + (P - ALPHA (T_S - T_out)) tau/C phi(ALPHA tau / C): the same
// curve as in the header, written so that ALPHA -> 0 gives the straight line
// T_S + P tau / C instead of a difference of two huge terms.
double Value(double tau, const double* B, double P, double TOUT) {
  const double C = B[1], ALPHA = B[2], TS = B[3];
  const double u = P - ALPHA * (TS - TOUT);  // net power at the start, W
  return TS + u * tau / C * Phi(ALPHA * tau / C);
}

void Deriv(double tau, const double* B, double P, double TOUT, double* D) {
  const double C = B[1], ALPHA = B[2], TS = B[3];
  const double u = P - ALPHA * (TS - TOUT);
  const double x = ALPHA * tau / C;
  const double e = std::exp(-x);
  const double s = tau / C;
  D[1] = -u * s * e / C;
  D[2] = -(TS - TOUT) * s * Phi(x) + u * s * s * DPhi(x);
  D[3] = e;
}

// Start values from the data alone. For a fixed rate k = ALPHA/C the curve
// T_S + a (1 - exp(-k tau)) is linear in T_S and a; a scan over k for the
// least sum of squares gives k, a and T_S, and then ALPHA = P / (a + T_S -
// T_out) and C = ALPHA / k. Where the curvature is too small to show, the
// scan ends at its slowest k, and C still comes out as P over the initial
// slope.
void StartValues(int n, double P, double TOUT, double& C, double& ALPHA, double& TS) {
  const double span = XXN[n] - XXN[1];
  double best = INFINITY, bestK = 0, bestA = 0, bestTs = 0;
  constexpr int kSteps = 80;
  for (int j = 0; j <= kSteps; ++j) {
    // k span from 1e-4 to 30, evenly in log.
    const double k = std::pow(10.0, -4 + j * (std::log10(30.0) + 4) / kSteps) / span;
    double sf = 0, sy = 0;
    for (int i = 1; i <= n; ++i) {
      sf += -std::expm1(-k * XXN[i]);
      sy += YY[i];
    }
    const double mf = sf / n, my = sy / n;
    double sff = 0, sfy = 0;
    for (int i = 1; i <= n; ++i) {
      const double f = -std::expm1(-k * XXN[i]) - mf;
      sff += f * f;
      sfy += f * (YY[i] - my);
    }
    if (!(sff > 0)) continue;
    const double a = sfy / sff;
    const double ts = my - a * mf;
    double ssr = 0;
    for (int i = 1; i <= n; ++i) {
      const double r = YY[i] - ts - a * -std::expm1(-k * XXN[i]);
      ssr += r * r;
    }
    if (ssr < best) {
      best = ssr;
      bestK = k;
      bestA = a;
      bestTs = ts;
    }
  }
  TS = bestTs;
  ALPHA = P / (bestA + bestTs - TOUT);
  C = ALPHA / bestK;
  if (std::isfinite(C) && C > kMin[1] && std::isfinite(ALPHA) && ALPHA > 0) return;

  // No rising curve: start from the mean slope and a small loss, and let the
  // regression judge.
  const double slope = (YY[n] - YY[1]) / span;
  TS = YY[1];
  C = std::fabs(P / slope);
  if (!std::isfinite(C) || C < kMin[1] || C > kMax[1]) C = 100;
  ALPHA = 1e-3 * C / span;
}

}  // namespace

double HEAT_P = 0, HEAT_T_OUT = 0;

double HeatRegFunc(double X, numerics::TVector B) {
  return Value(X, B.Data(), HEAT_P, HEAT_T_OUT);
}

void HeatDerivProc(double X, double, numerics::TVector B, numerics::TVector D) {
  Deriv(X, B.Data(), HEAT_P, HEAT_T_OUT, D.Data());
}

HeatResult HeatFit(const DATA_T* list) {
  using namespace numerics;
  HeatResult out;
  out.N0 = N0;
  out.N1 = N1;
  const int n = N1 - N0 + 1;
  out.outcome.points = n;
  out.TS = list[N0].MTIME;

  double su = 0, st = 0;
  double uMin = INFINITY, uMax = -INFINITY, tMin = INFINITY, tMax = -INFINITY;
  for (int k = N0; k <= N1; ++k) {
    su += list[k].UOUT;
    st += list[k].T_OUT;
    uMin = std::min(uMin, list[k].UOUT);
    uMax = std::max(uMax, list[k].UOUT);
    tMin = std::min(tMin, list[k].T_OUT);
    tMax = std::max(tMax, list[k].T_OUT);
  }
  out.U = su / n;
  out.T_OUT = st / n;
  out.U_SPREAD = uMax - uMin;
  out.T_OUT_SPREAD = tMax - tMin;
  out.P = out.U * out.U / R;

  if (n < kHeatMinPoints) {
    out.outcome.reason = "The heating fit needs at least " + std::to_string(kHeatMinPoints) +
                         " records between the markers; there are " + std::to_string(n) + ".";
    return out;
  }
  if (!(out.U >= kUOff)) {
    out.outcome.reason =
        "The output voltage is off between the markers; the heating fit needs the heater on.";
    return out;
  }
  if (!std::isfinite(out.P) || !(out.P > 0)) {
    out.outcome.reason =
        "The heater power U^2/R is no positive number; check the heater resistance.";
    return out;
  }

  for (int i = 1; i <= n; ++i) {
    XXN[i] = list[N0 + i - 1].MTIME - out.TS;  // s since the interval's first record
    YY[i] = list[N0 + i - 1].T;
  }
  if (!(XXN[n] > 0)) {
    out.outcome.reason = "The records between the markers do not span any time.";
    return out;
  }

  // The shared B and V hold the linear or exponential fit's results until
  // the window's next fit; this one works in vectors of its own.
  TVector Bh;
  TMatrix Vh;
  DimVector(Bh, 3);
  DimMatrix(Vh, 3, 3);
  StartValues(n, out.P, out.T_OUT, Bh[1], Bh[2], Bh[3]);
  HEAT_P = out.P;
  HEAT_T_OUT = out.T_OUT;
  // The bounds belong to the parameter index, shared with the other fits.
  for (int i = 1; i <= 3; ++i) SetParamBounds(static_cast<std::uint8_t>(i), kMin[i], kMax[i]);
  NLFit(HeatRegFunc, HeatDerivProc, XXN, YY, 1, n, kMaxIter, kTol, Bh, 1, 3, Vh);
  out.outcome.code = MathErr();
  out.fitted = true;

  bool inside = true;
  for (int i = 1; i <= 3; ++i)
    inside = inside && std::isfinite(Bh[i]) && Bh[i] >= kMin[i] && Bh[i] <= kMax[i];
  if (out.outcome.code != OptOk) {
    out.outcome.reason =
        "The heating fit did not converge (toolkit code " + std::to_string(out.outcome.code) + ").";
    return out;
  }
  if (!inside) {
    out.outcome.reason =
        "The heating fit's best curve lies outside what it accepts (C 0.001 to 1e8 J/C, "
        "alpha -1000 to 1000 W/C, start temperature -273.15 to 10000 C).";
    return out;
  }

  out.C = Bh[1];
  out.ALPHA = Bh[2];
  out.T_S = Bh[3];
  double ssr = 0;
  for (int i = 1; i <= n; ++i) {
    const double r = YY[i] - HeatRegFunc(XXN[i], Bh);
    ssr += r * r;
  }
  const double s2 = ssr / (n - 3);
  out.SE_C_FIT = std::sqrt(Vh[1][1] * s2);
  out.SE_ALPHA_FIT = std::sqrt(Vh[2][2] * s2);
  out.SE_T_S = std::sqrt(Vh[3][3] * s2);

  // The curve depends on P only through P/C and P/ALPHA, so C and ALPHA
  // scale with P, whose error comes from the mean of the noisy voltage
  // readings. Over a long heating the fit pins C down so well that this error
  // is the larger one.
  double su2 = 0;
  for (int k = N0; k <= N1; ++k) su2 += (list[k].UOUT - out.U) * (list[k].UOUT - out.U);
  out.REL_SE_P = 2 * std::sqrt(su2 / (n - 1) / n) / out.U;
  const double rel2 = out.REL_SE_P * out.REL_SE_P;
  out.SE_C = std::sqrt(out.SE_C_FIT * out.SE_C_FIT + out.C * out.C * rel2);
  out.SE_ALPHA = std::sqrt(out.SE_ALPHA_FIT * out.SE_ALPHA_FIT + out.ALPHA * out.ALPHA * rel2);
  out.COV_C_ALPHA = Vh[1][2] * s2 + out.C * out.ALPHA * rel2;
  out.outcome.ok = true;
  return out;
}

double HeatFunc(const HeatResult& fit, double t) {
  const double B[4] = {0, fit.C, fit.ALPHA, fit.T_S};
  return Value(t - fit.TS, B, fit.P, fit.T_OUT);
}

}  // namespace analysis
