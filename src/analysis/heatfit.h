// The heat capacity of the calorimeter from a heating with its heat loss
// taken into account. The calorimeter obeys
//   C dT/dt = P(t) - ALPHA (T - T_out(t)),   P = U^2/R,
// with the heater power and the outside temperature as the records give them:
// their readings smoothed by a polynomial in time (the mean when they hold
// steady), or as recorded when they change faster than a polynomial can
// follow (a ripple), taken linear between records, for which the step from one record
// to the next is exact. Under constant inputs this is, from the first record on,
//   T(t) = T_out + P/ALPHA + (T_s - T_out - P/ALPHA) exp(-(ALPHA/C)(t - t_s)).
// C, ALPHA and T_s are fitted. A thermometer that lags the sample (first
// order, time constant TAU, settled at the first record) adds TAU as a fourth
// parameter. The straight line of the linear fit ignores the loss and so
// overstates C, by some per cent over minutes and by far more when the
// heating starts above the outside temperature.
#pragma once

#include <string>
#include <vector>

#include "datat.h"
#include "fitresult.h"
#include "markers.h"
#include "noisecorr.h"
#include "utypes.h"

namespace analysis {

// Fewest records a heating fit takes.
constexpr int kHeatMinPoints = 10;

// Whether the heating fit models a lagging thermometer: when the data call
// for it, always, or never.
enum class HeatLag { Auto, On, Off };

struct HeatResult {
  FitOutcome outcome;   // ok, the regression's code, the records fitted, why not, warnings
  bool fitted = false;  // the regression ran (outcome.code is its code)
  // Records N0..N1 were fitted, but for OUTLIERS; T_S is the model at the
  // time TS of record N0. The interval is the marked one, or its records
  // with the heater on when the heater switches inside it.
  int N0 = 0, N1 = 0;
  double TS = 0;
  // Mean output voltage (V) and outside temperature (degC) of the records,
  // and how far they spread (largest minus smallest); P = U^2/R (W) of the
  // mean voltage. The fit itself follows every record's voltage and outside
  // temperature.
  double U = 0, U_SPREAD = 0, T_OUT = 0, T_OUT_SPREAD = 0, P = 0;
  // The degrees of the polynomials in time that the fit follows for the
  // voltage and the outside temperature (0: constant at their means; -1:
  // the readings as recorded, when no polynomial follows them).
  int U_DEGREE = 0, T_OUT_DEGREE = 0;
  // Fitted heat capacity (J/degC), loss coefficient (W/degC) and start
  // temperature (degC). SE_T_S allows for the serial correlation of the
  // residuals, as SE_C_FIT does.
  double C = 0, ALPHA = 0, T_S = 0;
  double SE_T_S = 0;
  // The thermometer's time constant (s) when the lag is modelled (LAG), and
  // its standard error; 0 otherwise.
  bool LAG = false;
  double TAU = 0, SE_TAU = 0;
  // The residuals' lag-1 correlation, the noise's AR(1) coefficient and
  // spread (degC), and how much the serial correlation widens the standard
  // error of C (1 for white noise).
  double RHO1 = 0, RHO = 0, NOISE = 0, SE_FACTOR = 1;
  // Standard errors of C and ALPHA from the fit alone, with the serial
  // correlation of the residuals allowed for.
  double SE_C_FIT = 0, SE_ALPHA_FIT = 0;
  // Relative standard error of P from the voltage readings: their noise
  // (from successive differences, so that a slow wander does not count)
  // over the mean, or the reading's resolution (half a unit of its last
  // digit, uniform) when they do not scatter by more. C and ALPHA are
  // proportional to P, so their standard errors and covariance combine the
  // fit's with it.
  double REL_SE_P = 0, U_RESOLUTION = 0;
  double SE_C = 0, SE_ALPHA = 0, COV_C_ALPHA = 0;
  // What errors propagated by gradient through the fit need (Q_HEAT): the
  // fitted records' positions from N0 (outliers left out), the fit's
  // derivatives there (rows of 3 values, 4 with the lag: C, ALPHA, T_S,
  // TAU), and its noise; the covariance of C and ALPHA that the inputs'
  // readings (voltage, outside temperature) bring.
  std::vector<int> FIT_POS;
  std::vector<double> JACOBIAN;
  SerialFit NOISE_FIT;
  double VAR_C_INPUT = 0, VAR_ALPHA_INPUT = 0, COV_C_ALPHA_INPUT = 0;
  // Records (numbers in the list) left out of the fit because their
  // residual stands out of their neighbours' far beyond the noise.
  std::vector<int> OUTLIERS;
  // The fitted readings at the records' times (s of the measurement), and
  // the sample's temperature the model gives there (the readings without
  // the thermometer's lag).
  std::vector<double> TIMES, MODEL, SAMPLE;
};

// Fits the records marked.N0..marked.N1 with the heater resistance R. The
// heating fails (outcome.ok false, with the reason) when the output is off,
// there are fewer than kHeatMinPoints records, P is no positive number, the
// regression does not end with OptOk inside its bounds, or C or ALPHA come
// out where the physics rules them out (not above 0).
HeatResult HeatFit(const DATA_T* list, Interval marked, double R, HeatLag lag = HeatLag::Auto);

// The fitted curve (the thermometer's reading) at time t (s of the
// measurement), linear between the records; the end values outside them.
double HeatFunc(const HeatResult& fit, double t);

// The model as the regression sees it: X is the record's index from 0 at
// N0, B[1] = C, B[2] = ALPHA, B[3] = T_S and, with the lag, B[4] = TAU. The
// records' times and inputs are those of the heating being fitted.
double HeatRegFunc(double X, numerics::TVector B);
void HeatDerivProc(double X, double Y, numerics::TVector B, numerics::TVector D);

}  // namespace analysis
