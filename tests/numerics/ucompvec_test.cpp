// Convergence test on parameter vectors: strict, relative, never below MachEp.
#include "ucompvec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testmatrix.h"

namespace numerics {
namespace {

// Each case puts x and xref at index 1 of two-element vectors. With tolerance 0.01 and reference
// 100 the allowed move is 1.0, so 0.999 passes and 1.001 fails. At reference 0 a move of exactly
// MachEp fails while half of it passes, so the bound is strict and never smaller than MachEp. A
// NaN on either side never counts as converged.
TEST(CompVecTest, RelativeStrictToleranceWithMachEpFloor) {
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    double x, xref, tol;
    bool expected;
  };
  const Case cases[] = {
      {"well inside", 100.5, 100.0, 0.01, true},
      {"just inside", 100.0 + 0.999, 100.0, 0.01, true},
      {"just outside", 100.0 + 1.001, 100.0, 0.01, false},
      {"reference 0, moved less than MachEp", MachEp / 2, 0.0, 1e-8, true},
      {"reference 0, moved by MachEp", MachEp, 0.0, 1e-8, false},
      {"tolerance 0: a move of MachEp is too much", 1.0 + MachEp, 1.0, 0.0, false},
      {"tolerance 0, no move", 1.0, 1.0, 0.0, true},
      {"NaN parameter", NaN, 1.0, 0.01, false},
      {"NaN reference", 1.0, NaN, 0.01, false},
  };
  for (const Case& c : cases) {
    TVector X = MakeVector({0.0, c.x});
    TVector XRef = MakeVector({0.0, c.xref});
    // Lb = Ub = 1, so element 0 (0.0 in both vectors) is never compared.
    EXPECT_EQ(CompVec(X, XRef, 1, 1, c.tol), c.expected) << c.name;
  }
}

TEST(CompVecTest, EveryElementMustAgree) {
  TVector XRef = MakeVector({1.0, 2.0, 3.0});
  EXPECT_TRUE(CompVec(MakeVector({1.0, 2.0, 3.0}), XRef, 0, 2, 1e-8));
  // The change 0.1 is far above 1e-8 times the reference, whichever element moves.
  EXPECT_FALSE(CompVec(MakeVector({1.1, 2.0, 3.0}), XRef, 0, 2, 1e-8));
  EXPECT_FALSE(CompVec(MakeVector({1.0, 2.0, 3.1}), XRef, 0, 2, 1e-8));
  // Elements outside Lb..Ub do not count.
  EXPECT_TRUE(CompVec(MakeVector({9.0, 2.0, 9.0}), XRef, 1, 1, 1e-8));
}

TEST(CompVecTest, StoresNoErrorCode) {
  // A code other than MatOk is set first, so clearing or overwriting the error state would show up
  // in MathErr.
  SetErrCode(-5);
  CompVec(MakeVector({1.0}), MakeVector({2.0}), 0, 0, 0.1);
  EXPECT_EQ(MathErr(), -5);
}

}  // namespace
}  // namespace numerics
