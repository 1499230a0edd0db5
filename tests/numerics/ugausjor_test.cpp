// Gauss-Jordan inversion: pivot choice, determinant sign, singularity
// threshold, dimension check and the index range.
#include "ugausjor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testmatrix.h"

namespace numerics {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// A is 2x3, and column 2 holds the right-hand side (3, 5). The inverse of ((2, 1), (1, 3)) is ((3,
// -1), (-1, 2)) / 5, which gives 0.6, -0.2, -0.2 and 0.4. Applied to (3, 5) it gives 0.6*3 - 0.2*5
// = 0.8 and -0.2*3 + 0.4*5 = 1.4, and the determinant is 2*3 - 1*1 = 5.
TEST(GaussJordanTest, SolvesTwoByTwoWithBothExchanges) {
  // First pivot 3 sits at row 1, column 1: two exchanges, the sign flips twice.
  TMatrix A = MakeMatrix({{2, 1, 3}, {1, 3, 5}});
  double Det = 0;
  GaussJordan(A, 0, 1, 2, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(Det, 5.0, 1e-14);
  EXPECT_NEAR(A[0][0], 0.6, 1e-15);
  EXPECT_NEAR(A[0][1], -0.2, 1e-15);
  EXPECT_NEAR(A[1][0], -0.2, 1e-15);
  EXPECT_NEAR(A[1][1], 0.4, 1e-15);
  EXPECT_NEAR(A[0][2], 0.8, 1e-15);
  EXPECT_NEAR(A[1][2], 1.4, 1e-15);
}

TEST(GaussJordanTest, SmallExactCases) {
  struct Case {
    const char* name;
    TMatrix A;
    double det;
    TMatrix inverse;
  };
  const Case cases[] = {
      {"exchange matrix", MakeMatrix({{0, 1}, {1, 0}}), -1.0, MakeMatrix({{0, 1}, {1, 0}})},
      {"1x1", MakeMatrix({{2}}), 2.0, MakeMatrix({{0.5}})},
      {"identity", MakeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}), 1.0,
       MakeMatrix({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})},
  };
  for (const Case& c : cases) {
    double Det = 0;
    const int ub = c.A.Ub();
    // The column bound equals Ub, so there is no extra column. Exact equality holds for these
    // small integer matrices.
    GaussJordan(c.A, 0, ub, ub, Det);
    EXPECT_EQ(MathErr(), MatOk) << c.name;
    EXPECT_EQ(Det, c.det) << c.name;
    for (int i = 0; i <= ub; ++i)
      for (int j = 0; j <= ub; ++j) EXPECT_EQ(c.A[i][j], c.inverse[i][j]) << c.name;
  }
}

TEST(GaussJordanTest, SingularBlocks) {
  struct Case {
    const char* name;
    TMatrix A;
  };
  const Case cases[] = {
      {"row of zeros", MakeMatrix({{1, 2, 3}, {0, 0, 0}, {4, 5, 7}})},
      {"scaled by 1e-20", MakeMatrix({{2e-20, 1e-20}, {1e-20, 3e-20}})},
      {"NaN never chosen as pivot", MakeMatrix({{0, NaN}, {NaN, 0}})},
  };
  for (const Case& c : cases) {
    double Det = 7;
    // Only the error code is checked here, so the starting value 7 in Det does not matter.
    GaussJordan(c.A, 0, c.A.Ub(), c.A.Ub(), Det);
    EXPECT_EQ(MathErr(), MatSing) << c.name;
  }
}

// The expected Det, -(3 * 1e-20), already includes the rejected pivot and the sign of the one
// exchange. The matrix is expected to keep its state after step 0, with its exchanges not undone.
TEST(GaussJordanTest, SingularStopsAfterDeterminantUpdateBeforeExchanges) {
  // Step 0 takes 3 at column 1 (one exchange); step 1 meets 1e-20.
  TMatrix A = MakeMatrix({{0, 3}, {1e-20, 0}});
  double Det = 0;
  GaussJordan(A, 0, 1, 1, Det);
  EXPECT_EQ(MathErr(), MatSing);
  EXPECT_EQ(Det, -(3.0 * 1e-20));
  EXPECT_EQ(A[0][0], 1.0 / 3.0);
  EXPECT_EQ(A[0][1], 0.0);
  EXPECT_EQ(A[1][0], 0.0);
  EXPECT_EQ(A[1][1], 1e-20);
}

