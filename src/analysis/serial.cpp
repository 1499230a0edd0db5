// The AR(1) sandwich covariance of a least-squares fit and the residual
// trend test.
#include "serial.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

constexpr double kRhoMax = 0.999;

// Inverts the symmetric p x p matrix a in place by Gauss-Jordan elimination
// with partial pivoting; false when it is singular.
bool Invert(SerialMatrix& a, int p) {
  SerialMatrix inv{};
  for (int i = 0; i < p; ++i) inv[i][i] = 1;
  double scale = 0;
  for (int i = 0; i < p; ++i) scale = std::max(scale, std::fabs(a[i][i]));
  for (int c = 0; c < p; ++c) {
    int piv = c;
    for (int i = c + 1; i < p; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    if (!(std::fabs(a[piv][c]) > 1e-14 * scale)) return false;
    std::swap(a[piv], a[c]);
    std::swap(inv[piv], inv[c]);
    const double d = a[c][c];
    for (int k = 0; k < p; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (int i = 0; i < p; ++i) {
      if (i == c) continue;
      const double f = a[i][c];
      if (f == 0) continue;
      for (int k = 0; k < p; ++k) a[i][k] -= f * a[c][k], inv[i][k] -= f * inv[c][k];
    }
  }
  a = inv;
  return true;
}

// W = R X for the AR(1) correlation matrix R of coefficient rho: a forward
// and a backward recursion, W_i = F_i + B_i - X_i.
void ApplyR(const std::vector<double>& X, int n, int p, double rho, std::vector<double>& W) {
  W.assign(static_cast<std::size_t>(n) * p, 0);
  std::array<double, kSerialMaxPar> acc{};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < p; ++k) {
      acc[k] = X[i * p + k] + rho * acc[k];
      W[i * p + k] = acc[k];
    }
  acc = {};
  for (int i = n - 1; i >= 0; --i)
    for (int k = 0; k < p; ++k) {
      acc[k] = X[i * p + k] + rho * acc[k];
      W[i * p + k] += acc[k] - X[i * p + k];
    }
}

// X' Y for n x p matrices.
SerialMatrix Cross(const std::vector<double>& X, const std::vector<double>& Y, int n, int p,
                   int shiftX = 0, int shiftY = 0) {
  SerialMatrix out{};
  const int m = n - std::max(shiftX, shiftY);
  for (int i = 0; i < m; ++i)
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) out[a][b] += X[(i + shiftX) * p + a] * Y[(i + shiftY) * p + b];
  return out;
}

SerialMatrix Mul(const SerialMatrix& a, const SerialMatrix& b, int p) {
  SerialMatrix out{};
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k)
      for (int j = 0; j < p; ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}

double TraceMul(const SerialMatrix& a, const SerialMatrix& b, int p) {
  double t = 0;
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k) t += a[i][k] * b[k][i];
  return t;
}

// The expected lag-0 and lag-1 sums of the residuals per unit noise variance
// under AR(1) noise of coefficient rho, and J'RJ.
struct Moments {
  double lag0 = 0, lag1 = 0;
  SerialMatrix JRJ{};
};

Moments Expected(const std::vector<double>& J, int n, int p, const SerialMatrix& G, double rho) {
  std::vector<double> W;
  ApplyR(J, n, p, rho, W);
  Moments m;
  m.JRJ = Cross(J, W, n, p);
  m.lag0 = n - TraceMul(G, m.JRJ, p);
  // sum_i (R - HR - RH + HRH)[i][i+1], H = J G J'.
  const SerialMatrix jw = Cross(J, W, n, p, 0, 1);  // sum j_i w_{i+1}'
  const SerialMatrix wj = Cross(W, J, n, p, 0, 1);  // sum w_i j_{i+1}'
  const SerialMatrix jj = Cross(J, J, n, p, 0, 1);  // sum j_i j_{i+1}'
  const SerialMatrix GJRJG = Mul(Mul(G, m.JRJ, p), G, p);
  m.lag1 = (n - 1) * rho - TraceMul(G, jw, p) - TraceMul(G, wj, p) + TraceMul(GJRJG, jj, p);
  return m;
}

