// The heating fit: the calorimeter's heat balance stepped through the
// records, fitted with the toolkit's bounded regression.
#include "heatfit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "anastate.h"
#include "heatchecks.h"
#include "heatmodel.h"
#include "noisecorr.h"
#include "overlay.h"
#include "risescan.h"
#include "scaleddesign.h"
#include "unlfit.h"
#include "upool.h"

namespace analysis {

namespace {

// Bounds of C (J/degC), ALPHA (W/degC), T_S (degC) and TAU + kTauOffset
// (s): the regression's convergence test is relative to each parameter, so
// the lag is fitted with an offset that keeps it from ever being tiny. ALPHA
// may go below 0 while the regression searches (the model is smooth through
// 0); a result at or below 0 is then refused.
constexpr double kTauOffset = 100;
constexpr double kMin[5] = {0, 1e-3, -1e3, -273.15, kTauOffset};
constexpr double kMax[5] = {0, 1e8, 1e3, 1e4, kTauOffset + 1e4};

constexpr int kMaxIter = 1000;
constexpr double kTol = 1e-10;

// Below this mean output voltage the heater counts as off.
constexpr double kUOff = 0.01;  // V

// The lag is modelled when the residuals of the fit without it lean towards
// a lag by this many standard errors (a one-sided score test with the serial
// correlation allowed for) and the fit with it converges.
constexpr double kLagZ = 3;

// A loss that is not proportional to T - T_out is reported when its score
// test stands this many standard errors from 0 (two-sided, about 1 in 2000
// heatings with a Newtonian loss).
constexpr double kLossZ = 3.5;

// The heating being fitted and the model at the last parameters asked for:
// the regression evaluates the model point by point, but the model is a
// recursion over the records, so it is stepped once per parameter set.
struct Model {
  HeatInputs in;
  bool lag = false;
  double key[5] = {NAN, NAN, NAN, NAN, NAN};
  HeatTrajectory traj;

  // The objective needs the readings only; the derivatives are computed
  // when asked for (once per iteration against some ten objective calls).
  const HeatTrajectory& At(const double* B, bool derivs = true) {
    const double tau = lag ? B[4] - kTauOffset : 0;
    if (B[1] != key[1] || B[2] != key[2] || B[3] != key[3] || tau != key[4] ||
        (derivs && !haveDerivs)) {
      StepHeating(in, B[1], B[2], B[3], lag, tau, traj, derivs);
      key[1] = B[1], key[2] = B[2], key[3] = B[3], key[4] = tau;
      haveDerivs = derivs;
    }
    return traj;
  }
  bool haveDerivs = false;
};
Model gModel;

std::size_t Index(double X, std::size_t n) {
  const auto i = static_cast<long>(std::lround(X));
  return static_cast<std::size_t>(std::clamp<long>(i, 0, static_cast<long>(n) - 1));
}

// The regression's objective and Hessian procedure for the heating: what
// NLFit's would compute from HeatRegFunc and HeatDerivProc, the same values
// summed in the same order (unlfit.h: chunk by chunk, each chunk from 0,
// the chunks added in order), with the model stepped once per parameter
// set and read at each fitted record straight from the trajectory. The
// chunks' sums then need no one thread: they run on the fits' threads.
std::vector<int> gFitIdx;  // the trajectory's row of each data point, 1..n

struct HeatEval {
  struct Job {
    const double* value;
    const std::array<double, 4>* deriv;
    int p;
    std::vector<double> S;                  // by chunk
    std::vector<std::array<double, 5>> g;   // by chunk, half the gradient
    std::vector<std::array<double, 25>> h;  // and half the Hessian, 5 x 5
  };
  static inline Job job;

  static double SumOfSquares(numerics::TVector B) {
    using namespace numerics::unlfit;
    job.value = gModel.At(B.Data(), false).value.data();
    const int chunks = ChunkCount(GLb, GUb);
    job.S.assign(chunks, 0.0);
    numerics::ParallelForPoints(
        chunks,
        [](void*, int c) {
          const int K0 = GLb + c * kChunk;
          const double* value = job.value;
          const int* idx = gFitIdx.data();
          job.S[c] = AddSquares(K0, ChunkEnd(K0, GUb), 0.0, [&](int K) { return value[idx[K]]; });
        },
        nullptr, GUb - GLb + 1);
    double S = 0.0;
    for (int c = 0; c < chunks; ++c) S = S + job.S[c];
    return S;
  }

