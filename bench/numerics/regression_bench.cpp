// Times the straight-line regression (MulFit) and the bounded exponential
// regression as the linear and exponential fits set them up, on 100, 2000 and
// 20000 noisy points of a cooling curve, and runs numpy.polyfit and scipy's
// curve_fit on the same data for comparison. The exponential regression runs
// both ways: NLFit with the model behind function pointers (std::exp), and
// NLFitModel with the exponential fit's own inline model, as the program runs
// it. Prints each figure beside its goal. Not a test: nothing here fails a
// build.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "expfit.h"
#include "umulfit.h"
#include "unlfit.h"
#include "upool.h"
#include "utypes.h"

using namespace numerics;

namespace {

constexpr double kOutsideTemp = 25.0;  // degC, the outside temperature of the records
constexpr double kSpan = 5000.0;       // s, five time constants of the curve

// The exponential fit's model and derivatives: B[1] exp(-B[2] t) + B[3].
double RegFunc(double X, TVector B) {
  return B[1] * std::exp(-B[2] * X) + B[3];
}

void DerivProc(double X, double Y, TVector B, TVector D) {
  if (Y < -1e-10) return;
  const double e = std::exp(-B[2] * X);
  D[1] = e;
  D[2] = -X * B[1] * e;
  D[3] = 1.0;
}

long ModelCalls = 0;
double CountingRegFunc(double X, TVector B) {
  ++ModelCalls;
  return RegFunc(X, B);
}

// Points 1..N of 30 + 5 exp(-0.001 t) (+ noise), t evenly over kSpan seconds.
struct Data {
  int N;
  TVector T, Y;  // for NLFit
  TMatrix XX;    // for MulFit: time in column 1, ones in column 2
  double B0[4];  // starting values as the exponential fit computes them
};

Data MakeData(int N, double noise, std::uint64_t seed) {
  Data d;
  d.N = N;
  DimDataVector(d.T, N);
  DimDataVector(d.Y, N);
  DimDataMatrix(d.XX, N, 2);
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> gauss(0.0, noise > 0 ? noise : 1.0);
  for (int k = 1; k <= N; ++k) {
    const double t = (k - 1) * kSpan / (N - 1);
    d.T[k] = t;
    d.Y[k] = 30.0 + 5.0 * std::exp(-0.001 * t) + (noise > 0 ? gauss(rng) : 0.0);
    d.XX[k][1] = t;
    d.XX[k][2] = 1.0;
  }
  const double b3 = kOutsideTemp < d.Y[N] ? kOutsideTemp : d.Y[N] - 0.1;
  const double b2 = (std::log(d.Y[1] - b3) - std::log(d.Y[N] - b3)) / (d.T[N] - d.T[1]);
  const double b1 = (d.Y[1] - b3) / std::exp(-b2 * d.T[1]);
  d.B0[0] = 0.0;
  d.B0[1] = b1;
  d.B0[2] = b2;
  d.B0[3] = b3;
  return d;
}

struct Work {
  TVector B;
  TMatrix V;
  Work() {
    DimVector(B, 4);
    DimMatrix(V, 4, 4);
  }
};

void LineFit(const Data& d, Work& w) {
  MulFit(d.XX, d.Y, 1, d.N, 2, false, w.B, w.V);
}

void StartExpFit(const Data& d, Work& w) {
  SetParamBounds(1, 0.01, 1000);
  SetParamBounds(2, 0, 1e12);
  SetParamBounds(3, 0.01, 1000);
  for (int i = 0; i <= 3; ++i) w.B[i] = d.B0[i];
}

void ExpFit(const Data& d, Work& w, TRegFunc f = RegFunc) {
  StartExpFit(d, w);
  NLFit(f, DerivProc, d.T, d.Y, 1, d.N, 1000, 1e-8, w.B, 1, 3, w.V);
}

// The exponential fit as the program runs it.
void ExpFitInline(const Data& d, Work& w) {
  StartExpFit(d, w);
  NLFitModel<analysis::ExpModel>(d.T, d.Y, 1, d.N, 1000, 1e-8, w.B, 1, 3, w.V);
}

// Largest relative difference between the parameters of two fits.
double MaxRelDiff(const Work& a, const Work& b) {
  double m = 0.0;
  for (int i = 1; i <= 3; ++i) m = std::max(m, std::fabs(a.B[i] - b.B[i]) / std::fabs(b.B[i]));
  return m;
}

// One pass of the model over the data, called as the objective calls it.
volatile double Sink;
void ModelSweep(const Data& d, const Work& w) {
  const TRegFunc f = RegFunc;
  double s = 0.0;
  for (int k = 1; k <= d.N; ++k) s += f(d.T[k], w.B);
  Sink = s;
}

// CPU time of this thread in seconds. The build machine is shared, so wall
// time would measure the neighbours; the Python side measures the same way
// (time.thread_time, single-threaded BLAS).
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec + 1e-9 * ts.tv_nsec;
}

