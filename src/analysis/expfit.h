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
// outside its bounds) changes none of them and says why. A successful fit also
// stores the standard errors SE_T_0, SE_BETA, SE_T_OUT: the unscaled inverse
// Gauss-Newton matrix V times the residual variance (sum of squares over
// points - 3).
FitOutcome ExpFit(const DATA_T* list);

double ExpFunc(double X);

}  // namespace analysis
