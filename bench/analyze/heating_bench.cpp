// How well the calorimeter's heat capacity comes out of a heating: the
// heating fit with heat loss (C_HEAT) against the straight line of the
// linear fit (C_P = U^2/R/A), for heatings of several lengths, starting at
// and 10 C above the outside temperature. Then the time calorimetry-analyze
// takes for 300 stored 2000-record files in one call.
//
// The heatings follow the simulator's model: C dT/dt = U^2/R - ALPHA (T -
// T_out), C = 120 J/C, ALPHA = 0.08 W/C, R = 4.6 ohm, U = 3.2 V, outside
// 22 C, one record a second, Gaussian noise of 0.002 on every reading (C, V).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "anastate.h"
#include "datat.h"
#include "heatfit.h"
#include "linfit.h"
#include "markers.h"
#include "measfile.h"

namespace {

constexpr double kC = 120, kAlpha = 0.08, kR = 4.6, kU = 3.2, kOut = 22, kNoise = 0.002;

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown processor";
}

// Records 1..seconds+1: a heating from start C at time 0 with the output
// switched off at time offAt, exact over each second as the simulator
// integrates it.
int Heating(std::vector<DATA_T>& list, int seconds, double start, std::mt19937_64& gen,
            int offAt = 1 << 30) {
  std::normal_distribution<double> noise(0, kNoise);
  double T = start;
  for (int s = 0; s <= seconds; ++s) {
    const bool on = s < offAt;
    DATA_T& r = list[s + 1];
    r.MTIME = s;
    r.T = T + noise(gen);
    r.T_OUT = kOut + noise(gen);
    r.TC = kOut;
    r.UOUT = on ? kU + noise(gen) : 0;
    const double teq = kOut + (on ? kU * kU / kR : 0) / kAlpha;
    T = teq + (T - teq) * std::exp(-kAlpha / kC);
  }
  return seconds + 1;
}

void Accuracy() {
  std::printf(
      "C_HEAT (heating fit) and C_P (linear fit) against C = %g J/C, alpha = %g W/C;\n"
      "mean over 20 noisy heatings, SE the mean standard error, worst |error|/SE:\n",
      kC, kAlpha);
  std::printf("%8s %8s | %10s %8s %8s %6s | %10s %8s %8s\n", "length", "start", "C_HEAT", "SE",
              "error", "worst", "C_P", "SE", "error");
  std::vector<DATA_T> list(DATASIZE + 1);
  analysis::R = kR;
  for (const double above : {0.0, 10.0}) {
    for (const int seconds : {60, 120, 300, 1000, 3000}) {
      constexpr int kRuns = 20;
      double sumC = 0, sumSe = 0, worst = 0, sumCp = 0, sumSeCp = 0;
      for (int run = 1; run <= kRuns; ++run) {
        std::mt19937_64 gen(run);
        const int n = Heating(list, seconds, kOut + above, gen);
        analysis::GetInterval(list.data(), n, 0, seconds);
        const analysis::HeatResult fit =
            analysis::HeatFit(list.data(), {analysis::N0, analysis::N1}, analysis::R);
        if (!fit.outcome.ok) {
          std::printf("  heating fit failed: %s\n", fit.outcome.reason.c_str());
          continue;
        }
        sumC += fit.C;
        sumSe += fit.SE_C;
        worst = std::max(worst, std::fabs(fit.C - kC) / fit.SE_C);
        // The window's linear fit and heat capacity over the same records.
        analysis::Store(analysis::LinFit(list.data(), {analysis::N0, analysis::N1}, analysis::R));
        const double cp = analysis::U_H * analysis::U_H / analysis::R / analysis::A;
        sumCp += cp;
        sumSeCp += std::fabs(cp / analysis::A) * analysis::SE_A;
      }
      const double c = sumC / kRuns, cp = sumCp / kRuns;
      std::printf("%6d s %+6.0f C | %10.3f %8.3f %+7.2f%% %6.2f | %10.3f %8.3f %+7.1f%%\n", seconds,
                  above, c, sumSe / kRuns, 100 * (c / kC - 1), worst, cp, sumSeCp / kRuns,
                  100 * (cp / kC - 1));
    }
  }
  std::printf("processor: %s\n\n", CpuModel().c_str());
}

void Batch() {
  constexpr int kFiles = 300, kRecords = 2000;
  char pattern[] = "/tmp/calorimetry_bench_XXXXXX";
  if (!mkdtemp(pattern)) return;
  const std::string dir = pattern;
  std::vector<DATA_T> list(DATASIZE + 1);
  std::string files;
  for (int f = 0; f < kFiles; ++f) {
    std::mt19937_64 gen(1000 + f);
    Heating(list, kRecords - 1, kOut, gen, kRecords / 2);
    const std::string name = dir + "/run" + std::to_string(f) + ".txt";
    // One more record than the file holds: the last one is never written.
    measfile::SaveRecords(name, list.data(), kRecords + 1);
    files += " '" + name + "'";
  }
  // One run on one process (-j 1) as the anchor, then one worker a
  // processor (the default), in the same run; the outputs must match.
  auto run = [&](const std::string& jobs, const std::string& out, int& status,
                 const std::string& bin = ANALYZE_BIN) {
    const std::string cmd = "'" + bin + "' " + jobs +
                            " --resistance 4.6 --json --lin 100 900 --heating 0 999 "
                            "--exp 1000 1999 --int 1000 1999" +
                            files + " > '" + out + "' 2>/dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    status = std::system(cmd.c_str());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  int status1 = 0, statusN = 0;
  const double one = run("-j 1", dir + "/out1.jsonl", status1);
  const double many = run("", dir + "/outN.jsonl", statusN);
  const std::string out1 = slurp(dir + "/out1.jsonl"), outN = slurp(dir + "/outN.jsonl");
  const long lines = std::count(out1.begin(), out1.end(), '\n');
  std::printf(
      "calorimetry-analyze on %d files of %d records (a heating, then a cooling), the\n"
      "linear, heating, exponential and integral analyses on each, --json, one call:\n"
      "  -j 1 (anchor)          %.2f s (%.1f ms a file), %ld result lines, exit status %d\n"
      "  -j %-3u (default)       %.2f s (%.1f ms a file), %.2f x the -j 1 time, exit status %d\n"
      "  output of the two byte for byte the same: %s; goal <= 1 s with every processor: %s\n",
      kFiles, kRecords, one, 1000 * one / kFiles, lines, status1,
      std::thread::hardware_concurrency(), many, 1000 * many / kFiles, many / one, statusN,
      out1 == outN ? "yes" : "NO", many <= 1.0 ? "met" : "NOT MET");
  // An earlier build of the tool for a before-and-after figure in one run.
  if (const char* before = std::getenv("BENCH_ANALYZE_BEFORE")) {
    int status = 0;
    const double t = run("", dir + "/outB.jsonl", status, before);
    std::printf("  %s (earlier build, its defaults): %.2f s (%.1f ms a file), exit status %d\n",
                before, t, 1000 * t / kFiles, status);
  }
  std::printf("processor: %s\n", CpuModel().c_str());
  std::filesystem::remove_all(dir);
}

}  // namespace

int main() {
  analysis::InitArrays();
  Accuracy();
  Batch();
}
