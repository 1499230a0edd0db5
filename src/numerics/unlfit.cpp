// Bounded nonlinear least squares: the sum of squared residuals of the
// caller's model is minimized by Marquardt, with a fixed penalty outside the
// parameter bounds. The exponential fit of the temperature curve uses it.
#include "unlfit.h"

#include <iostream>

#include "umarq.h"

namespace numerics {

namespace unlfit {

std::uint8_t MaxParam = 10;
TOptAlgo OptAlgo = NL_MARQ;
TVector GBMin, GBMax;  // dimensioned 0..MaxParam (all 0.0) at first use
TVector GX, GY;
TVector GYcalc, GR;
TVector GD;
int GLb = 0, GUb = 0;
int GFirstPar = 0, GLastPar = 0;
TRegFunc GRegFunc = nullptr;
TDerivProc GDerivProc = nullptr;

}  // namespace unlfit

using namespace unlfit;

namespace {

void DimBounds() {
  if (GBMin.Empty()) DimVector(GBMin, MaxParam);
  if (GBMax.Empty()) DimVector(GBMax, MaxParam);
}

// Takes over the caller's data and settings for the objective and Hessian
// procedure. Leaves the previous fit's state alone when it refuses.
void SetGlobalVar(TRegFunc RegFunc, TDerivProc DerivProc, TVector X, TVector Y, int Lb, int Ub,
                  int FirstPar, int LastPar) {
  if (LastPar > MaxParam) {
    SetErrCode(NLMaxPar);
    return;
  }
  if (Ub - Lb + 1 <= LastPar - FirstPar + 1) {
    SetErrCode(MatErrDim);
    return;
  }

  GX = X;
  GY = Y;
  // As long as the data, which may be longer than a toolkit vector.
  DimDataVector(GYcalc, Ub);
  DimDataVector(GR, Ub);

  // Bounds never set are both 0.0 and get the defaults, which then stay with
  // the parameter index for later fits.
  DimBounds();
  for (int I = FirstPar; I <= LastPar; ++I) {
    if (GBMin[I] >= GBMax[I]) {
      GBMin[I] = -MAX_BOUND;
      GBMax[I] = MAX_BOUND;
    }
  }

  DimVector(GD, LastPar);

  GLb = Lb;
  GUb = Ub;
  GFirstPar = FirstPar;
  GLastPar = LastPar;
  GRegFunc = RegFunc;
  GDerivProc = DerivProc;
  SetErrCode(MatOk);
}

// True when some starting value is exactly zero (-0.0 included).
bool NullParam(TVector B, int Lb, int Ub) {
  bool NP;
  int I = Lb;
  do {
    NP = B[I] == 0.0;
    ++I;
  } while (!NP && I <= Ub);
  return NP;
}

}  // namespace

namespace unlfit {

bool OutOfBounds(const TVector& B) {
  const double* b = B.Data();
  const double* lo = GBMin.Data();
  const double* hi = GBMax.Data();
  for (int I = GFirstPar; I <= GLastPar; ++I)
    if (b[I] < lo[I] || b[I] > hi[I]) return true;
  return false;
}

void GenNLFit(TRegFunc RegFunc, TDerivProc DerivProc, TFuncNVar Func, THessGrad HessGrad, TVector X,
              TVector Y, int Lb, int Ub, int MaxIter, double Tol, TVector B, int FirstPar,
              int LastPar, TMatrix V) {
  SetGlobalVar(RegFunc, DerivProc, X, Y, Lb, Ub, FirstPar, LastPar);
  if (MathErr() != MatOk) return;

  if (NullParam(B, FirstPar, LastPar)) {
    SetErrCode(NLNullPar);
    std::cout << "TRUE" << std::endl;
    return;
  }

  TVector G;
  DimVector(G, LastPar);
  double F_min, Det;
  // OptAlgo is always NL_MARQ: Marquardt is the program's only minimizer.
  Marquardt(Func, HessGrad, B, FirstPar, LastPar, MaxIter, Tol, F_min, G, V, Det);
}

double OLS_ObjFunc(TVector B) {
  return ObjFunc<TPointerEval>(B);
}

void OLS_HessGrad(TVector B, TVector G, TMatrix H) {
  HessGrad<TPointerEval>(B, G, H);
}

}  // namespace unlfit

void SetParamBounds(std::uint8_t I, double ParamMin, double ParamMax) {
  DimBounds();
  // NaN limits fail the test and are ignored like an empty range.
  if (I <= MaxParam && ParamMin < ParamMax) {
    GBMin[I] = ParamMin;
    GBMax[I] = ParamMax;
  }
}

void NLFit(TRegFunc RegFunc, TDerivProc DerivProc, TVector X, TVector Y, int Lb, int Ub,
           int MaxIter, double Tol, TVector B, int FirstPar, int LastPar, TMatrix V) {
  GenNLFit(RegFunc, DerivProc, OLS_ObjFunc, OLS_HessGrad, X, Y, Lb, Ub, MaxIter, Tol, B, FirstPar,
           LastPar, V);
}

}  // namespace numerics
