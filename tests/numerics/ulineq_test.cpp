// LinEq: the same elimination as GaussJordan with the right-hand side in a
// separate vector, which must follow every row exchange.
#include "ulineq.h"

#include <gtest/gtest.h>

#include <cmath>

#include "testmatrix.h"
#include "ugausjor.h"

namespace numerics {
namespace {

TEST(LinEqTest, SolvesTwoByTwoLikeGaussJordan) {
  TMatrix A = MakeMatrix({{2, 1}, {1, 3}});
  TVector B = MakeVector({3, 5});
  double Det = 0;
  LinEq(A, B, 0, 1, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(Det, 5.0, 1e-14);
  EXPECT_NEAR(A[0][0], 0.6, 1e-15);
  EXPECT_NEAR(A[0][1], -0.2, 1e-15);
  EXPECT_NEAR(A[1][0], -0.2, 1e-15);
  EXPECT_NEAR(A[1][1], 0.4, 1e-15);
  EXPECT_NEAR(B[0], 0.8, 1e-15);
  EXPECT_NEAR(B[1], 1.4, 1e-15);
}

TEST(LinEqTest, AgreesBitForBitWithGaussJordanOnAnExtraColumn) {
  // A 4x4 with pivots off the diagonal, so rows and columns get exchanged.
  const double rows[4][4] = {{1, 2, 9, 4}, {3, 1, 2, 8}, {7, 5, 1, 2}, {2, 6, 3, 1}};
  const double rhs[4] = {1, -2, 3, 0.5};
  TMatrix A, Aug;
  TVector B;
  DimMatrix(A, 4, 4);
  DimMatrix(Aug, 4, 5);
  DimVector(B, 4);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) A[i + 1][j + 1] = Aug[i + 1][j + 1] = rows[i][j];
    B[i + 1] = Aug[i + 1][5] = rhs[i];
  }
  double DetL = 0, DetG = 0;
  LinEq(A, B, 1, 4, DetL);
  EXPECT_EQ(MathErr(), MatOk);
  GaussJordan(Aug, 1, 4, 5, DetG);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_EQ(DetL, DetG);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(B[i], Aug[i][5]) << i;
    for (int j = 1; j <= 4; ++j) EXPECT_EQ(A[i][j], Aug[i][j]) << i << "," << j;
  }
  // And it is the solution: the original A times x gives the right-hand side.
  for (int i = 0; i < 4; ++i) {
    double s = 0;
    for (int j = 0; j < 4; ++j) s += rows[i][j] * B[j + 1];
    EXPECT_NEAR(s, rhs[i], 1e-13);
  }
  // Row and column 0 were never touched.
  EXPECT_EQ(A[0][0], 0.0);
  EXPECT_EQ(A[2][0], 0.0);
  EXPECT_EQ(B[0], 0.0);
}

TEST(LinEqTest, PivotThresholdIsMachEpInclusive) {
  const double accepted = std::ldexp(1.0, -52);
  double Det;
  TMatrix A = MakeMatrix({{accepted}});
  TVector B = MakeVector({1.0});
  LinEq(A, B, 0, 0, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_EQ(B[0], std::ldexp(1.0, 52));

  A = MakeMatrix({{std::nextafter(accepted, 0.0)}});
  LinEq(A, B, 0, 0, Det);
  EXPECT_EQ(MathErr(), MatSing);
}

TEST(LinEqTest, SingularSystem) {
  TMatrix A = MakeMatrix({{1, 2}, {2, 4}});
  TVector B = MakeVector({1, 2});
  double Det;
  LinEq(A, B, 0, 1, Det);
  EXPECT_EQ(MathErr(), MatSing);
}

}  // namespace
}  // namespace numerics
