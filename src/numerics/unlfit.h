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

}  // namespace numerics
