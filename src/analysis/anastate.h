// The analysis state that the markers, the fits, the integral and the result
// overlay share for the whole run, and the fit work arrays.
#pragma once

#include <string>

#include "utypes.h"

namespace analysis {

// Interval of records in the measurement list, N0 <= N1 after GetInterval.
extern int N0, N1;

// Linear fit: slope (degC/s), value at time 0 (degC), heater voltage (V) of
// the interval's last record.
extern double A, T_ZERO, U_H;
// Heater resistance, ohms (4.6 unless the parameter file says otherwise).
extern double R;
// Heat capacity of the calorimeter, J/degC (1.0 until the overlay computes it).
extern double C_P;
// Exponential fit: rate (1/s), amplitude at time 0 (degC), asymptote (degC).
extern double BETA, T_0, T_OUT;
// Heat loss coefficient, W/degC (1.0 until the overlay computes it).
extern double ALPHA;
// Integral: degC*s, temperature rise, first and last sample temperature,
// chamber temperature at the start, heat (J).
extern double INT, DELTAT, T1, T_INFT, T_CHAM, Q;
// What the integral's left-endpoint sum differs by from the trapezoid rule
// over the whole interval (first record included), degC*s: the sum leaves
// out the first step and lags a changing temperature by half a step, an
// error that the data show and that the standard errors do not hold.
extern double INT_RECT_ERROR;

// Results shown on the chart.
extern bool LinFitB, ExpFitB, IntB;

// Set when C_P, ALPHA and Q were derived on the measurement now in the list:
// C_P by the overlay from a linear fit, ALPHA from an exponential fit and such
// a C_P, Q by the integral from such a C_P and ALPHA. The start-up values of
// 1.0, or values from a measurement since replaced, are no results: the
// overlay and the analysis tool leave them out. NewMeasurement clears them.
extern bool C_P_CurrentB, ALPHA_CurrentB, Q_CurrentB;

// Standard errors of the last successful fits, in the units of their values:
// the unscaled covariance V times the residual variance over the fitted
// points. Kept here because B and V are work arrays that the next fit of
// either kind overwrites.
extern double SE_A, SE_T_ZERO;
extern double SE_T_0, SE_BETA, SE_T_OUT;

// What the residuals of the last successful fits show: their lag-1
// correlation, the spread of one reading (degC) under AR(1) plus white
// noise, and how much that noise widens the standard error of the slope A
// and of the rate BETA over the usual least-squares one (1 for white
// noise). The standard errors above already carry it.
extern double RHO1_LIN, NOISE_LIN, SE_FACTOR_LIN;
extern double RHO1_EXP, NOISE_EXP, SE_FACTOR_EXP;
// Relative standard error of U_H: the noise of the voltage readings of the
// line's records, or half a unit of their last digit (uniform) when they do
// not scatter by more.
extern double REL_SE_U_H;

// Fit work arrays, sized by InitArrays: XX rows 0..kFitRows x columns 0..4,
// YY and XXN 0..kFitRows, B 0..4, V 0..4 x 0..4. A fit over more records
// sizes XX, YY and XXN to its interval first (SizeFitArrays).
constexpr int kFitRows = 20000;
extern numerics::TMatrix XX;
extern numerics::TVector YY, XXN, B;
extern numerics::TMatrix V;

void InitArrays();
// Rows 0..N at least in XX, YY and XXN: rows 0..kFitRows when N is not
// above it, else rows 0..N. Rows that stay keep their values; an array grown
// for a long interval goes back to kFitRows rows on the next shorter fit.
void SizeFitArrays(int N);

// The list now holds another measurement (a start or a load): no result on
// the chart and no derived value belongs to it any more. The values
// themselves stay as they are.
void NewMeasurement();

}  // namespace analysis
