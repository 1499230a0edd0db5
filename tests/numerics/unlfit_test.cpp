// Bounded nonlinear regression: refusals and their order, the bounds and
// their defaults, the objective's penalty and cap, and the relaxation fit of
// the temperature curve.
#include "unlfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "testmatrix.h"

namespace numerics {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

// The relaxation model of the exponential fit: B[1] exp(-B[2] t) + B[3].
int ModelCalls = 0;
double Relax(double X, TVector B) {
  ++ModelCalls;
  return B[1] * std::exp(-B[2] * X) + B[3];
}
std::vector<double> DerivYs;  // model values the regression handed over
void RelaxDeriv(double X, double Y, TVector B, TVector D) {
  DerivYs.push_back(Y);
  if (Y < -1e-10) return;
  const double e = std::exp(-B[2] * X);
  D[1] = e;
  D[2] = -X * B[1] * e;
  D[3] = 1;
}

// Forgets every registered bound, as at program start.
void ClearBounds() {
  SetParamBounds(0, 0, 1);  // dimensions the bound vectors
  for (int i = 0; i <= unlfit::MaxParam; ++i) unlfit::GBMin[i] = unlfit::GBMax[i] = 0.0;
}

void SetRelaxBounds() {
  SetParamBounds(1, 0.01, 1000);
  SetParamBounds(2, 0, 1e12);
  SetParamBounds(3, 0.01, 1000);
}

struct Fit {
  TVector X, Y, B;
  TMatrix V;
  // Points 1..n at t = t0, t0 + dt, ... of 30 + 5 exp(-0.001 t).
  explicit Fit(int n, double t0 = 10, double dt = 10) {
    DimVector(X, n);
    DimVector(Y, n);
    for (int k = 1; k <= n; ++k) {
      X[k] = t0 + (k - 1) * dt;
      Y[k] = 30 + 5 * std::exp(-0.001 * X[k]);
    }
    DimVector(B, 4);
    DimMatrix(V, 4, 4);
  }
  // Starting values as the exponential fit computes them, with an outside
  // temperature of 25 below the last sample temperature.
  void StartLikeTheExpFit(int n) {
    B[3] = 25;
    B[2] = (std::log(Y[1] - B[3]) - std::log(Y[n] - B[3])) / (X[n] - X[1]);
    B[1] = (Y[1] - B[3]) / std::exp(-B[2] * X[1]);
  }
  void Run(int Lb, int Ub, int MaxIter = 1000, int FirstPar = 1, int LastPar = 3) {
    NLFit(Relax, RelaxDeriv, X, Y, Lb, Ub, MaxIter, 1e-8, B, FirstPar, LastPar, V);
  }
};

TEST(NLFitTest, FitsTheRelaxationOfTheTemperatureCurve) {
  SetRelaxBounds();
  Fit f(300);
  f.StartLikeTheExpFit(300);
  ASSERT_LT(f.B[2], 0.001);  // the asymptote is 30, not 25
  f.Run(1, 300);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_NEAR(f.B[1], 5.0, 1e-6);
  EXPECT_NEAR(f.B[2], 0.001, 1e-9);
  EXPECT_NEAR(f.B[3], 30.0, 1e-6);
  // V is the inverse of the Gauss-Newton matrix: symmetric, positive diagonal.
  EXPECT_GT(f.V[1][1], 0);
  EXPECT_GT(f.V[3][3], 0);
  EXPECT_NEAR(f.V[1][2], f.V[2][1], 1e-9 * std::fabs(f.V[1][2]));
  // The data stay shared with the caller, not copied.
  EXPECT_EQ(unlfit::GX.Data(), f.X.Data());
  EXPECT_EQ(unlfit::GY.Data(), f.Y.Data());
}

TEST(NLFitTest, RefusalsLeaveBAndVUntouched) {
  SetRelaxBounds();
  struct Case {
    const char* name;
    int n, FirstPar, LastPar;
    std::vector<double> start;  // B[0..3]
    int code;
  };
  const std::vector<Case> cases = {
      {"as many points as parameters", 3, 1, 3, {0, 5, 0.001, 30}, MatErrDim},
      {"no points", 0, 1, 3, {0, 5, 0.001, 30}, MatErrDim},
      {"more parameters than MaxParam", 20, 1, 11, {0, 5, 0.001, 30}, NLMaxPar},
      {"zero start", 10, 1, 3, {0, 1, 0, 5}, NLNullPar},
      {"negative zero start", 10, 1, 3, {0, 1, 2, -0.0}, NLNullPar},
      {"zero start in the first parameter", 10, 1, 3, {7, 0.0, 2, 3}, NLNullPar},
  };
  for (const Case& c : cases) {
    Fit f(c.n);
    for (int i = 0; i <= 3; ++i) f.B[i] = c.start[i];
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) f.V[i][j] = 50 + i + j;
    SetErrCode(123);
    ::testing::internal::CaptureStdout();
    f.Run(1, c.n, 1000, c.FirstPar, c.LastPar);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(MathErr(), c.code) << c.name;
    EXPECT_EQ(out, c.code == NLNullPar ? "TRUE\n" : "") << c.name;
    for (int i = 0; i <= 3; ++i) {
      EXPECT_EQ(f.B[i], c.start[i]) << c.name;
      EXPECT_EQ(std::signbit(f.B[i]), std::signbit(c.start[i])) << c.name;
    }
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 4; ++j) EXPECT_EQ(f.V[i][j], 50 + i + j) << c.name;
  }
}

