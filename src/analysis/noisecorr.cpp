// The sandwich covariance of a least-squares fit under AR(1) plus white
// noise, and the residual trend test.
#include "noisecorr.h"

#include <algorithm>
#include <cmath>

#include "serialdesign.h"

namespace analysis {

using namespace serial;

namespace {

// Chi-squared's 99.9 % point for 2 degrees of freedom, and the normal's
// one-sided one.
constexpr double kWhiteChi2 = 13.82;
constexpr double kWhiteZ = 3.09;

}  // namespace

SerialFit SerialCovariance(const std::vector<double>& J, int p, const std::vector<double>& r) {
  SerialFit out;
  const int n = static_cast<int>(r.size());
  if (p < 1 || p > kSerialMaxPar || n < p + 2 || J.size() != static_cast<std::size_t>(n) * p)
    return out;
  // The residuals' lag sums and the lags the noise is matched on.
  const int K = std::clamp(n / 8, 2, kMaxLag);
  Design d;
  if (!MakeDesign(J, n, p, K, d)) return out;
  const SerialMatrix& G = d.G;
  out.G = G;
  // All lags in one pass, each still summed over i in order.
  std::vector<double> S(K + 1, 0);
  {
    std::array<double, kMaxLag + 1> acc{};
    for (int i = 0; i < n; ++i) {
      const int kEnd = std::min(K, n - 1 - i);
      for (int k = 0; k <= kEnd; ++k) acc[k] += r[i] * r[i + k];
    }
    for (int k = 0; k <= K; ++k) S[k] = acc[k];
  }
  out.s2Plain = S[0] / (n - p);
  out.rho1 = S[0] > 0 ? S[1] / S[0] : 0;

  // For a given rho the residuals' expected correlation at lag k is f u_k +
  // (1 - f) v_k, u and v those of the AR(1) and the white part after the
  // fit, f the AR(1) part's share of the residuals' sum of squares: f by
  // least squares over lags 1..K (inside [0, 1]), rho by the least misfit.
  const Moments white = Expected(d, 0);
  struct Trial {
    double rho = 0, f = 0, misfit = INFINITY;
    Moments m;
  };
  auto trial = [&](double rho) {
    Trial t;
    t.rho = rho;
    t.m = rho > 0 ? Expected(d, rho) : white;
    if (!(t.m.lag[0] > 0) || !(S[0] > 0)) return t;
    double num = 0, den = 0;
    for (int k = 1; k <= K; ++k) {
      const double u = t.m.lag[k] / t.m.lag[0], v = white.lag[k] / white.lag[0];
      const double c = S[k] / S[0];
      num += (c - v) * (u - v), den += (u - v) * (u - v);
    }
    t.f = den > 0 ? std::clamp(num / den, 0.0, 1.0) : 0;
    t.misfit = 0;
    for (int k = 1; k <= K; ++k) {
      const double u = t.m.lag[k] / t.m.lag[0], v = white.lag[k] / white.lag[0];
      const double e = S[k] / S[0] - v - t.f * (u - v);
      t.misfit += e * e;
    }
    return t;
  };
  // rho = 1 - exp(-x): a grid in x, then golden section around its best.
  auto rhoAt = [](double x) { return x <= 0 ? 0.0 : std::min(kRhoMax, -std::expm1(-x)); };
  const double xMax = -std::log1p(-kRhoMax);
  constexpr int kGrid = 14;
  Trial best = trial(0);
  int bestJ = 0;
  for (int j = 1; j <= kGrid; ++j) {
    Trial t = trial(rhoAt(xMax * j / kGrid));
    if (t.misfit < best.misfit) best = std::move(t), bestJ = j;
  }
  {
    double lo = xMax * std::max(0, bestJ - 1) / kGrid,
           hi = xMax * std::min(kGrid, bestJ + 1) / kGrid;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    Trial t1 = trial(rhoAt(x1)), t2 = trial(rhoAt(x2));
    for (int it = 0; it < 12; ++it) {
      if (t1.misfit < t2.misfit) {
        hi = x2, x2 = x1, t2 = std::move(t1);
        x1 = hi - g * (hi - lo);
        t1 = trial(rhoAt(x1));
      } else {
        lo = x1, x1 = x2, t1 = std::move(t2);
        x2 = lo + g * (hi - lo);
        t2 = trial(rhoAt(x2));
      }
    }
    if (t1.misfit < best.misfit) best = std::move(t1);
    if (t2.misfit < best.misfit) best = std::move(t2);
  }
  // White noise unless the correlations say otherwise: under white noise
  // the residuals' lag-1 correlation stands within about 1/sqrt(n) of what
  // the fit leaves, and n times the misfit's fall from white to the best is
  // about chi-squared with 2 degrees of freedom (f and rho). Either taken at
  // 0.1 % makes the noise correlated. Without this, the scatter of white
  // noise's correlations would now and then pass for a small share of slow
  // noise, which widens the errors of a slow fit manyfold.
  const Trial plain = trial(0);
  const double lag1 = S[0] > 0 ? (S[1] / S[0] - white.lag[1] / white.lag[0]) * std::sqrt(n) : 0;
  if (!(best.f > 0) || (lag1 < kWhiteZ && n * (plain.misfit - best.misfit) < kWhiteChi2))
    best = plain;
  out.rho = best.rho;
  out.s2Ar = best.f > 0 && best.m.lag[0] > 0 ? best.f * S[0] / best.m.lag[0] : 0;
  out.s2White = (1 - best.f) * S[0] / white.lag[0];
  out.s2 = out.s2Ar + out.s2White;
  if (!(out.s2 > 0)) out.s2 = out.s2Plain, out.s2White = out.s2Plain;
  // Few effectively independent records make the noise's make-up itself
  // uncertain: Bartlett's effective number n / (1 + 2 sum of the noise's
  // correlations), less the parameters, is taken as Student's degrees of
  // freedom, and the covariance is widened so that 2 standard errors span
  // what 2 would under normal errors (95.4 %).
  const double share = out.s2 > 0 ? out.s2Ar / out.s2 : 0;
  const double dof = std::max(1.0, n / (1 + 2 * share * out.rho / (1 - out.rho)) - p);
  out.tScale = StudentScale(dof);
  const double scale = out.tScale * out.tScale;
  const SerialMatrix GJRJG = Mul(Mul(d.T, best.m.XRX, p), Transpose(d.T, p), p);
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k)
      out.cov[i][k] = scale * (out.s2Ar * GJRJG[i][k] + out.s2White * G[i][k]);
  for (int k = 0; k < p; ++k) {
    const double plain = out.s2Plain * G[k][k];
    out.factor[k] = plain > 0 ? std::sqrt(out.cov[k][k] / plain) : 1;
  }
  out.ok = true;
  return out;
}

