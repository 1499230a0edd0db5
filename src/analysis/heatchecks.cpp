// What the heating fit's residuals show beyond the noise: outliers, and a
// term the model lacks.
#include "heatchecks.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace analysis {

namespace {

// The standard normal distribution's upper quantile for the small tail
// probability q (Abramowitz and Stegun 26.2.23, within 5e-4).
double NormalUpper(double q) {
  const double t = std::sqrt(-2 * std::log(q));
  return t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                 (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
}

// The upper median (the fourth smallest) of the three values on either side
// of *x, sorted by a network of compare-exchanges: the value nth_element
// finds among them, without its branches (of two equal zeros either sign
// may come out, which no use of the median sees: it enters the outliers
// through magnitudes). NaN when one of them is NaN, where the comparisons
// no longer sort.
double MedianOfSixAround(const double* x) {
  double a[6] = {x[-3], x[-2], x[-1], x[1], x[2], x[3]};
  for (const double v : a)
    if (v != v) return NAN;
  constexpr int kNet[12][2] = {{0, 5}, {1, 3}, {2, 4}, {1, 2}, {3, 4}, {0, 3},
                               {2, 5}, {0, 1}, {2, 3}, {4, 5}, {1, 2}, {3, 4}};
  for (const auto& [i, j] : kNet) {
    const double lo = std::min(a[i], a[j]), hi = std::max(a[i], a[j]);
    a[i] = lo, a[j] = hi;
  }
  return a[3];
}

}  // namespace

std::vector<int> Outliers(const std::vector<double>& r) {
  const int n = static_cast<int>(r.size());
  std::vector<int> out;
  if (n < kMinOutlierPoints) return out;
  constexpr int kSide = 3, kLocal = 10;
  static_assert(kSide == 3, "MedianOfSixAround takes three on either side");
  std::vector<double> d(n), around;
  for (int i = 0; i < n; ++i) {
    if (i >= kSide && i + kSide < n) {
      const double m = MedianOfSixAround(r.data() + i);
      if (m == m) {  // no NaN among them
        d[i] = r[i] - m;
        continue;
      }
    }
    around.clear();
    for (int k = std::max(0, i - kSide); k <= std::min(n - 1, i + kSide); ++k)
      if (k != i) around.push_back(r[k]);
    std::nth_element(around.begin(), around.begin() + around.size() / 2, around.end());
    d[i] = r[i] - around[around.size() / 2];
  }
  auto madSpread = [](std::vector<double> v) {
    const std::size_t h = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + h, v.end());
    const double med = v[h];
    for (double& x : v) x = std::fabs(x - med);
    std::nth_element(v.begin(), v.begin() + h, v.end());
    return 1.4826 * v[h];
  };
  const double spread = madSpread(d);
  if (!(spread > 0)) return out;
  const double z = NormalUpper(0.00025 / n);
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(d[i]) > z * spread)) continue;
    around.clear();
    for (int k = std::max(0, i - kLocal); k <= std::min(n - 1, i + kLocal); ++k)
      if (k != i) around.push_back(d[k]);
    if (std::fabs(d[i]) > z * madSpread(around)) out.push_back(i);
  }
  return out;
}

std::vector<double> LossColumn(const HeatInputs& in, const std::vector<double>& sample, double C,
                               double ALPHA, bool lag, double tau, const std::vector<int>& idx) {
  HeatInputs probe;
  probe.t = in.t;
  probe.TOUT.assign(in.t.size(), 0);
  probe.P.resize(in.t.size());
  for (std::size_t i = 0; i < in.t.size(); ++i) {
    const double d = sample[i] - in.TOUT[i];
    probe.P[i] = -d * d;
  }
  HeatTrajectory resp;
  StepHeating(probe, C, ALPHA, 0, lag, tau, resp, false);
  std::vector<double> col(idx.size());
  for (std::size_t i = 0; i < idx.size(); ++i) col[i] = resp.value[idx[i]];
  return col;
}

Linear Augment(const Linear& f, const std::vector<double>& col) {
  Linear g;
  const int n = static_cast<int>(f.r.size());
  g.p = f.p + 1;
  if (!f.ok || g.p > kSerialMaxPar) return g;
  // col made orthogonal to the fit's derivatives, and its part of r.
  std::array<double, kSerialMaxPar> jo{}, gjo{};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < f.p; ++k) jo[k] += f.J[i * f.p + k] * col[i];
  for (int k = 0; k < f.p; ++k)
    for (int j = 0; j < f.p; ++j) gjo[k] += f.fit.G[k][j] * jo[j];
  std::vector<double> q(n);
  double qq = 0, qr = 0;
  for (int i = 0; i < n; ++i) {
    q[i] = col[i];
    for (int k = 0; k < f.p; ++k) q[i] -= f.J[i * f.p + k] * gjo[k];
    qq += q[i] * q[i], qr += q[i] * f.r[i];
  }
  if (!(qq > 0)) return g;
  g.coef = qr / qq;
  g.J.resize(static_cast<std::size_t>(n) * g.p);
  g.r = f.r;
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < f.p; ++k) g.J[i * g.p + k] = f.J[i * f.p + k];
    g.J[i * g.p + f.p] = col[i];
    g.r[i] -= g.coef * q[i];
  }
  g.fit = SerialCovariance(g.J, g.p, g.r);
  g.ok = g.fit.ok;
  return g;
}

double AddedZ(const Linear& g) {
  if (!g.ok) return 0;
  const double var = g.fit.cov[g.p - 1][g.p - 1];
  return var > 0 ? g.coef / std::sqrt(var) : 0;
}

SerialMatrix CovarianceBeside(const Linear& f, const std::vector<std::vector<double>>& cols) {
  Linear g = f;
  for (const std::vector<double>& col : cols)
    if (g.ok) g = Augment(g, col);
  if (!g.ok) return f.fit.cov;
  const SerialFit& noise = g.fit;
  const int n = static_cast<int>(f.r.size()), p = f.p;
  // J'RJ with R[i][k] = rho^|i-k|: R x is the sum of the forward and the
  // backward AR sums of x less x itself.
  SerialMatrix JRJ{};
  std::vector<double> fwd(n), bwd(n);
  for (int a = 0; a < p; ++a) {
    for (int i = 0; i < n; ++i) fwd[i] = f.J[i * p + a] + (i > 0 ? noise.rho * fwd[i - 1] : 0);
    for (int i = n - 1; i >= 0; --i)
      bwd[i] = f.J[i * p + a] + (i + 1 < n ? noise.rho * bwd[i + 1] : 0);
    for (int i = 0; i < n; ++i) {
      const double rx = fwd[i] + bwd[i] - f.J[i * p + a];
      for (int b = 0; b < p; ++b) JRJ[a][b] += f.J[i * p + b] * rx;
    }
  }
  const SerialMatrix& G = f.fit.G;
  SerialMatrix GJ{}, cov{};
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b)
      for (int k = 0; k < p; ++k) GJ[a][b] += G[a][k] * JRJ[k][b];
  const double scale = noise.tScale * noise.tScale;
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      double sandwich = 0;
      for (int k = 0; k < p; ++k) sandwich += GJ[a][k] * G[k][b];
      cov[a][b] = scale * (noise.s2Ar * sandwich + noise.s2White * G[a][b]);
    }
  return cov;
}

}  // namespace analysis