  static void AddAllDerivs(const numerics::TVector& B, double* g, const numerics::TMatrix& H) {
    using namespace numerics::unlfit;
    job.deriv = gModel.At(B.Data()).deriv.data();
    job.p = gModel.lag ? 4 : 3;
    const int chunks = ChunkCount(GLb, GUb);
    job.g.assign(chunks, {});
    job.h.assign(chunks, {});
    numerics::ParallelForPoints(
        chunks,
        [](void*, int c) {
          const int K0 = GLb + c * kChunk, K1 = ChunkEnd(K0, GUb);
          const double* r = GR.Data();
          const int* idx = gFitIdx.data();
          double d[5] = {0, 0, 0, 0, 0};
          for (int K = K0; K <= K1; ++K) {
            const std::array<double, 4>& dk = job.deriv[idx[K]];
            for (int q = 1; q <= job.p; ++q) d[q] = dk[q - 1];
            AddPoint(r[K], d, job.g[c].data(), job.h[c].data(), 5, GFirstPar, GLastPar);
          }
        },
        nullptr, GUb - GLb + 1);
    for (int c = 0; c < chunks; ++c)
      AddChunk(job.g[c].data(), job.h[c].data(), 5, g, H, GFirstPar, GLastPar);
    // The last point's derivatives stay in GD, as after the point-by-point loop.
    const std::array<double, 4>& last = job.deriv[gFitIdx[GUb]];
    for (int q = 1; q <= job.p; ++q) GD[q] = last[q - 1];
  }
};

// One run of the regression with or without the lag.
struct Attempt {
  bool ok = false;
  int code = 0;
  std::string reason;
  double B[5] = {0, 0, 0, 0, 0};
  int p = 3;
  double sePlain[5] = {0, 0, 0, 0, 0};  // the usual standard errors
  SerialFit serial;
  std::vector<double> J, r;
};

// The regression over the records idx (indices from 0 at the heating's
// first record; the model steps through all of them, the fit uses these).
Attempt Regress(const std::vector<double>& y, const std::vector<int>& idx, const double* start,
                bool lag) {
  using namespace numerics;
  Attempt a;
  a.p = lag ? 4 : 3;
  const int n = static_cast<int>(idx.size());
  gModel.lag = lag;
  gModel.key[1] = NAN;
  TVector B, X, Y;
  TMatrix V;
  DimVector(B, a.p);
  DimMatrix(V, a.p, a.p);
  DimDataVector(X, n);
  DimDataVector(Y, n);
  for (int i = 1; i <= n; ++i) X[i] = idx[i - 1], Y[i] = y[idx[i - 1]];
  for (int k = 1; k <= a.p; ++k) B[k] = start[k];
  // The bounds belong to the parameter index, shared with the other fits.
  for (int k = 1; k <= a.p; ++k) SetParamBounds(static_cast<std::uint8_t>(k), kMin[k], kMax[k]);
  gFitIdx.assign(n + 1, 0);
  for (int i = 1; i <= n; ++i) gFitIdx[i] = idx[i - 1];
  unlfit::GenNLFit(HeatRegFunc, HeatDerivProc, unlfit::ObjFunc<HeatEval>,
                   unlfit::HessGrad<HeatEval>, X, Y, 1, n, kMaxIter, kTol, B, 1, a.p, V);
  a.code = MathErr();
  bool inside = true;
  for (int k = 1; k <= a.p; ++k) {
    a.B[k] = B[k];
    inside = inside && std::isfinite(B[k]) && B[k] >= kMin[k] && B[k] <= kMax[k];
  }
  if (a.code != OptOk) {
    a.reason = "The heating fit did not converge (toolkit code " + std::to_string(a.code) + ").";
    return a;
  }
  if (!inside) {
    a.reason =
        "The heating fit's best curve lies outside what it accepts (C 0.001 to 1e8 J/C, "
        "alpha -1000 to 1000 W/C, start temperature -273.15 to 10000 C" +
        std::string(lag ? ", thermometer lag up to 10000 s)." : ").");
    return a;
  }
  const HeatTrajectory& m = gModel.At(a.B);
  a.J.resize(static_cast<std::size_t>(n) * a.p);
  a.r.resize(n);
  double ssr = 0;
  for (int i = 0; i < n; ++i) {
    const int k = idx[i];
    a.r[i] = y[k] - m.value[k];
    ssr += a.r[i] * a.r[i];
    for (int q = 0; q < a.p; ++q) a.J[i * a.p + q] = m.deriv[k][q];
  }
  for (int k = 1; k <= a.p; ++k) a.sePlain[k] = std::sqrt(V[k][k] * ssr / (n - a.p));
  a.serial = SerialCovariance(a.J, a.p, a.r);
  if (!a.serial.ok) {
    a.reason = "The heating fit's parameters are not determined by the records (singular fit).";
    return a;
  }
  a.ok = true;
  return a;
}

// The model's response to an extra loss GAMMA (T - T_out)^2 at GAMMA = 0
// for the fit a, at the records idx.
std::vector<double> NonlinearLossColumn(const HeatInputs& in, const Attempt& a, double tau,
                                        const std::vector<int>& idx) {
  const HeatTrajectory& m = gModel.At(a.B);
  return LossColumn(in, m.sample, a.B[1], a.B[2], a.p == 4, tau, idx);
}

Linear Of(const Attempt& a) {
  return {a.ok, a.p, a.J, a.r, a.serial, 0};
}

// The unit of the last digit the voltage readings need: the finest of
// 1..1e-6 V that writes every one of them exactly, but no coarser than the
// thousandth the output voltage is set in.
double VoltageResolution(const DATA_T* list, int n0, int n1) {
  // 10^d and 10^(d-6) for d = 0..5, as std::pow gives them.
  double up[6], down[6];
  for (int d = 0; d < 6; ++d) up[d] = std::pow(10.0, d), down[d] = std::pow(10.0, d - 6);
  int decimals = 3;
  for (int k = n0; k <= n1; ++k) {
    const double u = list[k].UOUT;
    int d = 0;
    while (d < 6 && std::fabs(u * up[d] - std::round(u * up[d])) >
                        1e-6 * std::max(1.0, std::fabs(u) * down[d]))
      ++d;
    decimals = std::max(decimals, d);
  }
  return std::pow(10.0, -decimals);
}

}  // namespace

double HeatRegFunc(double X, numerics::TVector B) {
  const HeatTrajectory& m = gModel.At(B.Data(), false);
  return m.value[Index(X, m.value.size())];
}

void HeatDerivProc(double X, double, numerics::TVector B, numerics::TVector D) {
  const HeatTrajectory& m = gModel.At(B.Data());
  const auto& d = m.deriv[Index(X, m.deriv.size())];
  const int p = gModel.lag ? 4 : 3;
  for (int k = 1; k <= 3; ++k) D[k] = d[k - 1];
  if (p == 4) D[4] = d[3];
}

HeatResult HeatFit(const DATA_T* list, Interval marked, double R, HeatLag lagMode) {
  HeatResult out;
  auto& warnings = out.outcome.warnings;
  // A switch of the heater inside the marked interval: the fit takes the
  // heated records from the first to the last with the output on, and says
  // so; the calorimeter before a switch-on or after a switch-off follows
  // another curve.
  int n0 = marked.N0, n1 = marked.N1;
  {
    auto on = [&](int k) { return std::fabs(list[k].UOUT) >= kUOff; };
    int first = n0, last = n1;
    while (first <= n1 && !on(first)) ++first;
    while (last >= first && !on(last)) --last;
    if (first <= last && (first > n0 || last < n1)) {
      if (first > n0)
        warnings.push_back("the heater switches on between records " + std::to_string(first - 1) +
                           " and " + std::to_string(first) +
                           " (t = " + Fixed(list[first].MTIME, 1) +
                           " s), after the first marker; the heating fit starts at record " +
                           std::to_string(first));
      if (last < n1)
        warnings.push_back("the heater switches off between records " + std::to_string(last) +
                           " and " + std::to_string(last + 1) +
                           " (t = " + Fixed(list[last + 1].MTIME, 1) +
                           " s), before the second marker; the heating fit ends at record " +
                           std::to_string(last));
      n0 = first, n1 = last;
    }
    int offInside = 0;
    for (int k = n0; k <= n1; ++k) offInside += !on(k);
    if (offInside > 0 && first <= last)
      warnings.push_back("the heater is off at " + std::to_string(offInside) +
                         " records inside the heating (records " + std::to_string(n0) + " to " +
                         std::to_string(n1) +
                         "); the fit follows the recorded voltage, whose switching moments "
                         "it knows only to a record");
  }
  out.N0 = n0;
  out.N1 = n1;
  const int n = n1 - n0 + 1;
  out.outcome.points = n;
  out.TS = list[n0].MTIME;

  double su = 0, st = 0;
  double uMin = INFINITY, uMax = -INFINITY, tMin = INFINITY, tMax = -INFINITY;
  for (int k = n0; k <= n1; ++k) {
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
                         " records between the markers" +
                         (n0 != marked.N0 || n1 != marked.N1 ? " with the heater on" : "") +
                         "; there are " + std::to_string(n) + ".";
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

  HeatInputs& in = gModel.in;
  in.t.resize(n);
  in.P.resize(n);
  in.TOUT.resize(n);
  std::vector<double> y(n), u(n), tOut(n);
  for (int i = 0; i < n; ++i) {
    const DATA_T& rec = list[n0 + i];
    in.t[i] = rec.MTIME - out.TS;  // s since the interval's first record
    u[i] = rec.UOUT;
    tOut[i] = rec.T_OUT;
    y[i] = rec.T;
  }
  if (!(in.t[n - 1] > 0)) {
    out.outcome.reason = "The records between the markers do not span any time.";
    return out;
  }
  for (int i = 0; i + 1 < n; ++i)
    if (!(in.t[i + 1] > in.t[i])) {
      out.outcome.reason = "The records between the markers are not in the order of their times.";
      return out;
    }

  // The inputs as they change, without their readings' noise where a
  // polynomial follows them, else as recorded.
  std::vector<Smoothed> smooth =
      SmoothReadings(in.t, std::vector<const std::vector<double>*>{&u, &tOut});
  const Smoothed uSmooth = std::move(smooth[0]), tOutSmooth = std::move(smooth[1]);
  out.U_DEGREE = uSmooth.raw ? -1 : uSmooth.degree;
  out.T_OUT_DEGREE = tOutSmooth.raw ? -1 : tOutSmooth.degree;
  in.TOUT = tOutSmooth.value;
  for (int i = 0; i < n; ++i) in.P[i] = uSmooth.value[i] * uSmooth.value[i] / R;

  std::vector<int> idx(n);
  for (int i = 0; i < n; ++i) idx[i] = i;
  double start[5] = {0, 0, 0, 0, 0};
  HeatStartValues(in.t, y, out.P, out.T_OUT, kMin[1], kMax[1], start[1], start[2], start[3]);
  Attempt a = Regress(y, idx, start, false);
  out.fitted = true;

  // Outliers: left out, and the fit made again, until none stands out.
  std::vector<int> dropped;
  for (int round = 0; round < 3 && a.ok; ++round) {
    const std::vector<int> odd = Outliers(a.r);
    if (odd.empty() || idx.size() - odd.size() < static_cast<std::size_t>(kHeatMinPoints)) break;
    std::vector<int> keep;
    std::size_t j = 0;
    for (std::size_t i = 0; i < idx.size(); ++i) {
      if (j < odd.size() && odd[j] == static_cast<int>(i)) {
        dropped.push_back(idx[i]);
        ++j;
      } else {
        keep.push_back(idx[i]);
      }
    }
    idx = std::move(keep);
    Attempt again = Regress(y, idx, a.B, false);
    if (!again.ok) break;
    a = std::move(again);
  }
  std::sort(dropped.begin(), dropped.end());

  bool lagNotMeasurable = false;
  if (lagMode != HeatLag::Off) {
    // The test of a lag at 0 on the fit without it: the derivative by
    // TAU at 0 is minus the model's rate of change. A loss that grows
    // faster than Newton's law bends the curve much as a lag does, so the
    // lag is called for only when it explains the residuals beyond what
    // such a loss would.
    // A fit without the lag that the physics rules out (a lagging
    // thermometer makes the early heating look slow: C too large, ALPHA
    // below 0) calls for the lag as well.
    const bool physical = a.ok && a.B[1] > 0 && a.B[2] > 0;
    bool called = lagMode == HeatLag::On || (a.ok && !physical);
    if (a.ok && !called) {
      // What a lag of a few records changes in the readings, per second of
      // lag: at TAU = 0 the derivative is minus the rate of change, which
      // under steady inputs is the start temperature's derivative over
      // again; a lag shows itself only through the thermometer settling
      // from the first record, which a finite lag holds.
      const double tau0 = 3 * in.t[n - 1] / (n - 1);
      HeatTrajectory with, without;
      StepHeating(in, a.B[1], a.B[2], a.B[3], true, tau0, with, false);
      StepHeating(in, a.B[1], a.B[2], a.B[3], false, 0, without, false);
      std::vector<double> col(idx.size());
      for (std::size_t i = 0; i < idx.size(); ++i)
        col[i] = (with.value[idx[i]] - without.value[idx[i]]) / tau0;
      // The lag's derivative taken into the fit as a linear term, its
      // coefficient tested with the noise measured with it in.
      called = AddedZ(Augment(Of(a), col)) > kLagZ;
      if (called) {
        // The loss that would explain the residuals instead: GAMMA (T -
        // T_out)^2 with GAMMA above 0 and at most what a loss that were
        // all radiation would have, 1.5 ALPHA / T_out (absolute), since
        // sigma (T^4 - T_out^4) = 4 sigma T_out^3 d (1 + 1.5 d / T_out + ...)
        // for d = T - T_out.
        const Linear withLoss = Augment(Of(a), NonlinearLossColumn(in, a, 0, idx));
        const double gammaMax = 1.5 * a.B[2] / (out.T_OUT + 273.15);
        const bool lossExplains = withLoss.coef > 0 && withLoss.coef <= gammaMax;
        called = !lossExplains || AddedZ(Augment(withLoss, col)) > kLagZ;
      }
    }
    if (called) {
      // From the fit without the lag, or from the data when that failed,
      // with the thermometer a few records behind.
      const double* from = a.ok ? a.B : start;
      double start4[5] = {0, from[1], from[2], from[3], kTauOffset + 3 * in.t[n - 1] / (n - 1)};
      Attempt withLag = Regress(y, idx, start4, true);
      const double tau = withLag.B[4] - kTauOffset;
      if (withLag.ok && (lagMode == HeatLag::On || !physical ||
                         tau > kLagZ * std::sqrt(withLag.serial.cov[3][3])))
        a = std::move(withLag);
      else if (lagMode == HeatLag::On && a.ok)
        lagNotMeasurable = true;  // the lag rests at 0: the fit without it stands
      else if (lagMode == HeatLag::On)
        a = std::move(withLag);
    }
  }
  out.outcome.code = a.code;
  if (!a.ok) {
    out.outcome.reason = a.reason;
    return out;
  }
  out.C = a.B[1];
  out.ALPHA = a.B[2];
  out.T_S = a.B[3];
  out.LAG = a.p == 4;
  out.TAU = out.LAG ? a.B[4] - kTauOffset : 0;
  out.SE_TAU = out.LAG ? std::sqrt(a.serial.cov[3][3]) : 0;
  out.SE_T_S = std::sqrt(a.serial.cov[2][2]);
  out.RHO1 = a.serial.rho1;
  out.RHO = a.serial.rho;
  out.NOISE = std::sqrt(a.serial.s2);
  out.SE_FACTOR = a.serial.factor[0];
  out.SE_C_FIT = std::sqrt(a.serial.cov[0][0]);
  out.SE_ALPHA_FIT = std::sqrt(a.serial.cov[1][1]);
  for (const int i : dropped) out.OUTLIERS.push_back(n0 + i);
  out.outcome.points = static_cast<int>(idx.size());

  // The physics: heat capacity and loss are positive.
  if (!(out.C > 0) || !(out.ALPHA > 0)) {
    out.outcome.reason =
        "The heating fit gives alpha = " + Fixed(out.ALPHA, 4) + " W/C" +
        (out.C > 0 ? "" : " and C = " + Fixed(out.C, 3) + " J/C") +
        ", which no calorimeter can have: the heating is too short to show the loss, or the "
        "records follow something the model does not hold" +
        (out.LAG ? "." : " (a lagging thermometer: try --lag).");
    return out;
  }

  // The inputs' errors: each coefficient of the smoothed voltage and outside
  // temperature carries the readings' noise (one reading's variance, the
  // polynomials being orthonormal); inputs taken as recorded carry it in
  // every record, of which the slow components (the polynomials up to the
  // highest degree) are what the fit responds to. Its effect on the
  // parameters is the linearised fit's answer to the model's response to
  // it. Readings that scatter by less than their last digit average the
  // rounding away no better than the rounding of one reading: then the mean
  // carries that.
  out.U_RESOLUTION = VoltageResolution(list, n0, n1);
  const double quant2 = out.U_RESOLUTION * out.U_RESOLUTION / 12;
  double varMeanU = uSmooth.noise * uSmooth.noise / n;
  if (uSmooth.noise < out.U_RESOLUTION) varMeanU = std::max(varMeanU, quant2);
  out.REL_SE_P = 2 * std::sqrt(varMeanU) / out.U;
  SerialMatrix inputCov{};
  auto addInput = [&](const Smoothed& sm, bool voltage) {
    HeatInputs probe;
    probe.t = in.t;
    probe.TOUT.assign(n, 0);
    probe.P.assign(n, 0);
    HeatTrajectory resp;
    for (std::size_t k = 0; k < sm.basis.size(); ++k) {
      double var = sm.noise * sm.noise;
      if (voltage && k == 0) var = varMeanU * n;  // the mean's coefficient is sqrt(n) x mean
      if (!(var > 0)) continue;
      for (int i = 0; i < n; ++i) {
        if (voltage)
          probe.P[i] = 2 * uSmooth.value[i] * sm.basis[k][i] / R;  // dP per unit coefficient
        else
          probe.TOUT[i] = sm.basis[k][i];
      }
      StepHeating(probe, out.C, out.ALPHA, 0, out.LAG, out.TAU, resp, false);
      std::array<double, kSerialMaxPar> jr{}, s{};
      for (std::size_t i = 0; i < idx.size(); ++i)
        for (int q = 0; q < a.p; ++q) jr[q] += a.J[i * a.p + q] * resp.value[idx[i]];
      for (int q = 0; q < a.p; ++q)
        for (int j = 0; j < a.p; ++j) s[q] += a.serial.G[q][j] * jr[j];
      for (int q = 0; q < 3; ++q)
        for (int j = 0; j < 3; ++j) inputCov[q][j] += var * s[q] * s[j];
    }
  };
  addInput(uSmooth, true);
  addInput(tOutSmooth, false);
  out.SE_C = std::sqrt(out.SE_C_FIT * out.SE_C_FIT + inputCov[0][0]);
  out.SE_ALPHA = std::sqrt(out.SE_ALPHA_FIT * out.SE_ALPHA_FIT + inputCov[1][1]);
  out.COV_C_ALPHA = a.serial.cov[0][1] + inputCov[0][1];
  out.SE_T_S = std::sqrt(out.SE_T_S * out.SE_T_S + inputCov[2][2]);
  out.FIT_POS = idx;
  out.JACOBIAN = a.J;
  out.NOISE_FIT = a.serial;
  out.VAR_C_INPUT = inputCov[0][0];
  out.VAR_ALPHA_INPUT = inputCov[1][1];
  out.COV_C_ALPHA_INPUT = inputCov[0][1];

  const HeatTrajectory& m = gModel.At(a.B);
  out.TIMES.resize(n);
  out.MODEL = m.value;
  out.SAMPLE = m.sample;
  for (int i = 0; i < n; ++i) out.TIMES[i] = list[n0 + i].MTIME;

  // What the standard errors carry, and what the model may miss.
  if (!dropped.empty()) {
    std::string which;
    const std::size_t shown = std::min<std::size_t>(dropped.size(), 8);
    for (std::size_t k = 0; k < shown; ++k)
      which += (k ? ", " : "") + std::to_string(n0 + dropped[k]) +
               " (t = " + Fixed(list[n0 + dropped[k]].MTIME, 1) + " s)";
    if (shown < dropped.size()) which += " and " + std::to_string(dropped.size() - shown) + " more";
    warnings.push_back(std::string(dropped.size() == 1 ? "record " : "records ") + which +
                       (dropped.size() == 1 ? " stands" : " stand") +
                       " out of the heating fit far beyond its noise; left out of the fit");
  }
  if (lagNotMeasurable)
    warnings.push_back(
        "no thermometer lag shows in the records: the heating fit without it "
        "stands (TAU = 0)");
  if (out.LAG && lagMode == HeatLag::Auto)
    warnings.push_back("the thermometer lags the sample by about " + Fixed(out.TAU, 1) +
                       " s; the heating fit models the lag");
  if (a.serial.arFactor[0] >= 2)
    warnings.push_back(
        "the heating fit's residuals are correlated from record to record (lag-1 "
        "correlation " +
        Fixed(out.RHO1, 2) + "); its standard errors are widened " + Fixed(out.SE_FACTOR, 1) +
        " times for it");
  // A loss that is not proportional to T - T_out: a loss term in (T -
  // T_out)^2 taken into the fit, its coefficient tested against 0
  // (two-sided).
  const double zLoss = AddedZ(Augment(Of(a), NonlinearLossColumn(in, a, out.TAU, idx)));
  if (std::fabs(zLoss) > kLossZ)
    warnings.push_back(
        std::string("the heat loss is not proportional to T - T_out: the residuals follow a "
                    "loss that grows ") +
        (zLoss > 0 ? "faster" : "more slowly") + " with the temperature's rise (its term stands " +
        Fixed(std::fabs(zLoss), 1) +
        " standard errors), as radiation or a draught makes it; C_HEAT and ALPHA_HEAT assume "
        "Newton's law and are biased; a heating over a smaller rise keeps the loss linear");
  std::vector<double> t(idx.size());
  for (std::size_t i = 0; i < idx.size(); ++i) t[i] = in.t[idx[i]];
  if (ScaledResidualTrend(a.J, a.p, a.r, t, a.serial))
    warnings.push_back(
        std::string("the heating fit's residuals follow a pattern the model does not explain; "
                    "likely causes: ") +
        (out.LAG ? "" : "a thermometer that lags the sample (try --lag), ") +
        "a heat loss that is not linear in T - T_out, "
        "a heater power or outside temperature that changes in ways the records do not show, "
        "or heat flowing in from the chamber");
  out.outcome.ok = true;
  return out;
}

double HeatFunc(const HeatResult& fit, double t) {
  const std::vector<double>& x = fit.TIMES;
  if (x.empty()) return NAN;
  if (!(t > x.front())) return fit.MODEL.front();
  if (!(t < x.back())) return fit.MODEL.back();
  const std::size_t k = std::upper_bound(x.begin(), x.end(), t) - x.begin();
  const double w = (t - x[k - 1]) / (x[k] - x[k - 1]);
  return fit.MODEL[k - 1] + w * (fit.MODEL[k] - fit.MODEL[k - 1]);
}

}  // namespace analysis