// Microseconds per call: batches of doubling size until one lasts 50 ms,
// then the best of five such batches (as the Python side measures).
template <typename F>
double BestTimeUs(F&& fn) {
  auto batch = [&](long n) {
    const double t0 = ThreadSeconds();
    for (long i = 0; i < n; ++i) fn();
    return ThreadSeconds() - t0;
  };
  long n = 1;
  double dt;
  while ((dt = batch(n)) < 0.05) n *= 2;
  double best = dt / n;
  for (int i = 0; i < 4; ++i) best = std::min(best, batch(n) / n);
  return best * 1e6;
}

// The same by the clock, for fits that use more than this thread.
template <typename F>
double BestWallUs(F&& fn) {
  auto batch = [&](long n) {
    timespec a, b;
    clock_gettime(CLOCK_MONOTONIC, &a);
    for (long i = 0; i < n; ++i) fn();
    clock_gettime(CLOCK_MONOTONIC, &b);
    return (b.tv_sec - a.tv_sec) + 1e-9 * (b.tv_nsec - a.tv_nsec);
  };
  long n = 1;
  double dt;
  while ((dt = batch(n)) < 0.05) n *= 2;
  double best = dt / n;
  for (int i = 0; i < 4; ++i) best = std::min(best, batch(n) / n);
  return best * 1e6;
}

// Runs the Python reference on the data; empty map when it cannot run.
std::map<std::string, std::string> Reference(const Data& d) {
  std::map<std::string, std::string> out;
  const auto path = std::filesystem::temp_directory_path() /
                    ("bench-numerics-" + std::to_string(getpid()) + ".txt");
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    for (int k = 1; k <= d.N; ++k) std::fprintf(f, "%.17g %.17g\n", d.T[k], d.Y[k]);
    std::fclose(f);
  }
  char cmd[1024];
  std::snprintf(cmd, sizeof cmd,
                "OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 MKL_NUM_THREADS=1 "
                "/usr/bin/python3 '%s' '%s' %.17g %.17g %.17g",
                REFERENCE_SCRIPT, path.c_str(), d.B0[1], d.B0[2], d.B0[3]);
  if (FILE* p = popen(cmd, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      const auto eq = s.find('=');
      if (eq == std::string::npos) continue;
      if (!s.empty() && s.back() == '\n') s.pop_back();
      out[s.substr(0, eq)] = s.substr(eq + 1);
    }
    pclose(p);
  }
  std::filesystem::remove(path);
  return out;
}

double Num(const std::map<std::string, std::string>& m, const std::string& key) {
  const auto it = m.find(key);
  return it == m.end() ? NAN : std::atof(it->second.c_str());
}

const char* Verdict(bool met) {
  return met ? "met" : "NOT MET";
}

// The processor as /proc/cpuinfo names it.
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

// The 1, 5 and 15 minute load averages: the machine is shared, and the
// figures of a loaded machine are worth less.
std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double a = 0, b = 0, c = 0;
  in >> a >> b >> c;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
  return buf;
}

