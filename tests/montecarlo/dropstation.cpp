// Synthetic drop experiments and their Monte Carlo tallies.
#include "dropstation.h"

#include <cmath>

#include "analysisrun.h"
#include "anastate.h"

namespace mc {

namespace {

// Fifty substeps give a step of 0.02 s.
constexpr int kSubsteps = 50;  // per second, for the true temperatures

// Vessel and sample over one second from t; the sample is in once t >= dropAt.
void Advance(const DropStation& s, double t, double& T, double& Ts, bool& in) {
  const double h = 1.0 / kSubsteps;
  for (int k = 0; k < kSubsteps; ++k) {
    double tt = t + k * h, hh = h;
    // The substep containing dropAt is split: an Euler step up to the drop, the sample put in,
    // then Runge-Kutta over the rest of the substep.
    if (!in && tt + hh > s.dropAt) {
      // Up to the drop, then the sample falls in.
      hh = s.dropAt - tt;
      const double P = tt < s.heatEnd ? s.U * s.U / s.R : 0;
      T += hh * (P - s.ALPHA * (T - s.T_OUT)) / s.C;
      in = true;
      Ts = s.Tc;
      // Instant mixing takes the heat-weighted mean; with C=120, Cs=30 and Tc=60 this is (120 T +
      // 1800) / 150.
      if (s.tau <= 0) T = Ts = (s.C * T + s.Cs * s.Tc) / (s.C + s.Cs);
      tt += hh;
      hh = h - hh;
    }
    // Classical Runge-Kutta on (T, Ts); the heater switches on a substep edge.
    const double P = tt < s.heatEnd ? s.U * s.U / s.R : 0;
    // Before the drop the sample is held at Tc. After a drop with tau <= 0, vessel and sample move
    // as one body of heat capacity C + Cs (da = db keeps them equal). Otherwise they exchange heat
    // with K = Cs / tau.
    auto f = [&](double a, double b, double& da, double& db) {
      if (!in) {
        da = (P - s.ALPHA * (a - s.T_OUT)) / s.C;
        db = 0;
      } else if (s.tau <= 0) {
        da = db = (P - s.ALPHA * (a - s.T_OUT)) / (s.C + s.Cs);
      } else {
        const double K = s.Cs / s.tau;
        da = (P - s.ALPHA * (a - s.T_OUT) + K * (b - a)) / s.C;
        db = -K * (b - a) / s.Cs;
      }
    };
    double a1, b1, a2, b2, a3, b3, a4, b4;
    f(T, Ts, a1, b1);
    f(T + hh / 2 * a1, Ts + hh / 2 * b1, a2, b2);
    f(T + hh / 2 * a2, Ts + hh / 2 * b2, a3, b3);
    f(T + hh * a3, Ts + hh * b3, a4, b4);
    T += hh / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
    Ts += hh / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
  }
}

}  // namespace

DropMeasurement MakeDrop(const DropStation& s, std::mt19937_64& gen) {
  DropMeasurement m;
  // Records are 1-based: record k+1 holds second k, and index 0 stays empty.
  m.list.assign(DATASIZE + 1, DATA_T{});
  m.Ts.assign(s.seconds + 2, s.Tc);
  std::normal_distribution<double> z(0, 1);
  double T = s.T_OUT, Ts = s.Tc;
  bool in = false;
  for (int k = 0; k <= s.seconds; ++k) {
    DATA_T& r = m.list[k + 1];
    const bool on = k < s.heatEnd;
    r.MTIME = k;
    // Readings are taken before Advance, so record k+1 shows the state at time k, and Ts[k+1]
    // likewise.
    r.T = T + s.noise * z(gen);
    r.T_OUT = s.T_OUT + s.noise * z(gen);
    // A NaN TcRead makes the chamber thermometer read the true Tc.
    r.TC = (std::isnan(s.TcRead) ? s.Tc : s.TcRead) + s.noise * z(gen);
    r.UOUT = on ? s.U + s.noise * z(gen) : 0;
    r.UOUT_SET = on ? s.U : 0;
    r.POWER = r.UOUT * r.UOUT / s.R;
    m.Ts[k + 1] = in ? Ts : s.Tc;
    Advance(s, k, T, Ts, in);
  }
  m.n = s.seconds + 1;
  return m;
}

CaseResult RunDrop(const DropCase& c, int runs, std::uint64_t seed) {
  analysis::InitArrays();
  CaseResult r;
  Tally cs{"C_SAMPLE_HEAT"}, q{"Q_HEAT"};
  for (int i = 0; i < runs; ++i) {
    // Seeding each run with seed + i makes any single run reproducible on its own.
    std::mt19937_64 gen(seed + i);
    ++r.runs;
    const DropStation& s = c.station;
    analysis::R = s.R;
    const DropMeasurement m = MakeDrop(s, gen);
    analysis::RunRequest request;
    request.heating = analysis::MarkerTimes{c.heat0, c.heat1};
    request.integral = analysis::MarkerTimes{c.int0, c.int1};
    analysis::FileRun run;
    run.DataNum = m.n;
    analysis::RunAnalyses(request, m.list.data(), run);
    if (!run.warnings.empty()) {
      ++r.warned;
      if (r.firstWarning.empty()) r.firstWarning = run.warnings.front();
    }
    // Both tallies count every run, so failed runs lower ok relative to runs.
    ++cs.runs, ++q.runs;
    if (!run.failures.empty() || !run.heatDerived.C_SAMPLE) {
      ++r.failed;
      if (r.firstFailure.empty())
        r.firstFailure = run.failures.empty() ? "no C_SAMPLE_HEAT" : run.failures.front();
      continue;
    }
    // N1 is read after RunAnalyses, once the integral's end record is set. The true heat is then
    // what the sample gives up falling from Tc to its temperature at that record.
    const int n1 = analysis::N1;
    cs.Add(run.heatDerived.C_SAMPLE->value, run.heatDerived.C_SAMPLE->se, s.Cs);
    q.Add(run.heatDerived.Q->value, run.heatDerived.Q->se, s.Cs * (s.Tc - m.Ts[n1]));
  }
  r.tallies = {cs, q};
  return r;
}

}  // namespace mc
