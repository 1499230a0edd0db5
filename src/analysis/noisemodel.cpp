// The noise's make-up by restricted maximum likelihood over a Kalman filter.
#include "noisemodel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>

#include "upool.h"

namespace analysis::serial {

namespace {

const double kXMax = -std::log1p(-kRhoMax);

double RhoOf(double x) {
  return x <= 0 ? 0.0 : std::min(kRhoMax, -std::expm1(-x));
}

// The state space form: a_t = rho a_t-1 + e_t (variance (1 - white)(1 -
// rho^2), stationary from the first record), y_t = a_t + w_t (variance
// white). The filter's gain and innovation variance depend on the make-up
// alone, so one pass filters the residuals and the p columns together;
// once the state's variance stops changing they stay fixed. Sums of the
// innovations' products over their variance give X'V^-1 X, X'V^-1 r and
// r'V^-1 r; their logs the determinant.
//
// The gains come first, make-up by make-up, up to the record from which
// they stay fixed: Gains holds 1/F and K there, for record t of lane l at
// [t * kLanes + l]. Past a lane's last record its gains repeat. The
// determinant's log, the sum of log F over the records, comes with them:
// over the changing records as the log of the product of the F (its
// binary exponent kept apart, so that it never underflows), then once the
// fixed F's log times the records left.
constexpr int kLanes = 4;

struct Gains {
  int T = 0;                     // records with gains of their own; later ones repeat the last
  const double* invF = nullptr;  // in a buffer of the thread's
  const double* K = nullptr;
  double logdet[kLanes] = {};
  bool ok[kLanes] = {};
};

#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V4 __attribute__((vector_size(32)));
typedef double V4u __attribute__((vector_size(32), aligned(8), may_alias));

[[gnu::always_inline]] inline V4 Ld(const double* p) {
  return *reinterpret_cast<const V4u*>(p);
}

// The pass is built for AVX2 and for the x86-64 baseline, and the program
// runs the best its processor has. Each lane of a vector of 4 doubles
// (GCC's vector extension) filters one make-up with the very operations,
// in the very order, of a filter of that make-up alone; nothing is
// contracted into fused multiply-adds, so every build gives the same bits.
#if defined(__x86_64__) && defined(__GNUC__)
#define NOISEMODEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define NOISEMODEL_VECTOR_CLONES
#endif

// One make-up's gains as far as a fit has needed them, with the running
// product of the F. They depend on the make-up alone, and the grid's
// make-ups, and most of the search's (a lattice), come back in every fit:
// each thread keeps them for its next fits. Kept or made afresh, they are
// the same numbers.
struct MakeupGains {
  std::vector<double> invF, K, mantissa;  // per record; mantissa: of the product of the F
  std::vector<int> exponent;              // the product's binary exponent
  double P = 0;                           // the state's variance for the next record
  double fixedF = 1;                      // F from the record where the gains stopped changing on
  bool steady = false, ok = true;
};

// Records' gains a thread keeps at most, all make-ups together (about 7 MB).
constexpr std::size_t kKeptRecords = std::size_t(1) << 18;

struct GainsStore {
  std::map<std::pair<std::uint64_t, std::uint64_t>, MakeupGains> byMakeup;
  std::size_t records = 0;
};

GainsStore& Store() {
  thread_local GainsStore store;
  return store;
}

MakeupGains& Find(GainsStore& store, double rho, double white) {
  const auto key =
      std::make_pair(std::bit_cast<std::uint64_t>(rho), std::bit_cast<std::uint64_t>(white));
  auto it = store.byMakeup.find(key);
  if (it == store.byMakeup.end()) {
    it = store.byMakeup.emplace(key, MakeupGains{}).first;
    it->second.P = 1 - white;
  }
  return it->second;
}

// Extends the lanes' gains to record n - 1, or to where they stop
// changing: their Riccati recursions side by side, each lane with the very
// steps it would take alone from wherever its gains end. A make-up in two
// lanes is extended once.
NOISEMODEL_VECTOR_CLONES void Extend(GainsStore& store, MakeupGains* const* m, const double* rho,
                                     const double* white, int n) {
  bool live[kLanes];
  int left = 0;
  for (int l = 0; l < kLanes; ++l) {
    live[l] = m[l]->ok && !m[l]->steady && static_cast<int>(m[l]->invF.size()) < n;
    for (int k = 0; k < l; ++k) live[l] = live[l] && m[k] != m[l];
    left += live[l];
  }
  if (left == 0) return;
  const V4 w = Ld(white), rv = Ld(rho), rr = rv * rv, q = (1 - w) * (1 - rr);
  V4 P, product;
  int exponent[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    P[l] = m[l]->P;
    product[l] = m[l]->mantissa.empty() ? 1.0 : m[l]->mantissa.back();
    exponent[l] = m[l]->exponent.empty() ? 0 : m[l]->exponent.back();
  }
  while (left > 0) {
    const V4 F = P + w, invF = 1 / F, K = P * invF;
    const V4 next = rr * P * (1 - K) + q, times = product * F;
    for (int l = 0; l < kLanes; ++l) {
      if (!live[l]) continue;
      MakeupGains& g = *m[l];
      if (!(F[l] > 0)) {
        g.ok = false, live[l] = false, --left;
        continue;
      }
      product[l] = times[l];
      if (product[l] < 0x1p-512) {
        int e;
        product[l] = std::frexp(product[l], &e);
        exponent[l] += e;
      }
      g.invF.push_back(invF[l]);
      g.K.push_back(K[l]);
      g.mantissa.push_back(product[l]);
      g.exponent.push_back(exponent[l]);
      ++store.records;
      if (std::fabs(next[l] - P[l]) <= 1e-15 * std::max(P[l], 1e-300)) {
        g.steady = true, g.fixedF = F[l];
      } else {
        P[l] = g.P = next[l];
      }
      if (g.steady || static_cast<int>(g.invF.size()) >= n) live[l] = false, --left;
    }
  }
}

// The interleaved gains of the last batch, kept from pass to pass: no
// allocation, and nothing cleared that is written over anyway.
struct GainsBuffer {
  std::vector<double> invF, K;
};

Gains MakeGains(const double* rho, const double* white, int n) {
  GainsStore& store = Store();
  if (store.records > kKeptRecords) store = GainsStore{};
  MakeupGains* lane[kLanes];
  for (int l = 0; l < kLanes; ++l) lane[l] = &Find(store, rho[l], white[l]);
  Extend(store, lane, rho, white, n);
  Gains g;
  int T[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const MakeupGains& m = *lane[l];
    const int have = static_cast<int>(m.invF.size());
    g.ok[l] = m.ok && have > 0;
    // A make-up still changing at the last record has gains of its own for
    // every record.
    T[l] = !g.ok[l] ? 1 : m.steady ? std::min(n, have) : n;
    g.T = std::max(g.T, T[l]);
    if (g.ok[l])
      g.logdet[l] = std::log(m.mantissa[T[l] - 1]) + m.exponent[T[l] - 1] * std::log(2.0) +
                    (n - T[l]) * std::log(m.fixedF);
  }
  thread_local GainsBuffer buffer;
  const std::size_t size = static_cast<std::size_t>(g.T) * kLanes;
  if (buffer.invF.size() < size) buffer.invF.resize(size), buffer.K.resize(size);
  double* invF = buffer.invF.data();
  double* K = buffer.K.data();
  for (int l = 0; l < kLanes; ++l) {
    const double* fromInvF = g.ok[l] ? lane[l]->invF.data() : nullptr;
    const double* fromK = g.ok[l] ? lane[l]->K.data() : nullptr;
    int t = 0;
    if (fromInvF)
      for (; t < T[l]; ++t) invF[t * kLanes + l] = fromInvF[t], K[t * kLanes + l] = fromK[t];
    const double lastInvF = fromInvF ? fromInvF[T[l] - 1] : 1.0,
                 lastK = fromK ? fromK[T[l] - 1] : 1.0;
    for (; t < g.T; ++t) invF[t * kLanes + l] = lastInvF, K[t * kLanes + l] = lastK;
  }
  g.invF = invF, g.K = K;
  return g;
}

// The products of the innovations of M series (the design's p = M - 1
// columns and the residuals) over their variance, lower triangle row by
// row, per lane (the determinant's log comes with the gains).
template <int M>
struct Sums {
  static constexpr int kTri = M * (M + 1) / 2;
  double A[kTri][kLanes];
};

template <int M>
[[gnu::always_inline]] inline void Step(const double* x, double y, V4 invF, V4 K, V4 rho, V4* a,
                                        V4* A) {
  constexpr int p = M - 1;
  V4 v[M];
#pragma GCC unroll 16
  for (int j = 0; j < p; ++j) v[j] = V4{x[j], x[j], x[j], x[j]} - a[j];
  v[p] = V4{y, y, y, y} - a[p];
  int i = 0;
#pragma GCC unroll 16
  for (int j = 0; j < M; ++j) {
    const V4 vj = v[j] * invF;
#pragma GCC unroll 16
    for (int k = 0; k <= j; ++k) A[i++] += vj * v[k];
  }
#pragma GCC unroll 16
  for (int j = 0; j < M; ++j) a[j] = rho * (a[j] + K * v[j]);
}

template <int M>
NOISEMODEL_VECTOR_CLONES void Pass(const double* X, int S, const double* r, int n, const Gains& g,
                                   const double* rho, Sums<M>& out) {
  constexpr int kTri = Sums<M>::kTri;
  V4 a[M] = {}, A[kTri] = {};
  const V4 rv = Ld(rho);
  const int T = std::min(g.T, n);
  for (int t = 0; t < T; ++t)
    Step<M>(X + static_cast<std::size_t>(t) * S, r[t], Ld(&g.invF[t * kLanes]),
            Ld(&g.K[t * kLanes]), rv, a, A);
  const V4 invF = Ld(&g.invF[(g.T - 1) * kLanes]), K = Ld(&g.K[(g.T - 1) * kLanes]);
  for (int t = T; t < n; ++t) Step<M>(X + static_cast<std::size_t>(t) * S, r[t], invF, K, rv, a, A);
  for (int i = 0; i < kTri; ++i)
    for (int l = 0; l < kLanes; ++l) out.A[i][l] = A[i][l];
}

// Cholesky of one lane's M x M sums: the first p pivots give log|X'V^-1
// X|, the last one Q.
template <int M>
RemlParts Finish(const Sums<M>& s, int l, double logdet) {
  constexpr int p = M - 1;
  double A[M][M] = {}, L[M][M] = {};
  for (int j = 0, i = 0; j < M; ++j)
    for (int k = 0; k <= j; ++k) A[j][k] = s.A[i++][l];
  RemlParts out;
  out.D = logdet;
  for (int j = 0; j < M; ++j) {
    double sum = A[j][j];
    for (int k = 0; k < j; ++k) sum -= L[j][k] * L[j][k];
    if (j < p) {
      if (!(sum > 0)) return {};
      out.D += std::log(sum);
    } else {
      out.Q = sum;
    }
    L[j][j] = std::sqrt(std::max(sum, 0.0));
    for (int i = j + 1; i < M; ++i) {
      double v = A[i][j];
      for (int k = 0; k < j; ++k) v -= L[i][k] * L[j][k];
      L[i][j] = L[j][j] > 0 ? v / L[j][j] : 0;
    }
  }
  out.ok = out.Q > 0;
  return out;
}

template <int M>
void FilterLanes(const Design& d, const std::vector<double>& r, const double* rho,
                 const double* white, RemlParts* out) {
  const Gains g = MakeGains(rho, white, d.n);
  Sums<M> s;
  Pass<M>(d.X.data(), d.S, r.data(), d.n, g, rho, s);
  for (int l = 0; l < kLanes; ++l) out[l] = g.ok[l] ? Finish<M>(s, l, g.logdet[l]) : RemlParts{};
}

// Up to kLanes make-ups (rho, white share) in one pass.
void FilterBatch(const Design& d, const std::vector<double>& r, const double* rho,
                 const double* white, RemlParts* out) {
  static_assert(kSerialMaxPar == 8);
  switch (d.p) {
    case 1:
      return FilterLanes<2>(d, r, rho, white, out);
    case 2:
      return FilterLanes<3>(d, r, rho, white, out);
    case 3:
      return FilterLanes<4>(d, r, rho, white, out);
    case 4:
      return FilterLanes<5>(d, r, rho, white, out);
    case 5:
      return FilterLanes<6>(d, r, rho, white, out);
    case 6:
      return FilterLanes<7>(d, r, rho, white, out);
    case 7:
      return FilterLanes<8>(d, r, rho, white, out);
    default:
      return FilterLanes<9>(d, r, rho, white, out);
  }
}

}  // namespace

std::vector<RemlParts> FilterMakeups(const Design& d, const std::vector<double>& r,
                                     const std::vector<Makeup>& makeups) {
  // Passes of up to kLanes make-ups each, as many as the threads when
  // there are fewer make-ups than lanes for them all: a pass of two lanes
  // takes little less time than one of four. A lane's sums do not depend
  // on its neighbours, so the split changes no bit.
  const int count = static_cast<int>(makeups.size());
  int tasks = (count + kLanes - 1) / kLanes;
  if (tasks < numerics::FitThreads()) tasks = std::min(count, numerics::FitThreads());
  struct Job {
    const Design& d;
    const std::vector<double>& r;
    const std::vector<Makeup>& makeups;
    std::vector<RemlParts> out;
    int tasks;
  } job{d, r, makeups, std::vector<RemlParts>(count), tasks};
  auto run = [](void* context, int task) {
    Job& j = *static_cast<Job*>(context);
    const int count = static_cast<int>(j.makeups.size());
    const int i0 = static_cast<int>(static_cast<long>(count) * task / j.tasks),
              i1 = static_cast<int>(static_cast<long>(count) * (task + 1) / j.tasks);
    double rho[kLanes], white[kLanes];
    for (int l = 0; l < kLanes; ++l) {
      const Makeup& m = j.makeups[std::min(i0 + l, i1 - 1)];
      rho[l] = m.rho, white[l] = m.white;
    }
    RemlParts lanes[kLanes];
    FilterBatch(j.d, j.r, rho, white, lanes);
    for (int i = i0; i < i1; ++i) j.out[i] = lanes[i - i0];
  };
  numerics::ParallelForPoints(tasks, run, &job, d.n);
  return job.out;
}

namespace {

NoiseEstimate WhiteOf(const Design& d, const RemlParts& w) {
  NoiseEstimate out;
  out.s2 = w.ok ? w.Q / (d.n - d.p) : 0;
  return out;
}

}  // namespace

NoiseEstimate WhiteNoise(const Design& d, const std::vector<double>& r) {
  return WhiteOf(d, FilterMakeups(d, r, {{0, 1}})[0]);
}

NoiseEstimate EstimateNoise(const Design& d, const std::vector<double>& r) {
  const int n = d.n, p = d.p;
  auto logLik = [&](const RemlParts& pt) {
    return pt.ok ? -0.5 * ((n - p) * std::log(pt.Q) + pt.D) : -INFINITY;
  };
  auto at = [&](const std::vector<Makeup>& m, std::vector<RemlParts>* keep = nullptr) {
    const std::vector<RemlParts> parts = FilterMakeups(d, r, m);
    std::vector<double> v(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) v[i] = logLik(parts[i]);
    if (keep) *keep = parts;
    return v;
  };
  // A grid over x = -log(1 - rho) and the white share (white noise alone
  // is the same for every rho), then a pattern search from its best that
  // halves its steps to a hundredth. The trial make-ups of one stage go
  // through the filter together.
  constexpr int kGridX = 10;
  constexpr double kGridW[4] = {0.0, 0.25, 0.5, 0.75};
  std::vector<Makeup> grid{{0, 1}};
  for (int j = 1; j <= kGridX; ++j)
    for (const double w : kGridW) grid.push_back({RhoOf(kXMax * j / kGridX), w});
  std::vector<RemlParts> gridParts;
  const std::vector<double> gridLik = at(grid, &gridParts);
  const double white = gridLik[0];
  double bx = 0, bw = 1, best = white;
  for (int j = 1, i = 1; j <= kGridX; ++j)
    for (const double w : kGridW) {
      const double x = kXMax * j / kGridX, v = gridLik[i++];
      if (v > best) best = v, bx = x, bw = w;
    }
  double hx = kXMax / kGridX, hw = 0.25;
  for (int it = 0; it < 60 && (hx > 0.01 || hw > 0.01); ++it) {
    bool moved = false;
    const double tryX[4] = {bx + hx, bx - hx, bx, bx}, tryW[4] = {bw, bw, bw + hw, bw - hw};
    std::vector<Makeup> trials;
    double tx[4], tw[4];
    for (int k = 0; k < 4; ++k) {
      tx[k] = std::clamp(tryX[k], 0.0, kXMax), tw[k] = std::clamp(tryW[k], 0.0, 1.0);
      if (tx[k] == bx && tw[k] == bw) continue;
      trials.push_back({RhoOf(tx[k]), tw[k]});
    }
    const std::vector<double> lik = at(trials);
    const double x0 = bx, w0 = bw;
    for (int k = 0, i = 0; k < 4; ++k) {
      if (tx[k] == x0 && tw[k] == w0) continue;
      const double v = lik[i++];
      if (v > best) best = v, bx = tx[k], bw = tw[k], moved = true;
    }
    if (!moved) hx /= 2, hw /= 2;
  }
  if (bx == 0 || bw == 1) return WhiteOf(d, gridParts[0]);

  // The estimate itself, then the 3 x 3 stencil around it for the
  // likelihood's curvature, in one go.
  constexpr double kHx = 0.05, kHw = 0.02;
  const double cx = std::clamp(bx, kHx, kXMax - kHx), cw = std::clamp(bw, kHw, 1 - kHw);
  std::vector<Makeup> stencil{{RhoOf(bx), bw}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) stencil.push_back({RhoOf(cx + (i - 1) * kHx), cw + (j - 1) * kHw});
  const std::vector<RemlParts> around = FilterMakeups(d, r, stencil);
  const RemlParts& top = around[0];
  if (!top.ok) return WhiteOf(d, gridParts[0]);
  NoiseEstimate out;
  out.rho = RhoOf(bx);
  out.white = bw;
  out.s2 = top.Q / (n - p);
  out.lr = 2 * (best - white);

  // The information of (log s2, x, white) from the likelihood
  // -((n - p) s + D + Q e^-s) / 2 with s = log s2: its second derivatives
  // in s are exact, those in x and the share by differences around the
  // estimate (moved inside the range by a step when near its bound). A
  // parameter at a bound counts as known.
  RemlParts g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g[i][j] = around[1 + 3 * i + j];
  for (const auto& row : g)
    for (const RemlParts& pt : row)
      if (!pt.ok) return out;
  const double e = (n - p) / top.Q;
  auto d2 = [&](double RemlParts::*f, int i, int j) { return g[1 + i][1 + j].*f; };
  const double Qx = (d2(&RemlParts::Q, 1, 0) - d2(&RemlParts::Q, -1, 0)) / (2 * kHx);
  const double Qw = (d2(&RemlParts::Q, 0, 1) - d2(&RemlParts::Q, 0, -1)) / (2 * kHw);
  auto second = [&](double RemlParts::*f) {
    const double c = d2(f, 0, 0);
    return std::array<double, 3>{
        (d2(f, 1, 0) - 2 * c + d2(f, -1, 0)) / (kHx * kHx),
        (d2(f, 0, 1) - 2 * c + d2(f, 0, -1)) / (kHw * kHw),
        (d2(f, 1, 1) - d2(f, 1, -1) - d2(f, -1, 1) + d2(f, -1, -1)) / (4 * kHx * kHw)};
  };
  const auto Dd = second(&RemlParts::D), Qd = second(&RemlParts::Q);
  SerialMatrix info{};
  info[0][0] = 0.5 * (n - p);
  info[0][1] = info[1][0] = -0.5 * Qx * e;
  info[0][2] = info[2][0] = -0.5 * Qw * e;
  info[1][1] = 0.5 * (Dd[0] + Qd[0] * e);
  info[2][2] = 0.5 * (Dd[1] + Qd[1] * e);
  info[1][2] = info[2][1] = 0.5 * (Dd[2] + Qd[2] * e);
  const bool fixed[3] = {false, bx < 1e-6 || bx > kXMax - 1e-6, bw < 1e-6 || bw > 1 - 1e-6};
  for (int i = 0; i < 3; ++i)
    if (fixed[i])
      for (int j = 0; j < 3; ++j) info[i][j] = info[j][i] = i == j;
  if (!Invert(info, 3)) return out;
  out.covOk = true;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out.cov[i][j] = fixed[i] || fixed[j] ? 0 : info[i][j];
      if (i == j && !(out.cov[i][i] >= 0)) out.covOk = false;
    }
  return out;
}

}  // namespace analysis::serial