TEST(NLFitTest, RefusalBeforeSetUpKeepsThePreviousFitsState) {
  SetRelaxBounds();
  Fit first(20);
  first.StartLikeTheExpFit(20);
  first.Run(1, 20);
  Fit refused(3);
  refused.B[1] = 1, refused.B[2] = 1, refused.B[3] = 1;
  refused.Run(1, 3);
  EXPECT_EQ(MathErr(), MatErrDim);
  EXPECT_EQ(unlfit::GX.Data(), first.X.Data());
  EXPECT_EQ(unlfit::GUb, 20);
}

TEST(NLFitTest, TenParametersAreAccepted) {
  // y = B[1] exp(-B[2] t) + B[3]; B[4..10] do not enter the model and keep
  // their start (their Hessian rows are zero, so the fit stops singular).
  ClearBounds();
  Fit f(30);
  DimVector(f.B, 10);
  DimMatrix(f.V, 10, 10);
  for (int i = 1; i <= 10; ++i) f.B[i] = i;
  f.Run(1, 30, 1000, 1, 10);
  EXPECT_EQ(MathErr(), OptSing);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(f.B[i], i);
}

TEST(NLFitTest, UnsetBoundsGetPersistentDefaults) {
  ClearBounds();
  SetParamBounds(1, 0.01, 1000);
  SetParamBounds(2, 5, 5);  // empty range: ignored, parameter 2 stays unset
  Fit f(10);
  f.StartLikeTheExpFit(10);
  f.Run(1, 10, 0);
  EXPECT_EQ(unlfit::GBMin[1], 0.01);
  EXPECT_EQ(unlfit::GBMax[1], 1000);
  for (int i : {2, 3}) {
    EXPECT_EQ(unlfit::GBMin[i], -MAX_BOUND) << i;
    EXPECT_EQ(unlfit::GBMax[i], MAX_BOUND) << i;
  }
  // Parameters outside the fit keep their unset bounds.
  EXPECT_EQ(unlfit::GBMin[4], 0.0);
  EXPECT_EQ(unlfit::GBMax[4], 0.0);

  // The defaults stay with the index, for later fits, until bounds are set again.
  Fit g(10);
  g.StartLikeTheExpFit(10);
  g.Run(1, 10, 0);
  EXPECT_EQ(unlfit::GBMax[3], MAX_BOUND);
  SetParamBounds(3, 0.01, 1000);
  EXPECT_EQ(unlfit::GBMin[3], 0.01);
}

TEST(NLFitTest, SetParamBoundsIgnoresInvalidRequests) {
  ClearBounds();
  SetParamBounds(2, 1, 2);
  SetErrCode(-5);
  SetParamBounds(2, 5, 5);
  SetParamBounds(2, 6, 5);
  SetParamBounds(2, NaN, 5);
  SetParamBounds(2, 1, NaN);
  SetParamBounds(11, 0, 1);
  SetParamBounds(255, 0, 1);
  EXPECT_EQ(unlfit::GBMin[2], 1);
  EXPECT_EQ(unlfit::GBMax[2], 2);
  EXPECT_EQ(unlfit::GBMin.Ub(), 10);
  EXPECT_EQ(MathErr(), -5);
  SetParamBounds(10, -1, 1);
  EXPECT_EQ(unlfit::GBMax[10], 1);
}

