// The linear fit: sample temperature against absolute measurement time over
// records N0..N1-1, giving the heating or cooling rate A that the overlay
// turns into the calorimeter's heat capacity.
#include "linfit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "anastate.h"
#include "noisecorr.h"
#include "overlay.h"
#include "scaleddesign.h"
#include "serialdesign.h"
#include "umulfit.h"

namespace analysis {

namespace {

// The widest the bend's standard error can come out under any noise the
// serial covariance finds (noisecorr.h), for N records, the fit's residual
// sum of squares ssr3 with the quadratic term in and that term's sum of
// squares qq; infinite when too few records bound it. The noise's AR(1)
// coefficient is at most kNoiseRhoMax, so that its AR(1) part spreads the
// term at most L = (1 + rho) / (1 - rho) times as wide as white noise does,
// and the fit's three columns take at most 3 L of the residuals' expected
// sum of squares; the widening for few independent records is at most
// Student's t for 3 degrees of freedom over the normal's 2 (3.28 / 2). A
// bend beyond kBendZ of this needs no noise model to be called one: over a
// long curved run that saves the covariance of the fit with the bend.
constexpr double kNoiseRhoMax = serial::kRhoMax;
constexpr double kNoiseTScaleMax = 1.7;

double BendSeBound(int N, double ssr3, double qq) {
  const double L = (1 + kNoiseRhoMax) / (1 - kNoiseRhoMax);
  const double room = N - 3 * L;
  if (!(room > 0.5 * N) || !(qq > 0)) return INFINITY;
  return 1.01 * kNoiseTScaleMax * std::sqrt(ssr3 / room * L / qq);
}

// Whether the N records bend away from the line (times d from their mean,
// residuals r, the quadratic term q made orthogonal to the line; mean outside and sample
// temperature mo, my); if so, warns with the bias of C_P the bend implies.
// The bend's coefficient c and its standard error come from the fit with the
// quadratic term, whose residuals show the noise without the bend. The
// slope changes by 2c per second; under the heat balance it falls with the
// temperature's rise above the outside, so the loss-free slope at the
// outside temperature is A + 2c (T_out - T_mid) / A, and C_P = P/A is too
// high by that over A, less 1.
bool Bend(int N, const std::vector<double>& d, const std::vector<double>& r,
          const std::vector<double>& q, double mo, double my, LinResult& fit) {
  const double A = fit.A, U_H = fit.U_H;
  FitOutcome& out = fit.outcome;
  double qq = 0, qr = 0;
  for (int i = 0; i < N; ++i) qq += q[i] * q[i], qr += q[i] * r[i];
  if (!(qq > 0)) return false;
  const double c = qr / qq;
  double ssr3 = 0;
  for (int i = 0; i < N; ++i) ssr3 += (r[i] - c * q[i]) * (r[i] - c * q[i]);
  if (!(std::fabs(c) > kBendZ * BendSeBound(N, ssr3, qq))) {
    std::vector<double> J3(3 * N), r3(N);
    for (int i = 0; i < N; ++i) {
      J3[3 * i] = d[i], J3[3 * i + 1] = 1, J3[3 * i + 2] = q[i];
      r3[i] = r[i] - c * q[i];
    }
    // Only the bend's own variance is read, which the line's columns being
    // centred on the mean time leave as it is.
    const SerialFit fit3 = ScaledSerialCovariance(std::move(J3), 3, r3);
    if (!fit3.ok || !(std::fabs(c) > kBendZ * std::sqrt(fit3.cov[2][2]))) return false;
  }
  if (std::fabs(U_H) >= kHeaterOn && A > 0) {
    const double over = 2 * c * (mo - my) / (A * A);
    const int percent = static_cast<int>(std::lround(100 * std::fabs(over)));
    out.warnings.push_back(
        over > 0 ? "the straight line overstates C_P by about " + std::to_string(percent) +
                       " %: heat is lost during the heating; use the heating fit"
                 : "the straight line understates C_P by about " + std::to_string(percent) +
                       " %: the heating rate grows during the interval; use the heating fit");
  } else {
    out.warnings.push_back(
        "the temperature bends between the markers: a straight line does not describe it");
  }
  return true;
}

// Mean rise above the outside temperature (degC) from which the straight
// line's loss is worth a word: with a typical ALPHA / P of some 0.04 /degC,
// 0.05 degC biases C_P by 0.2 %, near the standard error of a long line.
constexpr double kAboveOutside = 0.05;

// The serial correlation of the residuals, the error of U_H, and whether the
// records bend away from the line. Runs after a successful fit of the N
// records of the marked interval.
void Check(const DATA_T* list, Interval marked, double R, int N, LinResult& res) {
  const int N0 = marked.N0, N1 = marked.N1;
  const double A = res.A, T_ZERO = res.T_ZERO, U_H = res.U_H;
  FitOutcome& out = res.outcome;
  // The times from their mean d, the residuals r and the quadratic term q.
  std::vector<double> d(N), r(N), q(N);
  double mx = 0, my = 0, mo = 0;
  for (int i = 0; i < N; ++i) {
    const DATA_T& rec = list[N0 + i];
    mx += rec.MTIME, my += rec.T, mo += rec.T_OUT;
  }
  mx /= N, my /= N, mo /= N;
  // The quadratic term made orthogonal to the line: (x - mx)^2 - its mean -
  // b (x - mx).
  double s2x = 0, s3x = 0;
  for (int i = 0; i < N; ++i) {
    const DATA_T& rec = list[N0 + i];
    d[i] = rec.MTIME - mx;
    s2x += d[i] * d[i], s3x += d[i] * d[i] * d[i];
    r[i] = rec.T - (A * rec.MTIME + T_ZERO);
  }
  const double b = s2x > 0 ? s3x / s2x : 0;
  for (int i = 0; i < N; ++i) q[i] = d[i] * d[i] - s2x / N - b * d[i];
  // The noise is measured over the line's columns centred on the mean time:
  // late in a long run the times are nearly constant against their size,
  // and the design of the absolute time and 1 is as good as singular. The
  // slope is the same either way; the intercept at time 0 is the level at
  // the mean time less the slope times mx.
  std::vector<double> J(2 * N);
  for (int i = 0; i < N; ++i) J[2 * i] = d[i], J[2 * i + 1] = 1;
  const SerialFit fit = ScaledSerialCovariance(std::move(J), 2, r);
  if (fit.ok) {
    res.SE_A = std::sqrt(fit.cov[0][0]);
    res.SE_T_ZERO =
        std::sqrt(std::max(0.0, fit.cov[1][1] - 2 * mx * fit.cov[0][1] + mx * mx * fit.cov[0][0]));
  }
  res.RHO1 = fit.ok ? fit.rho1 : 0;
  res.NOISE = fit.ok ? std::sqrt(fit.s2) : std::sqrt(res.SE_T_ZERO * res.SE_T_ZERO);
  res.SE_FACTOR = fit.ok ? fit.factor[0] : 1;
  const double NOISE_LIN = res.NOISE, SE_FACTOR_LIN = res.SE_FACTOR, RHO1_LIN = res.RHO1;

  // U_H's error from the voltage readings of the line's records: their
  // noise from the median step between neighbours (a switch or a new set
  // value among them does not count), or their last digit.
  std::vector<double> steps;
  steps.reserve(N1 - N0 > 1 ? N1 - N0 - 1 : 0);
  double resolution = 1e-3;
  for (int k = N0; k < N1 - 1; ++k) steps.push_back(std::fabs(list[k + 1].UOUT - list[k].UOUT));
  double noise = 0;
  if (!steps.empty()) {
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    noise = steps[steps.size() / 2] / (0.6745 * std::sqrt(2.0));
  }
  for (int k = N0; k < N1 && resolution > 1e-6; ++k) {
    const double u = list[k].UOUT;
    while (resolution > 1e-6 && std::fabs(u / resolution - std::round(u / resolution)) > 1e-6)
      resolution /= 10;
  }
  const double se = std::max(noise, resolution / std::sqrt(12.0));
  res.REL_SE_U_H = std::fabs(U_H) > 0 ? se / std::fabs(U_H) : 0;

  if (!fit.ok) return;
  // Strongly correlated residuals are worth a word unless a bend explains
  // them.
  const bool bent = Bend(N, d, r, q, mo, my, res);
  // A heating whose records sit above the outside temperature loses heat
  // all along, however short the line and however straight it looks: the
  // slope is P/C less the loss over C, and C_P = P/A is high by ALPHA
  // (T - T_out) / P on average.
  if (!bent && std::fabs(U_H) >= kHeaterOn && A > 0) {
    double sum = 0;
    for (int k = N0; k < N1; ++k) sum += list[k].T - list[k].T_OUT;
    const double above = sum / N;
    const double P = U_H * U_H / R;
    const double noise = NOISE_LIN / std::sqrt(double(N)) * SE_FACTOR_LIN;
    if (above > kAboveOutside && above > 3 * noise && P > 0)
      out.warnings.push_back(
          "the straight line overstates C_P: its records sit " + Fixed(above, 2) +
          " C above the outside temperature on average, so heat is lost during them and C_P "
          "is high by ALPHA x " +
          Fixed(above, 2) + " C / " + Fixed(P, 3) +
          " W (ALPHA the loss coefficient, W/C); use the heating fit");
  }
  if (!bent && fit.arFactor[0] >= 2)
    out.warnings.push_back(
        "the linear fit's residuals are correlated from record to record "
        "(lag-1 correlation " +
        Fixed(RHO1_LIN, 2) + "); the standard error of C_P is widened " + Fixed(SE_FACTOR_LIN, 1) +
        " times for it");
}
}  // namespace

LinResult LinFit(const DATA_T* list, Interval marked, double R) {
  using namespace numerics;
  // The interval under the names the analysis state uses; the state itself
  // is written only by Store.
  const int N0 = marked.N0, N1 = marked.N1;

  // The interval's last record is left out of the fit; its output voltage is
  // the heater voltage of the heat capacity.
  const int N = N1 - N0;
  SizeFitArrays(N);
  for (int i = 1; i <= N; ++i) {
    XX[i][1] = list[N0 + i - 1].MTIME;  // s since the start of the run, not of the interval
    XX[i][2] = 1.0;                     // the intercept as a regressor of its own
    YY[i] = list[N0 + i - 1].T;
  }
  MulFit(XX, YY, 1, N, 2, false, B, V);

  LinResult res;
  FitOutcome& out = res.outcome;
  out.code = MathErr();
  out.points = N < 0 ? 0 : N;
  if (out.code == MatErrDim) {
    out.reason = "The linear fit needs at least 3 records between the markers; there are " +
                 std::to_string(out.points) + ".";
    return res;
  }
  if (out.code == MatSing) {
    out.reason = "All records between the markers have the same time; no line can be fitted.";
    return res;
  }
  if (out.code != MatOk) {
    out.reason = "The linear fit failed (toolkit code " + std::to_string(out.code) + ").";
    return res;
  }
  // A NaN or infinite time or temperature in the interval passes through the
  // regression without a singular pivot and shows up only here.
  if (!std::isfinite(B[1]) || !std::isfinite(B[2])) {
    out.reason =
        "The linear fit gave no finite slope; a record between the markers holds a time or "
        "temperature that is not a number.";
    return res;
  }

  const double A = res.A = B[1];
  const double T_ZERO = res.T_ZERO = B[2];
  // The measured output voltage of the interval's last record, not its set
  // value. When the heater went off just at that record, the line's records
  // were all heated: their last voltage stands for it.
  double& U_H = res.U_H;
  U_H = list[N1].UOUT;
  if (!(std::fabs(U_H) >= kHeaterOn)) {
    bool allOn = N >= 1;
    for (int k = N0; k < N1; ++k) allOn = allOn && std::fabs(list[k].UOUT) >= kHeaterOn;
    if (allOn) {
      U_H = list[N1 - 1].UOUT;
      out.warnings.push_back(
          "the output is off at the line's last record; C_P takes the voltage of the record "
          "before it, the last fitted one (" +
          Fixed(U_H, 3) + " V)");
    }
  }

  // B and V are shared with the exponential fit, so the errors are taken now.
  // N >= 3 here, so the variance has at least one degree of freedom.
  double ssr = 0;
  for (int i = 1; i <= N; ++i) {
    const double r = YY[i] - (A * XX[i][1] + T_ZERO);
    ssr += r * r;
  }
  const double s2 = ssr / (N - 2);
  res.SE_A = std::sqrt(V[1][1] * s2);
  res.SE_T_ZERO = std::sqrt(V[2][2] * s2);
  Check(list, marked, R, N, res);

  out.ok = true;
  return res;
}

void Store(const LinResult& fit) {
  if (!fit.outcome.ok) return;
  A = fit.A, T_ZERO = fit.T_ZERO, U_H = fit.U_H;
  SE_A = fit.SE_A, SE_T_ZERO = fit.SE_T_ZERO;
  RHO1_LIN = fit.RHO1, NOISE_LIN = fit.NOISE, SE_FACTOR_LIN = fit.SE_FACTOR;
  REL_SE_U_H = fit.REL_SE_U_H;
  LinFitB = true;
}

double LinFunc(double X) {
  return LinFunc(X, A, T_ZERO);
}

double LinFunc(double X, double a, double tZero) {
  return a * X + tZero;
}

}  // namespace analysis
