// Bounded nonlinear regression: refusals and their order, the bounds and
// their defaults, the objective's penalty and cap, the relaxation fit of the
// temperature curve, and the inline path giving the pointer path's results.
#include "unlfit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "testmatrix.h"
#include "uexp.h"
#include "upool.h"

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
    DimDataVector(X, n);
    DimDataVector(Y, n);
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

// ---------------------------------------------------------------------------
// The inline path (NLFitModel) against the pointer path (NLFit) on the same
// model: every result, code and piece of stored state must be the same bits.

// The relaxation model with the toolkit's exponential, once as a model type
// and once behind pointers.
struct RelaxModel {
  static constexpr int MaxPar = 3;
  [[gnu::always_inline]] static double Value(double X, const double* B) {
    return B[1] * Exp(-B[2] * X) + B[3];
  }
  [[gnu::always_inline]] static void Deriv(double X, double Y, const double* B, double* D) {
    const double e = Exp(-B[2] * X);
    const double d2 = -X * B[1] * e;
    if (!(Y < -1e-10)) [[likely]] {
      D[1] = e;
      D[2] = d2;
      D[3] = 1;
    }
  }
};
double RelaxValue(double X, TVector B) {
  return RelaxModel::Value(X, B.Data());
}
void RelaxDerivs(double X, double Y, TVector B, TVector D) {
  RelaxModel::Deriv(X, Y, B.Data(), D.Data());
}

using RelaxEval = unlfit::TModelEval<RelaxModel>;

std::vector<double> Elems(const TVector& V) {
  return V.Empty() ? std::vector<double>() : std::vector<double>(V.Data(), V.Data() + V.Ub() + 1);
}
std::vector<double> Elems(const TMatrix& M) {
  std::vector<double> out;
  for (int i = 0; i <= M.Ub(); ++i) {
    const std::vector<double> row = Elems(M[i]);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// Same bits, so -0.0 apart from 0.0; any NaN matches any NaN, since which of
// two NaN operands an operation passes on is up to the compiler's operand
// order.
void ExpectSameBits(const std::vector<double>& a, const std::vector<double>& b,
                    const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
        << what << " [" << i << "]: " << a[i] << " vs " << b[i];
  }
}

// What a fit leaves behind.
struct FitOutcome {
  int code;
  std::vector<double> B, V, Ycalc, R, D;
};

// Points 1..n at t = 10, 20, ... of 30 + 5 exp(-0.001 t) plus a fixed ripple.
Fit RippledRelaxation(int n) {
  Fit f(n);
  for (int k = 1; k <= n; ++k) f.Y[k] += 0.01 * std::sin(1.7 * k);
  return f;
}

// Sets up the module state for RelaxValue, RelaxDerivs on points 1..n of f,
// moving nothing.
void SetUpRelaxFit(Fit& f, int n) {
  NLFit(RelaxValue, RelaxDerivs, f.X, f.Y, 1, n, 0, 1e-8, f.B, 1, 3, f.V);
}

template <class Run>
FitOutcome RunFit(const Fit& f, Run run) {
  SetErrCode(MatOk);
  run();
  return {MathErr(),         Elems(f.B),       Elems(f.V), Elems(unlfit::GYcalc),
          Elems(unlfit::GR), Elems(unlfit::GD)};
}

TEST(NLFitModelTest, GivesTheBitsOfTheFitThroughPointers) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> start;  // B[1..]
    int FirstPar, LastPar;
    bool clearBounds;
    double b3Max;
  };
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"300 points: blocks and a remainder", 300, {}, 1, 3, false, 1000},
      {"exactly two blocks", 64, {}, 1, 3, false, 1000},
      {"fewer points than a block", 20, {}, 1, 3, false, 1000},
      {"2000 points", 2000, {}, 1, 3, false, 1000},
      {"5000 points: chunks summed apart", 5000, {}, 1, 3, false, 1000},
      {"not-a-number start", 100, {NaN, 0.001, 30}, 1, 3, false, 1000},
      {"closing step past the bound", 300, {}, 1, 3, false, 29.9},
      {"zero start", 100, {1, 0, 5}, 1, 3, false, 1000},
      {"too few points", 3, {}, 1, 3, false, 1000},
      {"more parameters than the model has", 100, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, 10, true, 0},
  };
  for (const Case& c : cases) {
    if (c.clearBounds) {
      ClearBounds();
    } else {
      ClearBounds();
      SetParamBounds(1, 0.01, 1000);
      SetParamBounds(2, 0, 1e12);
      SetParamBounds(3, 0.01, c.b3Max);
    }
    Fit byPointers = RippledRelaxation(c.n), inline_ = RippledRelaxation(c.n);
    for (Fit* f : {&byPointers, &inline_}) {
      DimVector(f->B, c.LastPar);
      DimMatrix(f->V, c.LastPar, c.LastPar);
      if (c.start.empty() && c.n >= 4) {
        f->StartLikeTheExpFit(c.n);
      } else {
        for (size_t i = 0; i < c.start.size(); ++i) f->B[static_cast<int>(i) + 1] = c.start[i];
      }
    }
    // Both fits start from the same module state.
    auto reset = [] {
      if (!unlfit::GD.Empty())
        for (int i = 0; i <= unlfit::GD.Ub(); ++i) unlfit::GD[i] = 0.0;
    };
    ::testing::internal::CaptureStdout();
    reset();
    const FitOutcome p = RunFit(byPointers, [&] {
      NLFit(RelaxValue, RelaxDerivs, byPointers.X, byPointers.Y, 1, c.n, 1000, 1e-8, byPointers.B,
            c.FirstPar, c.LastPar, byPointers.V);
    });
    reset();
    const FitOutcome m = RunFit(inline_, [&] {
      NLFitModel<RelaxModel>(inline_.X, inline_.Y, 1, c.n, 1000, 1e-8, inline_.B, c.FirstPar,
                             c.LastPar, inline_.V);
    });
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(m.code, p.code) << c.name;
    ExpectSameBits(m.B, p.B, std::string(c.name) + ", B");
    ExpectSameBits(m.V, p.V, std::string(c.name) + ", V");
    ExpectSameBits(m.Ycalc, p.Ycalc, std::string(c.name) + ", GYcalc");
    ExpectSameBits(m.R, p.R, std::string(c.name) + ", GR");
    ExpectSameBits(m.D, p.D, std::string(c.name) + ", GD");
  }
}

