// Q_HEAT's variance by gradient over the readings.
#include "heatgradient.h"

#include <cmath>
#include <vector>

namespace analysis {

bool HeatGradient(const HeatResult& h, int a, int b, double INT, double DELTAT, double T_CHAM,
                  double T_INFT, double noiseCham, HeatVariances& out) {
  const int n = static_cast<int>(h.TIMES.size());
  const int m = static_cast<int>(h.FIT_POS.size());
  if (!h.NOISE_FIT.ok || m == 0 || a < 0 || b >= n || a >= b) return false;
  const int p = static_cast<int>(h.JACOBIAN.size()) / m;
  if (p < 3 || p > kSerialMaxPar || h.JACOBIAN.size() != static_cast<std::size_t>(m) * p)
    return false;
  // The integral's own readings: its sum (left-endpoint rule over a+1..b-1)
  // and its ends.
  std::vector<double> g(n, 0.0);
  for (int k = a + 1; k <= b - 1; ++k) g[k] = h.ALPHA * (h.TIMES[k + 1] - h.TIMES[k]);
  g[b] += h.C;
  g[a] -= h.C;
  // Less what the fit takes of them: g - J (J'J)^-1 J'g over the fitted
  // records.
  double jg[kSerialMaxPar] = {}, gjg[kSerialMaxPar] = {};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < p; ++j)
      jg[j] += h.JACOBIAN[static_cast<std::size_t>(i) * p + j] * g[h.FIT_POS[i]];
  for (int q = 0; q < p; ++q)
    for (int j = 0; j < p; ++j) gjg[q] += h.NOISE_FIT.G[q][j] * jg[j];
  for (int i = 0; i < m; ++i) {
    double v = 0;
    for (int j = 0; j < p; ++j) v += h.JACOBIAN[static_cast<std::size_t>(i) * p + j] * gjg[j];
    g[h.FIT_POS[i]] -= v;
  }
  const double inputs = INT * INT * h.VAR_ALPHA_INPUT + DELTAT * DELTAT * h.VAR_C_INPUT +
                        2 * INT * DELTAT * h.COV_C_ALPHA_INPUT;
  out.varQ = SerialVarianceOf(h.NOISE_FIT, g) + inputs;
  const double Q = h.ALPHA * INT + h.C * DELTAT, drop = T_CHAM - T_INFT;
  for (double& x : g) x /= drop;
  g[b] += Q / (drop * drop);
  const double byCham = Q / (drop * drop);
  out.varCs = SerialVarianceOf(h.NOISE_FIT, g) + inputs / (drop * drop) +
              byCham * byCham * noiseCham * noiseCham;
  return true;
}

}  // namespace analysis
