// Synthetic drop experiments with known heat capacities: the calorimeter is
// heated, the heater switched off, and a sample at the chamber's temperature
// falls in; it mixes with the vessel at once or exchanges heat with it with
// a time constant. The analyses run on them as calorimetry-analyze runs them
// (--heating over the heating, --int over the drop).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "datat.h"
#include "montecarlo.h"

namespace mc {

// The vessel: C dT/dt = U^2/R - ALPHA (T - T_out) + K (T_s - T); the sample:
// Cs dT_s/dt = -K (T_s - T), K = Cs / tau (tau = 0: mixes at once).
struct DropStation {
  double C = 120, ALPHA = 0.08, R = 4.6, U = 3.2, T_OUT = 22;
  double noise = 0.002;   // spread of every reading (degC, V)
  double heatEnd = 600;   // the heater is on from 0 to here, s
  double dropAt = 700.3;  // the sample falls in, s
  double Cs = 30;         // J/C
  double Tc = 60;         // the sample's (chamber's) temperature, degC
  double tau = 0;         // the sample's exchange time constant, s
  double TcRead = NAN;    // what the chamber's thermometer reads (NAN: Tc)
  int seconds = 1500;     // records at 0, 1, ..., seconds
};

struct DropMeasurement {
  std::vector<DATA_T> list;  // 1..n, as the tool holds them
  int n = 0;
  std::vector<double> Ts;  // the sample's true temperature at each record (1-based)
};

DropMeasurement MakeDrop(const DropStation& s, std::mt19937_64& gen);

// One drop case: the markers of the heating fit and of the integral.
struct DropCase {
  std::string name;
  DropStation station;
  double heat0 = 0, heat1 = 590;
  double int0 = 650, int1 = 1500;
  bool refused = false;  // the analysis must refuse it (exit 1), every run
};

// Tallies C_SAMPLE_HEAT and Q_HEAT against the truth; warned counts runs
// with a warning, failed the refused ones.
CaseResult RunDrop(const DropCase& c, int runs, std::uint64_t seed = 1);

}  // namespace mc