TEST(NLFitModelTest, FitLeavesThePointerObjectiveOnItsModel) {
  SetRelaxBounds();
  Fit f = RippledRelaxation(100);
  f.StartLikeTheExpFit(100);
  NLFitModel<RelaxModel>(f.X, f.Y, 1, 100, 1000, 1e-8, f.B, 1, 3, f.V);
  ASSERT_EQ(MathErr(), OptOk);
  TVector B = MakeVector({0, 4, 0.002, 29});
  const double s = unlfit::OLS_ObjFunc(B);
  EXPECT_EQ(s, unlfit::ObjFunc<RelaxEval>(B));
  EXPECT_GT(s, 0.0);
}

// The objective from the same stored state, for parameters whose sum stays
// small, passes MAX_FUNC at the first point, inside a later block or in the
// points after the last block, is NaN, or lies outside the bounds.
TEST(NLFitModelTest, ObjectiveStopsAndStoresWhereThePointerObjectiveDoes) {
  ClearBounds();
  SetParamBounds(1, -1e300, 1e300);
  SetParamBounds(2, -1e300, 1e300);
  SetParamBounds(3, -1e300, 1e300);
  const int n = 100;  // three blocks and four points
  Fit f = RippledRelaxation(n);
  f.B[1] = 1, f.B[2] = 1e-3, f.B[3] = 1;
  SetUpRelaxFit(f, n);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> B;
    int stop;  // the point where the sum passes MAX_FUNC, or 0
  };
  // exp(-B[2] t) grows with t = 10 k for negative B[2].
  const Case cases[] = {
      {"inside", {0, 5, 0.001, 30}, 0},
      {"passes at the first point", {0, 1e20, 0.0, 0.0}, 1},
      {"passes inside the first block", {0, 1, -0.15, 0}, 24},
      {"passes at the first block's end", {0, 1, -0.1084, 0}, 32},
      {"passes at the second block's start", {0, 1, -0.107, 0}, 33},
      {"passes inside the second block", {0, 1, -0.0705, 0}, 49},
      {"passes after the last block", {0, 1, -0.035, 0}, 98},
      {"not a number", {0, NaN, 0.001, 30}, 0},
      {"infinite model", {0, 1, -1e300, 0}, 1},
      {"outside the bounds", {0, 1, 0.001, 1e301}, 0},
  };
  for (const Case& c : cases) {
    TVector B = MakeVector(std::initializer_list<double>{c.B[0], c.B[1], c.B[2], c.B[3]});
    // Earlier values in place, different for every point.
    auto mark = [&] {
      for (int k = 0; k <= n; ++k) {
        unlfit::GYcalc[k] = -1000.0 - k;
        unlfit::GR[k] = -2000.0 - k;
      }
    };
    mark();
    const double sp = unlfit::OLS_ObjFunc(B);
    const std::vector<double> ycalc = Elems(unlfit::GYcalc), r = Elems(unlfit::GR);
    mark();
    const double sm = unlfit::ObjFunc<RelaxEval>(B);
    ExpectSameBits({sm}, {sp}, std::string(c.name) + ", sum");
    if (c.stop > 0) {
      EXPECT_EQ(sp, MAX_FUNC) << c.name;
      EXPECT_NE(ycalc[c.stop], -1000.0 - c.stop) << c.name;
      EXPECT_EQ(ycalc[c.stop + 1], -1001.0 - c.stop) << c.name;
    }
    ExpectSameBits(Elems(unlfit::GYcalc), ycalc, std::string(c.name) + ", GYcalc");
    ExpectSameBits(Elems(unlfit::GR), r, std::string(c.name) + ", GR");
  }
}

