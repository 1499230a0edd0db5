// Fits' derivatives scaled to columns of one size before their noise is
// measured, and the results taken back to the parameters' own units.
#include "scaleddesign.h"

#include <cmath>

namespace analysis {

void ScaleColumns(std::vector<double>& J, int p, ColumnScales& scale) {
  scale.fill(1);
  if (p < 1 || p > kSerialMaxPar) return;
  const std::size_t n = J.size() / p;
  std::array<double, kSerialMaxPar> ss{};
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a) ss[a] += J[i * p + a] * J[i * p + a];
  for (int a = 0; a < p; ++a) {
    const double rms = n > 0 ? std::sqrt(ss[a] / n) : 0;
    scale[a] = std::isfinite(rms) && rms > 0 ? rms : 1;
  }
  for (std::size_t i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a) J[i * p + a] /= scale[a];
}

SerialFit ScaledSerialCovariance(std::vector<double> J, int p, const std::vector<double>& r) {
  ColumnScales scale;
  ScaleColumns(J, p, scale);
  SerialFit fit = SerialCovariance(J, p, r);
  if (!fit.ok) return fit;
  // A parameter of J's is the scaled one over its column's scale.
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      fit.cov[a][b] /= scale[a] * scale[b];
      fit.G[a][b] /= scale[a] * scale[b];
    }
  return fit;
}

bool ScaledResidualTrend(std::vector<double> J, int p, const std::vector<double>& r,
                         const std::vector<double>& t, const SerialFit& fit) {
  if (!fit.ok) return false;
  ColumnScales scale;
  ScaleColumns(J, p, scale);
  SerialFit scaled = fit;
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) {
      scaled.cov[a][b] *= scale[a] * scale[b];
      scaled.G[a][b] *= scale[a] * scale[b];
    }
  return ResidualTrend(J, p, r, t, scaled);
}

}  // namespace analysis
