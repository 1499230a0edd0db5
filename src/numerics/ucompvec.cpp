// Convergence test of the Marquardt minimizer: has every parameter moved by
// less than its relative tolerance?
#include "ucompvec.h"

#include <cmath>

namespace numerics {

bool CompVec(TVector X, TVector XRef, int Lb, int Ub, double Tol) {
  const double* x = X.Data();
  const double* xr = XRef.Data();
  int I = Lb;
  bool Ok = true;
  do {
    // A reference of 0 still gets the tolerance MachEp. With a NaN on either
    // side the strict test is false and the vectors never agree.
    double ITol = std::fabs(xr[I]) * Tol;
    if (ITol < MachEp) ITol = MachEp;
    Ok = Ok && std::fabs(x[I] - xr[I]) < ITol;
    ++I;
  } while (Ok && I <= Ub);
  return Ok;
}

}  // namespace numerics
