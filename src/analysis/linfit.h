// Straight-line fit of sample temperature against time over records N0..N1-1.
#pragma once

#include "datat.h"
#include "fitresult.h"

namespace analysis {

// Runs after GetInterval. On success stores A, T_ZERO, U_H and sets LinFitB;
// on failure (a regression code other than MatOk, or a result that is not a
// finite number) changes none of them and says why. A successful fit also
// stores the standard errors SE_A and SE_T_ZERO, with the serial
// correlation of the residuals allowed for (noisecorr.h).
//
// It also measures the serial correlation of the residuals (RHO1_LIN,
// NOISE_LIN, SE_FACTOR_LIN), the error of U_H (REL_SE_U_H), and warns when
// the records bend away from the line (a quadratic term more than kBendZ of
// its standard errors from 0, the serial correlation allowed for), with the
// bias of C_P that the bend implies, or, during a heating, when they sit
// above the outside temperature (heat is lost, however straight the line).
FitOutcome LinFit(const DATA_T* list);

// Output voltages below this (V) count as the heater off.
constexpr double kHeaterOn = 0.01;
constexpr double kBendZ = 3;

// The line at time X (s): of the last successful fit, or of the values given.
double LinFunc(double X);
double LinFunc(double X, double a, double tZero);

}  // namespace analysis
