// Line search: bracketing direction and scale, golden-section stopping rule,
// the iteration limit and the choice on a tie.
#include "ulinmin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testmatrix.h"

namespace numerics {
namespace {

// Every trial vector the objective saw, all its elements.
std::vector<std::vector<double>> Trials;

void Record(TVector X) {
  Trials.emplace_back(X.Data(), X.Data() + X.Ub() + 1);
}

// Minimum at x1 = 3 (x1 is element 1).
double ParabolaAt3(TVector X) {
  Record(X);
  return (X[1] - 3) * (X[1] - 3) + 1;
}
double ParabolaAtMinus3(TVector X) {
  Record(X);
  return (X[1] + 3) * (X[1] + 3) + 1;
}
double ParabolaAt0(TVector X) {
  Record(X);
  return X[1] * X[1];
}
double Flat(TVector X) {
  Record(X);
  return 2.0;
}

struct Line {
  TVector X = MakeVector({0, 0, 0});
  TVector DeltaX = MakeVector({0, 1, 0});
  double R = 0.1;
  double F_min = -1;
};

TEST(LinMinTest, FindsMinimumAheadAndBehind) {
  struct Case {
    TFuncNVar f;
    double xmin;
  };
  for (const Case& c : {Case{ParabolaAt3, 3.0}, Case{ParabolaAtMinus3, -3.0}}) {
    Line l;
    Trials.clear();
    LinMin(c.f, l.X, l.DeltaX, 1, 1, l.R, 100, 0.01, l.F_min);
    EXPECT_EQ(MathErr(), OptOk);
    EXPECT_NEAR(l.X[1], c.xmin, 0.03);
    EXPECT_EQ(l.X[1], l.R);
    EXPECT_EQ(l.F_min, (l.X[1] - c.xmin) * (l.X[1] - c.xmin) + 1);
    // Trial vectors run 0..Ub; elements below Lb are 0.0.
    for (const auto& t : Trials) {
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(t[0], 0.0);
    }
  }
}

TEST(LinMinTest, FirstStepIsStartFactorTimesDirectionLength) {
  Line l;
  l.X = MakeVector({7, 1, 1});
  l.DeltaX = MakeVector({7, 3, 4});  // length 5 over elements 1..2
  Trials.clear();
  LinMin(ParabolaAt3, l.X, l.DeltaX, 1, 2, l.R, 100, 0.01, l.F_min);
  ASSERT_GE(Trials.size(), 2u);
  EXPECT_EQ(Trials[0], (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(Trials[1], (std::vector<double>{0, 1 + 0.5 * 3, 1 + 0.5 * 4}));

  // A negative start factor becomes 1.
  l = Line();
  l.R = -2;
  Trials.clear();
  LinMin(ParabolaAt3, l.X, l.DeltaX, 1, 1, l.R, 100, 0.01, l.F_min);
  ASSERT_GE(Trials.size(), 2u);
  EXPECT_EQ(Trials[1][1], 1.0);
}

TEST(LinMinTest, MinimumAtTheStartRunsAllSteps) {
  // Uphill both ways: the interval shrinks onto factor 0, the relative test is
  // never met, and the search ends with OptNonConv after MaxIter + 1 steps.
  Line l;
  Trials.clear();
  LinMin(ParabolaAt0, l.X, l.DeltaX, 1, 1, l.R, 100, 0.01, l.F_min);
  EXPECT_EQ(MathErr(), OptNonConv);
  EXPECT_LT(std::fabs(l.X[1]), 1e-12);
  // a, b, c, the first inner point, then 101 golden-section steps.
  EXPECT_EQ(Trials.size(), 4u + 101u);
}

TEST(LinMinTest, ZeroDirectionStaysPut) {
  Line l;
  l.X = MakeVector({0, 2, 0});
  l.DeltaX = MakeVector({0, 0, 0});
  LinMin(ParabolaAt3, l.X, l.DeltaX, 1, 1, l.R, 100, 0.01, l.F_min);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_EQ(l.R, 0.0);
  EXPECT_EQ(l.X[1], 2.0);
  EXPECT_EQ(l.F_min, 2.0);
}

TEST(LinMinTest, TieTakesTheSecondPoint) {
  // On a flat objective every comparison is a tie: each step evaluates a new
  // r1 and the old r1 becomes r2, which the tie then returns.
  Line l;
  Trials.clear();
  LinMin(Flat, l.X, l.DeltaX, 1, 1, l.R, 100, 0.01, l.F_min);
  EXPECT_EQ(MathErr(), OptNonConv);
  ASSERT_GE(Trials.size(), 2u);
  EXPECT_EQ(l.X[1], Trials[Trials.size() - 2][1]);
  EXPECT_NE(l.X[1], Trials.back()[1]);
  EXPECT_EQ(l.F_min, 2.0);
}

TEST(LinMinTest, ToleranceIsNeverBelowSqrtMachEp) {
  // Tolerance 0 is raised to 2^-26, which 50 golden-section steps reach.
  Line l;
  LinMin(ParabolaAt3, l.X, l.DeltaX, 1, 1, l.R, 50, 0.0, l.F_min);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_NEAR(l.X[1], 3.0, 1e-6);

  // Two steps are not enough for 0.01.
  l = Line();
  LinMin(ParabolaAt3, l.X, l.DeltaX, 1, 1, l.R, 2, 0.01, l.F_min);
  EXPECT_EQ(MathErr(), OptNonConv);
}

}  // namespace
}  // namespace numerics
