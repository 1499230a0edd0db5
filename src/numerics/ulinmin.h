// Line search (bracketing and golden section) used by the Marquardt minimizer.
#pragma once

#include "utypes.h"

namespace numerics {

// Moves X to X + R DeltaX at the line minimum; F_min is the objective there.
// Stores OptOk or OptNonConv.
void LinMin(TFuncNVar Func, TVector X, TVector DeltaX, int Lb, int Ub, double& R, int MaxIter,
            double Tol, double& F_min);

}  // namespace numerics
