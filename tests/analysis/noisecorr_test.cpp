// The AR(1) sandwich covariance against what the noise is known to be.
#include "noisecorr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "noisemodel.h"
#include "serialdesign.h"
#include "upool.h"

namespace {

using analysis::SerialCovariance;

// n points of a straight line's design (t, 1) with AR(1) noise of
// coefficient phi and spread 1 as the residuals of a fit of the mean and
// slope (the line's part taken out exactly).
struct Line {
  std::vector<double> J, r;
};

// With white > 0, white noise of that spread is added to the AR(1) noise.
Line Noise(int n, double phi, unsigned seed, double white = 0) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z(0, 1);
  Line l;
  std::vector<double> e(n);
  e[0] = z(gen);
  for (int i = 1; i < n; ++i) e[i] = phi * e[i - 1] + std::sqrt(1 - phi * phi) * z(gen);
  if (white > 0)
    for (double& x : e) x += white * z(gen);
  double mt = (n - 1) / 2.0, me = 0, stt = 0, ste = 0;
  for (int i = 0; i < n; ++i) me += e[i] / n;
  for (int i = 0; i < n; ++i) stt += (i - mt) * (i - mt), ste += (i - mt) * (e[i] - me);
  for (int i = 0; i < n; ++i) {
    l.J.push_back(i);
    l.J.push_back(1);
    l.r.push_back(e[i] - me - ste / stt * (i - mt));
  }
  return l;
}

TEST(SerialTest, WhiteNoiseKeepsTheUsualCovariance) {
  const Line l = Noise(2000, 0, 3);
  const auto fit = SerialCovariance(l.J, 2, l.r);
  ASSERT_TRUE(fit.ok);
  EXPECT_LT(fit.rho, 0.06);
  EXPECT_NEAR(fit.factor[0], 1, 0.1);
  EXPECT_NEAR(fit.s2, 1, 0.1);
}

TEST(SerialTest, ArNoiseWidensTheSlopesErrorAsItsLongRunVariance) {
  for (const double phi : {0.5, 0.9}) {
    const Line l = Noise(20000, phi, 4);
    const auto fit = SerialCovariance(l.J, 2, l.r);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.rho, phi, 0.02) << phi;
    EXPECT_NEAR(fit.s2, 1, 0.1) << phi;
    // For a smooth regressor over many correlation lengths the slope's
    // variance grows by (1 + phi) / (1 - phi).
    EXPECT_NEAR(fit.factor[0], std::sqrt((1 + phi) / (1 - phi)), 0.1 * fit.factor[0]) << phi;
  }
}

// The lag-1 correlation of the residuals of a short fit is biased low: the
// fit absorbs slow noise. The restricted likelihood allows for it.
TEST(SerialTest, ShortFitsCorrelationIsCorrectedForWhatTheFitAbsorbs) {
  double sumRaw = 0, sumRho = 0;
  constexpr int kRuns = 200;
  for (int s = 0; s < kRuns; ++s) {
    const Line l = Noise(60, 0.8, 100 + s);
    const auto fit = SerialCovariance(l.J, 2, l.r);
    ASSERT_TRUE(fit.ok);
    sumRaw += fit.rho1;
    sumRho += fit.rho;
  }
  EXPECT_LT(sumRaw / kRuns, 0.72);
  EXPECT_NEAR(sumRho / kRuns, 0.8, 0.05);
}

