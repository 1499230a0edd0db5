// First-order propagation of the fits' standard errors to the calorimetric
// quantities.
#include "uncertainty.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

std::optional<Estimate> Finite(double value, double se) {
  if (!std::isfinite(value) || !std::isfinite(se)) return std::nullopt;
  return Estimate{value, se};
}

// Q and the sample's heat capacity from the variance of Q that the fits give
// and the noise of the readings at the interval's ends: Q contains C (T_INFT
// - T1), and C_SAMPLE divides by T_CHAM - T_INFT.
void AddHeat(double Q, double varQ, double C, double noise, double T_CHAM, double T_INFT,
             std::optional<Estimate>& q, std::optional<Estimate>& cSample) {
  const double n2 = noise * noise;
  q = Finite(Q, std::sqrt(varQ + 2 * C * C * n2));
  if (!q) return;
  const double drop = T_CHAM - T_INFT;
  const double byInf = C / drop + Q / (drop * drop), byT1 = C / drop, byCham = Q / (drop * drop);
  const double var = varQ / (drop * drop) + n2 * (byInf * byInf + byT1 * byT1 + byCham * byCham);
  cSample = Finite(Q / drop, std::sqrt(var));
}

}  // namespace

Derived Derive(const DerivedInputs& in) {
  Derived out;
  // The overlay's test: a line this flat gives no heat capacity.
  if (!in.A || !in.SE_A || !(std::fabs(*in.A) > 1e-10)) return out;
  const double A = *in.A;
  const double C_P = in.U_H * in.U_H / in.R / A;
  // dC_P/dA = -C_P/A, dC_P/dU_H = 2 C_P/U_H.
  const double seCp = std::hypot(C_P / A * *in.SE_A, 2 * C_P * in.REL_SE_U_H);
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
  AddHeat(Q, dCp * dCp + dBeta * dBeta, C_P, in.NOISE, in.T_CHAM, in.T_INFT, out.Q, out.C_SAMPLE);
  return out;
}

HeatDerived DeriveHeat(Estimate C, Estimate ALPHA, double COV, double INT, double DELTAT,
                       double T_CHAM, double T_INFT, double NOISE, double VAR_Q) {
  HeatDerived out;
  const double Q = ALPHA.value * INT + C.value * DELTAT;
  const double varQ = INT * INT * ALPHA.se * ALPHA.se + DELTAT * DELTAT * C.se * C.se +
                      2 * INT * DELTAT * COV + VAR_Q;
  // Rounding can leave a variance of a strongly correlated pair a hair below 0.
  AddHeat(Q, varQ > 0 ? varQ : 0, C.value, NOISE, T_CHAM, T_INFT, out.Q, out.C_SAMPLE);
  return out;
}

HeatDerived HeatEstimates(double Q, double varQ, double T_CHAM, double T_INFT, double varCs) {
  HeatDerived out;
  out.Q = Finite(Q, std::sqrt(std::max(varQ, 0.0)));
  if (out.Q) out.C_SAMPLE = Finite(Q / (T_CHAM - T_INFT), std::sqrt(std::max(varCs, 0.0)));
  return out;
}

std::optional<Estimate> SpecificHeat(const std::optional<Estimate>& C_SAMPLE, double grams) {
  if (!C_SAMPLE || !(grams > 0)) return std::nullopt;
  return Finite(C_SAMPLE->value / grams, C_SAMPLE->se / grams);
}

}  // namespace analysis
