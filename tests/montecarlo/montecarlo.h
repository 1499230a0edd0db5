// Synthetic measurements with known heat capacity and loss for Monte Carlo
// checks of the analyses' standard errors: a station that is not ideal
// (correlated noise, a drifting room, a wandering voltage, a lagging
// thermometer, a voltage read to few digits), the analyses run on them as the
// tool runs them, and the share of runs within 1, 2 and 3 standard errors of
// the truth. The uncertainty benchmark and the analysis tests share it.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace mc {

// One synthetic station. The calorimeter obeys C dT/dt = U(t)^2/R - ALPHA
// (T - T_out(t)); one record a second.
struct Station {
  double C = 120, ALPHA = 0.08, R = 4.6, U = 3.2, T_OUT = 22;
  double noise = 0.002;      // spread of every reading (degC, V)
  double phi = 0;            // lag-1 correlation of the sample temperature's noise (AR(1))
  double drift = 0;          // outside temperature drift, degC per hour
  double wander = 0;         // voltage wander, relative amplitude (slow sine, period 900 s)
  double lag = 0;            // thermometer time constant, s (0: none)
  int uDecimals = -1;        // >= 0: voltage read noise-free, rounded to that many decimals
  double white = 0;          // white noise on the sample temperature beside the AR(1) part, degC
  double quantum = 0;        // > 0: the sample temperature read to this step, degC
  double ripple = 0;         // voltage ripple, relative amplitude (sine of period ripplePeriod)
  double ripplePeriod = 80;  // s
  // A loss that grows faster than Newton's law: RADIATION (W/K^4) times
  // the difference of the fourth powers of the absolute temperatures.
  double radiation = 0;
  double Tc = 60;            // the chamber's temperature, degC
  int outliers = 0;          // records whose temperature reads off by outlierSize
  double outlierSize = 0.3;  // degC
  // The heater switches on this long after the heating's first record and
  // off this long before its last (s, 0: on throughout); the markers
  // straddle the switches.
  double offBefore = 0, offAfter = 0;
};

// What a case measures.
enum class Kind {
  Heating,  // the heating fit (and the integral over the same interval) from the start
  LinExp,   // a loss-free linear heating, then a cooling: --lin, --exp, --int
  Line      // the straight line over a heating with loss (bias of C_P)
};

struct Case {
  std::string name;
  Kind kind = Kind::Heating;
  Station station;
  int seconds = 300;      // length of the heating interval
  bool lagFit = false;    // force the thermometer lag into the heating fit
  std::string warning{};  // what a warning must hold to count (empty: any)
};

// One quantity over the runs.
struct Tally {
  std::string name;
  int runs = 0, ok = 0;
  double sumRel = 0;  // sum of (estimate - truth) / truth
  double sumErr = 0, sumSe2 = 0, sumSe = 0;
  int within1 = 0, within2 = 0, within3 = 0;
  double sumZ2 = 0;  // sum of (error / SE)^2
  double RmsZ() const { return ok ? std::sqrt(sumZ2 / ok) : 0; }
  void Add(double estimate, double se, double truth);
  double BiasPercent() const { return ok ? 100 * sumRel / ok : 0; }
  double BiasInSe() const;  // mean error over rms SE
  double Share(int within) const { return ok ? double(within) / ok : 0; }
};

struct CaseResult {
  std::vector<Tally> tallies;
  // Runs that failed, that warned (for a straight line: of the bias of
  // C_P), and whose heating fit modelled a lagging thermometer.
  int runs = 0, failed = 0, warned = 0, lagChosen = 0;
  // Runs with any warning at all, and runs whose heating fit left out
  // outlying records.
  int anyWarning = 0, outliersLeftOut = 0;
  std::string firstFailure, firstWarning;
};

// Runs the case `runs` times with seeds seed, seed + 1, ...
CaseResult Run(const Case& c, int runs, std::uint64_t seed = 1);

// The least time of `repeats` heating fits over a noisy heating of `records`
// records, in milliseconds.
double HeatFitMilliseconds(int records, int repeats);

}  // namespace mc
