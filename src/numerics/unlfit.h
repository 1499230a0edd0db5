// Bounded nonlinear least squares. Used by the exponential fit.
#pragma once

#include <cstdint>

#include "utypes.h"

namespace numerics {

constexpr double MAX_BOUND = 1e6;
constexpr double MAX_FUNC = 1e30;

// Registers bounds for parameter I; ignored when I > MaxParam or ParamMin >= ParamMax.
void SetParamBounds(std::uint8_t I, double ParamMin, double ParamMax);

// Fits the model RegFunc to points Lb..Ub of (X, Y), parameters FirstPar..LastPar
// of B. V receives the unscaled inverse of the Gauss-Newton matrix.
void NLFit(TRegFunc RegFunc, TDerivProc DerivProc, TVector X, TVector Y, int Lb, int Ub,
           int MaxIter, double Tol, TVector B, int FirstPar, int LastPar, TMatrix V);

// The regression's state for the whole run. The objective and the Hessian
// procedure that NLFit hands to the minimizer take only the parameter vector,
// so the data of the fit in progress live here. Each fit overwrites them and
// leaves them in place afterwards; the bounds persist from fit to fit.
namespace unlfit {

extern std::uint8_t MaxParam;    // highest parameter index accepted; bounds run 0..MaxParam
extern TOptAlgo OptAlgo;         // minimizer used; always NL_MARQ
extern TVector GBMin, GBMax;     // bounds by parameter index, inclusive
extern TVector GX, GY;           // the caller's data, shared, not copied
extern TVector GYcalc, GR;       // model values and residuals of the latest in-bounds objective
extern TVector GD;               // derivatives handed to GDerivProc; never cleared
extern int GLb, GUb;             // data points of the latest fit
extern int GFirstPar, GLastPar;  // fitted parameters of the latest fit
extern TRegFunc GRegFunc;
extern TDerivProc GDerivProc;

// The objective and Hessian procedure NLFit hands to Marquardt; callable on
// their own once a fit has set the state above.
double OLS_ObjFunc(TVector B);
void OLS_HessGrad(TVector B, TVector G, TMatrix H);

}  // namespace unlfit

}  // namespace numerics