// Slow noise with a sensor's own scatter beside it: the lag-1 correlation
// alone would take it for weak AR(1) noise and widen far too little. The
// make-up is found, and the slope's variance grows by the long-run variance
// over the variance, (s2Ar (1 + phi) / (1 - phi) + s2White) / (s2Ar +
// s2White).
TEST(SerialTest, ArNoiseWithWhiteNoiseBesideItIsTakenApart) {
  struct Case {
    double phi, white;
  };
  for (const Case c : {Case{0.9, 1}, Case{0.95, 0.5}, Case{0.7, 2}}) {
    SCOPED_TRACE(c.phi);
    const Line l = Noise(20000, c.phi, 7, c.white);
    const auto fit = SerialCovariance(l.J, 2, l.r);
    ASSERT_TRUE(fit.ok);
    EXPECT_NEAR(fit.rho, c.phi, 0.03);
    EXPECT_NEAR(fit.s2Ar, 1, 0.15);
    EXPECT_NEAR(fit.s2White, c.white * c.white, 0.15 * (1 + c.white * c.white));
    const double w2 = c.white * c.white;
    const double longRun = ((1 + c.phi) / (1 - c.phi) + w2) / (1 + w2);
    EXPECT_NEAR(fit.factor[0], std::sqrt(longRun), 0.12 * std::sqrt(longRun));
  }
}

// White noise stays white: the scatter of its residuals' correlations does
// not pass for a share of slow noise, which would widen a slow fit's errors
// manyfold. The test for correlated noise is loose (at 10 %), so now and
// then a little slow noise is taken in: over 300 short fits, at most 5 %
// are widened by 30 % or more, and at most 1 % twofold (where the fits
// warn).
TEST(SerialTest, WhiteNoiseIsRarelyTakenForSlowNoise) {
  int widened = 0, doubled = 0;
  constexpr int kRuns = 300;
  for (int s = 0; s < kRuns; ++s) {
    const Line l = Noise(300, 0, 500 + s);
    const auto fit = SerialCovariance(l.J, 2, l.r);
    ASSERT_TRUE(fit.ok);
    widened += fit.arFactor[0] >= 1.3;
    doubled += fit.arFactor[0] >= 2;
  }
  EXPECT_LE(widened, kRuns / 20);
  EXPECT_LE(doubled, kRuns / 100);
}

TEST(SerialTest, RefusesTooFewPointsOrASingularDesign) {
  EXPECT_FALSE(SerialCovariance({1, 1, 2, 1, 3, 1}, 2, {0.1, -0.2, 0.1}).ok);
  EXPECT_FALSE(SerialCovariance({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {0.1, -0.2, 0.1, 0, 0}).ok);
}

// The expected lag sums and the AR(1) covariance SerialCovariance matches
// and uses come from a one-pass recursion over an orthonormal basis of the
// design. They must equal the definition: E[sum_i r_i r_i+k] = sum_i (M R
// M)_i,i+k, M = I - J (J'J)^-1 J', R_ij = rho^|i-j|, and (J'J)^-1 J'RJ
// (J'J)^-1, here in long double with dense matrices.
struct Reference {
  std::vector<long double> lag, cov;
};

// (J'J)^-1 in long double by Gauss-Jordan with partial pivoting.
std::vector<long double> InverseCross(const std::vector<double>& J, int n, int p) {
  std::vector<long double> a(p * p, 0), inv(p * p, 0);
  for (int i = 0; i < n; ++i)
    for (int x = 0; x < p; ++x)
      for (int y = 0; y < p; ++y) a[x * p + y] += (long double)J[i * p + x] * J[i * p + y];
  for (int x = 0; x < p; ++x) inv[x * p + x] = 1;
  for (int c = 0; c < p; ++c) {
    int piv = c;
    for (int i = c + 1; i < p; ++i)
      if (std::fabs(a[i * p + c]) > std::fabs(a[piv * p + c])) piv = i;
    for (int k = 0; k < p; ++k) {
      std::swap(a[piv * p + k], a[c * p + k]);
      std::swap(inv[piv * p + k], inv[c * p + k]);
    }
    const long double d = a[c * p + c];
    for (int k = 0; k < p; ++k) a[c * p + k] /= d, inv[c * p + k] /= d;
    for (int i = 0; i < p; ++i) {
      if (i == c) continue;
      const long double f = a[i * p + c];
      for (int k = 0; k < p; ++k)
        a[i * p + k] -= f * a[c * p + k], inv[i * p + k] -= f * inv[c * p + k];
    }
  }
  return inv;
}

// The AR(1) covariance (J'J)^-1 J'RJ (J'J)^-1, RJ by its definition.
std::vector<long double> ReferenceCov(const std::vector<double>& J, int n, int p, double rho,
                                      const std::vector<long double>& G) {
  std::vector<long double> JRJ(p * p, 0), T(p * p, 0), cov(p * p, 0);
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < n; ++m) {
      const long double w = std::pow((long double)rho, std::abs(i - m));
      for (int x = 0; x < p; ++x)
        for (int y = 0; y < p; ++y) JRJ[x * p + y] += J[i * p + x] * w * J[m * p + y];
    }
  for (int x = 0; x < p; ++x)
    for (int y = 0; y < p; ++y)
      for (int z = 0; z < p; ++z) T[x * p + y] += G[x * p + z] * JRJ[z * p + y];
  for (int x = 0; x < p; ++x)
    for (int y = 0; y < p; ++y)
      for (int z = 0; z < p; ++z) cov[x * p + y] += T[x * p + z] * G[z * p + y];
  return cov;
}

