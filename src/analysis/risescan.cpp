// The scan over the rates of the heating fit's first guess. Each rate's fit
// takes an exponential at every reading, 81 rates over the heating: for a
// week of records that is most of the guess's time. So every rate is first
// fitted with an exponential in vector code, a few units in the last place
// from the library's, and only the rates whose sum of squares comes out
// within a wide margin of the best are fitted again exactly as the grid's
// fits always were (std::expm1, the sums in the readings' order): the best
// of those is the best of the grid, with the same bits. Before that, a rate
// that misses a sample of the readings by far more than the best full fit
// misses all of them is ruled out without a fit over all of them.
#include "risescan.h"

#include <algorithm>
#include <cmath>

#include "uexp.h"
#include "upool.h"

namespace analysis {

namespace {

constexpr int kSteps = 80;

// Heatings of at least kSampleFrom readings are first scanned over every
// kSampleStep-th reading.
constexpr int kSampleFrom = 512;
constexpr int kSampleStep = 16;

double Rate(int j, double span) {
  // k span from 1e-4 to 30, evenly in log.
  return std::pow(10.0, -4 + j * (std::log10(30.0) + 4) / kSteps) / span;
}

// One rate's fit, as the scan has always made it.
struct Exact {
  bool ok = false;
  double ssr = 0, a = 0, ts = 0;
};

Exact FitExactly(const std::vector<double>& t, const std::vector<double>& y, double k) {
  Exact e;
  const int n = static_cast<int>(t.size());
  // The curve's shape at every record, once for the three passes.
  thread_local std::vector<double> shape;
  shape.resize(n);
  for (int i = 0; i < n; ++i) shape[i] = -std::expm1(-k * t[i]);
  double sf = 0, sy = 0;
  for (int i = 0; i < n; ++i) {
    sf += shape[i];
    sy += y[i];
  }
  const double mf = sf / n, my = sy / n;
  double sff = 0, sfy = 0;
  for (int i = 0; i < n; ++i) {
    const double f = shape[i] - mf;
    sff += f * f;
    sfy += f * (y[i] - my);
  }
  if (!(sff > 0)) return e;
  const double a = sfy / sff;
  const double ts = my - a * mf;
  double ssr = 0;
  for (int i = 0; i < n; ++i) {
    const double r = y[i] - ts - a * shape[i];
    ssr += r * r;
  }
  e.ok = true, e.ssr = ssr, e.a = a, e.ts = ts;
  return e;
}

// 1 - exp(-x) for x >= 0 within a few units in the last place, in straight
// arithmetic that vectorizes: below ln2/2 from the series of exp(-x) - 1
// itself (the toolkit's polynomial, uexp.h), which keeps the digits of
// small values; above it from exp.
[[gnu::always_inline]] inline double RiseSmall(double x) {
  using namespace numerics::uexp;
  const double r = -x;
  const double r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  const double q = ((kC2 + r * kC3) + r2 * (kC4 + r * kC5)) +
                   r4 * ((kC6 + r * kC7) + r2 * (kC8 + r * kC9)) +
                   r8 * ((kC10 + r * kC11) + r2 * kC12);
  return -(r + r2 * q);
}
[[gnu::always_inline]] inline double RiseLarge(double x) {
  return 1.0 - numerics::Exp(-x);
}
constexpr double kSmall = 0.34;

// The approximate fit of one rate: its sum of squares and a bound on how
// far it may lie from the exact one (rounding of the sums, the shape's few
// units in the last place at first order and their square, the fitted
// values' own rounding at second order), with a wide margin. Sums in four
// interleaved parts.
struct Approx {
  double ssr = 0, bound = 0;
};

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("avx2", "default")))
#endif
Approx
FitApprox(const double* t, const double* y, int n, double k, double yMax, double* shape) {
  double sf[4] = {}, sy[4] = {};
  const int n4 = n - n % 4;
  // In blocks of a fixed count through local arrays, which the compiler
  // turns into vector code (with no remainder loop); the last block padded.
  constexpr int kBlock = 32;
  // A block's times are usually all on one side of the switch (the times
  // rise through a heating); a block across it takes both.
  for (int i0 = 0; i0 < n; i0 += kBlock) {
    double tb[kBlock], sb[kBlock], lb[kBlock];
    double lo = INFINITY, hi = -INFINITY;
    for (int l = 0; l < kBlock; ++l) {
      tb[l] = k * t[std::min(i0 + l, n - 1)];
      lo = std::min(lo, tb[l]), hi = std::max(hi, tb[l]);
    }
    if (hi < kSmall) {
      for (int l = 0; l < kBlock; ++l) sb[l] = RiseSmall(tb[l]);
    } else if (lo >= kSmall) {
      for (int l = 0; l < kBlock; ++l) sb[l] = RiseLarge(tb[l]);
    } else {
      for (int l = 0; l < kBlock; ++l) sb[l] = RiseSmall(tb[l]), lb[l] = RiseLarge(tb[l]);
      for (int l = 0; l < kBlock; ++l) sb[l] = tb[l] < kSmall ? sb[l] : lb[l];
    }
    for (int l = 0; l < kBlock && i0 + l < n; ++l) shape[i0 + l] = sb[l];
  }
  for (int i = 0; i < n4; i += 4)
    for (int l = 0; l < 4; ++l) sf[l] += shape[i + l], sy[l] += y[i + l];
  for (int i = n4; i < n; ++i) sf[0] += shape[i], sy[0] += y[i];
  const double mf = ((sf[0] + sf[1]) + (sf[2] + sf[3])) / n;
  const double my = ((sy[0] + sy[1]) + (sy[2] + sy[3])) / n;
  double sff[4] = {}, sfy[4] = {};
  for (int i = 0; i < n4; i += 4)
    for (int l = 0; l < 4; ++l) {
      const double f = shape[i + l] - mf;
      sff[l] += f * f, sfy[l] += f * (y[i + l] - my);
    }
  for (int i = n4; i < n; ++i) {
    const double f = shape[i] - mf;
    sff[0] += f * f, sfy[0] += f * (y[i] - my);
  }
  const double Sff = (sff[0] + sff[1]) + (sff[2] + sff[3]);
  const double Sfy = (sfy[0] + sfy[1]) + (sfy[2] + sfy[3]);
  Approx out;
  const double a = Sfy / Sff, ts = my - a * mf;
  double ssr[4] = {};
  for (int i = 0; i < n4; i += 4)
    for (int l = 0; l < 4; ++l) {
      const double r = y[i + l] - ts - a * shape[i + l];
      ssr[l] += r * r;
    }
  for (int i = n4; i < n; ++i) {
    const double r = y[i] - ts - a * shape[i];
    ssr[0] += r * r;
  }
  out.ssr = (ssr[0] + ssr[1]) + (ssr[2] + ssr[3]);
  const double scale = std::fabs(a) + std::fabs(ts) + yMax;
  out.bound = 1e-8 * out.ssr + 1e-13 * std::fabs(a) * std::sqrt(n * out.ssr) +
              n * (1e-12 * scale) * (1e-12 * scale);
  if (!(Sff > 0)) out.ssr = NAN;  // decided exactly
  return out;
}

}  // namespace

