// Straight-line fit of sample temperature against time over records N0..N1-1.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "markers.h"

namespace analysis {

// What one linear fit gave. The values hold only when outcome.ok.
struct LinResult {
  FitOutcome outcome;
  // Slope (degC/s), value at time 0 (degC), heater voltage (V) of the
  // interval's last record (or of the last fitted one, when the output went
  // off just there), and the standard errors of slope and intercept with
  // the serial correlation of the residuals allowed for (noisecorr.h).
  double A = 0, T_ZERO = 0, U_H = 0;
  double SE_A = 0, SE_T_ZERO = 0;
  // The residuals' lag-1 correlation, the spread of one reading (degC), and
  // how much the correlation widens the standard error of A (1 for white
  // noise).
  double RHO1 = 0, NOISE = 0, SE_FACTOR = 1;
  // Relative standard error of U_H from the voltage readings.
  double REL_SE_U_H = 0;
};

// Fits the records marked.N0..marked.N1-1 (the last record only gives U_H);
// R, the heater resistance, sizes the heat-loss warning. Fails (a regression
// code other than MatOk, or a result that is not a finite number) with the
// reason in outcome.
//
// Besides the line it measures the serial correlation of the residuals and
// the error of U_H, and warns when the records bend away from the line (a
// quadratic term more than kBendZ of its standard errors from 0, the serial
// correlation allowed for), with the bias of C_P that the bend implies, or,
// during a heating, when they sit above the outside temperature (heat is
// lost, however straight the line).
LinResult LinFit(const DATA_T* list, Interval marked, double R);

// Writes a successful fit into the analysis state (A, T_ZERO, U_H, SE_A,
// SE_T_ZERO, RHO1_LIN, NOISE_LIN, SE_FACTOR_LIN, REL_SE_U_H) and sets
// LinFitB; a failed one changes nothing.
void Store(const LinResult& fit);

// Output voltages below this (V) count as the heater off.
constexpr double kHeaterOn = 0.01;
constexpr double kBendZ = 3;

// The line at time X (s): of the last successful fit, or of the values given.
double LinFunc(double X);
double LinFunc(double X, double a, double tZero);

}  // namespace analysis
