// The exponential fit over records N0+1..N1: relaxation towards the final
// temperature, its standard errors, and intervals the fit must refuse.
#include "expfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anafixture.h"
#include "markers.h"
#include "unlfit.h"
#include "utypes.h"

namespace {

using namespace analysis;

class ExpFitTest : public AnalysisTest {
 protected:
  // Records every 100 s from 0 to 3000 s of temp(t), outside temperature tOut.
  template <typename F>
  void Record(F temp, double tOut) {
    for (int i = 0; i <= 30; ++i) Add(100.0 * i, temp(100.0 * i, i), tOut);
  }

  FitOutcome FitBetween(double pos1, double pos2) {
    GetInterval(list_.data(), DataNum, pos1, pos2);
    const ExpResult fit = ExpFit(list_.data(), {N0, N1});
    Store(fit);
    return fit.outcome;
  }
};

TEST_F(ExpFitTest, FindsRelaxationTowardsItsOwnAsymptote) {
  // The outside temperature, 25, is only the starting guess: the sample
  // settles at 30.
  Record([](double t, int) { return 30 + 5 * std::exp(-0.001 * t); }, 25);

  const FitOutcome out = FitBetween(0, 3000);

  ASSERT_TRUE(out.ok) << out.reason;
  EXPECT_EQ(out.code, numerics::OptOk);
  EXPECT_EQ(out.points, 30);  // records 2..31; record 1 is the interval's first
  EXPECT_TRUE(ExpFitB);
  EXPECT_NEAR(T_0, 5, 1e-5);
  EXPECT_NEAR(BETA, 0.001, 1e-8);
  EXPECT_NEAR(T_OUT, 30, 1e-5);
  EXPECT_NEAR(ExpFunc(1000), 30 + 5 * std::exp(-1.0), 1e-5);
}

// The fit runs the model inline; through RegFunc and DerivProc, as function
// pointers, the same fit must give the same curve.
TEST_F(ExpFitTest, AgreesWithTheFitThroughFunctionPointers) {
  // 401 records every 10 s with a ripple: long enough for the inline fit to
  // take its points in blocks.
  for (int i = 0; i <= 400; ++i) {
    const double t = 10.0 * i;
    Add(t, 30 + 5 * std::exp(-0.001 * t) + 0.01 * std::sin(1.7 * i), 25);
  }
  ASSERT_TRUE(FitBetween(0, 4000).ok);
  const int n = N1 - N0;
  ASSERT_EQ(n, 400);

  // The starting values as ExpFit computes them, on the points it fitted.
  numerics::TVector b;
  numerics::TMatrix v;
  numerics::DimVector(b, 3);
  numerics::DimMatrix(v, 3, 3);
  b[3] = 25;
  b[2] = (std::log(YY[1] - b[3]) - std::log(YY[n] - b[3])) / (XXN[n] - XXN[1]);
  b[1] = (YY[1] - b[3]) / std::exp(-b[2] * XXN[1]);
  numerics::NLFit(RegFunc, DerivProc, XXN, YY, 1, n, 1000, 1e-8, b, 1, 3, v);
  ASSERT_EQ(numerics::MathErr(), numerics::OptOk);

  const double fitted[3] = {T_0, BETA, T_OUT};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(fitted[i - 1], b[i], 1e-12 * std::fabs(b[i])) << i;
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(V[i][j], v[i][j], 1e-12 * std::fabs(v[i][j])) << i;
  }
}

