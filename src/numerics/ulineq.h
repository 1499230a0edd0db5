// Solution of one linear system A x = b by Gauss-Jordan elimination with full
// pivoting. Used by the multiple linear regression.
#pragma once

#include "utypes.h"

namespace numerics {

// On return A holds its inverse and B the solution. Stores MatOk or MatSing.
void LinEq(TMatrix A, TVector B, int Lb, int Ub, double& Det);

}  // namespace numerics
