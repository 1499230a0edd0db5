// The rate scan of the heating fit's first guess against the grid's exact
// fits, rate by rate, as the scan defines them.
#include "risescan.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "upool.h"

namespace {

using namespace analysis;

// Every rate of the grid fitted exactly (std::expm1, the sums in the
// readings' order), and the first of the least sums of squares.
RiseFit ExactScan(const std::vector<double>& t, const std::vector<double>& y) {
  const int n = static_cast<int>(t.size());
  const double span = t[n - 1] - t[0];
  RiseFit best;
  double bestSsr = INFINITY;
  std::vector<double> shape(n);
  for (int j = 0; j <= 80; ++j) {
    const double k = std::pow(10.0, -4 + j * (std::log10(30.0) + 4) / 80) / span;
    for (int i = 0; i < n; ++i) shape[i] = -std::expm1(-k * t[i]);
    double sf = 0, sy = 0;
    for (int i = 0; i < n; ++i) sf += shape[i], sy += y[i];
    const double mf = sf / n, my = sy / n;
    double sff = 0, sfy = 0;
    for (int i = 0; i < n; ++i) {
      const double f = shape[i] - mf;
      sff += f * f, sfy += f * (y[i] - my);
    }
    if (!(sff > 0)) continue;
    const double a = sfy / sff, ts = my - a * mf;
    double ssr = 0;
    for (int i = 0; i < n; ++i) {
      const double r = y[i] - ts - a * shape[i];
      ssr += r * r;
    }
    if (ssr < bestSsr) {
      bestSsr = ssr;
      best.found = true, best.k = k, best.a = a, best.ts = ts;
    }
  }
  return best;
}

bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Sizes on either side of where the scan first looks at a sample of the
// readings, odd ones among them; heatings that rise, that barely curve, that
// are flat noise and that fall; on one thread and on two.
TEST(RiseScanTest, GivesTheGridsExactBestOnEveryLengthAndThreadCount) {
  const int sizes[] = {2, 3, 17, 511, 512, 513, 1001, 4097, 65537};
  struct Shape {
    double amplitude, tau, noise;  // T = 22 + amplitude (1 - exp(-t / tau)) + noise
  };
  const Shape shapes[] = {{20, 0.3, 0.002}, {5, 30, 0.002}, {0, 1, 0.01}, {-8, 0.5, 0.001}};
  for (const int n : sizes) {
    for (const Shape& s : shapes) {
      std::mt19937_64 gen(n);
      std::normal_distribution<double> noise(0, s.noise);
      std::vector<double> t(n), y(n);
      for (int i = 0; i < n; ++i) {
        t[i] = 1.5 * i;
        const double x = n > 1 ? static_cast<double>(i) / (n - 1) : 0;
        y[i] = 22 + s.amplitude * (1 - std::exp(-x / s.tau)) + noise(gen);
      }
      const RiseFit want = ExactScan(t, y);
      for (const int threads : {1, 2}) {
        numerics::SetFitThreads(threads);
        const RiseFit got = RiseScan(t, y);
        SCOPED_TRACE("n " + std::to_string(n) + ", amplitude " + std::to_string(s.amplitude) +
                     ", threads " + std::to_string(threads));
        EXPECT_EQ(got.found, want.found);
        EXPECT_TRUE(Same(got.k, want.k)) << got.k << " " << want.k;
        EXPECT_TRUE(Same(got.a, want.a)) << got.a << " " << want.a;
        EXPECT_TRUE(Same(got.ts, want.ts)) << got.ts << " " << want.ts;
      }
      numerics::SetFitThreads(0);
    }
  }
}

}  // namespace
