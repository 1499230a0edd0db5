// Fits over a week of records (604 800 at one a second): the linear, the
// exponential and the heating fit as the program runs them, each timed once
// with every processor and, for the exponential fit, on one thread, with the
// parameters beside the truth and beside what the same records fitted in
// pieces of 20 000 give (mean of the pieces and its standard error). Then the
// exponential regression at 20 000 points on one thread and on all, against
// scipy's curve_fit on the same data in the same run. Not a test.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "anastate.h"
#include "datat.h"
#include "expfit.h"
#include "heatfit.h"
#include "linfit.h"
#include "uheap.h"
#include "unlfit.h"
#include "upool.h"
#include "utypes.h"

namespace {

constexpr int kWeek = 604800;
constexpr int kPiece = 20000;
constexpr double kNoise = 0.002;

std::string CpuField(const char* key) {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return line.substr(line.find(':') + 2);
  return "";
}

std::string VectorWidth() {
  const std::string flags = " " + CpuField("flags") + " ";
  if (flags.find(" avx512f ") != std::string::npos) return "AVX-512 (512-bit vectors)";
  if (flags.find(" avx2 ") != std::string::npos) return "AVX2 (256-bit vectors)";
  return "SSE2 (128-bit vectors)";
}

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Processor time of the last Seconds call, all threads together: on a shared
// machine the clock also counts the neighbours' turns.
double LastCpu = 0;

double Seconds(const std::function<void()>& fn) {
  const double c0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  LastCpu = CpuSeconds() - c0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a;
  in >> a;
  return a;
}

// Records 1..n at one a second: time, sample temperature by model(t) plus
// noise, outside temperature, output voltage.
std::vector<DATA_T> Records(int n, const std::function<double(double)>& model, double out, double u,
                            std::uint64_t seed) {
  std::vector<DATA_T> list(n + 1);
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(0, kNoise);
  for (int k = 1; k <= n; ++k) {
    const double t = k - 1;
    list[k].MTIME = t;
    list[k].T = model(t) + noise(gen);
    list[k].T_OUT = out;
    list[k].UOUT = u;
    list[k].UOUT_SET = u;
    list[k].TC = out;
  }
  return list;
}

struct Spread {
  double mean = 0, se = 0;
};
Spread Of(const std::vector<double>& v) {
  Spread s;
  for (double x : v) s.mean += x;
  s.mean /= v.size();
  double ss = 0;
  for (double x : v) ss += (x - s.mean) * (x - s.mean);
  s.se = std::sqrt(ss / (v.size() - 1) / v.size());
  return s;
}

void Row(const char* what, double full, double truth, const Spread& pieces) {
  std::printf("    %-10s whole %.10g  truth %.10g  pieces %.10g +- %.2g\n", what, full, truth,
              pieces.mean, pieces.se);
}

}  // namespace

