// Straight-line fit of sample temperature against time over records N0..N1-1.
#pragma once

#include "datat.h"
#include "fitresult.h"

namespace analysis {

// Runs after GetInterval. On success stores A, T_ZERO, U_H and sets LinFitB;
// on failure (a regression code other than MatOk, or a result that is not a
// finite number) changes none of them and says why. A successful fit also
// stores the standard errors SE_A and SE_T_ZERO: the unscaled covariance V
// times the residual variance (sum of squares over points - 2).
FitOutcome LinFit(const DATA_T* list);

double LinFunc(double X);

}  // namespace analysis
