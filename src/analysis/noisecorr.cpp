// The sandwich covariance of a least-squares fit under AR(1) plus white
// noise, and the residual trend test.
#include "noisecorr.h"

#include <algorithm>
#include <cmath>

#include "noisemodel.h"
#include "serialdesign.h"

namespace analysis {

using namespace serial;

namespace {

// Twice the restricted log-likelihood's rise from white noise that makes
// the noise correlated: chi-squared's 90 % point for 2 degrees of freedom
// (rho and the white share). A looser test than usual: correlated noise
// taken for white gives errors too small by far, white noise taken for
// correlated ones a little too large.
constexpr double kWhiteLR = 4.61;

// The AR(1) part of the parameters' covariance per unit variance,
// (J'J)^-1 J'RJ (J'J)^-1, for the AR(1) coefficient rho.
SerialMatrix ArCovariance(const Design& d, double rho) {
  const Moments m = Expected(d, rho);
  return Mul(Mul(d.T, m.XRX, d.p), Transpose(d.T, d.p), d.p);
}

}  // namespace

SerialFit SerialCovariance(const std::vector<double>& J, int p, const std::vector<double>& r) {
  SerialFit out;
  const int n = static_cast<int>(r.size());
  if (p < 1 || p > kSerialMaxPar || n < p + 2 || J.size() != static_cast<std::size_t>(n) * p)
    return out;
  Design d;
  if (!MakeDesign(J, n, p, 0, d)) return out;
  const SerialMatrix& G = d.G;
  out.G = G;
  double s0 = 0, s1 = 0;
  for (int i = 0; i < n; ++i) s0 += r[i] * r[i];
  for (int i = 0; i + 1 < n; ++i) s1 += r[i] * r[i + 1];
  out.s2Plain = s0 / (n - p);
  out.rho1 = s0 > 0 ? s1 / s0 : 0;

  // White noise unless the likelihood calls for correlated noise.
  NoiseEstimate noise = EstimateNoise(d, r);
  if (!(noise.lr > kWhiteLR)) noise = WhiteNoise(d, r);
  out.rho = noise.rho;
  out.s2 = noise.s2 > 0 ? noise.s2 : out.s2Plain;
  out.s2White = noise.white * out.s2;
  out.s2Ar = out.s2 - out.s2White;
  const SerialMatrix E = out.s2Ar > 0 ? ArCovariance(d, out.rho) : SerialMatrix{};
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k) out.cov[i][k] = out.s2Ar * E[i][k] + out.s2White * G[i][k];

  // The noise's make-up is itself uncertain, the more so the fewer
  // effectively independent records the fit has. Each parameter's variance
  // V is widened by Student's t over the normal quantile, with the degrees
  // of freedom 2 V^2 / var(V) (Satterthwaite), var(V) from the make-up's
  // covariance through V's derivatives by log s2, x = -log(1 - rho) and the
  // white share. Without that covariance: Bartlett's effective number of
  // records, n / (1 + 2 sum of the noise's correlations), less the
  // parameters.
  out.dofWhite = n - p;
  out.makeCovOk = noise.covOk && out.s2Ar > 0;
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) out.makeCov[i][k] = noise.cov[i][k];
  std::array<double, kSerialMaxPar> t{};
  t.fill(StudentScale(n - p));
  if (out.s2Ar > 0) {
    const double share = out.s2Ar / out.s2;
    const double bartlett = std::max(1.0, n / (1 + 2 * share * out.rho / (1 - out.rho)) - p);
    constexpr double kH = 0.05;
    const double x = -std::log1p(-out.rho), lo = std::max(0.0, x - kH), hi = x + kH;
    const SerialMatrix Elo = ArCovariance(d, -std::expm1(-lo)),
                       Ehi = ArCovariance(d, std::min(kRhoMax, -std::expm1(-hi)));
    for (int a = 0; a < p; ++a) {
      const double V = out.cov[a][a];
      const double g[3] = {V, out.s2Ar * (Ehi[a][a] - Elo[a][a]) / (hi - lo),
                           out.s2 * (G[a][a] - E[a][a])};
      double varV = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) varV += g[i] * noise.cov[i][j] * g[j];
      const double dof = noise.covOk && varV > 0 ? 2 * V * V / varV : bartlett;
      t[a] = StudentScale(std::max(1.0, dof));
    }
  }
  for (int k = 0; k < p; ++k) {
    const double plain = out.s2Plain * G[k][k];
    out.arFactor[k] = plain > 0 ? std::sqrt(out.cov[k][k] / plain) : 1;
    out.factor[k] = out.arFactor[k] * t[k];
  }
  out.tScale = 1;
  for (int i = 0; i < p; ++i) {
    out.tScale = std::max(out.tScale, t[i]);
    for (int k = 0; k < p; ++k) out.cov[i][k] *= t[i] * t[k];
  }
  out.ok = true;
  return out;
}

double SerialVarianceOf(const SerialFit& fit, const std::vector<double>& g) {
  const int n = static_cast<int>(g.size());
  std::vector<double> Rg;
  auto quad = [&](double rho) {
    ApplyR(g, n, rho, Rg);
    double v = 0;
    for (int i = 0; i < n; ++i) v += g[i] * Rg[i];
    return v;
  };
  double gg = 0;
  for (const double x : g) gg += x * x;
  const double A = fit.s2Ar > 0 ? quad(fit.rho) : 0;
  const double V = fit.s2Ar * A + fit.s2White * gg;
  double dof = fit.dofWhite;
  if (fit.s2Ar > 0) {
    const double share = fit.s2Ar / fit.s2;
    dof = std::max(1.0, n / (1 + 2 * share * fit.rho / (1 - fit.rho)) - (n - fit.dofWhite));
    if (fit.makeCovOk) {
      constexpr double kH = 0.05;
      const double x = -std::log1p(-fit.rho), lo = std::max(0.0, x - kH), hi = x + kH;
      const double dA =
          (quad(std::min(kRhoMax, -std::expm1(-hi))) - quad(-std::expm1(-lo))) / (hi - lo);
      const double grad[3] = {V, fit.s2Ar * dA, fit.s2 * (gg - A)};
      double varV = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) varV += grad[i] * fit.makeCov[i][j] * grad[j];
      if (varV > 0) dof = 2 * V * V / varV;
    }
  }
  const double t = StudentScale(std::max(1.0, dof));
  return t * t * V;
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
