// Multiple linear regression through the normal equations. Used by the linear fit.
#pragma once

#include "utypes.h"

namespace numerics {

// Fits Y = B[0] + B[1] X[.,1] + ... + B[Nvar] X[.,Nvar] over observations
// Lb..Ub. V receives the unscaled inverse of the normal matrix.
// Stores MatOk, MatSing or MatErrDim.
void MulFit(TMatrix X, TVector Y, int Lb, int Ub, int Nvar, bool ConsTerm, TVector B, TMatrix V);

}  // namespace numerics
