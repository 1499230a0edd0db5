// The calorimetric quantities derived from the fits, with their standard
// errors propagated to first order. The analysis tool reports them beside
// the values; the window shows the values alone.
#pragma once

#include <optional>

namespace analysis {

// A derived quantity and its standard error, in the quantity's unit.
struct Estimate {
  double value = 0;
  double se = 0;
};

// What the fits and the integral of one analysis run give. Only the
// quantities whose inputs are all present are derived.
struct DerivedInputs {
  // Linear fit: slope A (degC/s) and its standard error, heater voltage U_H
  // (V) and its relative standard error, heater resistance R (ohm). Absent:
  // no linear fit of this measurement.
  std::optional<double> A, SE_A;
  double U_H = 0, R = 0, REL_SE_U_H = 0;
  // Exponential fit: rate BETA (1/s) and its standard error.
  std::optional<double> BETA, SE_BETA;
  // Integral: INT (degC*s), DELTAT, T_CHAM, T_INFT (degC).
  std::optional<double> INT;
  double DELTAT = 0, T_CHAM = 0, T_INFT = 0;
  // The spread of one temperature reading (degC): the noise of the readings
  // at the interval's ends and of the chamber temperature.
  double NOISE = 0;
};

// Each quantity is absent when an input is absent or it is not a finite
// number (a flat line, R = 0, equal chamber and final temperatures, ...).
struct Derived {
  std::optional<Estimate> C_P, ALPHA, Q, C_SAMPLE;
};

// C_P = U_H^2 / R / A; ALPHA = BETA C_P; Q = ALPHA INT + C_P DELTAT;
// C_SAMPLE = Q / (T_CHAM - T_INFT), computed as the overlay computes them.
// C_P's error combines A's with U_H's; R counts as exact. The linear and the
// exponential fit are independent, but ALPHA contains C_P, so Q's error is
// propagated from A, U_H and BETA, which carries their correlation through:
// Q = C_P (BETA INT + DELTAT). The readings at the interval's ends (DELTAT,
// T_INFT) and the chamber temperature add their noise; INT, a sum over many
// readings, counts as exact.
Derived Derive(const DerivedInputs& in);

// The heat of the integral and the sample's heat capacity from the heat
// capacity C and loss coefficient ALPHA of one fit, whose errors are
// correlated (covariance COV, J/degC * W/degC):
// Q = ALPHA INT + C DELTAT, C_SAMPLE = Q / (T_CHAM - T_INFT).
struct HeatDerived {
  std::optional<Estimate> Q, C_SAMPLE;
};
// NOISE is the spread of one temperature reading, as in DerivedInputs;
// VAR_Q adds to Q's variance what INT and DELTAT bring when they are not
// the readings' own (corrected for a thermometer's lag).
HeatDerived DeriveHeat(Estimate C, Estimate ALPHA, double COV, double INT, double DELTAT,
                       double T_CHAM, double T_INFT, double NOISE = 0, double VAR_Q = 0);

// Q and C_SAMPLE = Q / (T_CHAM - T_INFT) with variances the caller
// propagated (by gradient over the readings, heatgradient.h).
HeatDerived HeatEstimates(double Q, double varQ, double T_CHAM, double T_INFT, double varCs);

// The sample's specific heat, J/(g K), from its heat capacity (J/degC) and
// its mass in grams, which counts as exact (a balance reads to a milligram).
// Absent without a heat capacity or with a mass that is not above 0.
std::optional<Estimate> SpecificHeat(const std::optional<Estimate>& C_SAMPLE, double grams);

}  // namespace analysis
