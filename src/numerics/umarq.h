// Levenberg-Marquardt minimizer with a line search. Used by the nonlinear regression.
#pragma once

#include "utypes.h"

namespace numerics {

// Stores OptOk, OptNonConv, OptSing or OptBigLambda.
void Marquardt(TFuncNVar Func, THessGrad HessGrad, TVector X, int Lb, int Ub, int MaxIter,
               double Tol, double& F_min, TVector G, TMatrix H_inv, double& Det);

}  // namespace numerics
