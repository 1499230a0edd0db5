// Gauss-Jordan inversion with full pivoting. The Marquardt minimizer hands it
// its damped system with the right-hand side as one extra column; LinEq runs
// the same elimination with the right-hand side as a vector.
#include "ugausjor.h"

#include <cmath>

#include "uminmax.h"

namespace numerics {

namespace internal {

void GaussJordanElimination(TMatrix A, TVector* B, int Lb, int Ub1, int Ub2, double& Det) {
  // Where the pivot of step K was found, and the pivot column set aside.
  TIntVector PRow, PCol;
  TVector MCol;
  DimIntVector(PRow, Ub1);
  DimIntVector(PCol, Ub1);
  DimVector(MCol, Ub1);

  Det = 1.0;
  for (int K = Lb; K <= Ub1; ++K) {
    // Strict comparison: on equal magnitudes the first element in row order
    // stays, A[K,K] wins every tie, and a NaN is never chosen (but a NaN
    // already on the diagonal stays the pivot).
    double Pvt = A[K][K];
    int Ik = K, Jk = K;
    for (int I = K; I <= Ub1; ++I) {
      const double* Ai = A[I].Data();
      for (int J = K; J <= Ub1; ++J) {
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
      for (int J = Lb; J <= Ub2; ++J) FSwap(Ri[J], Rk[J]);
      if (B) FSwap((*B)[Ik], (*B)[K]);
    }
    if (Jk != K) {
      for (int I = Lb; I <= Ub1; ++I) FSwap(A[I][Jk], A[I][K]);
    }

    // Column K of the inverse is built where column K of the input was.
    for (int I = Lb; I <= Ub1; ++I) {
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
    for (int J = Lb; J <= Ub2; ++J) Rk[J] = T * Rk[J];
    if (B) (*B)[K] = T * (*B)[K];

    for (int I = Lb; I <= Ub1; ++I) {
      if (I == K) continue;
      double* Ri = A[I].Data();
      T = MCol[I];
      for (int J = Lb; J <= Ub2; ++J) Ri[J] = Ri[J] - T * Rk[J];
      if (B) (*B)[I] = (*B)[I] - T * (*B)[K];
    }
  }

  // Column exchanges of the input become row exchanges of the inverse, and
  // the other way round; undo them last step first.
  for (int I = Ub1; I >= Lb; --I) {
    const int P = PCol[I];
    if (P != I) {
      double* Ri = A[I].Data();
      double* Rp = A[P].Data();
      for (int J = Lb; J <= Ub2; ++J) FSwap(Ri[J], Rp[J]);
      if (B) FSwap((*B)[I], (*B)[P]);
    }
  }
  for (int J = Ub1; J >= Lb; --J) {
    const int P = PRow[J];
    if (P != J) {
      for (int I = Lb; I <= Ub1; ++I) FSwap(A[I][J], A[I][P]);
    }
  }

  SetErrCode(MatOk);
}

}  // namespace internal

void GaussJordan(TMatrix A, int Lb, int Ub1, int Ub2, double& Det) {
  if (Ub1 > Ub2) {
    SetErrCode(MatErrDim);
    return;
  }
  internal::GaussJordanElimination(A, nullptr, Lb, Ub1, Ub2, Det);
}

}  // namespace numerics