TEST_F(ExpFitTest, StandardErrorsAreTheLeastSquaresOnesWidenedForCorrelationAndFewPoints) {
  Record(
      [](double t, int i) {
        return 30 + 5 * std::exp(-0.001 * t) + 0.02 * (i % 2 ? 1 : -1) * (1 + i % 3);
      },
      25);

  ASSERT_TRUE(FitBetween(0, 3000).ok);

  // Reference: Gauss-Newton to convergence on the same 30 points, then
  // sqrt(diag((J'J)^-1) * SSR / 27). These residuals alternate in sign, so
  // the noise counts as white and every error is the least-squares one
  // widened alike by Student's t for 27 degrees of freedom (t/2 = 1.0485
  // at the normal's 2).
  EXPECT_NEAR(T_0, 5.000659042405092, 1e-6);
  EXPECT_NEAR(BETA, 0.0010013873444985565, 1e-10);
  EXPECT_NEAR(T_OUT, 30.00166679333669, 1e-6);
  EXPECT_NEAR(SE_FACTOR_EXP, 1.0485, 0.002);
  EXPECT_NEAR(SE_T_0 / SE_FACTOR_EXP, 0.0341148517142493, 1e-5);
  EXPECT_NEAR(SE_BETA / SE_FACTOR_EXP, 2.1313076159648802e-05, 1e-8);
  EXPECT_NEAR(SE_T_OUT / SE_FACTOR_EXP, 0.031170114359639036, 1e-5);
}

// Every refused fit leaves the flag down and the earlier results in place.
TEST_F(ExpFitTest, RefusedFitKeepsPreviousResults) {
  struct Case {
    const char* what;
    double (*temp)(double t);
    double tOut;
    double pos1, pos2;
    const char* reason;
  };
  const Case cases[] = {
      {"warming towards a warmer outside", [](double t) { return 35 - 5 * std::exp(-0.001 * t); },
       40, 0, 3000, "the marked interval is warming"},
      {"warming above a cooler outside", [](double t) { return 20 + 0.002 * t; }, 15, 0, 3000,
       "the marked interval is warming"},
      {"markers on neighbouring records", [](double t) { return 30 + 5 * std::exp(-0.001 * t); },
       25, 1000, 1100, "too short"},
      {"three fitted records", [](double t) { return 30 + 5 * std::exp(-0.001 * t); }, 25, 1000,
       1300, "there are 3."},
      {"flat curve", [](double) { return 30.0; }, 25, 0, 3000, "the same at both ends"},
      {"fast decay measured late", [](double t) { return 30 + 5 * std::exp(-0.01 * (t - 2000)); },
       29.9, 2000, 3000, "amplitude exceeds 1000 C"},
  };
  for (const Case& c : cases) {
    SetUp();
    for (int i = 0; i <= 30; ++i) Add(100.0 * i, c.temp(100.0 * i), c.tOut);
    T_0 = 4;
    BETA = 0.5;
    T_OUT = 22;

    const FitOutcome out = FitBetween(c.pos1, c.pos2);

    EXPECT_FALSE(out.ok) << c.what;
    EXPECT_NE(out.reason.find(c.reason), std::string::npos) << c.what << ": " << out.reason;
    EXPECT_FALSE(ExpFitB) << c.what;
    EXPECT_EQ(T_0, 4) << c.what;
    EXPECT_EQ(BETA, 0.5) << c.what;
    EXPECT_EQ(T_OUT, 22) << c.what;
  }
}

TEST_F(ExpFitTest, NeighbouringRecordsReportTooFewPoints) {
  Record([](double t, int) { return 30 + 5 * std::exp(-0.001 * t); }, 25);
  const FitOutcome out = FitBetween(1000, 1100);
  EXPECT_EQ(out.code, numerics::MatErrDim);
  EXPECT_EQ(out.points, 1);
}

TEST(ExpFitModel, DerivativesLeftAloneBelowZero) {
  numerics::TVector B, D;
  numerics::DimVector(B, 3);
  numerics::DimVector(D, 3);
  B[1] = 5;
  B[2] = 0.001;
  B[3] = 30;
  for (int i = 1; i <= 3; ++i) D[i] = 7;

  DerivProc(100, -1, B, D);
  EXPECT_EQ(D[1], 7);
  EXPECT_EQ(D[2], 7);
  EXPECT_EQ(D[3], 7);

  DerivProc(100, RegFunc(100, B), B, D);
  EXPECT_DOUBLE_EQ(D[1], std::exp(-0.1));
  EXPECT_DOUBLE_EQ(D[2], -100 * 5 * std::exp(-0.1));
  EXPECT_EQ(D[3], 1);
  EXPECT_DOUBLE_EQ(RegFunc(100, B), 5 * std::exp(-0.1) + 30);
}

}  // namespace
