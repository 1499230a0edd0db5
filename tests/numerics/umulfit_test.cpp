// Multiple linear regression: normal equations with and without the constant
// term, too few observations, and a singular set-up.
#include "umulfit.h"

#include <gtest/gtest.h>

#include <vector>

#include "testmatrix.h"

namespace numerics {
namespace {

// Observation table with rows Lb..Lb+n-1; columns 1.. hold the regressors.
struct Data {
  TMatrix X;
  TVector Y;
  TVector B;
  TMatrix V;
};

// X spans rows 0..n and columns 0..4. Row 0 and column 0 stay 0.0, and regressors fill columns
// 1..Nvar, so Nvar may be at most 4. B and V span 0..4 so that the tests can inspect index 0 and
// entries that should stay untouched.
Data MakeData(const std::vector<std::vector<double>>& x, const std::vector<double>& y, int Nvar) {
  Data d;
  const int n = static_cast<int>(y.size());
  DimMatrix(d.X, n, 4);
  DimVector(d.Y, n);
  for (int k = 0; k < n; ++k) {
    for (int j = 0; j < Nvar; ++j) d.X[k + 1][j + 1] = x[k][j];
    d.Y[k + 1] = y[k];
  }
  DimVector(d.B, 4);
  DimMatrix(d.V, 4, 4);
  return d;
}

TEST(MulFitTest, StraightLineThroughColumnOfOnes) {
  Data d = MakeData({{1, 1}, {2, 1}, {3, 1}}, {3, 5, 7}, 2);
  // The 99s check that index 0 is cleared when there is no constant term.
  d.B[0] = 99;
  d.V[0][1] = 99;
  // Column 2 is all ones, so it acts as an intercept: y = 2 x + 1. X'X = ((14, 6), (6, 3)) with
  // determinant 6, and its inverse is ((0.5, -1), (-1, 7/3)).
  MulFit(d.X, d.Y, 1, 3, 2, false, d.B, d.V);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(d.B[1], 2.0, 1e-13);
  EXPECT_NEAR(d.B[2], 1.0, 1e-13);
  EXPECT_NEAR(d.V[1][1], 0.5, 1e-14);
  EXPECT_NEAR(d.V[1][2], -1.0, 1e-14);
  EXPECT_NEAR(d.V[2][1], -1.0, 1e-14);
  EXPECT_NEAR(d.V[2][2], 7.0 / 3.0, 1e-14);
  // Without the constant term, index 0 is cleared and stays clear.
  EXPECT_EQ(d.B[0], 0.0);
  for (int j = 0; j <= 2; ++j) {
    EXPECT_EQ(d.V[0][j], 0.0);
    EXPECT_EQ(d.V[j][0], 0.0);
  }
}

TEST(MulFitTest, ConstantTermFitsTheSameLine) {
  Data d = MakeData({{1}, {2}, {3}}, {3, 5, 7}, 1);
  // With ConsTerm true the constant goes to B[0], and the regressor slope goes to B[1].
  MulFit(d.X, d.Y, 1, 3, 1, true, d.B, d.V);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(d.B[0], 1.0, 1e-13);
  EXPECT_NEAR(d.B[1], 2.0, 1e-13);
  // Inverse of the normal matrix ((3, 6), (6, 14)).
  EXPECT_NEAR(d.V[0][0], 14.0 / 6.0, 1e-14);
  EXPECT_NEAR(d.V[0][1], -1.0, 1e-14);
  EXPECT_NEAR(d.V[1][0], -1.0, 1e-14);
  EXPECT_NEAR(d.V[1][1], 0.5, 1e-14);
}

TEST(MulFitTest, HeatingRateOfThreeRecords) {
  // Slope (26 - 25) / (30 - 10) = 0.05, and intercept 25 - 0.05*10 = 24.5.
  Data d = MakeData({{10, 1}, {20, 1}, {30, 1}}, {25.0, 25.5, 26.0}, 2);
  MulFit(d.X, d.Y, 1, 3, 2, false, d.B, d.V);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(d.B[1], 0.05, 1e-13);
  EXPECT_NEAR(d.B[2], 24.5, 1e-12);
}

TEST(MulFitTest, ThreeRegressorsWithConstantRecoverExactModel) {
  // y = 1 + 2 x1 - 3 x2 + 0.5 x3, exact, on scattered points.
  std::vector<std::vector<double>> x = {{0, 1, 2}, {1, 0, 3}, {2, 2, 1}, {3, 1, 0},
                                        {4, 3, 5}, {5, 2, 2}, {1, 4, 1}};
  std::vector<double> y;
  for (const auto& r : x) y.push_back(1 + 2 * r[0] - 3 * r[1] + 0.5 * r[2]);
  Data d = MakeData(x, y, 3);
  // Seven exact observations for four coefficients, so only rounding separates the result from the
  // model.
  MulFit(d.X, d.Y, 1, 7, 3, true, d.B, d.V);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(d.B[0], 1.0, 1e-12);
  EXPECT_NEAR(d.B[1], 2.0, 1e-12);
  EXPECT_NEAR(d.B[2], -3.0, 1e-12);
  EXPECT_NEAR(d.B[3], 0.5, 1e-12);
}

TEST(MulFitTest, TooFewObservationsLeaveResultsUntouched) {
  // Two observations against two or three coefficients are expected to give MatErrDim. Distinct
  // preset values in B and V reveal any write.
  for (bool ConsTerm : {false, true}) {
    Data d = MakeData({{1, 1}, {2, 1}}, {3, 5}, 2);
    for (int i = 0; i <= 4; ++i) {
      d.B[i] = 10 + i;
      for (int j = 0; j <= 4; ++j) d.V[i][j] = 20 + i * 5 + j;
    }
    MulFit(d.X, d.Y, 1, 2, 2, ConsTerm, d.B, d.V);
    EXPECT_EQ(MathErr(), MatErrDim);
    for (int i = 0; i <= 4; ++i) {
      EXPECT_EQ(d.B[i], 10 + i);
      for (int j = 0; j <= 4; ++j) EXPECT_EQ(d.V[i][j], 20 + i * 5 + j);
    }
  }
}

TEST(MulFitTest, AllAtTheSameTimeIsSingular) {
  // Every x1 equals 5, so X'X = ((75, 15), (15, 3)) has determinant 225 - 225 = 0.
  Data d = MakeData({{5, 1}, {5, 1}, {5, 1}}, {1, 2, 3}, 2);
  MulFit(d.X, d.Y, 1, 3, 2, false, d.B, d.V);
  EXPECT_EQ(MathErr(), MatSing);
}

}  // namespace
}  // namespace numerics
