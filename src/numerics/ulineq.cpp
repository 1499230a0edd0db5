// Solution of one linear system A x = b by Gauss-Jordan elimination with full
// pivoting; A comes back as its inverse. The multiple linear regression
// solves its normal equations with it.
#include "ulineq.h"

#include <cmath>

#include "uminmax.h"

namespace numerics {

void LinEq(TMatrix A, TVector B, int Lb, int Ub, double& Det) {
  // Where the pivot of step K was found, and the pivot column set aside.
  TIntVector PRow, PCol;
  TVector MCol;
  DimIntVector(PRow, Ub);
  DimIntVector(PCol, Ub);
  DimVector(MCol, Ub);

  Det = 1.0;
  for (int K = Lb; K <= Ub; ++K) {
    // Strict comparison: on equal magnitudes the first element in row order
    // stays, A[K,K] wins every tie, and a NaN is never chosen (but a NaN
    // already on the diagonal stays the pivot).
    double Pvt = A[K][K];
    int Ik = K, Jk = K;
    for (int I = K; I <= Ub; ++I) {
      const double* Ai = A[I].Data();
      for (int J = K; J <= Ub; ++J) {
        if (std::fabs(Ai[J]) > std::fabs(Pvt)) {
          Pvt = Ai[J];
          Ik = I;
          Jk = J;
        }
      }
    }
    PRow[K] = Ik;
    PCol[K] = Jk;

    // Each exchange flips the sign. The determinant is updated before the
    // singularity test, so after MatSing it holds the rejected pivot too.
    Det *= Pvt;
    if (Ik != K) Det = -Det;
    if (Jk != K) Det = -Det;

    // Absolute threshold; a NaN pivot passes it.
    if (std::fabs(Pvt) < MachEp) {
      SetErrCode(MatSing);
      return;
    }

    if (Ik != K) {
      double* Rk = A[K].Data();
      double* Ri = A[Ik].Data();
      for (int J = Lb; J <= Ub; ++J) FSwap(Ri[J], Rk[J]);
      FSwap(B[Ik], B[K]);
    }
    if (Jk != K) {
      for (int I = Lb; I <= Ub; ++I) FSwap(A[I][Jk], A[I][K]);
    }

    // Column K of the inverse is built where column K of the input was.
    for (int I = Lb; I <= Ub; ++I) {
      if (I != K) {
        MCol[I] = A[I][K];
        A[I][K] = 0.0;
      } else {
        MCol[K] = 0.0;
        A[K][K] = 1.0;
      }
    }

    double* Rk = A[K].Data();
    double T = 1.0 / Pvt;
    for (int J = Lb; J <= Ub; ++J) Rk[J] = T * Rk[J];
    B[K] = T * B[K];

    for (int I = Lb; I <= Ub; ++I) {
      if (I == K) continue;
      double* Ri = A[I].Data();
      T = MCol[I];
      for (int J = Lb; J <= Ub; ++J) Ri[J] = Ri[J] - T * Rk[J];
      B[I] = B[I] - T * B[K];
    }
  }

  // Column exchanges of the input become row exchanges of the inverse (and of
  // the solution), row exchanges become column exchanges; undo them last
  // step first.
  for (int I = Ub; I >= Lb; --I) {
    const int P = PCol[I];
    if (P != I) {
      double* Ri = A[I].Data();
      double* Rp = A[P].Data();
      for (int J = Lb; J <= Ub; ++J) FSwap(Ri[J], Rp[J]);
      FSwap(B[I], B[P]);
    }
  }
  for (int J = Ub; J >= Lb; --J) {
    const int P = PRow[J];
    if (P != J) {
      for (int I = Lb; I <= Ub; ++I) FSwap(A[I][J], A[I][P]);
    }
  }

  SetErrCode(MatOk);
}

}  // namespace numerics
