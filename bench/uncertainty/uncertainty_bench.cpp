// Are the analyses' standard errors honest on a station that is not ideal?
// Monte Carlo runs of synthetic measurements with known heat capacity and
// loss (correlated noise with white noise or a reading's steps beside it, a
// drifting room, a wandering or rippling voltage, a lagging thermometer, a
// voltage read to three decimals, outliers, markers astride the heater's
// switches, a heating to 80 C with and without radiation, a straight line
// over a curved heating), analysed by the same code as calorimetry-analyze. Per case
// and quantity: the bias in per cent and in standard errors, the share of
// runs within 1, 2 and 3 SE of the truth, rms(error / SE), and whether the
// goal is met.
//
//   bench-uncertainty [RUNS [CASE]]  (default 200 runs per case; only the
//                                     cases whose name holds CASE; "drops":
//                                     the drop cases alone)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "drop_cases.h"
#include "montecarlo.h"

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

// What a case must show to meet its goal.
enum class Goal {
  Coverage,  // 90 % to 98 % within 2 SE
  NoBias,    // bias at most 1 SE, and 90 % to 98 % within 2 SE
  Lag,       // C_HEAT within 1 % from 300 s on and within 3 SE in every run
  Warned,    // the case's warning in 95 % of runs
  // The error is uniform (a reading's last digit), so 2 SE hold every run:
  // the claim is the spread, rms(error / SE) between 0.85 and 1.15.
  Spread
};

struct BenchCase {
  mc::Case c;
  Goal goal;
  // Besides the goal: the case's warning in at least warnedMin of the runs
  // and any warning in at most anyMax of them (clean data: 1 %); a lag
  // modelled in at most lagMax of them.
  double warnedMin = 0, anyMax = 1, lagMax = 1;
};

std::vector<BenchCase> Cases() {
  std::vector<BenchCase> out;
  auto heat = [&](const std::string& name, mc::Station s, Goal goal, bool lagFit = false,
                  double anyMax = 1) {
    for (const int seconds : {120, 300, 1000}) {
      BenchCase b{
          {name + " " + std::to_string(seconds) + " s", mc::Kind::Heating, s, seconds, lagFit},
          goal};
      b.anyMax = anyMax;
      out.push_back(b);
    }
  };
  for (const double phi : {0.0, 0.5, 0.9}) {
    mc::Station s;
    s.phi = phi;
    char name[64];
    std::snprintf(name, sizeof name, "heating AR(1) phi %.1f", phi);
    // White noise is clean data: at most 1 % of the runs may warn.
    heat(name, s, Goal::Coverage, false, phi == 0 ? 0.01 : 1);
  }
  {
    mc::Station s;
    s.phi = 0.95;
    s.white = 0.002;
    heat("heating AR(1) 0.95 + white", s, Goal::Coverage);
  }
  {
    mc::Station s;
    s.phi = 0.95;
    s.quantum = 0.01;
    heat("heating AR(1) 0.95 + 0.01 C steps", s, Goal::Coverage);
  }
  {
    mc::Station s;
    s.phi = 0.95;
    s.quantum = 0.01;
    s.lag = 10;
    for (const int seconds : {300, 1000})
      out.push_back({{"heating AR+0.01 C steps+lag 10 s " + std::to_string(seconds) + " s",
                      mc::Kind::Heating, s, seconds},
                     Goal::Coverage});
  }
  {
    mc::Station s;
    s.drift = 0.5;
    heat("heating, room drifting 0.5 C/h", s, Goal::NoBias);
  }
  {
    mc::Station s;
    s.wander = 0.01;
    heat("heating, voltage wandering 1 %", s, Goal::NoBias);
  }
  {
    mc::Station s;
    s.ripple = 0.01;
    heat("heating, voltage ripple 1 %, 80 s", s, Goal::NoBias);
  }
  for (const double lag : {10.0, 30.0}) {
    mc::Station s;
    s.lag = lag;
    heat("heating, thermometer lag " + std::to_string(int(lag)) + " s", s, Goal::Lag);
  }
  {
    mc::Station s;
    s.uDecimals = 3;
    for (const int seconds : {300, 1000})
      out.push_back({{"heating, voltage read to 3 decimals " + std::to_string(seconds) + " s",
                      mc::Kind::Heating, s, seconds},
                     Goal::Spread});
  }
  {
    // Records that read 0.3 C off: left out, named, and the errors as
    // without them.
    for (const int outliers : {1, 3}) {
      mc::Station s;
      s.outliers = outliers;
      BenchCase b{{"heating, " + std::to_string(outliers) + " outlier(s) in 500 records",
                   mc::Kind::Heating, s, 500, false, "out of the heating fit"},
                  Goal::Coverage};
      b.warnedMin = 0.95;
      out.push_back(b);
    }
  }
  {
    // The markers one and a half records outside a heating of 300 s.
    mc::Station s;
    s.offBefore = 1.5;
    s.offAfter = 1.5;
    BenchCase b{{"heating, markers straddle the switches 300 s", mc::Kind::Heating, s, 300, false,
                 "the heater switches"},
                Goal::Coverage};
    b.warnedMin = 0.95;
    out.push_back(b);
  }
  {
    // A heating to about 80 C (8 V): Newton's loss, then with radiation
    // (emissivity 0.9 over 30 cm^2) beside it.
    mc::Station s;
    s.U = 8;
    // The chamber above the vessel's final temperature: a sample from it
    // would warm the calorimeter (with 60 C it could not, and is refused).
    s.Tc = 100;
    BenchCase b{{"heating to 80 C 600 s", mc::Kind::Heating, s, 600}, Goal::Coverage};
    b.lagMax = 0.05;
    b.anyMax = 0.05;
    out.push_back(b);
    s.radiation = 0.9 * 5.67e-8 * 0.003;
    BenchCase rad{{"heating to 80 C, radiation 600 s", mc::Kind::Heating, s, 600, false,
                   "the heat loss is not proportional"},
                  Goal::Warned};
    rad.lagMax = 0.05;
    out.push_back(rad);
  }
  for (const double phi : {0.0, 0.5, 0.9}) {
    mc::Station s;
    s.phi = phi;
    char name[64];
    std::snprintf(name, sizeof name, "line 300 s + cooling, AR(1) phi %.1f", phi);
    out.push_back({{name, mc::Kind::LinExp, s, 300}, Goal::Coverage});
  }
  {
    mc::Station s;
    s.phi = 0.95;
    s.white = 0.002;
    out.push_back(
        {{"line 300 s + cooling, AR(1) 0.95 + white", mc::Kind::LinExp, s, 300}, Goal::Coverage});
  }
  for (const int seconds : {30, 60, 120, 300, 1000}) {
    mc::Station s;
    out.push_back({{"straight line over a heating " + std::to_string(seconds) + " s",
                    mc::Kind::Line, s, seconds},
                   Goal::Warned});
  }
  return out;
}