// During a fit the inline path answers a point it has evaluated before from
// memory, and computes the stored model values and residuals only when they
// are read. Each sequence of objective calls, with the Hessian at the end,
// must leave what the pointer path leaves after the same calls.
TEST(NLFitModelTest, RememberedObjectivesLeaveThePointerPathsState) {
  ClearBounds();
  SetParamBounds(1, -1e300, 1e300);
  SetParamBounds(2, -1e300, 1e300);
  SetParamBounds(3, -1e300, 1e300);
  const int n = 100;
  Fit f = RippledRelaxation(n);
  f.B[1] = 1, f.B[2] = 1e-3, f.B[3] = 1;
  SetUpRelaxFit(f, n);
  const double NaN = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> a = {0, 5, 0.001, 30}, b = {0, 4, 0.002, 29}, c = {7, 4, 0.002, 29};
  const std::vector<double> passes = {0, 1, -0.0705, 0};  // passes MAX_FUNC at point 49
  const std::vector<double> nan = {0, NaN, 0.001, 30}, minusZero = {0, 5, -0.0, 30},
                            zero = {0, 5, 0.0, 30};
  struct Case {
    const char* name;
    std::vector<std::vector<double>> calls;
  };
  const Case cases[] = {
      {"asked again at once", {a, a}},
      {"asked again after another", {a, b, a}},
      {"asked again, then a sum that stops early", {a, b, a, passes}},
      {"a sum that stops early, then asked again", {a, passes, a, passes}},
      {"B[0] is part of the point", {b, c, b}},
      {"NaN never matches", {nan, a, nan}},
      {"-0.0 is not 0.0", {zero, minusZero, zero}},
      {"more points than are remembered",
       {a,
        {0, 1, 1e-3, 1},
        {0, 2, 1e-3, 1},
        {0, 3, 1e-3, 1},
        {0, 4, 1e-3, 1},
        {0, 5, 1e-3, 1},
        {0, 6, 1e-3, 1},
        {0, 7, 1e-3, 1},
        {0, 8, 1e-3, 1},
        b,
        a}},
  };
  using Eval = unlfit::TModelEval<RelaxModel>;
  auto mark = [&] {
    for (int k = 0; k <= n; ++k) {
      unlfit::GYcalc[k] = -1000.0 - k;
      unlfit::GR[k] = -2000.0 - k;
    }
  };
  for (const Case& c : cases) {
    std::vector<double> sp, sm;
    mark();
    for (const auto& v : c.calls)
      sp.push_back(unlfit::OLS_ObjFunc(MakeVector({v[0], v[1], v[2], v[3]})));
    const std::vector<double> ycalc = Elems(unlfit::GYcalc), r = Elems(unlfit::GR);
    TVector G, Gm;
    TMatrix H, Hm;
    DimVector(G, 3);
    DimVector(Gm, 3);
    DimMatrix(H, 3, 3);
    DimMatrix(Hm, 3, 3);
    const TVector at = MakeVector({a[0], a[1], a[2], a[3]});
    unlfit::OLS_HessGrad(at, G, H);

    mark();
    Eval::StartMemo();
    for (const auto& v : c.calls)
      sm.push_back(unlfit::ObjFunc<Eval>(MakeVector({v[0], v[1], v[2], v[3]})));
    unlfit::HessGrad<Eval>(at, Gm, Hm);
    const std::vector<double> ycalcAtHessian = Elems(unlfit::GYcalc),
                              rAtHessian = Elems(unlfit::GR);
    Eval::EndMemo();

    ExpectSameBits(sm, sp, std::string(c.name) + ", sums");
    ExpectSameBits(ycalcAtHessian, ycalc, std::string(c.name) + ", GYcalc");
    ExpectSameBits(rAtHessian, r, std::string(c.name) + ", GR");
    ExpectSameBits(Elems(Gm), Elems(G), std::string(c.name) + ", G");
    ExpectSameBits(Elems(Hm), Elems(H), std::string(c.name) + ", H");
  }
}