Reference Dense(const std::vector<double>& J, int n, int p, double rho, int K) {
  const std::vector<long double> G = InverseCross(J, n, p);
  std::vector<long double> M(n * n), R(n * n), MR(n * n, 0);
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < n; ++m) {
      long double h = 0;
      for (int x = 0; x < p; ++x)
        for (int y = 0; y < p; ++y) h += J[i * p + x] * G[x * p + y] * J[m * p + y];
      M[i * n + m] = (i == m) - h;
      R[i * n + m] = std::pow((long double)rho, std::abs(i - m));
    }
  for (int i = 0; i < n; ++i)
    for (int l = 0; l < n; ++l)
      for (int m = 0; m < n; ++m) MR[i * n + m] += M[i * n + l] * R[l * n + m];
  Reference ref;
  ref.lag.assign(K + 1, 0);
  for (int k = 0; k <= K; ++k)
    for (int i = 0; i + k < n; ++i)
      for (int l = 0; l < n; ++l) ref.lag[k] += MR[i * n + l] * M[l * n + i + k];
  ref.cov = ReferenceCov(J, n, p, rho, G);
  return ref;
}

// Designs: Legendre polynomials over the records, the exponential fit's
// derivatives (columns of very different scales), and random columns.
std::vector<double> Design(int kind, int n, int p, std::mt19937_64& gen) {
  std::normal_distribution<double> z(0, 1);
  std::vector<double> J(n * p);
  for (int i = 0; i < n; ++i) {
    const double x = n > 1 ? 2.0 * i / (n - 1) - 1 : 0, t = 1000.0 * i;
    double P0 = 1, P1 = x;
    for (int a = 0; a < p; ++a) {
      double v;
      if (kind == 0) {
        v = a == 0 ? 1 : P1;
        if (a >= 1) {
          const double next = ((2 * a + 1) * x * P1 - a * P0) / (a + 1);
          P0 = P1, P1 = next;
        }
      } else if (kind == 1) {
        const double e = std::exp(-2e-4 * t / (a / 3 + 1));
        v = a % 3 == 0 ? e : a % 3 == 1 ? -t * 3 * e : 1 + 0.1 * a * x;
      } else {
        v = z(gen);
      }
      J[i * p + a] = v;
    }
  }
  return J;
}

