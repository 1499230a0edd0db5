// Multiple linear regression through the normal equations, solved by LinEq.
// The linear fit of the temperature curve calls it with the time in column 1
// and a column of ones in column 2 instead of the constant-term switch.
#include "umulfit.h"

#include <vector>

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

  // The sums run in observation order in extended precision (long double,
  // 64-bit mantissa on x86) and are rounded once at the end: over hundreds of
  // thousands of records at times of up to 10^6 s, double sums would lose
  // digits that the normal equations cannot spare. Where the double sums
  // were exact they give the same results. No centring: the normal
  // equations are solved as they stand. Only the upper triangle is summed.
  using Sum = long double;
  if (ConsTerm) {
    double* V0 = V[0].Data();
    V0[0] = Ub - Lb + 1;
    std::vector<Sum> v0(Nvar + 1, 0.0L);
    Sum b0 = 0.0L;
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      for (int J = 1; J <= Nvar; ++J) v0[J] += Xk[J];
      b0 += y[K];
    }
    for (int J = 1; J <= Nvar; ++J) V0[J] = static_cast<double>(v0[J]);
    b[0] = static_cast<double>(b0);
    for (int J = 1; J <= Nvar; ++J) V[J][0] = V0[J];
  }

  if (Nvar == 2) {
    // The straight-line fit: the sums stay in registers.
    Sum v11 = 0, v12 = 0, v22 = 0, b1 = 0, b2 = 0;
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      const Sum x1 = Xk[1], x2 = Xk[2], yk = y[K];
      v11 += x1 * x1;
      v12 += x1 * x2;
      b1 += x1 * yk;
      v22 += x2 * x2;
      b2 += x2 * yk;
    }
    V[1][1] = static_cast<double>(v11);
    V[1][2] = static_cast<double>(v12);
    V[2][2] = static_cast<double>(v22);
    b[1] = static_cast<double>(b1);
    b[2] = static_cast<double>(b2);
  } else {
    const int n = Nvar + 1;
    std::vector<Sum> v(static_cast<std::size_t>(n) * n, 0.0L), bs(n, 0.0L);
    for (int K = Lb; K <= Ub; ++K) {
      const double* Xk = X[K].Data();
      const Sum yk = y[K];
      for (int I = 1; I <= Nvar; ++I) {
        const Sum xi = Xk[I];
        for (int J = I; J <= Nvar; ++J) v[I * n + J] += xi * Xk[J];
        bs[I] += xi * yk;
      }
    }
    for (int I = 1; I <= Nvar; ++I) {
      for (int J = I; J <= Nvar; ++J) V[I][J] = static_cast<double>(v[I * n + J]);
      b[I] = static_cast<double>(bs[I]);
    }
  }

  for (int I = 2; I <= Nvar; ++I)
    for (int J = 1; J <= I - 1; ++J) V[I][J] = V[J][I];

  const int Lb1 = ConsTerm ? 0 : 1;
  double Det;
  LinEq(V, B, Lb1, Nvar, Det);
}

}  // namespace numerics