// Model values below zero make Deriv leave the derivatives alone; the ones
// in force then come from the point before, or from GD before the call.
TEST(NLFitModelTest, HessianKeepsDerivativesThatDerivLeavesAlone) {
  ClearBounds();
  const int n = 70;  // two blocks and six points
  Fit f = RippledRelaxation(n);
  f.B[1] = 1, f.B[2] = 1e-3, f.B[3] = 1;
  SetUpRelaxFit(f, n);
  TVector B = MakeVector({0, 5, 0.001, 30});
  unlfit::OLS_ObjFunc(B);
  // Below zero: the first point, a run across the first block's end, single
  // points in the second block and in the points after it, the last point.
  for (int k : {1, 30, 31, 32, 33, 34, 40, 47, 66, 70}) unlfit::GYcalc[k] = -1.0;
  unlfit::GYcalc[50] = -1e-11;  // not below -1e-10: derivatives taken
  unlfit::GYcalc[51] = std::numeric_limits<double>::quiet_NaN();  // not below either
  TVector G, Gm;
  TMatrix H, Hm;
  DimVector(G, 3);
  DimVector(Gm, 3);
  DimMatrix(H, 3, 3);
  DimMatrix(Hm, 3, 3);
  auto carry = [] {
    for (int i = 0; i <= 3; ++i) unlfit::GD[i] = 0.5 + i;
  };
  carry();
  unlfit::OLS_HessGrad(B, G, H);
  const std::vector<double> d = Elems(unlfit::GD);
  carry();
  unlfit::HessGrad<RelaxEval>(B, Gm, Hm);
  ExpectSameBits(Elems(Gm), Elems(G), "G");
  ExpectSameBits(Elems(Hm), Elems(H), "H");
  ExpectSameBits(Elems(unlfit::GD), d, "GD");
  // The carried derivatives did enter: point 1 took GD's 1.5, 2.5, 3.5.
  EXPECT_NE(G[3], 0.0);
}

}  // namespace
}  // namespace numerics

