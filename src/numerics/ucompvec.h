// Convergence test on parameter vectors, used by the Marquardt minimizer.
#pragma once

#include "utypes.h"

namespace numerics {

// True when every X[I], I = Lb..Ub, lies within the relative tolerance Tol
// (at least MachEp) of XRef[I]. Stores no error code.
bool CompVec(TVector X, TVector XRef, int Lb, int Ub, double Tol);

}  // namespace numerics
