// The noise's make-up by restricted maximum likelihood over a Kalman filter.
#include "noisemodel.h"

#include <algorithm>
#include <cmath>

namespace analysis::serial {

namespace {

const double kXMax = -std::log1p(-kRhoMax);

double RhoOf(double x) {
  return x <= 0 ? 0.0 : std::min(kRhoMax, -std::expm1(-x));
}

// What the restricted likelihood needs of one make-up: D = log|V| +
// log|X'V^-1 X| and Q = r'V^-1 r - (X'V^-1 r)'(X'V^-1 X)^-1 X'V^-1 r, V the
// noise's correlation matrix (AR(1) share 1 - white, coefficient rho, plus
// the white share), X the design's basis. Then, with the variance profiled
// out, the log-likelihood is -(n - p) log Q / 2 - D / 2 up to a constant.
struct Parts {
  bool ok = false;
  double D = 0, Q = 0;
};

// The state space form: a_t = rho a_t-1 + e_t (variance (1 - white)(1 -
// rho^2), stationary from the first record), y_t = a_t + w_t (variance
// white). The filter's gain and innovation variance depend on the make-up
// alone, so one pass filters the residuals and the M - 1 columns together;
// once the state's variance stops changing they stay fixed. Sums of the
// innovations' products over their variance give X'V^-1 X, X'V^-1 r and
// r'V^-1 r; their logs the determinant.
template <int M>
Parts FilterM(const Design& d, const std::vector<double>& r, double rho, double white) {
  constexpr int p = M - 1;
  const int n = d.n, S = d.S;
  double A[M][M] = {}, a[M] = {};
  const double q = (1 - white) * (1 - rho * rho);
  double P = 1 - white, F = 1, K = 0, invF = 1, logF = 0, logdet = 0;
  bool steady = false;
  for (int t = 0; t < n; ++t) {
    if (steady) {
      logdet += logF;
    } else {
      F = P + white;
      if (!(F > 0)) return {};
      invF = 1 / F;
      K = P * invF;
      logF = std::log(F);
      logdet += logF;
      const double next = rho * rho * P * (1 - K) + q;
      steady = std::fabs(next - P) <= 1e-15 * std::max(P, 1e-300);
      P = next;
    }
    const double* x = d.X.data() + static_cast<std::size_t>(t) * S;
    double v[M];
    for (int j = 0; j < p; ++j) v[j] = x[j] - a[j];
    v[p] = r[t] - a[p];
    for (int j = 0; j < M; ++j) {
      const double vj = v[j] * invF;
      for (int k = 0; k <= j; ++k) A[j][k] += vj * v[k];
    }
    for (int j = 0; j < M; ++j) a[j] = rho * (a[j] + K * v[j]);
  }
  // Cholesky of the M x M sums: the first p pivots give log|X'V^-1 X|, the
  // last one Q.
  double L[M][M] = {};
  Parts out;
  out.D = logdet;
  for (int j = 0; j < M; ++j) {
    double s = A[j][j];
    for (int k = 0; k < j; ++k) s -= L[j][k] * L[j][k];
    if (j < p) {
      if (!(s > 0)) return {};
      out.D += std::log(s);
    } else {
      out.Q = s;
    }
    L[j][j] = std::sqrt(std::max(s, 0.0));
    for (int i = j + 1; i < M; ++i) {
      double v = A[i][j];
      for (int k = 0; k < j; ++k) v -= L[i][k] * L[j][k];
      L[i][j] = L[j][j] > 0 ? v / L[j][j] : 0;
    }
  }
  out.ok = out.Q > 0;
  return out;
}

Parts Filter(const Design& d, const std::vector<double>& r, double rho, double white) {
  static_assert(kSerialMaxPar == 8);
  switch (d.p) {
    case 1:
      return FilterM<2>(d, r, rho, white);
    case 2:
      return FilterM<3>(d, r, rho, white);
    case 3:
      return FilterM<4>(d, r, rho, white);
    case 4:
      return FilterM<5>(d, r, rho, white);
    case 5:
      return FilterM<6>(d, r, rho, white);
    case 6:
      return FilterM<7>(d, r, rho, white);
    case 7:
      return FilterM<8>(d, r, rho, white);
    default:
      return FilterM<9>(d, r, rho, white);
  }
}

}  // namespace

NoiseEstimate WhiteNoise(const Design& d, const std::vector<double>& r) {
  NoiseEstimate out;
  const Parts w = Filter(d, r, 0, 1);
  out.s2 = w.ok ? w.Q / (d.n - d.p) : 0;
  return out;
}

NoiseEstimate EstimateNoise(const Design& d, const std::vector<double>& r) {
  const int n = d.n, p = d.p;
  auto logLik = [&](const Parts& pt) {
    return pt.ok ? -0.5 * ((n - p) * std::log(pt.Q) + pt.D) : -INFINITY;
  };
  auto at = [&](double x, double w) { return logLik(Filter(d, r, RhoOf(x), w)); };
  const double white = at(0, 1);
  // A grid over x = -log(1 - rho) and the white share (white noise alone
  // is the same for every rho), then a pattern search from its best that
  // halves its steps to a hundredth.
  double bx = 0, bw = 1, best = white;
  constexpr int kGridX = 10;
  for (int j = 1; j <= kGridX; ++j)
    for (const double w : {0.0, 0.25, 0.5, 0.75}) {
      const double x = kXMax * j / kGridX, v = at(x, w);
      if (v > best) best = v, bx = x, bw = w;
    }
  double hx = kXMax / kGridX, hw = 0.25;
  for (int it = 0; it < 60 && (hx > 0.01 || hw > 0.01); ++it) {
    bool moved = false;
    const double tryX[4] = {bx + hx, bx - hx, bx, bx}, tryW[4] = {bw, bw, bw + hw, bw - hw};
    for (int k = 0; k < 4; ++k) {
      const double x = std::clamp(tryX[k], 0.0, kXMax), w = std::clamp(tryW[k], 0.0, 1.0);
      if (x == bx && w == bw) continue;
      const double v = at(x, w);
      if (v > best) best = v, bx = x, bw = w, moved = true;
    }
    if (!moved) hx /= 2, hw /= 2;
  }
  NoiseEstimate out;
  const Parts top = Filter(d, r, RhoOf(bx), bw);
  if (!top.ok || bx == 0 || bw == 1) return WhiteNoise(d, r);
  out.rho = RhoOf(bx);
  out.white = bw;
  out.s2 = top.Q / (n - p);
  out.lr = 2 * (best - white);

  // The information of (log s2, x, white) from the likelihood
  // -((n - p) s + D + Q e^-s) / 2 with s = log s2: its second derivatives
  // in s are exact, those in x and the share by differences around the
  // estimate (moved inside the range by a step when near its bound). A
  // parameter at a bound counts as known.
  constexpr double kHx = 0.05, kHw = 0.02;
  const double cx = std::clamp(bx, kHx, kXMax - kHx), cw = std::clamp(bw, kHw, 1 - kHw);
  Parts g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      g[i][j] = Filter(d, r, RhoOf(cx + (i - 1) * kHx), cw + (j - 1) * kHw);
  for (const auto& row : g)
    for (const Parts& pt : row)
      if (!pt.ok) return out;
  const double e = (n - p) / top.Q;
  auto d2 = [&](double Parts::*f, int i, int j) { return g[1 + i][1 + j].*f; };
  const double Qx = (d2(&Parts::Q, 1, 0) - d2(&Parts::Q, -1, 0)) / (2 * kHx);
  const double Qw = (d2(&Parts::Q, 0, 1) - d2(&Parts::Q, 0, -1)) / (2 * kHw);
  auto second = [&](double Parts::*f) {
    const double c = d2(f, 0, 0);
    return std::array<double, 3>{
        (d2(f, 1, 0) - 2 * c + d2(f, -1, 0)) / (kHx * kHx),
        (d2(f, 0, 1) - 2 * c + d2(f, 0, -1)) / (kHw * kHw),
        (d2(f, 1, 1) - d2(f, 1, -1) - d2(f, -1, 1) + d2(f, -1, -1)) / (4 * kHx * kHw)};
  };
  const auto Dd = second(&Parts::D), Qd = second(&Parts::Q);
  SerialMatrix info{};
  info[0][0] = 0.5 * (n - p);
  info[0][1] = info[1][0] = -0.5 * Qx * e;
  info[0][2] = info[2][0] = -0.5 * Qw * e;
  info[1][1] = 0.5 * (Dd[0] + Qd[0] * e);
  info[2][2] = 0.5 * (Dd[1] + Qd[1] * e);
  info[1][2] = info[2][1] = 0.5 * (Dd[2] + Qd[2] * e);
  const bool fixed[3] = {false, bx < 1e-6 || bx > kXMax - 1e-6, bw < 1e-6 || bw > 1 - 1e-6};
  for (int i = 0; i < 3; ++i)
    if (fixed[i])
      for (int j = 0; j < 3; ++j) info[i][j] = info[j][i] = i == j;
  if (!Invert(info, 3)) return out;
  out.covOk = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out.cov[i][j] = fixed[i] || fixed[j] ? 0 : info[i][j];
      if (i == j && !(out.cov[i][i] >= 0)) out.covOk = false;
    }
  return out;
}

}  // namespace analysis::serial
