// Levenberg-Marquardt minimizer with a line search. The damped system only
// gives a direction; LinMin picks the step along it. The nonlinear regression
// is its caller and relies on the order in which it calls Func and HessGrad.
#include "umarq.h"

#include "ucompvec.h"
#include "ugausjor.h"
#include "ulinmin.h"

namespace numerics {

namespace {

constexpr double Lambda0 = 0.01;    // damping at the start of a minimization
constexpr double LambdaMax = 1000;  // a damping above it ends with OptBigLambda
constexpr double FTol = 1e-10;      // relative tolerance of the acceptance test

// Line-search settings handed to every LinMin call.
constexpr double LinMinR = 0.1;
constexpr int LinMinMaxIter = 100;
constexpr double LinMinTol = 0.01;

// Working state of one Marquardt call, released when it returns.
struct TMarqWork {
  TMatrix H;  // Hessian from the latest HessGrad call
  TMatrix A;  // damped system: square block Lb..Ub, right-hand side in column Ub+1
};

// Solves (H + Lambda diag(H)) x = -G into column Ub+1 of A; on success the
// inverse goes to H_inv. Stores the solver's code.
void SolveSystem(TMarqWork& W, TVector G, TMatrix H_inv, int Lb, int Ub, double Lambda,
                 double& Det) {
  for (int I = Lb; I <= Ub; ++I) {
    const double* Hi = W.H[I].Data();
    double* Ai = W.A[I].Data();
    for (int J = Lb; J <= Ub; ++J) Ai[J] = Hi[J];
    // With Lambda 0 the diagonal is taken as it stands, not multiplied by 1.
    if (Lambda > 0.0) Ai[I] = (1.0 + Lambda) * Hi[I];
    Ai[Ub + 1] = -G[I];
  }
  GaussJordan(W.A, Lb, Ub, Ub + 1, Det);
  if (MathErr() == MatOk) {
    for (int I = Lb; I <= Ub; ++I) {
      const double* Ai = W.A[I].Data();
      double* Vi = H_inv[I].Data();
      for (int J = Lb; J <= Ub; ++J) Vi[J] = Ai[J];
    }
  }
}

}  // namespace

void Marquardt(TFuncNVar Func, THessGrad HessGrad, TVector X, int Lb, int Ub, int MaxIter,
               double Tol, double& F_min, TVector G, TMatrix H_inv, double& Det) {
  TVector OldX, DeltaX;
  TMarqWork W;
  DimVector(OldX, Ub);
  DimVector(DeltaX, Ub);
  DimMatrix(W.H, Ub, Ub);
  DimMatrix(W.A, Ub, Ub + 1);

  int Iter = 0;
  double Lambda = Lambda0;
  F_min = Func(X);

  for (;;) {
    for (int I = Lb; I <= Ub; ++I) OldX[I] = X[I];
    HessGrad(X, G, W.H);

    if (MaxIter < 1) {
      SolveSystem(W, G, H_inv, Lb, Ub, 0.0, Det);
      SetErrCode(MathErr() == MatOk ? OptOk : OptSing);
      return;
    }

    ++Iter;
    if (Iter > MaxIter) {
      SetErrCode(OptNonConv);
      return;
    }

    // Attempts with growing damping, all from OldX with the same H and G.
    double F1;
    bool LambdaOk;
    do {
      SolveSystem(W, G, H_inv, Lb, Ub, Lambda, Det);
      if (MathErr() != MatOk) {
        SetErrCode(OptSing);
        return;
      }
      for (int I = Lb; I <= Ub; ++I) {
        X[I] = OldX[I];
        DeltaX[I] = W.A[I][Ub + 1];
      }
      double R = LinMinR;
      LinMin(Func, X, DeltaX, Lb, Ub, R, LinMinMaxIter, LinMinTol, F1);
      // Strict: an objective of exactly 0 can never improve, and a NaN
      // objective never passes.
      LambdaOk = F1 - F_min < F_min * FTol;
      if (!LambdaOk) Lambda = 10.0 * Lambda;
      if (Lambda > LambdaMax) {
        SetErrCode(OptBigLambda);
        return;
      }
    } while (!LambdaOk);

    Lambda = 0.1 * Lambda;
    F_min = F1;

    if (!CompVec(X, OldX, Lb, Ub, Tol)) continue;

    // Converged: one full Newton step, not compared with the point before it.
    HessGrad(X, G, W.H);
    SolveSystem(W, G, H_inv, Lb, Ub, 0.0, Det);
    if (MathErr() != MatOk) {
      SetErrCode(OptSing);
      return;
    }
    for (int I = Lb; I <= Ub; ++I) X[I] = X[I] + W.A[I][Ub + 1];
    F_min = Func(X);
    SetErrCode(MathErr() == MatOk ? OptOk : OptSing);
    return;
  }
}

}  // namespace numerics
