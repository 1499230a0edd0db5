// The AR(1) sandwich covariance against what the noise is known to be.
#include "noisecorr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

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
// fit absorbs slow noise. The moment match undoes it.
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
// manyfold. Over 300 short fits, at most 1 % are widened by 30 % or more.
TEST(SerialTest, WhiteNoiseIsRarelyTakenForSlowNoise) {
  int widened = 0;
  constexpr int kRuns = 300;
  for (int s = 0; s < kRuns; ++s) {
    const Line l = Noise(300, 0, 500 + s);
    const auto fit = SerialCovariance(l.J, 2, l.r);
    ASSERT_TRUE(fit.ok);
    widened += fit.factor[0] >= 1.3;
  }
  EXPECT_LE(widened, kRuns / 100);
}

TEST(SerialTest, RefusesTooFewPointsOrASingularDesign) {
  EXPECT_FALSE(SerialCovariance({1, 1, 2, 1, 3, 1}, 2, {0.1, -0.2, 0.1}).ok);
  EXPECT_FALSE(SerialCovariance({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 2, {0.1, -0.2, 0.1, 0, 0}).ok);
}

}  // namespace
