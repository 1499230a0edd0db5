// First-order propagation of the fits' standard errors to the calorimetric
// quantities.
#include "uncertainty.h"

#include <cmath>

namespace analysis {

namespace {

std::optional<Estimate> Finite(double value, double se) {
  if (!std::isfinite(value) || !std::isfinite(se)) return std::nullopt;
  return Estimate{value, se};
}

// Q and the sample's heat capacity from their partial derivatives' variance.
void AddHeat(double Q, double varQ, double T_CHAM, double T_INFT, std::optional<Estimate>& q,
             std::optional<Estimate>& cSample) {
  q = Finite(Q, std::sqrt(varQ));
  if (!q) return;
  const double drop = T_CHAM - T_INFT;
  cSample = Finite(Q / drop, q->se / std::fabs(drop));
}

}  // namespace

Derived Derive(const DerivedInputs& in) {
  Derived out;
  // The overlay's test: a line this flat gives no heat capacity.
  if (!in.A || !in.SE_A || !(std::fabs(*in.A) > 1e-10)) return out;
  const double A = *in.A;
  const double C_P = in.U_H * in.U_H / in.R / A;
  // dC_P/dA = -C_P/A.
  const double seCp = std::fabs(C_P / A) * *in.SE_A;
  out.C_P = Finite(C_P, seCp);
  if (!out.C_P || !in.BETA || !in.SE_BETA) return out;

  const double BETA = *in.BETA;
  const double ALPHA = BETA * C_P;
  out.ALPHA = Finite(ALPHA, std::hypot(C_P * *in.SE_BETA, BETA * seCp));
  if (!out.ALPHA || !in.INT) return out;

  const double INT = *in.INT;
  const double Q = ALPHA * INT + C_P * in.DELTAT;
  // Q = C_P (BETA INT + DELTAT): dQ/dC_P = BETA INT + DELTAT, dQ/dBETA = C_P INT.
  const double dCp = (BETA * INT + in.DELTAT) * seCp;
  const double dBeta = C_P * INT * *in.SE_BETA;
  AddHeat(Q, dCp * dCp + dBeta * dBeta, in.T_CHAM, in.T_INFT, out.Q, out.C_SAMPLE);
  return out;
}

HeatDerived DeriveHeat(Estimate C, Estimate ALPHA, double COV, double INT, double DELTAT,
                       double T_CHAM, double T_INFT) {
  HeatDerived out;
  const double Q = ALPHA.value * INT + C.value * DELTAT;
  const double varQ =
      INT * INT * ALPHA.se * ALPHA.se + DELTAT * DELTAT * C.se * C.se + 2 * INT * DELTAT * COV;
  // Rounding can leave a variance of a strongly correlated pair a hair below 0.
  AddHeat(Q, varQ > 0 ? varQ : 0, T_CHAM, T_INFT, out.Q, out.C_SAMPLE);
  return out;
}

std::optional<Estimate> SpecificHeat(const std::optional<Estimate>& C_SAMPLE, double grams) {
  if (!C_SAMPLE || !(grams > 0)) return std::nullopt;
  return Finite(C_SAMPLE->value / grams, C_SAMPLE->se / grams);
}

}  // namespace analysis
