// Are the analyses' standard errors honest on a station that is not ideal?
// Monte Carlo runs of synthetic measurements with known heat capacity and
// loss (correlated noise, a drifting room, a wandering voltage, a lagging
// thermometer, a voltage read to three decimals, a straight line over a
// curved heating), analysed by the same code as calorimetry-analyze. Per case
// and quantity: the bias in per cent and in standard errors, the share of
// runs within 1, 2 and 3 SE of the truth, rms(error / SE), and whether the
// goal is met.
//
//   bench-uncertainty [RUNS] [drops]   (default 200 runs per case; "drops": the drop
//                                       cases alone)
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
  Warned,    // the straight line over a curved heating warns in 95 % of runs
  // The error is uniform (a reading's last digit), so 2 SE hold every run:
  // the claim is the spread, rms(error / SE) between 0.85 and 1.15.
  Spread
};

struct BenchCase {
  mc::Case c;
  Goal goal;
};

std::vector<BenchCase> Cases() {
  std::vector<BenchCase> out;
  auto heat = [&](const std::string& name, mc::Station s, Goal goal, bool lagFit = false) {
    for (const int seconds : {120, 300, 1000})
      out.push_back(
          {{name + " " + std::to_string(seconds) + " s", mc::Kind::Heating, s, seconds, lagFit},
           goal});
  };
  for (const double phi : {0.0, 0.5, 0.9}) {
    mc::Station s;
    s.phi = phi;
    char name[64];
    std::snprintf(name, sizeof name, "heating AR(1) phi %.1f", phi);
    heat(name, s, Goal::Coverage);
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
  for (const double phi : {0.0, 0.5, 0.9}) {
    mc::Station s;
    s.phi = phi;
    char name[64];
    std::snprintf(name, sizeof name, "line 300 s + cooling, AR(1) phi %.1f", phi);
    out.push_back({{name, mc::Kind::LinExp, s, 300}, Goal::Coverage});
  }
  for (const int seconds : {120, 300, 1000}) {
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
  const bool dropsOnly = argc > 2 && std::string(argv[2]) == "drops";
  std::printf("Monte Carlo check of the standard errors, %d runs per case\n", runs);
  std::printf(
      "(C = 120 J/C, alpha = 0.08 W/C, U = 3.2 V, R = 4.6 ohm, outside 22 C, one record\n"
      " a second, noise 2 mK / 2 mV; bias/SE = mean error over rms SE)\n\n");
  std::printf("%-46s %-14s %5s %8s %8s %6s %6s %6s %5s %5s %5s %s\n", "case", "quantity", "ok",
              "bias %", "bias/SE", "<1SE", "<2SE", "<3SE", "rmsZ", "warn", "lag", "goal met");
  const auto t0 = std::chrono::steady_clock::now();
  int met = 0, goals = 0;
  for (const BenchCase& b : dropsOnly ? std::vector<BenchCase>{} : Cases()) {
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
    std::fflush(stdout);
  }
  PrintDropCases(runs, met, goals);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  for (const int records : dropsOnly ? std::vector<int>{} : std::vector<int>{2000, 20000})
    std::printf("heating fit over %d records: %.1f ms (least of 5)\n", records,
                mc::HeatFitMilliseconds(records, 5));
  std::printf("\ngoals met: %d of %d; %.1f s\nprocessor: %s\n", met, goals, seconds,
              CpuModel().c_str());
}