TEST(NLFitTest, ObjectiveIsAPenaltyOutsideTheBoundsInclusive) {
  SetRelaxBounds();
  Fit f(10);
  f.StartLikeTheExpFit(10);
  f.Run(1, 10, 0);  // sets up the module state, moves nothing

  TVector B = MakeVector({0, 5, 0.001, 30});
  const double inside = unlfit::OLS_ObjFunc(B);
  EXPECT_LT(inside, 1e-20);
  const std::vector<double> ycalc(unlfit::GYcalc.Data() + 1, unlfit::GYcalc.Data() + 11);

  struct Case {
    int i;
    double value;
    bool out;
  };
  const Case cases[] = {
      {1, 0.01, false},          {1, std::nextafter(0.01, 0.0), true},
      {1, 1000, false},          {1, std::nextafter(1000.0, 2000.0), true},
      {2, 0.0, false},           {2, -1e-300, true},
      {3, 1000.0 + 1e-10, true}, {3, NaN, false},
  };
  for (const Case& c : cases) {
    TVector T = MakeVector({0, 5, 0.001, 30});
    T[c.i] = c.value;
    ModelCalls = 0;
    const double s = unlfit::OLS_ObjFunc(T);
    if (c.out) {
      EXPECT_EQ(s, MAX_FUNC) << c.i << " " << c.value;
      EXPECT_EQ(ModelCalls, 0);
      // Stored model values are those of the last evaluation inside.
      EXPECT_EQ(std::vector<double>(unlfit::GYcalc.Data() + 1, unlfit::GYcalc.Data() + 11), ycalc);
    } else {
      EXPECT_NE(s, MAX_FUNC) << c.i << " " << c.value;
      EXPECT_EQ(ModelCalls, 10);
      unlfit::OLS_ObjFunc(B);
    }
  }
}

TEST(NLFitTest, SumOfSquaresIsCappedWithoutEvaluatingTheRest) {
  ClearBounds();
  SetParamBounds(1, -1e300, 1e300);
  Fit f(10);
  f.B[1] = 1, f.B[2] = 1e-3, f.B[3] = 1;
  f.Run(1, 10, 0);
  TVector B = MakeVector({0, 1e20, 0.0, 0.0});  // residuals of about 1e20
  ModelCalls = 0;
  EXPECT_EQ(unlfit::OLS_ObjFunc(B), MAX_FUNC);
  EXPECT_EQ(ModelCalls, 1);
  EXPECT_EQ(unlfit::GYcalc[1], 1e20);
  EXPECT_NE(unlfit::GYcalc[2], 1e20);
}

TEST(NLFitTest, HessianUsesTheLatestObjectiveInsideTheBounds) {
  SetRelaxBounds();
  Fit f(10);
  f.StartLikeTheExpFit(10);
  f.Run(1, 10, 0);
  TVector B1 = MakeVector({0, 4, 0.002, 29});
  TVector Out = MakeVector({0, 4, 0.002, 2000});
  unlfit::OLS_ObjFunc(B1);
  unlfit::OLS_ObjFunc(Out);
  TVector G;
  DimVector(G, 3);
  TMatrix H;
  DimMatrix(H, 3, 3);
  DerivYs.clear();
  unlfit::OLS_HessGrad(MakeVector({0, 5, 0.001, 30}), G, H);
  ASSERT_EQ(DerivYs.size(), 10u);
  for (int k = 1; k <= 10; ++k) EXPECT_EQ(DerivYs[k - 1], Relax(f.X[k], B1)) << k;

  // Half the gradient and the Gauss-Newton Hessian, mirrored.
  double g3 = 0, h13 = 0;
  for (int k = 1; k <= 10; ++k) {
    const double r = f.Y[k] - Relax(f.X[k], B1);
    const double d1 = std::exp(-0.001 * f.X[k]);
    g3 -= r;
    h13 += d1;
  }
  EXPECT_DOUBLE_EQ(G[3], g3);
  EXPECT_DOUBLE_EQ(H[1][3], h13);
  EXPECT_EQ(H[3][1], H[1][3]);
  EXPECT_EQ(H[3][3], 10.0);
}

TEST(NLFitTest, NotANumberStartEndsWithBigLambda) {
  SetRelaxBounds();
  Fit f(10);
  f.B[1] = NaN, f.B[2] = 0.001, f.B[3] = 30;
  f.Run(1, 10);
  EXPECT_EQ(MathErr(), OptBigLambda);
  EXPECT_TRUE(std::isnan(f.B[1]));
}

TEST(NLFitTest, BoundedMinimumCanBeLeftByTheClosingStep) {
  // The data want an asymptote of 30 but it is capped at 29.9: the search
  // stops at the bound, and the unbounded Newton step may carry it past.
  ClearBounds();
  SetParamBounds(1, 0.01, 1000);
  SetParamBounds(2, 0, 1e12);
  SetParamBounds(3, 0.01, 29.9);
  Fit f(300);
  f.StartLikeTheExpFit(300);
  f.Run(1, 300);
  EXPECT_EQ(MathErr(), OptOk);
  EXPECT_GT(f.B[3], 29.9);
  // The minimizer's closing evaluation there got the penalty.
  EXPECT_EQ(unlfit::OLS_ObjFunc(f.B), MAX_FUNC);
}

}  // namespace
}  // namespace numerics
