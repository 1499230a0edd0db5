// The linear fit over records N0..N1-1: the rate, the intercept at time 0,
// the heater voltage, the standard errors, and fits that must not be shown.
#include "linfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "anafixture.h"
#include "markers.h"
#include "utypes.h"

namespace {

using namespace analysis;

class LinFitTest : public AnalysisTest {
 protected:
  FitOutcome FitBetween(double pos1, double pos2) {
    GetInterval(list_.data(), DataNum, pos1, pos2);
    const LinResult fit = LinFit(list_.data(), {N0, N1}, R);
    Store(fit);
    return fit.outcome;
  }
};

TEST_F(LinFitTest, FitsRecordsBeforeTheLastOne) {
  Add(10, 25.0, 25, 0, 1.0);
  Add(20, 25.5, 25, 0, 1.5);
  Add(30, 26.0, 25, 0, 1.7);
  // Far off the line: a fit that took in the last record would show it.
  Add(40, 99.0, 25, 0, 2.0);

  const FitOutcome out = FitBetween(10, 40);

  EXPECT_TRUE(out.ok) << out.reason;
  EXPECT_EQ(out.code, numerics::MatOk);
  EXPECT_EQ(out.points, 3);
  EXPECT_EQ(N0, 1);
  EXPECT_EQ(N1, 4);
  EXPECT_NEAR(A, 0.05, 1e-12);
  EXPECT_NEAR(T_ZERO, 24.5, 1e-10);
  EXPECT_EQ(U_H, 2.0);  // output voltage of record 4, outside the fit
  EXPECT_TRUE(LinFitB);
  EXPECT_NEAR(LinFunc(100), 29.5, 1e-9);
  // The three points lie on the line exactly.
  EXPECT_NEAR(SE_A, 0, 1e-9);
  EXPECT_NEAR(SE_T_ZERO, 0, 1e-7);
}

TEST_F(LinFitTest, CoolingGivesNegativeRate) {
  for (int i = 0; i < 6; ++i) Add(100 + 10 * i, 40 - 0.2 * i);
  ASSERT_TRUE(FitBetween(0, 1000).ok);
  EXPECT_NEAR(A, -0.02, 1e-12);
}

TEST_F(LinFitTest, StandardErrorsAreTheTextbookOnesWidenedForFewPoints) {
  const double y[] = {1, 3, 2, 5, 4};
  for (int i = 0; i < 5; ++i) Add(i, y[i]);
  Add(5, 1000);  // last record, not fitted

  ASSERT_TRUE(FitBetween(0, 5).ok);

  // Textbook least squares for these five points: slope 0.8, intercept 1.4,
  // residual sum of squares 3.6 over 3 degrees of freedom, Sxx = 10, mean x 2.
  // The residuals do not follow one another (white noise), so both errors
  // are the textbook ones widened alike by Student's t for 3 degrees of
  // freedom over the normal's 2 (t = 3.31 at 97.7 %).
  EXPECT_NEAR(A, 0.8, 1e-12);
  EXPECT_NEAR(T_ZERO, 1.4, 1e-12);
  EXPECT_NEAR(SE_FACTOR_LIN, 3.31 / 2, 0.05);
  EXPECT_NEAR(SE_A / SE_FACTOR_LIN, std::sqrt(1.2 / 10), 1e-12);
  EXPECT_NEAR(SE_T_ZERO / SE_FACTOR_LIN, std::sqrt(1.2 * (1.0 / 5 + 4.0 / 10)), 1e-12);
}

// Every failing fit leaves the flag down and the earlier results in place.
TEST_F(LinFitTest, FailedFitKeepsPreviousResults) {
  struct Case {
    const char* what;
    double times[3];
    double temps[3];
    double pos1, pos2;
    int code;
    const char* reason;
  };
  const Case cases[] = {
      {"three records, two fitted",
       {10, 20, 30},
       {25, 26, 27},
       10,
       30,
       numerics::MatErrDim,
       "The linear fit needs at least 3 records between the markers; there are 2."},
      {"markers on one record",
       {10, 20, 30},
       {25, 26, 27},
       20,
       20,
       numerics::MatErrDim,
       "The linear fit needs at least 3 records between the markers; there are 0."},
      {"all at one time",
       {10, 10, 10},
       {25, 26, 27},
       10,
       10.5,
       numerics::MatSing,
       "All records between the markers have the same time; no line can be fitted."},
      {"NaN temperature", {10, 20, 30}, {25, NAN, 27}, 10, 1e9, numerics::MatOk, "not a number"},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int i = 0; i < 3; ++i) Add(c.times[i], c.temps[i], 25, 0, 3.0);
    Add(c.times[2], 28, 25, 0, 3.0);  // fourth record at the last time
    A = 0.7;
    T_ZERO = 21.0;
    U_H = 1.25;

    const FitOutcome out = FitBetween(c.pos1, c.pos2);

    EXPECT_FALSE(out.ok) << c.what;
    EXPECT_EQ(out.code, c.code) << c.what;
    EXPECT_NE(out.reason.find(c.reason), std::string::npos) << c.what << ": " << out.reason;
    EXPECT_FALSE(LinFitB) << c.what;
    EXPECT_EQ(A, 0.7) << c.what;
    EXPECT_EQ(T_ZERO, 21.0) << c.what;
    EXPECT_EQ(U_H, 1.25) << c.what;
  }
}

// A line over a heating whose records sit above the outside temperature
// loses heat, however short and straight: it says so. Records around the
// outside temperature, or the heater off, give no such word.
TEST_F(LinFitTest, WarnsOfTheLossOfALineAboveTheOutsideTemperature) {
  struct Case {
    const char* what;
    int seconds;
    double outside;  // the outside temperature the records give (NAN: 22)
    double volts;
    bool warns;
  };
  const Case cases[] = {
      {"30 s of a heating", 30, NAN, 3.2, true},
      {"60 s of a heating", 60, NAN, 3.2, true},
      {"30 s around the outside temperature", 30, 22.28, 3.2, false},
      {"a cooling, heater off", 60, NAN, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    std::mt19937_64 gen(3);
    std::normal_distribution<double> noise(0, 0.002);
    const double P = c.volts * c.volts / 4.6;
    for (int s = 0; s <= c.seconds; ++s) {
      // C = 120 J/C, ALPHA = 0.08 W/C, outside 22 C; the cooling from 30 C.
      const double T = c.volts > 0 ? 22 + P / 0.08 * -std::expm1(-0.08 / 120 * s)
                                   : 22 + 8 * std::exp(-0.08 / 120 * s);
      Add(100 + s, T + noise(gen), (std::isnan(c.outside) ? 22 : c.outside) + noise(gen), 30,
          c.volts > 0 ? c.volts + noise(gen) : 0);
    }
    const FitOutcome out = FitBetween(100, 100 + c.seconds);
    ASSERT_TRUE(out.ok) << out.reason;
    bool warned = false;
    for (const std::string& w : out.warnings)
      warned = warned || w.find("the straight line overstates C_P") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << (out.warnings.empty() ? "no warning" : out.warnings.front());
  }
}

}  // namespace
