// Solution of one linear system A x = b by Gauss-Jordan elimination with full
// pivoting; A comes back as its inverse. The multiple linear regression
// solves its normal equations with it.
#include "ulineq.h"

#include "ugausjor.h"

namespace numerics {

void LinEq(TMatrix A, TVector B, int Lb, int Ub, double& Det) {
  // The vector is carried exactly like one extra column of A.
  internal::GaussJordanElimination(A, &B, Lb, Ub, Ub, Det);
}

}  // namespace numerics
