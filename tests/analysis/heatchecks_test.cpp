// The heating fit's outliers against their definition: the median of the
// three neighbours on either side, the spread by the median absolute
// deviation, overall and over the ten on either side.
#include "heatchecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace analysis;

// The definition taken literally, with nth_element for every median.
std::vector<int> OutliersByDefinition(const std::vector<double>& r) {
  const int n = static_cast<int>(r.size());
  std::vector<int> out;
  if (n < kMinOutlierPoints) return out;
  std::vector<double> d(n), around;
  for (int i = 0; i < n; ++i) {
    around.clear();
    for (int k = std::max(0, i - 3); k <= std::min(n - 1, i + 3); ++k)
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
  const double q = 0.00025 / n, t = std::sqrt(-2 * std::log(q));
  const double z = t - (2.515517 + 0.802853 * t + 0.010328 * t * t) /
                           (1 + 1.432788 * t + 0.189269 * t * t + 0.001308 * t * t * t);
  for (int i = 0; i < n; ++i) {
    if (!(std::fabs(d[i]) > z * spread)) continue;
    around.clear();
    for (int k = std::max(0, i - 10); k <= std::min(n - 1, i + 10); ++k)
      if (k != i) around.push_back(d[k]);
    if (std::fabs(d[i]) > z * madSpread(around)) out.push_back(i);
  }
  return out;
}

// Lengths from the fewest on, odd and even; residuals that are noise, noise
// with spikes, readings of a coarse resolution (many equal values, zeros of
// both signs), residuals with NaNs among them and short steps, which the
// upper median of the neighbours follows.
TEST(HeatChecksTest, OutliersAreTheDefinitionsOnEveryLength) {
  const int sizes[] = {9, 10, 11, 13, 14, 64, 101, 1000, 4097};
  for (const int n : sizes) {
    for (int kind = 0; kind < 5; ++kind) {
      std::mt19937_64 gen(n * 4 + kind);
      std::normal_distribution<double> noise(0, 0.002);
      std::vector<double> r(n);
      for (int i = 0; i < n; ++i) {
        r[i] = noise(gen);
        if (kind == 1 && i % 37 == 5) r[i] += (i % 2 ? 0.05 : -0.05);
        if (kind == 2) r[i] = std::round(r[i] / 0.001) * 0.001 * (i % 3 ? 1 : -1);
        if (kind == 3 && i % 29 == 7) r[i] = NAN;
        if (kind == 4 && i % 61 < 4) r[i] += 0.05;  // a step of four records: no outlier
      }
      SCOPED_TRACE("n " + std::to_string(n) + ", kind " + std::to_string(kind));
      EXPECT_EQ(Outliers(r), OutliersByDefinition(r));
      if (kind == 1 && n >= 1000) {
        EXPECT_FALSE(Outliers(r).empty());  // the spikes stand out
      }
    }
  }
}

}  // namespace
