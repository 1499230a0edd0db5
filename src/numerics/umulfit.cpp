// Multiple linear regression through the normal equations, solved by LinEq.
// The linear fit of the temperature curve calls it with the time in column 1
// and a column of ones in column 2 instead of the constant-term switch.
#include "umulfit.h"

#include "ulineq.h"

namespace numerics {

void MulFit(TMatrix X, TVector Y, int Lb, int Ub, int Nvar, bool ConsTerm, TVector B, TMatrix V) {
  // At most Nvar observations: B and V are left as they were, so a caller
  // that does not read the code goes on with its previous coefficients.
  if (Ub - Lb < Nvar) {
    SetErrCode(MatErrDim);
    return;
  }

  for (int I = 0; I <= Nvar; ++I) {
    double* Vi = V[I].Data();
    for (int J = 0; J <= Nvar; ++J) Vi[J] = 0.0;
    B[I] = 0.0;
  }

  const double* y = Y.Data();
  double* b = B.Data();

  if (ConsTerm) {
    double* V0 = V[0].Data();
    V0[0] = Ub - Lb + 1;
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      for (int J = 1; J <= Nvar; ++J) V0[J] = V0[J] + Xk[J];
      b[0] = b[0] + y[K];
    }
    for (int J = 1; J <= Nvar; ++J) V[J][0] = V0[J];
  }

  // Plain sums in observation order, no centring: the normal equations are
  // solved as they stand. Only the upper triangle is summed.
  if (Nvar == 2) {
    // The straight-line fit: the sums stay in registers. Same additions in
    // the same order as the general loop below, so the same result.
    double v11 = 0.0, v12 = 0.0, v22 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      const double x1 = Xk[1], x2 = Xk[2], yk = y[K];
      v11 = v11 + x1 * x1;
      v12 = v12 + x1 * x2;
      b1 = b1 + x1 * yk;
      v22 = v22 + x2 * x2;
      b2 = b2 + x2 * yk;
    }
    V[1][1] = v11;
    V[1][2] = v12;
    V[2][2] = v22;
    b[1] = b1;
    b[2] = b2;
  } else {
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      const double yk = y[K];
      for (int I = 1; I <= Nvar; ++I) {
        double* Vi = V[I].Data();
        const double xi = Xk[I];
        for (int J = I; J <= Nvar; ++J) Vi[J] = Vi[J] + xi * Xk[J];
        b[I] = b[I] + xi * yk;
      }
    }
  }

  for (int I = 2; I <= Nvar; ++I)
    for (int J = 1; J <= I - 1; ++J) V[I][J] = V[J][I];

  const int Lb1 = ConsTerm ? 0 : 1;
  double Det;
  LinEq(V, B, Lb1, Nvar, Det);
}

}  // namespace numerics
