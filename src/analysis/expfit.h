// Exponential relaxation fit y = T_0 exp(-BETA t) + T_OUT over records N0+1..N1.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "utypes.h"

namespace analysis {

// The model and its derivatives handed to the regression.
double RegFunc(double X, numerics::TVector B);
void DerivProc(double X, double Y, numerics::TVector B, numerics::TVector D);

// Runs after GetInterval. On success stores T_0, BETA, T_OUT and sets ExpFitB;
// on failure (a code other than OptOk, a parameter that is not finite or lies
// outside its bounds) changes none of them and says why.
FitOutcome ExpFit(const DATA_T* list);

double ExpFunc(double X);

struct ExpErrors {
  double SE_T_0, SE_BETA, SE_T_OUT;
};
ExpErrors ExpStdErrors(const DATA_T* list);

}  // namespace analysis
