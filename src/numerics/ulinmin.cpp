// Line search of the Marquardt minimizer: bracket the minimum along a
// direction, then narrow it by golden section.
#include "ulinmin.h"

#include <cmath>

#include "uminmax.h"

namespace numerics {

namespace {

constexpr double Gold = 1.618033988749895;         // growth of the bracket
constexpr double CGold = 0.38196601125010515;      // 2 - Gold, golden-section fraction
constexpr double MinTol = 1.4901161193847656e-08;  // 2^-26, sqrt(MachEp)

}  // namespace

void LinMin(TFuncNVar Func, TVector X, TVector DeltaX, int Lb, int Ub, double& R, int MaxIter,
            double Tol, double& F_min) {
  // Trial points are built here; elements outside Lb..Ub stay 0.0.
  TVector Trial;
  DimVector(Trial, Ub);
  double* x = X.Data();
  double* dx = DeltaX.Data();
  double* xt = Trial.Data();
  auto FuncAt = [&](double t) {
    for (int I = Lb; I <= Ub; ++I) xt[I] = x[I] + t * dx[I];
    return Func(Trial);
  };

  if (Tol < MinTol) Tol = MinTol;
  if (R < 0.0) R = 1.0;

  double Norm = 0.0;
  for (int I = Lb; I <= Ub; ++I) Norm = Norm + dx[I] * dx[I];
  Norm = std::sqrt(Norm);

  // Bracketing. The first step is R times the direction's length; the bracket
  // grows until the objective stops falling, with no limit on the count (the
  // regression's penalty outside its bounds ends it).
  double a = 0.0;
  double b = R * Norm;
  double fa = FuncAt(a);
  double fb = FuncAt(b);
  if (fb > fa) {
    FSwap(a, b);
    FSwap(fa, fb);
  }
  double c = b + Gold * (b - a);
  double fc = FuncAt(c);
  while (fc < fb) {
    a = b;
    b = c;
    fa = fb;
    fb = fc;
    c = b + Gold * (b - a);
    fc = FuncAt(c);
  }
  if (a > c) {
    FSwap(a, c);
    FSwap(fa, fc);
  }

  // Golden section on [r0, r3], with r1 < r2 inside.
  double r0 = a, r3 = c, r1, r2, f1, f2;
  if (c - b > b - a) {
    r1 = b;
    f1 = fb;
    r2 = b + CGold * (c - b);
    f2 = FuncAt(r2);
  } else {
    r1 = b - CGold * (b - a);
    f1 = FuncAt(r1);
    r2 = b;
    f2 = fb;
  }

  // The test is relative to |r1| + |r2|: with the minimum at factor 0 it is
  // never met and the search runs all its steps.
  int Iter = 0;
  while (Iter <= MaxIter && std::fabs(r3 - r0) > Tol * (std::fabs(r1) + std::fabs(r2))) {
    if (f2 < f1) {
      r0 = r1;
      r1 = r2;
      f1 = f2;
      r2 = r1 + CGold * (r3 - r1);
      f2 = FuncAt(r2);
    } else {
      r3 = r2;
      r2 = r1;
      f2 = f1;
      r1 = r2 - CGold * (r2 - r0);
      f1 = FuncAt(r1);
    }
    ++Iter;
  }

  // A tie (or a NaN) takes r2.
  if (f1 < f2) {
    R = r1;
    F_min = f1;
  } else {
    R = r2;
    F_min = f2;
  }
  for (int I = Lb; I <= Ub; ++I) x[I] = x[I] + R * dx[I];

  SetErrCode(Iter > MaxIter ? OptNonConv : OptOk);
}

}  // namespace numerics
