// Integral of sample minus outside temperature over the interval, and the heat.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "markers.h"

namespace analysis {

// The coefficients the heat is made of: the calorimeter's heat capacity
// (J/degC) and loss coefficient (W/degC), and whether both were derived on
// the measurement being integrated.
struct HeatCoefficients {
  double C_P = 1.0, ALPHA = 1.0;
  bool current = false;
};

// C_P and ALPHA as the overlay last derived them (1.0 each if it never did),
// current when both belong to the measurement now in the list.
HeatCoefficients StateCoefficients();

struct IntegralResult {
  FitOutcome outcome;  // always ok; points the number of steps N1 - N0
  // degC*s, the sum's difference from the trapezoid rule (degC*s), first and
  // last sample temperature, chamber temperature at the start, temperature
  // rise (degC), heat (J).
  double INT = 0, INT_RECT_ERROR = 0, T1 = 0, T_INFT = 0, T_CHAM = 0, DELTAT = 0, Q = 0;
  // Q is a result of this measurement: both coefficients were.
  bool Q_CURRENT = false;
};

// Integrates records marked.N0..marked.N1 and makes Q of the coefficients.
IntegralResult Integral(const DATA_T* list, Interval marked, HeatCoefficients k);

// Writes the integral into the analysis state (INT, INT_RECT_ERROR, T1,
// T_INFT, T_CHAM, DELTAT, Q, Q_CurrentB) and sets IntB.
void Store(const IntegralResult& integral);

}  // namespace analysis