// Which build of the regression's block loops this processor runs: the
// same choice as the loader's, best first (unlfit.h).
const char* VectorPath() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return "AVX-512";
  if (__builtin_cpu_supports("avx2")) return "AVX2";
  return "baseline (x86-64, SSE2)";
#else
  return "scalar (no vector builds)";
#endif
}

}  // namespace

int main() {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf(
      "bench-numerics: MulFit (straight line); NLFit and NLFitModel (bounded exponential)\n");
  std::printf("data: 30 + 5 exp(-0.001 t) + N(0, 0.01), t evenly over %.0f s, seed 1\n", kSpan);
  std::printf("times: CPU time per fit, best of 5 batches of at least 50 ms\n");
  std::printf(
      "cpu: %s; inline model's vector path: %s; %d processors; load average at start: %s\n\n",
      CpuModel().c_str(), VectorPath(), FitThreads(), LoadAverage().c_str());
  std::printf("%-28s %7s %12s %14s %8s  %s\n", "figure", "N", "toolkit us", "reference us", "ratio",
              "goal");

  // The rows below time one thread (CPU time of this thread); the section
  // after them compares one thread with all, by the clock.
  SetFitThreads(1);
  double cf20000_us = NAN;
  for (int N : {100, 2000, 20000}) {
    const Data d = MakeData(N, 0.01, 1);
    Work w;
    const auto ref = Reference(d);

    const double line_us = BestTimeUs([&] { LineFit(d, w); });
    const double poly_us = Num(ref, "polyfit_us");
    const double line_ratio = line_us / poly_us;
    std::printf("%-28s %7d %12.2f %14.2f %8.4f  faster than numpy.polyfit (ratio < 1): %s\n",
                "straight line vs polyfit", N, line_us, poly_us, line_ratio,
                Verdict(line_ratio < 1));

    const double exp_us = BestTimeUs([&] { ExpFit(d, w); });
    const double cf_us = Num(ref, "curvefit_us");
    if (N == 20000) cf20000_us = cf_us;
    const double exp_ratio = exp_us / cf_us;
    std::printf("%-28s %7d %12.2f %14.2f %8.4f\n", "exponential, pointers", N, exp_us, cf_us,
                exp_ratio);
    const double inl_us = BestTimeUs([&] { ExpFitInline(d, w); });
    const double inl_ratio = inl_us / cf_us;
    if (N >= 2000) {
      std::printf("%-28s %7d %12.2f %14.2f %8.4f  no slower than curve_fit (ratio <= 1): %s\n",
                  "exponential, inline model", N, inl_us, cf_us, inl_ratio,
                  Verdict(inl_ratio <= 1));
    } else {
      std::printf("%-28s %7d %12.2f %14.2f %8.4f  (goal set from N = 2000 on)\n",
                  "exponential, inline model", N, inl_us, cf_us, inl_ratio);
    }
    Work wi;
    ExpFitInline(d, wi);
    const int inl_code = MathErr();
    ModelCalls = 0;
    ExpFit(d, w, CountingRegFunc);
    const int code = MathErr();
    std::printf(
        "%-28s %7d   code %d (inline %d), %ld model evaluations (%.0f per point); "
        "curve_fit nfev %s\n",
        "  exponential fit details", N, code, inl_code, ModelCalls, double(ModelCalls) / N,
        ref.count("curvefit_nfev") ? ref.at("curvefit_nfev").c_str() : "?");
    std::printf(
        "%-28s %7d   inline model %.1f times faster; parameters differ by %.1e "
        "(relative, std::exp against the model's own exp)\n",
        "  inline against pointers", N, exp_us / inl_us, MaxRelDiff(wi, w));
    // Both paths take the same steps, so the same count of model evaluations;
    // the fit's time per evaluation includes the derivatives and the steps.
    std::printf("%-28s %7d   %.2f ns inline (%s), %.2f ns through pointers\n",
                "  cost per model evaluation", N, 1e3 * inl_us / ModelCalls, VectorPath(),
                1e3 * exp_us / ModelCalls);
    // The line searches fix the number of model evaluations; what the toolkit
    // adds on top of calling the model that often is its own cost.
    const double model_us = BestTimeUs([&] { ModelSweep(d, w); }) / N * ModelCalls;
    std::printf("%-28s %7d   the model alone, as often: %.2f us; pointer path overhead %.0f%%\n",
                "  exponential fit floor", N, model_us, 100.0 * (exp_us - model_us) / model_us);
  }

  // Both cores: the inline fit on one thread and on every processor, by the
  // clock (best of five batches), beside curve_fit's time from above (its
  // CPU time, which on its one thread is its clock time on an idle core).
  std::printf("\nboth cores: the inline exponential fit, wall-clock time per fit\n");
  for (int N : {20000, 100000}) {
    const Data d = MakeData(N, 0.01, 1);
    Work w1, wn;
    SetFitThreads(1);
    ExpFitInline(d, w1);
    const double one_us = BestWallUs([&] { ExpFitInline(d, w1); });
    SetFitThreads(0);
    ExpFitInline(d, wn);
    const double all_us = BestWallUs([&] { ExpFitInline(d, wn); });
    bool same = true;
    for (int i = 0; i <= 3; ++i) {
      same = same && std::bit_cast<std::uint64_t>(w1.B[i]) == std::bit_cast<std::uint64_t>(wn.B[i]);
      for (int j = 0; j <= 3; ++j)
        same = same &&
               std::bit_cast<std::uint64_t>(w1.V[i][j]) == std::bit_cast<std::uint64_t>(wn.V[i][j]);
    }
    std::printf("%-28s %7d %12.2f  one thread (anchor)\n", "exponential, inline model", N, one_us);
    std::printf("%-28s %7d %12.2f  %d threads: %.2f x one thread; same bits as one thread: %s\n",
                "exponential, inline model", N, all_us, FitThreads(), all_us / one_us,
                same ? "yes" : "NO");
    if (N == 20000)
      std::printf("%-28s %7d %12.2f %14.2f %8.4f  no slower than curve_fit (ratio <= 1): %s\n",
                  "  all threads vs curve_fit", N, all_us, cf20000_us, all_us / cf20000_us,
                  Verdict(all_us / cf20000_us <= 1));
  }

  // Agreement on noise-free data: both fits should land on the same curve.
  const int N = 20000;
  const Data d = MakeData(N, 0.0, 1);
  Work w, wi;
  ExpFit(d, w);
  const int code = MathErr();
  ExpFitInline(d, wi);
  const int inl_code = MathErr();
  const auto ref = Reference(d);
  double cf[3] = {NAN, NAN, NAN};
  if (ref.count("curvefit_params")) {
    std::istringstream in(ref.at("curvefit_params"));
    in >> cf[0] >> cf[1] >> cf[2];
  }
  // Six significant digits: within half a unit of the sixth digit.
  auto agree = [&](const Work& v) {
    bool ok = true;
    for (int i = 0; i < 3; ++i) ok = ok && std::fabs(v.B[i + 1] - cf[i]) / std::fabs(cf[i]) <= 5e-7;
    return ok;
  };
  std::printf("\nnoise-free, N = %d (true 5, 0.001, 30):\n", N);
  std::printf("  NLFit, pointers (code %d): %.9g %.9g %.9g\n", code, w.B[1], w.B[2], w.B[3]);
  std::printf("  NLFitModel     (code %d): %.9g %.9g %.9g\n", inl_code, wi.B[1], wi.B[2], wi.B[3]);
  std::printf("  curve_fit               : %.9g %.9g %.9g\n", cf[0], cf[1], cf[2]);
  std::printf("%-28s %7d   same parameters to 6 significant digits: %s\n", "pointers vs curve_fit",
              N, Verdict(agree(w)));
  std::printf("%-28s %7d   same parameters to 6 significant digits: %s\n",
              "inline model vs curve_fit", N, Verdict(agree(wi)));
  std::printf("\ncpu: %s; load average at the end: %s\n", CpuModel().c_str(),
              LoadAverage().c_str());
  return 0;
}