TEST(SerialExpectedTest, EqualsTheDefinitionOnSmallDesigns) {
  std::mt19937_64 gen(11);
  int cases = 0;
  for (const int kind : {0, 1, 2})
    for (const int n : {3, 4, 7, 12, 30, 61})
      for (int p = 1; p <= analysis::kSerialMaxPar && p + 2 <= n; ++p) {
        if (kind == 1 && p > 3) continue;  // beyond 3 its columns repeat
        const std::vector<double> J = Design(kind, n, p, gen);
        for (const double rho : {0.0, 0.3, 0.9, 0.999}) {
          const int K = std::min(12, n - 1);
          SCOPED_TRACE(testing::Message()
                       << "kind " << kind << " n " << n << " p " << p << " rho " << rho);
          const auto got = analysis::SerialExpected(J, p, rho, K);
          ASSERT_EQ(got.lag.size(), static_cast<std::size_t>(K + 1));
          const Reference ref = Dense(J, n, p, rho, K);
          // The lag sums are differences of terms of the order of n; when
          // the fit takes up nearly all of slow noise they are small.
          for (int k = 0; k <= K; ++k)
            EXPECT_LE(std::fabs(got.lag[k] - ref.lag[k]), 1e-12 * (std::fabs(ref.lag[0]) + n)) << k;
          for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b)
              EXPECT_LE(std::fabs(got.cov[a][b] - ref.cov[a * p + b]),
                        1e-11 * std::sqrt(ref.cov[a * p + a] * ref.cov[b * p + b]))
                  << a << " " << b;
          ++cases;
        }
      }
  EXPECT_GT(cases, 200);
}

// Over many records the sums run in chunks on the fits' threads; they must
// equal the direct O(n p K) formula, g_i = (J'J)^-1 j_i and w_i the rows of
// RJ (a forward and a backward recursion), here in long double, and the
// fit must be the same bits on one thread and on several.
TEST(SerialExpectedTest, LongDesignsEqualTheDirectSumsOnAnyNumberOfThreads) {
  std::mt19937_64 gen(12);
  std::normal_distribution<double> z(0, 1);
  const int n = 100003, K = 12;
  for (const int p : {3, 7}) {
    const std::vector<double> J = Design(0, n, p, gen);
    const std::vector<long double> G = InverseCross(J, n, p);
    for (const double rho : {0.5, 0.999}) {
      SCOPED_TRACE(testing::Message() << "p " << p << " rho " << rho);
      std::vector<long double> W(n * p), acc(p, 0), JRJ(p * p, 0), GJ(n * p, 0);
      for (int i = 0; i < n; ++i)
        for (int a = 0; a < p; ++a) W[i * p + a] = acc[a] = J[i * p + a] + rho * acc[a];
      std::fill(acc.begin(), acc.end(), 0.0L);
      for (int i = n - 1; i >= 0; --i)
        for (int a = 0; a < p; ++a) {
          acc[a] = J[i * p + a] + rho * acc[a];
          W[i * p + a] += acc[a] - J[i * p + a];
        }
      for (int i = 0; i < n; ++i)
        for (int a = 0; a < p; ++a)
          for (int b = 0; b < p; ++b) {
            JRJ[a * p + b] += J[i * p + a] * W[i * p + b];
            GJ[i * p + a] += G[a * p + b] * J[i * p + b];
          }
      std::vector<long double> T(p * p, 0), A(p * p, 0);
      for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
          for (int c = 0; c < p; ++c) T[a * p + b] += G[a * p + c] * JRJ[c * p + b];
      for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
          for (int c = 0; c < p; ++c) A[a * p + b] += T[a * p + c] * G[c * p + b];
      const auto got = analysis::SerialExpected(J, p, rho, K);
      ASSERT_EQ(got.lag.size(), static_cast<std::size_t>(K + 1));
      long double rk = 1, lag0 = 0;
      for (int k = 0; k <= K; ++k, rk *= rho) {
        long double s = 0;
        for (int i = 0; i + k < n; ++i) {
          for (int a = 0; a < p; ++a)
            s += GJ[i * p + a] * W[(i + k) * p + a] + W[i * p + a] * GJ[(i + k) * p + a];
          for (int a = 0; a < p; ++a)
            for (int b = 0; b < p; ++b) s -= J[i * p + a] * A[a * p + b] * J[(i + k) * p + b];
        }
        const long double lag = (n - k) * rk - s;
        if (k == 0) lag0 = lag;
        EXPECT_LE(std::fabs(got.lag[k] - lag), 1e-12 * std::fabs(lag0)) << k;
      }
      for (int a = 0; a < p; ++a)
        for (int b = 0; b < p; ++b)
          EXPECT_LE(std::fabs(got.cov[a][b] - A[a * p + b]),
                    1e-11 * std::sqrt(A[a * p + a] * A[b * p + b]))
              << a << " " << b;
    }
    // AR(1) residuals (as if), the whole covariance on 1 and on 2 threads.
    std::vector<double> r(n);
    double e = 0;
    for (int i = 0; i < n; ++i) r[i] = e = 0.8 * e + z(gen);
    numerics::SetFitThreads(1);
    const auto one = SerialCovariance(J, p, r);
    numerics::SetFitThreads(2);
    const auto two = SerialCovariance(J, p, r);
    numerics::SetFitThreads(0);
    ASSERT_TRUE(one.ok && two.ok);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(one.rho), std::bit_cast<std::uint64_t>(two.rho));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(one.s2), std::bit_cast<std::uint64_t>(two.s2));
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(one.cov[a][b]),
                  std::bit_cast<std::uint64_t>(two.cov[a][b]));
  }
}

