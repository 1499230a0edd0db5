// Exponential relaxation fit y = T_0 exp(-BETA t) + T_OUT over records N0+1..N1.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "markers.h"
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

// What one exponential fit gave. The values hold only when outcome.ok.
struct ExpResult {
  FitOutcome outcome;
  // Amplitude at time 0 (degC), rate (1/s), asymptote (degC), and their
  // standard errors with the serial correlation of the residuals allowed
  // for (noisecorr.h).
  double T_0 = 0, BETA = 0, T_OUT = 0;
  double SE_T_0 = 0, SE_BETA = 0, SE_T_OUT = 0;
  // The residuals' lag-1 correlation, the spread of one reading (degC), and
  // how much the correlation widens the standard error of BETA.
  double RHO1 = 0, NOISE = 0, SE_FACTOR = 1;
};

// Fits the records marked.N0+1..marked.N1. Fails (a code other than OptOk, a
// parameter that is not finite or lies outside its bounds) with the reason
// in outcome.
ExpResult ExpFit(const DATA_T* list, Interval marked);

// Writes a successful fit into the analysis state (T_0, BETA, T_OUT, their
// SE_*, RHO1_EXP, NOISE_EXP, SE_FACTOR_EXP) and sets ExpFitB; a failed one
// changes nothing.
void Store(const ExpResult& fit);

// The curve at time X (s): of the last successful fit, or of the values given.
double ExpFunc(double X);
double ExpFunc(double X, double t0, double beta, double tOut);

}  // namespace analysis
