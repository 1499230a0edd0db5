// The drop cases of the uncertainty benchmark: Monte Carlo drops with known
// sample heat capacity (mixing at once, exchanging heat, short and late
// intervals, a chamber below the final temperature), the simulator's own
// physics on three samples, and the time of --heating --int on 20 000
// records.
#include "drop_cases.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "anastate.h"
#include "dropstation.h"
#include "vessomat.h"

namespace {

enum class DropGoal {
  Coverage,  // 90 % to 98 % within 2 SE, |bias| at most 1 SE, at most 1 % of runs warned
  Warned,    // coverage as above, and a warning in at least 95 % of runs
  Refused    // every run refused (exit 1, no figure)
};

struct Row {
  mc::DropCase c;
  DropGoal goal;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  auto add = [&](const char* name, double tau, double int0, double int1, DropGoal goal,
                 double tcRead = NAN) {
    mc::DropCase c;
    c.name = name;
    c.station.tau = tau;
    c.station.TcRead = tcRead;
    c.int0 = int0;
    c.int1 = int1;
    c.refused = goal == DropGoal::Refused;
    rows.push_back({c, goal});
  };
  add("drop, mixing at once, 800 s", 0, 650, 1500, DropGoal::Coverage);
  add("drop, exchange 16 s, 800 s", 16, 650, 1500, DropGoal::Coverage);
  add("drop, exchange 16 s, ends 60 s after", 16, 650, 760.3, DropGoal::Warned);
  add("drop, first marker 5 s after", 16, 705.3, 1500, DropGoal::Refused);
  add("drop, chamber reads below the final T", 0, 650, 1500, DropGoal::Refused, 28);
  return rows;
}

// One simulated session with the simulator's physics (sim/vessomat): the
// heater block brought to 60 C holds the sample, 3.2 V heat the calorimeter
// until 600 s, the sample falls in at 700 s; records as the instrument sends
// them (four decimals, the time to three).
struct SimDrop {
  double Cs;
  bool marked = false;  // the drop's time given (700 s), not found
  double C_SAMPLE = NAN, SE = NAN, c = NAN, seC = NAN, rp = NAN, dickinson = NAN, spread = NAN;
  std::string failure;
};

double Round(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  return std::round(v * f) / f;
}

void SimulatorDrop(SimDrop& d) {
  vessomat::Setup setup;
  setup.DropB = true;
  setup.DROP_AT = 700;
  setup.DROP_C = d.Cs;
  vessomat::State st = vessomat::PowerUp(setup);
  std::mt19937_64 noise(42 + static_cast<int>(d.Cs));
  // The block at 60 C before the measurement starts.
  vessomat::Obey(setup, st, "TTARGET 60");
  vessomat::AdvanceTo(setup, st, 600);
  vessomat::Obey(setup, st, "UOUT 3.2");
  vessomat::Obey(setup, st, "UOUTSTART 1");
  vessomat::Obey(setup, st, "START 1");
  const double t0 = st.SimTime;
  std::vector<DATA_T> list(DATASIZE + 1);
  int n = 0;
  for (int s = 0; s <= 1500; ++s) {
    if (s == 600) vessomat::Obey(setup, st, "UOUTSTART 0");
    vessomat::AdvanceTo(setup, st, t0 + s);
    const vessomat::Reading r = vessomat::Measure(setup, st, noise);
    DATA_T& x = list[++n];
    x.UOUT_SET = Round(r.UOUT_SET, 4), x.UOUT = Round(r.UOUT, 4);
    x.T_TARGET = Round(r.T_TARGET, 4), x.TC = Round(r.TC, 4), x.T = Round(r.T, 4);
    x.T_OUT = Round(r.T_OUT, 4), x.POWER = Round(r.POWER, 4), x.MTIME = Round(r.MTIME, 3);
  }
  analysis::R = setup.R;
  analysis::RunRequest request;
  request.heating = analysis::MarkerTimes{0, 590};
  request.integral = analysis::MarkerTimes{650, 1500};
  request.mass = 50;
  if (d.marked) request.dropAt = 700;
  analysis::FileRun run;
  run.DataNum = n;
  analysis::RunAnalyses(request, list.data(), run);
  if (!run.failures.empty()) d.failure = run.failures.front();
  if (run.heatDerived.C_SAMPLE)
    d.C_SAMPLE = run.heatDerived.C_SAMPLE->value, d.SE = run.heatDerived.C_SAMPLE->se;
  if (run.C_SPECIFIC_HEAT) d.c = run.C_SPECIFIC_HEAT->value, d.seC = run.C_SPECIFIC_HEAT->se;
  d.rp = run.drop.C_SAMPLE_RP.value_or(NAN);
  d.dickinson = run.drop.C_SAMPLE_DICKINSON.value_or(NAN);
  d.spread = run.drop.METHOD_SPREAD.value_or(NAN);
}

}  // namespace

