// Exponential relaxation fit y = T_0 exp(-BETA t) + T_OUT over records N0+1..N1.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "uexp.h"
#include "utypes.h"

namespace analysis {

// The model and its derivatives as the regression evaluates them inline, in
// vector code (see numerics::NLFitModel).
struct ExpModel {
  static constexpr int MaxPar = 3;
  [[gnu::always_inline]] static double Value(double X, const double* B) {
    return B[1] * numerics::Exp(-B[2] * X) + B[3];
  }
  [[gnu::always_inline]] static void Deriv(double X, double Y, const double* B, double* D) {
    // Only the stores depend on Y, so that a loop over points vectorizes;
    // [[likely]] keeps the compiler from moving the arithmetic under the test.
    // Written as "not below" so that a NaN model value still gets derivatives.
    const double e = numerics::Exp(-B[2] * X);
    const double d2 = -X * B[1] * e;
    if (!(Y < -1e-10)) [[likely]] {
      D[1] = e;
      D[2] = d2;
      D[3] = 1;
    }
  }
};

// The same model and derivatives as functions of the toolkit's types.
double RegFunc(double X, numerics::TVector B);
void DerivProc(double X, double Y, numerics::TVector B, numerics::TVector D);

// Runs after GetInterval. On success stores T_0, BETA, T_OUT and sets ExpFitB;
// on failure (a code other than OptOk, a parameter that is not finite or lies
// outside its bounds) changes none of them and says why. A successful fit also
// stores the standard errors SE_T_0, SE_BETA, SE_T_OUT, with the serial
// correlation of the residuals allowed for (noisecorr.h).
FitOutcome ExpFit(const DATA_T* list);

// The curve at time X (s): of the last successful fit, or of the values given.
double ExpFunc(double X);
double ExpFunc(double X, double t0, double beta, double tOut);

}  // namespace analysis
