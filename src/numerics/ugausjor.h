// Gauss-Jordan inversion with full pivoting, carrying extra columns along.
// Used by the Marquardt minimizer.
#pragma once

#include "utypes.h"

namespace numerics {

// Inverts the block Lb..Ub1 of A in place; columns Ub1+1..Ub2 become the
// solutions for those right-hand sides. Stores MatOk, MatSing or MatErrDim.
void GaussJordan(TMatrix A, int Lb, int Ub1, int Ub2, double& Det);

namespace internal {
// The elimination itself, shared with LinEq: columns Ub1+1..Ub2 of A and, when
// B is given, the vector B are carried along the rows. No dimension check.
void GaussJordanElimination(TMatrix A, TVector* B, int Lb, int Ub1, int Ub2, double& Det);
}  // namespace internal

}  // namespace numerics