void PrintDropCases(int runs, int& met, int& goals) {
  std::printf(
      "\nDrops (heating fit 0-590 s, heater off at 600 s, sample of 30 J/C at 60 C\n"
      " falls in at 700.3 s; true Q_HEAT = C_s (T_chamber - T_sample at the end))\n");
  for (const Row& row : Rows()) {
    const mc::CaseResult r = mc::RunDrop(row.c, runs);
    const double warned = double(r.warned) / r.runs;
    for (const mc::Tally& t : r.tallies) {
      std::string verdict;
      if (row.goal == DropGoal::Refused) {
        verdict = r.failed == r.runs ? "yes (refused every run)" : "no";
      } else {
        const bool cover = t.Share(t.within2) >= 0.90 && t.Share(t.within2) <= 0.98 &&
                           std::fabs(t.BiasInSe()) <= 1 && r.failed == 0;
        const bool warn = row.goal == DropGoal::Warned ? warned >= 0.95 : warned <= 0.01;
        verdict = cover && warn ? "yes" : "no";
      }
      ++goals;
      met += verdict.rfind("yes", 0) == 0;
      std::printf("%-46s %-14s %5d %+8.3f %+8.2f %5.1f%% %5.1f%% %5.1f%% %5.2f %4.0f%% %4s %s\n",
                  row.c.name.c_str(), t.name.c_str(), t.ok, t.BiasPercent(), t.BiasInSe(),
                  100 * t.Share(t.within1), 100 * t.Share(t.within2), 100 * t.Share(t.within3),
                  t.RmsZ(), 100 * warned, "-", verdict.c_str());
      if (row.goal == DropGoal::Refused) break;
    }
    if (r.failed)
      std::printf("%-46s %d of %d runs refused, first: %s\n", "", r.failed, r.runs,
                  r.firstFailure.c_str());
    if (r.warned && row.goal != DropGoal::Refused)
      std::printf("%-46s first warning: %.110s\n", "", r.firstWarning.c_str());
    std::fflush(stdout);
  }

  std::printf(
      "\nThe simulator's physics (C = 120 J/C, alpha = 0.08 W/C, noise 2 mK), mass 50 g:\n");
  for (const bool marked : {false, true})
    for (const double cs : {50.0, 40.0, 60.0}) {
      SimDrop d{};
      d.Cs = cs;
      d.marked = marked;
      SimulatorDrop(d);
      std::printf(
          "  sample %2.0f J/C, drop %s: C_sample_heat = %.3f +- %.3f J/C (%+.2f SE), c = %.4f "
          "+- %.4f J/(g K) for a true %.4f; Regnault-Pfaundler %.3f, Dickinson %.3f, method "
          "spread %.3f J/C%s%s\n",
          cs, marked ? "marked" : "found ", d.C_SAMPLE, d.SE, (d.C_SAMPLE - cs) / d.SE, d.c, d.seC,
          cs / 50, d.rp, d.dickinson, d.spread,
          d.failure.empty() ? "" : "; failed: ", d.failure.c_str());
    }

  // --heating --int on 20 000 records.
  mc::DropStation s;
  s.seconds = 19999;
  s.heatEnd = 10000;
  s.dropAt = 12000.3;
  std::mt19937_64 gen(3);
  const mc::DropMeasurement m = mc::MakeDrop(s, gen);
  double best = INFINITY;
  for (int i = 0; i < 3; ++i) {
    analysis::R = s.R;
    analysis::RunRequest request;
    request.heating = analysis::MarkerTimes{0, 9990};
    request.integral = analysis::MarkerTimes{11000, 19999};
    analysis::FileRun run;
    run.DataNum = m.n;
    const auto t0 = std::chrono::steady_clock::now();
    analysis::RunAnalyses(request, m.list.data(), run);
    best = std::min(
        best,
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf(
      "--heating --int over 20 000 records (10 000 heating, 9 000 around the drop): "
      "%.0f ms (least of 3)\n",
      best);
}