// The restricted likelihood's parts from the Kalman filter against their
// definition with the dense correlation matrix V = (1 - w) R + w I of the
// make-up: D = log|V| + log|X'V^-1 X| and Q = r'V^-1 r - (X'V^-1 r)'
// (X'V^-1 X)^-1 X'V^-1 r over the design's basis X, in long double.
struct DenseParts {
  long double D = 0, Q = 0;
};

// Solves L L' z = b in place for the Cholesky factor L (lower, row-major).
void CholeskySolve(const std::vector<long double>& L, int n, std::vector<long double>& b) {
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < i; ++k) b[i] -= L[i * n + k] * b[k];
    b[i] /= L[i * n + i];
  }
  for (int i = n - 1; i >= 0; --i) {
    for (int k = i + 1; k < n; ++k) b[i] -= L[k * n + i] * b[k];
    b[i] /= L[i * n + i];
  }
}

DenseParts DenseReml(const analysis::serial::Design& d, const std::vector<double>& r, double rho,
                     double white) {
  const int n = d.n, p = d.p;
  std::vector<long double> L(n * n, 0);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k <= i; ++k)
      L[i * n + k] = (1 - white) * std::pow((long double)rho, i - k) + (i == k ? white : 0);
  DenseParts out;
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < j; ++k) L[j * n + j] -= L[j * n + k] * L[j * n + k];
    L[j * n + j] = std::sqrt(L[j * n + j]);
    out.D += 2 * std::log(L[j * n + j]);
    for (int i = j + 1; i < n; ++i) {
      for (int k = 0; k < j; ++k) L[i * n + j] -= L[i * n + k] * L[j * n + k];
      L[i * n + j] /= L[j * n + j];
    }
  }
  // Columns: the basis's p columns, then r; C = [X r]' V^-1 [X r].
  std::vector<std::vector<long double>> cols(p + 1, std::vector<long double>(n));
  for (int i = 0; i < n; ++i) {
    for (int a = 0; a < p; ++a) cols[a][i] = d.X[static_cast<std::size_t>(i) * d.S + a];
    cols[p][i] = r[i];
  }
  std::vector<std::vector<long double>> solved = cols;
  for (auto& c : solved) CholeskySolve(L, n, c);
  std::vector<long double> C((p + 1) * (p + 1), 0);
  for (int a = 0; a <= p; ++a)
    for (int b = 0; b <= p; ++b)
      for (int i = 0; i < n; ++i) C[a * (p + 1) + b] += cols[a][i] * solved[b][i];
  // Gaussian elimination of the first p pivots: their product is |X'V^-1
  // X|, and what is left in the corner is Q.
  for (int c = 0; c < p; ++c) {
    const long double piv = C[c * (p + 1) + c];
    out.D += std::log(piv);
    for (int i = c + 1; i <= p; ++i) {
      const long double f = C[i * (p + 1) + c] / piv;
      for (int k = c; k <= p; ++k) C[i * (p + 1) + k] -= f * C[c * (p + 1) + k];
    }
  }
  out.Q = C[p * (p + 1) + p];
  return out;
}