namespace numerics {
namespace {

// The relaxation model with its derivative by B[1] left alone at the points
// 2041..2049 of RippledRelaxation (t = 20410..20490), just before the second
// chunk of the sums begins at point 2049: that chunk's first points take the
// derivative from point 2040, in the first chunk.
struct GappyRelaxModel {
  static constexpr int MaxPar = 3;
  static double Value(double X, const double* B) { return RelaxModel::Value(X, B); }
  static void Deriv(double X, double Y, const double* B, double* D) {
    const double e = Exp(-B[2] * X);
    const double d2 = -X * B[1] * e;
    if (!(Y < -1e-10)) {
      if (!(X > 20400 && X < 20500)) D[1] = e;
      D[2] = d2;
      D[3] = 1;
    }
  }
};

template <class Model>
FitOutcome InlineFit(int n, int threads) {
  SetFitThreads(threads);
  Fit f = RippledRelaxation(n);
  f.StartLikeTheExpFit(n);
  if (!unlfit::GD.Empty())
    for (int i = 0; i <= unlfit::GD.Ub(); ++i) unlfit::GD[i] = 0.0;
  const FitOutcome out =
      RunFit(f, [&] { NLFitModel<Model>(f.X, f.Y, 1, n, 1000, 1e-8, f.B, 1, 3, f.V); });
  SetFitThreads(0);
  return out;
}

// The sums over the points run on several threads in chunks; the split and
// the order of adding the chunks are fixed, so any thread count must give the
// bits of one thread, for whole and ragged chunks, and for a model whose
// derivatives carry over a chunk boundary (also against the pointer path,
// which runs on one thread).
TEST(NLFitModelTest, ThreadsGiveTheBitsOfOneThread) {
  for (const int n : {4096, 4097, 9000, 40001}) {
    SetRelaxBounds();
    const std::string name = std::to_string(n) + " points";
    const FitOutcome one = InlineFit<RelaxModel>(n, 1);
    EXPECT_EQ(one.code, OptOk) << name;
    for (const int threads : {2, 3}) {
      const FitOutcome many = InlineFit<RelaxModel>(n, threads);
      const std::string what = name + ", " + std::to_string(threads) + " threads";
      EXPECT_EQ(many.code, one.code) << what;
      ExpectSameBits(many.B, one.B, what + ", B");
      ExpectSameBits(many.V, one.V, what + ", V");
      ExpectSameBits(many.Ycalc, one.Ycalc, what + ", GYcalc");
      ExpectSameBits(many.R, one.R, what + ", GR");
      ExpectSameBits(many.D, one.D, what + ", GD");
    }
  }
  for (const int n : {4200, 9000}) {
    SetRelaxBounds();
    const std::string name = std::to_string(n) + " points, derivative left alone";
    const FitOutcome one = InlineFit<GappyRelaxModel>(n, 1);
    const FitOutcome two = InlineFit<GappyRelaxModel>(n, 2);
    Fit f = RippledRelaxation(n);
    f.StartLikeTheExpFit(n);
    for (int i = 0; i <= unlfit::GD.Ub(); ++i) unlfit::GD[i] = 0.0;
    const FitOutcome byPointers = RunFit(f, [&] {
      NLFit(unlfit::ModelRegFunc<GappyRelaxModel>, unlfit::ModelDerivProc<GappyRelaxModel>, f.X,
            f.Y, 1, n, 1000, 1e-8, f.B, 1, 3, f.V);
    });
    EXPECT_EQ(one.code, OptOk) << name;
    for (const FitOutcome* other : {&two, &byPointers}) {
      const std::string what = name + (other == &two ? ", two threads" : ", pointers");
      EXPECT_EQ(other->code, one.code) << what;
      ExpectSameBits(other->B, one.B, what + ", B");
      ExpectSameBits(other->V, one.V, what + ", V");
      ExpectSameBits(other->D, one.D, what + ", GD");
    }
  }
}

}  // namespace
}  // namespace numerics