RiseFit RiseScan(const std::vector<double>& t, const std::vector<double>& y) {
  const int n = static_cast<int>(t.size());
  struct Job {
    const std::vector<double>& t;
    const std::vector<double>& y;
    double span, yMax;
    double k[kSteps + 1];
    Approx sample[kSteps + 1];
    Approx approx[kSteps + 1];
    Exact exact[kSteps + 1];
    int todo[kSteps + 1];
    // The sample of the readings (every kSampleStep-th) and the rates fitted
    // over all of them.
    std::vector<double> ts, ys;
    int full[kSteps + 1];
  } job{t, y, t[n - 1] - t[0], 0, {}, {}, {}, {}, {}, {}, {}, {}};
  for (const double v : y) job.yMax = std::max(job.yMax, std::fabs(v));
  for (int j = 0; j <= kSteps; ++j) job.k[j] = Rate(j, job.span);
  auto fitAll = [](void* context, int c) {
    Job& s = *static_cast<Job*>(context);
    const int j = s.full[c];
    thread_local std::vector<double> shape;
    shape.resize(s.t.size());
    s.approx[j] = FitApprox(s.t.data(), s.y.data(), static_cast<int>(s.t.size()), s.k[j], s.yMax,
                            shape.data());
  };
  bool ruledOut[kSteps + 1] = {};
  int fullCount = 0;
  int done = -1;  // a rate already fitted over all readings
  if (n >= kSampleFrom) {
    // First every rate over a sample of the readings. The sample's least
    // sum of squares for a rate is at most the one over all readings (the
    // sample's own best curve fits it at least as well as the best curve of
    // all). So a rate whose sample sum, less its bound, exceeds the full sum
    // plus its bound of the rate that fits the sample best is not the best
    // of the grid: its full fit is left out. Most rates miss a heating by far
    // more than its noise.
    for (int i = 0; i < n; i += kSampleStep) job.ts.push_back(t[i]), job.ys.push_back(y[i]);
    const int ns = static_cast<int>(job.ts.size());
    numerics::ParallelForPoints(
        kSteps + 1,
        [](void* context, int j) {
          Job& s = *static_cast<Job*>(context);
          thread_local std::vector<double> shape;
          shape.resize(s.ts.size());
          s.sample[j] = FitApprox(s.ts.data(), s.ys.data(), static_cast<int>(s.ts.size()), s.k[j],
                                  s.yMax, shape.data());
        },
        &job, ns);
    int first = -1;
    for (int j = 0; j <= kSteps; ++j)
      if (std::isfinite(job.sample[j].ssr) && std::isfinite(job.sample[j].bound) &&
          (first < 0 || job.sample[j].ssr < job.sample[first].ssr))
        first = j;
    if (first >= 0) {
      job.full[0] = first;
      fitAll(&job, 0);
      done = first;
      const Approx& f = job.approx[first];
      const double above = f.ssr + f.bound;
      if (std::isfinite(above))
        for (int j = 0; j <= kSteps; ++j) {
          const Approx& a = job.sample[j];
          ruledOut[j] = std::isfinite(a.ssr) && std::isfinite(a.bound) && a.ssr - a.bound > above;
        }
    }
  }
  for (int j = 0; j <= kSteps; ++j)
    if (!ruledOut[j] && j != done) job.full[fullCount++] = j;
  numerics::ParallelForPoints(fullCount, fitAll, &job, n);
  // The rates that may be the best: every one whose sum of squares, less its
  // bound, does not exceed the least sum plus its bound, and every one the
  // approximation cannot judge; none of those ruled out above.
  double least = INFINITY;
  for (int j = 0; j <= kSteps; ++j)
    if (!ruledOut[j] && std::isfinite(job.approx[j].ssr))
      least = std::min(least, job.approx[j].ssr + job.approx[j].bound);
  int count = 0;
  for (int j = 0; j <= kSteps; ++j) {
    const Approx& a = job.approx[j];
    if (!ruledOut[j] &&
        (!std::isfinite(a.ssr) || !std::isfinite(a.bound) || a.ssr - a.bound <= least))
      job.todo[count++] = j;
  }
  numerics::ParallelForPoints(
      count,
      [](void* context, int c) {
        Job& s = *static_cast<Job*>(context);
        const int j = s.todo[c];
        s.exact[j] = FitExactly(s.t, s.y, s.k[j]);
      },
      &job, n);
  RiseFit best;
  double bestSsr = INFINITY;
  for (int c = 0; c < count; ++c) {
    const int j = job.todo[c];
    const Exact& e = job.exact[j];
    if (e.ok && e.ssr < bestSsr) {
      bestSsr = e.ssr;
      best.found = true, best.k = job.k[j], best.a = e.a, best.ts = e.ts;
    }
  }
  return best;
}

void HeatStartValues(const std::vector<double>& t, const std::vector<double>& y, double P,
                     double TOUT, double cMin, double cMax, double& C, double& ALPHA, double& TS) {
  const int n = static_cast<int>(t.size());
  const double span = t[n - 1] - t[0];
  const RiseFit rise = RiseScan(t, y);
  TS = rise.ts;
  ALPHA = P / (rise.a + rise.ts - TOUT);
  C = ALPHA / rise.k;
  if (std::isfinite(C) && C > cMin && std::isfinite(ALPHA) && ALPHA > 0) return;

  // No rising curve: start from the mean slope and a small loss, and let the
  // regression judge.
  const double slope = (y[n - 1] - y[0]) / span;
  TS = y[0];
  C = std::fabs(P / slope);
  if (!std::isfinite(C) || C < cMin || C > cMax) C = 100;
  ALPHA = 1e-3 * C / span;
}

}  // namespace analysis
