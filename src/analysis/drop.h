// The drop of a heated sample into the calorimeter, analysed with the heat
// capacity C and loss coefficient ALPHA of a heating fit of the same
// measurement. The vessel obeys Newton's law before and after the drop:
//   before:  C dT/dt = P - ALPHA (T - T_out)
//   after:   C dT/dt = P - ALPHA (T - T_out) + K (T_s - T)
//            C_s dT_s/dt = -K (T_s - T),   T_s = T_chamber at the drop,
// with the sample exchanging heat with the vessel at the rate K = C_s / TAU
// (TAU = 0: the sample mixes with the vessel at once). The thermometer reads
// the vessel. C_s (and TAU) and the vessel's temperature at the interval's
// start are fitted to every record of the interval; each piece of the model
// is a sum of exponentials, so the heat balance is integrated exactly:
//   Q = C (T(t1) - T(t0)) + ALPHA integral (T - T_eq) dt = C_s (T_chamber - T_s(t1)),
// T_eq = T_out + P / ALPHA. Where the interval ends before the sample has
// settled, T_s(t1) is the fitted tail's, not the vessel's reading.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datat.h"
#include "heatfit.h"
#include "markers.h"

namespace analysis {

struct DropResult {
  bool found = false;  // a drop lies in the interval and was analysed
  bool ok = false;     // C_SAMPLE is a result
  std::string reason;  // why there is none (a failure)
  std::vector<std::string> warnings, notes;
  bool marked = false;  // the drop's time was given, not found
  int K = 0;            // the last record before the drop
  double TD = 0;        // the drop's time, s of the measurement
  double T_CHAM = 0;    // the sample's temperature when dropped: the chamber's mean before the drop
  double P0 = 0, P1 = 0, T_OUT = 0;  // heater power before and after, outside temperature
  bool EXCHANGE = false;             // the sample exchanges heat with the vessel (TAU > 0)
  double TAU = 0, SE_TAU = 0;        // its time constant C_s / K, s
  double SETTLE = 0;                 // the time constant of the sample's settling, s
  double C_SAMPLE = 0, SE_C_SAMPLE = 0;
  double Q = 0, SE_Q = 0;  // heat from the sample to the vessel up to the interval's end, J
  // The model's vessel and sample temperatures at the interval's end.
  double T_END = 0, T_SAMPLE_END = 0;
  // The exact integral of the model's T - T_out over the interval (degC s)
  // and the records' left-endpoint sum minus it.
  double INT_EXACT = 0, INT_RECT_ERROR = 0;
  double NOISE = 0;  // spread of one reading about the model, degC
  // The classical estimates from the drift of the fore and after periods,
  // and half their range with the model's as the method's uncertainty.
  std::optional<double> C_SAMPLE_RP, C_SAMPLE_DICKINSON;
  std::optional<double> METHOD_SPREAD;
  double DICKINSON_TX = 0;  // Dickinson's time of the extrapolated rise, s
  // The fitted vessel temperature at the records' times, for the chart.
  std::vector<double> TIMES, MODEL;
};

// The drop among records 1..n1: the largest step between neighbouring
// records towards the chamber temperature that stands far out of the
// records' noise (12 times the robust spread of the steps, and 0.05 degC).
// Returns k for a step from record k to k + 1, or 0 when there is none.
int FindDrop(const DATA_T* list, int n1);

// The drop within records marked.N0..marked.N1 (found, or at the time
// dropAt), with the heating fit's C and ALPHA and the heater resistance R
// (ohm). found stays false when no drop lies in the interval and none before
// it; a drop before the interval's first record is a failure (the interval
// starts after the drop), as is a C_s not above 0 or a tail too short to
// tell where the sample settles.
DropResult DropAnalysis(const DATA_T* list, Interval marked, const HeatResult& heat, double R,
                        std::optional<double> dropAt = std::nullopt);

// The fitted vessel temperature at time t (s of the measurement), linear
// between the records.
double DropFunc(const DropResult& drop, double t);

}  // namespace analysis