SerialExpectation SerialExpected(const std::vector<double>& J, int p, double rho, int K) {
  SerialExpectation out;
  const int n = p > 0 ? static_cast<int>(J.size()) / p : 0;
  if (p < 1 || p > kSerialMaxPar || K < 0 || K > kMaxLag || n < K + 1 || n < p ||
      J.size() != static_cast<std::size_t>(n) * p)
    return out;
  Design d;
  if (!MakeDesign(J, n, p, K, d)) return out;
  const Moments m = Expected(d, rho);
  out.lag = m.lag;
  out.cov = Mul(Mul(d.T, m.XRX, p), Transpose(d.T, p), p);
  return out;
}

bool ResidualTrend(const std::vector<double>& J, int p, const std::vector<double>& r,
                   const std::vector<double>& t, const SerialFit& fit) {
  const int n = static_cast<int>(r.size());
  constexpr int q = 4;
  if (!fit.ok || n < p + q + 2 || t.size() != r.size() || !(t.back() > t.front())) return false;
  // Legendre polynomials of degree 1..4 over the span, each with the model's
  // part taken out: Z - J G J'Z.
  std::vector<double> Z(static_cast<std::size_t>(n) * q);
  for (int i = 0; i < n; ++i) {
    const double x = 2 * (t[i] - t.front()) / (t.back() - t.front()) - 1;
    const double x2 = x * x;
    Z[i * q + 0] = x;
    Z[i * q + 1] = 1.5 * x2 - 0.5;
    Z[i * q + 2] = 0.5 * x * (5 * x2 - 3);
    Z[i * q + 3] = (35 * x2 * x2 - 30 * x2 + 3) / 8;
  }
  std::array<std::array<double, q>, kSerialMaxPar> JZ{};  // J'Z
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < q; ++b) JZ[a][b] += J[i * p + a] * Z[i * q + b];
  std::array<std::array<double, q>, kSerialMaxPar> GJZ{};
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < q; ++b)
      for (int k = 0; k < p; ++k) GJZ[a][b] += fit.G[a][k] * JZ[k][b];
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < q; ++b)
      for (int a = 0; a < p; ++a) Z[i * q + b] -= J[i * p + a] * GJZ[a][b];

  // Orthonormal columns (Gram-Schmidt), leaving out those the model holds.
  std::vector<double> Q;
  int m = 0;
  for (int b = 0; b < q; ++b) {
    std::vector<double> col(n);
    double before = 0;
    for (int i = 0; i < n; ++i) col[i] = Z[i * q + b], before += col[i] * col[i];
    for (int c = 0; c < m; ++c) {
      double d = 0;
      for (int i = 0; i < n; ++i) d += Q[i * q + c] * col[i];
      for (int i = 0; i < n; ++i) col[i] -= d * Q[i * q + c];
    }
    double norm = 0;
    for (int i = 0; i < n; ++i) norm += col[i] * col[i];
    if (!(norm > 1e-8 * n)) continue;  // Legendre values are of order 1
    (void)before;
    if (Q.empty()) Q.assign(static_cast<std::size_t>(n) * q, 0);
    norm = std::sqrt(norm);
    for (int i = 0; i < n; ++i) Q[i * q + m] = col[i] / norm;
    ++m;
  }
  if (m == 0) return false;
  // gamma = Q'r; its covariance from the fit with the polynomials added,
  // whose residuals are r - Q gamma.
  std::vector<double> Qm(static_cast<std::size_t>(n) * m);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < m; ++c) Qm[i * m + c] = Q[i * q + c];
  std::array<double, kSerialMaxPar> g{};
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < m; ++c) g[c] += Qm[i * m + c] * r[i];
  const int pm = p + m;
  std::vector<double> Jfull(static_cast<std::size_t>(n) * pm), rest(r);
  for (int i = 0; i < n; ++i) {
    for (int a = 0; a < p; ++a) Jfull[i * pm + a] = J[i * p + a];
    for (int c = 0; c < m; ++c) {
      Jfull[i * pm + p + c] = Qm[i * m + c];
      rest[i] -= g[c] * Qm[i * m + c];
    }
  }
  const SerialFit full = SerialCovariance(Jfull, pm, rest);
  if (!full.ok) return false;
  SerialMatrix cov{};
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) cov[a][b] = full.cov[p + a][p + b];
  if (!Invert(cov, m)) return false;
  double wald = 0;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) wald += g[a] * cov[a][b] * g[b];
  // The chi-squared distribution's 99.9 % points for 1 to 4 degrees of freedom.
  constexpr double kChi2[5] = {0, 10.83, 13.82, 16.27, 18.47};
  return wald > kChi2[m];
}

double ScoreZ(const std::vector<double>& J, int p, const std::vector<double>& r,
              const std::vector<double>& col, const SerialFit& fit) {
  const int n = static_cast<int>(r.size());
  if (!fit.ok || col.size() != r.size()) return 0;
  std::array<double, kSerialMaxPar> jc{}, gjc{};
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a) jc[a] += J[i * p + a] * col[i];
  for (int a = 0; a < p; ++a)
    for (int k = 0; k < p; ++k) gjc[a] += fit.G[a][k] * jc[k];
  std::vector<double> q(n);
  double num = 0;
  for (int i = 0; i < n; ++i) {
    q[i] = col[i];
    for (int a = 0; a < p; ++a) q[i] -= J[i * p + a] * gjc[a];
    num += q[i] * r[i];
  }
  std::vector<double> W;
  ApplyR(q, n, fit.rho, W);
  double ar = 0, white = 0;
  for (int i = 0; i < n; ++i) ar += q[i] * W[i], white += q[i] * q[i];
  const double var = fit.s2Ar * ar + fit.s2White * white;
  return var > 0 ? num / std::sqrt(var) : 0;
}

}  // namespace analysis