TEST(GaussJordanTest, PivotThresholdIsMachEpInclusive) {
  // 2^-52 as a pivot is expected to be accepted (its inverse is 2^52), while the next smaller
  // double is rejected. The negative sign shows that the pivot's magnitude is what gets tested.
  // Det is still expected to receive the rejected value.
  const double accepted = std::ldexp(1.0, -52);
  const double rejected = std::nextafter(accepted, 0.0);
  double Det;
  TMatrix A = MakeMatrix({{accepted}});
  GaussJordan(A, 0, 0, 0, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_EQ(A[0][0], std::ldexp(1.0, 52));

  A = MakeMatrix({{-rejected}});
  GaussJordan(A, 0, 0, 0, Det);
  EXPECT_EQ(MathErr(), MatSing);
  EXPECT_EQ(Det, -rejected);
}

TEST(GaussJordanTest, NaNOnTheDiagonalStaysThePivot) {
  // A lone NaN is expected to be taken as the pivot, returning MatOk with a NaN determinant,
  // unlike the off-diagonal NaNs in SingularBlocks.
  TMatrix A = MakeMatrix({{NaN}});
  double Det = 0;
  GaussJordan(A, 0, 0, 0, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_TRUE(std::isnan(Det));
}

TEST(GaussJordanTest, FewerColumnsThanRowsLeavesEverything) {
  TMatrix A = MakeMatrix({{2, 1}, {1, 3}});
  double Det = 42;
  // The last column, 0, lies below Ub = 1, so the call is expected to report MatErrDim and leave
  // both Det and A unchanged.
  GaussJordan(A, 0, 1, 0, Det);
  EXPECT_EQ(MathErr(), MatErrDim);
  EXPECT_EQ(Det, 42);
  EXPECT_EQ(A[0][0], 2);
  EXPECT_EQ(A[0][1], 1);
  EXPECT_EQ(A[1][0], 1);
  EXPECT_EQ(A[1][1], 3);
}

TEST(GaussJordanTest, EmptyRangeGivesDeterminantOne) {
  TMatrix A = MakeMatrix({{2, 1}, {1, 3}});
  double Det = 42;
  // Lb = 2 > Ub = 1 is an empty range: Det is 1 and no element changes.
  GaussJordan(A, 2, 1, 1, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_EQ(Det, 1.0);
  EXPECT_EQ(A[0][0], 2);
}

TEST(GaussJordanTest, RangeFromOneLeavesRowAndColumnZeroAlone) {
  // Rows go to 1..2 and columns to 1..3. NaN fills row 0 and 99 fills column 0, so any read of
  // them would spoil Det and any write would show up in the checks below.
  TMatrix A = MakeMatrix({{2, 1, 3}, {1, 3, 5}}, 1);
  for (int j = 0; j <= 3; ++j) A[0][j] = NaN;
  for (int i = 1; i <= 2; ++i) A[i][0] = 99;
  double Det = 0;
  GaussJordan(A, 1, 2, 3, Det);
  EXPECT_EQ(MathErr(), MatOk);
  EXPECT_NEAR(Det, 5.0, 1e-14);
  EXPECT_NEAR(A[1][3], 0.8, 1e-15);
  EXPECT_NEAR(A[2][3], 1.4, 1e-15);
  for (int j = 0; j <= 3; ++j) EXPECT_TRUE(std::isnan(A[0][j]));
  EXPECT_EQ(A[1][0], 99);
  EXPECT_EQ(A[2][0], 99);
}

}  // namespace
}  // namespace numerics
