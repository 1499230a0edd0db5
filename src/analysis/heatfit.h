// The heat capacity of the calorimeter from a heating with its heat loss
// taken into account. Under a constant heater power P the calorimeter obeys
// C dT/dt = P - ALPHA (T - T_out), so from the interval's first record on
//   T(t) = T_out + P/ALPHA + (T_s - T_out - P/ALPHA) exp(-(ALPHA/C)(t - t_s)).
// C, ALPHA and T_s are fitted; P = U^2/R and T_out come from the records.
// The straight line of the linear fit ignores the loss and so overstates C,
// by some per cent over minutes and by far more when the heating starts above
// the outside temperature.
#pragma once

#include "datat.h"
#include "fitresult.h"
#include "utypes.h"

namespace analysis {

// Fewest records a heating fit takes.
constexpr int kHeatMinPoints = 10;

struct HeatResult {
  FitOutcome outcome;   // ok, the regression's code, the records fitted, why not
  bool fitted = false;  // the regression ran (outcome.code is its code)
  // Records N0..N1 (all of them) were fitted; T_S is the model at the time
  // TS of record N0.
  int N0 = 0, N1 = 0;
  double TS = 0;
  // Mean output voltage (V) and outside temperature (degC) of the records,
  // and how far they spread (largest minus smallest); P = U^2/R (W).
  double U = 0, U_SPREAD = 0, T_OUT = 0, T_OUT_SPREAD = 0, P = 0;
  // Fitted heat capacity (J/degC), loss coefficient (W/degC) and start
  // temperature (degC), and the standard errors of the fit (the unscaled
  // inverse Gauss-Newton matrix times SSR / (points - 3)). Valid when
  // outcome.ok.
  double C = 0, ALPHA = 0, T_S = 0;
  double SE_C_FIT = 0, SE_ALPHA_FIT = 0, SE_T_S = 0;
  // Relative standard error of P from the mean of the voltage readings
  // (2 x their standard deviation / sqrt(points) / U). C and ALPHA are
  // proportional to P, so their standard errors and covariance combine the
  // fit's with it.
  double REL_SE_P = 0;
  double SE_C = 0, SE_ALPHA = 0, COV_C_ALPHA = 0;
};

// Runs after GetInterval on records N0..N1 with the heater resistance R. The
// heating fails (outcome.ok false, with the reason) when the output is off,
// there are fewer than kHeatMinPoints records, P is no positive number, or
// the regression does not end with OptOk inside its bounds.
HeatResult HeatFit(const DATA_T* list);

// The fitted curve at time t (s of the measurement).
double HeatFunc(const HeatResult& fit, double t);

// The heater power (W) and outside temperature (degC) of the heating being
// fitted: the model's constants, which the regression's parameter vector
// cannot carry (its trial points hold the fitted parameters alone).
extern double HEAT_P, HEAT_T_OUT;

// The model as the regression sees it: X is the time since the first record,
// B[1] = C, B[2] = ALPHA, B[3] = T_S.
double HeatRegFunc(double X, numerics::TVector B);
void HeatDerivProc(double X, double Y, numerics::TVector B, numerics::TVector D);

}  // namespace analysis
