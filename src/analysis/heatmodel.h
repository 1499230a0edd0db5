// The heating model stepped through the records: the sample's temperature
// under the recorded heater power and outside temperature, optionally seen
// through a lagging thermometer, with its derivatives by the parameters.
#pragma once

#include <array>
#include <vector>

namespace analysis {

// The records of one heating: times (s from the first), heater power (W) and
// outside temperature (degC), each taken linear between records.
struct HeatInputs {
  std::vector<double> t, P, TOUT;
};

// The model at every record for the parameters C, ALPHA, T_S (and TAU when
// lag): the reading and its derivatives by each parameter.
struct HeatTrajectory {
  std::vector<double> value;
  std::vector<double> sample;                // the sample's own temperature (value without the lag)
  std::vector<std::array<double, 4>> deriv;  // by C, ALPHA, T_S, TAU
};

// Steps the model from record to record. Between records i and i+1, with
// f(t) = (P(t) + ALPHA T_out(t)) / C linear and k = ALPHA / C, the exact step
// is T[i+1] = exp(-kh) T[i] + h (phi1 - phi2) f[i] + h phi2 f[i+1], phi1(x) =
// (1 - exp(-x)) / x, phi2(x) = (x - 1 + exp(-x)) / x^2 at x = kh. The
// thermometer's reading y (tau dy/dt = T - y) takes the same step with k =
// 1/tau and T linear between records.
// Without derivs only value and sample are computed (deriv is left as it
// was), the same bits as with them.
void StepHeating(const HeatInputs& in, double C, double ALPHA, double TS, bool lag, double TAU,
                 HeatTrajectory& out, bool derivs = true);

// The readings v at times t smoothed by least squares with a polynomial in
// time whose degree (0 to kMaxInputDegree) is the highest with a coefficient
// that stands out of the readings' noise (4 standard errors, the noise
// measured from second differences). Constant inputs read with noise give
// their mean; a drift or a slow wander is followed. The readings' noise
// itself should not enter the heat balance: integrated over the heating it
// adds a random walk to the model. But when the polynomial leaves more
// than the noise (a ripple faster than it can follow, a switch), the
// readings are taken as recorded (raw): what it would miss is larger than
// the walk their noise adds.
constexpr int kMaxInputDegree = 10;
// The polynomials used, orthonormal over the records, go to basis (degree + 1
// of them; all up to kMaxInputDegree when raw) and the readings' noise to
// noise.
struct Smoothed {
  std::vector<double> value;
  int degree = 0;
  bool raw = false;
  double noise = 0;
  std::vector<std::vector<double>> basis;
};
Smoothed SmoothReadings(const std::vector<double>& t, const std::vector<double>& v);
// The same for several series of readings at the same times, which share
// the polynomials (made once): each result is what SmoothReadings gives its
// series alone.
std::vector<Smoothed> SmoothReadings(const std::vector<double>& t,
                                     const std::vector<const std::vector<double>*>& vs);

}  // namespace analysis