using analysis::serial::FilterMakeups;
using analysis::serial::Makeup;
using analysis::serial::RemlParts;

TEST(RestrictedLikelihoodTest, FilterEqualsTheDenseDefinition) {
  std::mt19937_64 gen(5);
  std::normal_distribution<double> z(0, 1);
  const std::vector<Makeup> makeups{{0, 1},       {0.5, 0},      {0.9, 0.3},
                                    {0.99, 0.75}, {0.999, 0.05}, {0.3, 0.999}};
  for (const int kind : {0, 1, 2})
    for (const int p : {1, 3, 8}) {
      if (kind == 1 && p > 3) continue;  // beyond 3 its columns repeat
      const int n = 60;
      analysis::serial::Design d;
      ASSERT_TRUE(analysis::serial::MakeDesign(Design(kind, n, p, gen), n, p, 0, d));
      std::vector<double> r(n);
      for (double& x : r) x = z(gen);
      const std::vector<RemlParts> got = FilterMakeups(d, r, makeups);
      ASSERT_EQ(got.size(), makeups.size());
      for (std::size_t m = 0; m < makeups.size(); ++m) {
        SCOPED_TRACE(testing::Message() << "kind " << kind << " p " << p << " rho "
                                        << makeups[m].rho << " white " << makeups[m].white);
        const DenseParts want = DenseReml(d, r, makeups[m].rho, makeups[m].white);
        ASSERT_TRUE(got[m].ok);
        EXPECT_NEAR(got[m].D, (double)want.D, 1e-9 * (1 + std::fabs((double)want.D)));
        EXPECT_NEAR(got[m].Q, (double)want.Q, 1e-9 * (double)want.Q);
      }
    }
}

// Make-ups go through the filter four to a pass and the passes over the
// pool's threads, and each thread keeps the filter's gains of the make-ups
// it has seen for the next fits: a make-up's parts must not depend on its
// neighbours, on the number of threads, or on what was filtered before.
TEST(RestrictedLikelihoodTest, SameBitsInAnyBatchOnAnyNumberOfThreads) {
  std::mt19937_64 gen(8);
  std::normal_distribution<double> z(0, 1);
  auto design = [&](int n, int p) {
    analysis::serial::Design d;
    EXPECT_TRUE(analysis::serial::MakeDesign(Design(0, n, p, gen), n, p, 0, d));
    std::vector<double> r(n);
    for (double& x : r) x = z(gen);
    return std::make_pair(d, r);
  };
  const auto [shortD, shortR] = design(40, 2);
  const auto [d, r] = design(50000, 3);
  std::vector<Makeup> makeups;
  for (int i = 0; i < 9; ++i) makeups.push_back({0.11 * i, 0.1 * (i % 4)});
  makeups.push_back({0.999, 0.9});  // gains that change over thousands of records
  auto same = [](const RemlParts& a, const RemlParts& b) {
    return std::bit_cast<std::uint64_t>(a.D) == std::bit_cast<std::uint64_t>(b.D) &&
           std::bit_cast<std::uint64_t>(a.Q) == std::bit_cast<std::uint64_t>(b.Q);
  };
  // New make-ups on a short fit, then on a long one, then on the short one
  // again with the gains of the long one kept.
  const std::vector<RemlParts> firstShort = FilterMakeups(shortD, shortR, makeups);
  const int threads = numerics::FitThreads();
  for (const int t : {1, 2}) {
    numerics::SetFitThreads(t);
    const std::vector<RemlParts> all = FilterMakeups(d, r, makeups);
    for (std::size_t m = 0; m < makeups.size(); ++m)
      EXPECT_TRUE(same(all[m], FilterMakeups(d, r, {makeups[m]})[0])) << m << " threads " << t;
  }
  const std::vector<RemlParts> againShort = FilterMakeups(shortD, shortR, makeups);
  for (std::size_t m = 0; m < makeups.size(); ++m)
    EXPECT_TRUE(same(firstShort[m], againShort[m])) << m;
  numerics::SetFitThreads(threads);
}

}  // namespace