bool CoverageOk(const mc::Tally& t) {
  return t.Share(t.within2) >= 0.90 && t.Share(t.within2) <= 0.98;
}

std::string Verdict(const BenchCase& b, const mc::CaseResult& r, const mc::Tally& t) {
  if (t.ok < t.runs || t.runs < r.runs) return "no (failed runs)";
  if (r.warned < b.warnedMin * r.runs) return "no (too few warned)";
  if (r.anyWarning > b.anyMax * r.runs) return "no (warns on clean data)";
  if (r.lagChosen > b.lagMax * r.runs) return "no (lag that is not there)";
  switch (b.goal) {
    case Goal::Coverage:
      return CoverageOk(t) ? "yes" : "no";
    case Goal::NoBias:
      return CoverageOk(t) && std::fabs(t.BiasInSe()) <= 1 ? "yes" : "no";
    case Goal::Lag:
      if (t.name != "C_HEAT") return "-";
      return t.Share(t.within3) >= 0.99 && (b.c.seconds < 300 || std::fabs(t.BiasPercent()) <= 1)
                 ? "yes"
                 : "no";
    case Goal::Warned:
      return r.warned >= 0.95 * r.runs ? "yes" : "no";
    case Goal::Spread:
      return std::fabs(t.RmsZ() - 1) <= 0.15 ? "yes" : "no";
  }
  return "-";
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 200;
  const std::string only = argc > 2 ? argv[2] : "";  // the cases whose name holds it
  const bool dropsOnly = only == "drops";
  std::printf("Monte Carlo check of the standard errors, %d runs per case\n", runs);
  std::printf(
      "(C = 120 J/C, alpha = 0.08 W/C, U = 3.2 V, R = 4.6 ohm, outside 22 C, one record\n"
      " a second, noise 2 mK / 2 mV; bias/SE = mean error over rms SE)\n\n");
  std::printf("%-46s %-14s %5s %8s %8s %6s %6s %6s %5s %5s %5s %s\n", "case", "quantity", "ok",
              "bias %", "bias/SE", "<1SE", "<2SE", "<3SE", "rmsZ", "warn", "lag", "goal met");
  const auto t0 = std::chrono::steady_clock::now();
  int met = 0, goals = 0;
  for (const BenchCase& b : dropsOnly ? std::vector<BenchCase>{} : Cases()) {
    if (!only.empty() && b.c.name.find(only) == std::string::npos) continue;
    const mc::CaseResult r = mc::Run(b.c, runs);
    for (const mc::Tally& t : r.tallies) {
      const std::string verdict = Verdict(b, r, t);
      if (verdict != "-") {
        ++goals;
        met += verdict == "yes";
      }
      std::printf(
          "%-46s %-14s %5d %+8.3f %+8.2f %5.1f%% %5.1f%% %5.1f%% %5.2f %4.0f%% %4.0f%% %s\n",
          b.c.name.c_str(), t.name.c_str(), t.ok, t.BiasPercent(), t.BiasInSe(),
          100 * t.Share(t.within1), 100 * t.Share(t.within2), 100 * t.Share(t.within3), t.RmsZ(),
          100.0 * r.warned / r.runs, 100.0 * r.lagChosen / r.runs, verdict.c_str());
    }
    if (r.failed)
      std::printf("%-46s %d of %d runs failed, first: %s\n", "", r.failed, r.runs,
                  r.firstFailure.c_str());
    if (r.tallies.empty()) std::printf("%-46s no result\n", b.c.name.c_str());
    if (r.warned && !b.c.warning.empty())
      std::printf("%-46s warning: %s\n", "", r.firstWarning.c_str());
    else if (r.anyWarning > b.anyMax * r.runs)
      std::printf("%-46s %d of %d runs warned, first: %s\n", "", r.anyWarning, r.runs,
                  r.firstWarning.c_str());
    std::fflush(stdout);
  }
  if (only.empty() || dropsOnly) PrintDropCases(runs, met, goals);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const int records : dropsOnly ? std::vector<int>{} : std::vector<int>{2000, 20000})
    std::printf("heating fit over %d records: %.1f ms (least of 5)\n", records,
                mc::HeatFitMilliseconds(records, 5));
  std::printf("\ngoals met: %d of %d; %.1f s\nprocessor: %s\n", met, goals, seconds,
              CpuModel().c_str());
}