// Student's t quantile at 0.97725 (the normal's 2) for nu degrees of
// freedom over 2, by the Cornish-Fisher expansion in 1/nu (within 2 % from
// nu = 3 on; below that it is held at nu = 3's 1.52... times nu's ratio).
double StudentScale(double nu) {
  constexpr double z = 2, z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  const double v = std::max(nu, 3.0);
  const double t = z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
                   (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
  return t / z;
}

}  // namespace

SerialFit SerialCovariance(const std::vector<double>& J, int p, const std::vector<double>& r) {
  SerialFit out;
  const int n = static_cast<int>(r.size());
  if (p < 1 || p > kSerialMaxPar || n < p + 2 || J.size() != static_cast<std::size_t>(n) * p)
    return out;
  SerialMatrix G = Cross(J, J, n, p);
  if (!Invert(G, p)) return out;
  out.G = G;

  double c0 = 0, c1 = 0;
  for (int i = 0; i < n; ++i) c0 += r[i] * r[i];
  for (int i = 0; i + 1 < n; ++i) c1 += r[i] * r[i + 1];
  out.s2Plain = c0 / (n - p);
  out.rho1 = c0 > 0 ? c1 / c0 : 0;

  // rho where the expected lag-1 correlation of the residuals equals the
  // measured one: regula falsi (Illinois) inside [0, kRhoMax].
  auto excess = [&](double rho, Moments& m) {
    m = Expected(J, n, p, G, rho);
    return m.lag1 / m.lag0 - out.rho1;
  };
  Moments m;
  double lo = 0, hi = kRhoMax;
  double flo = excess(lo, m);  // m stays at rho = 0 unless the noise is correlated
  double rho = 0;
  if (flo < 0 && c0 > 0) {
    // The root lies a little above the measured correlation: bracket it
    // there, widening the step until the sign changes, then close in.
    double fhi = 0;
    double step = std::max(1e-3, 4.0 * (p + 1) / n);
    double at = std::clamp(out.rho1, 0.0, kRhoMax);
    for (;;) {
      const double f = at > lo ? excess(at, m) : flo;
      if (f >= 0 || at >= kRhoMax) {
        hi = at, fhi = f;
        break;
      }
      lo = at, flo = f;
      at = std::min(kRhoMax, at + step);
      step *= 4;
    }
    if (fhi <= 0) {
      rho = hi;
    } else {
      int side = 0;
      for (int it = 0; it < 60; ++it) {
        rho = (lo * fhi - hi * flo) / (fhi - flo);
        const double f = excess(rho, m);
        if (std::fabs(f) < 1e-9 || hi - lo < 1e-7) break;
        if (f < 0) {
          lo = rho, flo = f;
          if (side == -1) fhi /= 2;
          side = -1;
        } else {
          hi = rho, fhi = f;
          if (side == 1) flo /= 2;
          side = 1;
        }
      }
    }
  }
  out.rho = rho;
  out.s2 = m.lag0 > 0 ? c0 / m.lag0 : out.s2Plain;
  // Few effectively independent records make s2 and rho uncertain: Bartlett's
  // effective number n (1 - rho) / (1 + rho), less the parameters, is taken
  // as Student's degrees of freedom, and the covariance is widened so that 2
  // standard errors span what 2 would under normal errors (95.4 %).
  const double dof = std::max(1.0, n * (1 - rho) / (1 + rho) - p);
  out.tScale = StudentScale(dof);
  const double scale = out.tScale * out.tScale;
  const SerialMatrix GJRJG = Mul(Mul(G, m.JRJ, p), G, p);
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k) out.cov[i][k] = scale * out.s2 * GJRJG[i][k];
  for (int k = 0; k < p; ++k) {
    const double plain = out.s2Plain * G[k][k];
    out.factor[k] = plain > 0 ? std::sqrt(out.cov[k][k] / plain) : 1;
  }
  out.ok = true;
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
  ApplyR(q, n, 1, fit.rho, W);
  double var = 0;
  for (int i = 0; i < n; ++i) var += q[i] * W[i];
  var *= fit.s2;
  return var > 0 ? num / std::sqrt(var) : 0;
}

}  // namespace analysis