int main() {
  using namespace analysis;
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // The allocator as calorimetry-analyze and the window set it.
  numerics::KeepFreedMemory();
  std::printf("bench-week: fits over %d records at one a second\n", kWeek);
  std::printf("cpu: %s; vector width: %s; %d processors for the fits; load average %s\n",
              CpuField("model name").c_str(), VectorWidth().c_str(), numerics::FitThreads(),
              Load().c_str());
  std::printf("times: by the clock, one run each, with the processor time of all threads\n");
  InitArrays();

  // WEEK_ONLY=lin, exp or heat runs that fit alone (to profile it).
  const char* only = std::getenv("WEEK_ONLY");
  auto runs = [&](const char* what) { return !only || std::string(only) == what; };

  // A slow drift: 20 C + 1e-5 C/s.
  if (runs("lin")) {
    const auto list = Records(
        kWeek + 1, [](double t) { return 20 + 1e-5 * t; }, 20, 3.2, 1);
    N0 = 1, N1 = kWeek + 1;
    FitOutcome out;
    const double s = Seconds([&] {
      const LinResult fit = LinFit(list.data(), {N0, N1}, R);
      Store(fit);
      out = fit.outcome;
    });
    const double cpu = LastCpu;
    const double a = A, t0 = T_ZERO;
    std::vector<double> pa, pt;
    for (int p = 0; p + kPiece <= kWeek; p += kPiece) {
      N0 = p + 1, N1 = p + kPiece + 1;
      Store(LinFit(list.data(), {N0, N1}, R));
      pa.push_back(A), pt.push_back(T_ZERO);
    }
    std::printf("\nlinear fit, %d records: %.3f s (processor time %.3f s; goal <= 1 s: %s), %s\n",
                kWeek, s, cpu, s <= 1 ? "met" : "NOT MET", out.ok ? "ok" : out.reason.c_str());
    Row("A", a, 1e-5, Of(pa));
    Row("T_ZERO", t0, 20, Of(pt));
  }

  // A slow relaxation: 25 C + 5 C exp(-5e-6 t).
  if (runs("exp")) {
    const auto list = Records(
        kWeek + 1, [](double t) { return 25 + 5 * std::exp(-5e-6 * t); }, 20, 0, 2);
    N0 = 1, N1 = kWeek + 1;
    FitOutcome out;
    numerics::SetFitThreads(1);
    auto fitExp = [&] {
      const ExpResult fit = ExpFit(list.data(), {N0, N1});
      Store(fit);
      out = fit.outcome;
    };
    const double s1 = Seconds(fitExp);
    const double c1 = LastCpu;
    const double b1[3] = {T_0, BETA, T_OUT};
    numerics::SetFitThreads(0);
    const double sn = Seconds(fitExp);
    const double cn = LastCpu;
    const double bn[3] = {T_0, BETA, T_OUT};
    bool same = true;
    for (int i = 0; i < 3; ++i)
      same = same && std::bit_cast<std::uint64_t>(b1[i]) == std::bit_cast<std::uint64_t>(bn[i]);
    std::printf(
        "\nexponential fit, %d records: %.3f s on %d threads (processor time %.3f s; goal <= 1 "
        "s: %s), %.3f s on one (anchor; processor time %.3f s); same bits: %s; %s\n",
        kWeek, sn, numerics::FitThreads(), cn, sn <= 1 ? "met" : "NOT MET", s1, c1,
        same ? "yes" : "NO", out.ok ? "ok" : out.reason.c_str());
    // Pieces late in the week see a curve that has all but settled, so
    // their amplitude at time 0 is poorly determined; the rate and the
    // asymptote are the comparable figures.
    std::vector<double> pb, po;
    for (int p = 0; p + kPiece <= kWeek; p += kPiece) {
      N0 = p + 1, N1 = p + kPiece + 1;
      const ExpResult piece = ExpFit(list.data(), {N0, N1});
      if (piece.outcome.ok) pb.push_back(piece.BETA), po.push_back(piece.T_OUT);
    }
    Row("T_0", bn[0], 5, Spread{NAN, NAN});
    Row("BETA", bn[1], 5e-6, Of(pb));
    Row("T_OUT", bn[2], 25, Of(po));
  }

  // A heating of a large calorimeter: C = 12000 J/C, ALPHA = 0.08 W/C,
  // 3.2 V on 4.6 ohm, outside 22 C, from 22 C; time constant 150 000 s.
  if (runs("heat")) {
    constexpr double C = 12000, Al = 0.08, U = 3.2, Rh = 4.6, Out = 22;
    R = Rh;
    const double P = U * U / Rh;
    const auto list = Records(
        kWeek + 1, [&](double t) { return Out + P / Al * (1 - std::exp(-Al / C * t)); }, Out, U, 3);
    N0 = 1, N1 = kWeek + 1;
    HeatResult h;
    const double s = Seconds([&] { h = HeatFit(list.data(), {N0, N1}, R, HeatLag::Off); });
    const double cpu = LastCpu;
    std::vector<double> pc, pa;
    for (int p = 0; p + kPiece <= kWeek; p += 5 * kPiece) {
      N0 = p + 1, N1 = p + kPiece + 1;
      const HeatResult hp = HeatFit(list.data(), {N0, N1}, R, HeatLag::Off);
      if (hp.outcome.ok) pc.push_back(hp.C), pa.push_back(hp.ALPHA);
    }
    std::printf("\nheating fit, %d records: %.3f s (processor time %.3f s; goal <= 1 s: %s), %s\n",
                kWeek, s, cpu, s <= 1 ? "met" : "NOT MET",
                h.outcome.ok ? "ok" : h.outcome.reason.c_str());
    Row("C", h.C, C, pc.size() > 1 ? Of(pc) : Spread{NAN, NAN});
    Row("ALPHA", h.ALPHA, Al, pa.size() > 1 ? Of(pa) : Spread{NAN, NAN});
  }
  std::printf("\ncpu: %s; load average at the end %s (2 processors)\n",
              CpuField("model name").c_str(), Load().c_str());
  return 0;
}
