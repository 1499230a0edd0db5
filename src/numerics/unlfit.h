// Bounded nonlinear least squares. Used by the exponential fit.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "upool.h"
#include "utypes.h"

namespace numerics {

constexpr double MAX_BOUND = 1e6;
constexpr double MAX_FUNC = 1e30;

// Registers bounds for parameter I; ignored when I > MaxParam or ParamMin >= ParamMax.
void SetParamBounds(std::uint8_t I, double ParamMin, double ParamMax);

// Fits the model RegFunc to points Lb..Ub of (X, Y), parameters FirstPar..LastPar
// of B. V receives the unscaled inverse of the Gauss-Newton matrix.
void NLFit(TRegFunc RegFunc, TDerivProc DerivProc, TVector X, TVector Y, int Lb, int Ub,
           int MaxIter, double Tol, TVector B, int FirstPar, int LastPar, TMatrix V);

// The same fit for a model known at compile time, which the objective and the
// Hessian procedure then evaluate inline, in vector code where the model
// allows it. Same steps, same sums in the same order, same results and codes
// as NLFit given functions that compute what Model computes. Model provides
//   static double Value(double X, const double* B);
//   static void Deriv(double X, double Y, const double* B, double* D);
//   static constexpr int MaxPar;  // highest index of B that Value and Deriv use
// where Deriv, like a TDerivProc, gets the stored model value Y and may leave
// some of D alone (the previous point's values then stand). It must not read
// D before writing it. For vector code, Value and Deriv should be straight-line
// arithmetic on doubles marked [[gnu::always_inline]]; a test in Deriv should
// only guard the stores, marked [[likely]] so that the compiler does not move
// the arithmetic under it. Otherwise the loops stay scalar, with the same
// results.
template <class Model>
void NLFitModel(TVector X, TVector Y, int Lb, int Ub, int MaxIter, double Tol, TVector B,
                int FirstPar, int LastPar, TMatrix V);

// The regression's state for the whole run. The objective and the Hessian
// procedure that NLFit hands to the minimizer take only the parameter vector,
// so the data of the fit in progress live here. Each fit overwrites them and
// leaves them in place afterwards; the bounds persist from fit to fit.
namespace unlfit {

extern std::uint8_t MaxParam;    // highest parameter index accepted; bounds run 0..MaxParam
extern TOptAlgo OptAlgo;         // minimizer used; always NL_MARQ
extern TVector GBMin, GBMax;     // bounds by parameter index, inclusive
extern TVector GX, GY;           // the caller's data, shared, not copied
extern TVector GYcalc, GR;       // model values and residuals of the latest in-bounds objective
extern TVector GD;               // derivatives handed to GDerivProc; never cleared
extern int GLb, GUb;             // data points of the latest fit
extern int GFirstPar, GLastPar;  // fitted parameters of the latest fit
extern TRegFunc GRegFunc;        // after NLFitModel: Model's functions behind pointers
extern TDerivProc GDerivProc;

// The objective and Hessian procedure NLFit hands to Marquardt; callable on
// their own once a fit has set the state above.
double OLS_ObjFunc(TVector B);
void OLS_HessGrad(TVector B, TVector G, TMatrix H);

// ---------------------------------------------------------------------------
// The objective and the Hessian procedure are written once, as templates over
// how the model is evaluated: TPointerEval calls the pointers NLFit was given,
// point by point; TModelEval<Model> evaluates Model inline, a block of points
// at a time. Marquardt takes plain function pointers, so each instantiation
// is passed as one; only the per-point model calls become inline.

// True when a fitted parameter lies outside its bounds. A NaN parameter is
// never outside: both comparisons are false.
bool OutOfBounds(const TVector& B);

// Sets up the state above and runs Marquardt with Func and HessGrad, which
// evaluate the model that RegFunc and DerivProc compute.
void GenNLFit(TRegFunc RegFunc, TDerivProc DerivProc, TFuncNVar Func, THessGrad HessGrad, TVector X,
              TVector Y, int Lb, int Ub, int MaxIter, double Tol, TVector B, int FirstPar,
              int LastPar, TMatrix V);

// Stores the model values ValueAt(K) and residuals of points K..Last in
// GYcalc and GR, adding the squared residuals to S in point order, and stops
// after the point where S passes MAX_FUNC; the points after it keep what an
// earlier evaluation stored. A NaN sum never passes it. Returns S. (Taken and
// returned by value: a sum behind a reference stays in memory across the
// calls of the model.)
template <class TValueAt>
inline double AddSquares(int K, int Last, double S, TValueAt ValueAt) {
  const double* y = GY.Data();
  double* ycalc = GYcalc.Data();
  double* r = GR.Data();
  do {
    ycalc[K] = ValueAt(K);
    r[K] = y[K] - ycalc[K];
    S = S + r[K] * r[K];
    ++K;
  } while (K <= Last && !(S > MAX_FUNC));
  return S;
}

// The sums over the points (the sum of squares, the gradient and the
// Hessian) are taken chunk by chunk: each chunk's sum runs from 0 in point
// order, and the chunks' sums are added in chunk order. The split depends on
// the points alone, never on the number of threads, so every thread count
// gives the same bits; a fit of up to kChunk points sums as one chain. Short
// chains also lose less to rounding over hundreds of thousands of points.
// A multiple of kBlock, so that only the last chunk has a ragged end.
constexpr int kChunk = 2048;
// Fewest points for which the inline path hands chunks to other threads:
// below it, waking them costs more than they save.
constexpr int kParallelPoints = 2 * kChunk;

inline int ChunkCount(int Lb, int Ub) {
  return Ub < Lb ? 1 : (Ub - Lb) / kChunk + 1;
}
inline int ChunkEnd(int K0, int Ub) {
  return Ub - K0 < kChunk ? Ub : K0 + kChunk - 1;
}

// Adds one point, residual rk and derivatives d, to half the gradient g and
// the upper triangle of half the Gauss-Newton Hessian h (row-major, n
// columns).
inline void AddPoint(double rk, const double* d, double* g, double* h, int n, int p0, int p1) {
  for (int I = p0; I <= p1; ++I) {
    const double di = d[I];
    g[I] = g[I] - di * rk;
    double* hi = h + I * n;
    for (int J = I; J <= p1; ++J) hi[J] = hi[J] + di * d[J];
  }
}

// Adds one chunk's sums gc, hc (as AddPoint leaves them) to g and H.
inline void AddChunk(const double* gc, const double* hc, int n, double* g, const TMatrix& H, int p0,
                     int p1) {
  for (int I = p0; I <= p1; ++I) {
    g[I] = g[I] + gc[I];
    double* Hi = H[I].Data();
    for (int J = I; J <= p1; ++J) Hi[J] = Hi[J] + hc[I * n + J];
  }
}

// Points Lb..Ub one by one, chunk by chunk: Deriv(K) leaves point K's
// derivatives in d (of n elements), and the previous point's stand where it
// leaves some alone.
template <class TDeriv>
void AddDerivsOneByOne(int Lb, int Ub, const double* r, const double* d, int n, int p0, int p1,
                       double* g, const TMatrix& H, TDeriv Deriv) {
  std::vector<double> gc(n), hc(static_cast<std::size_t>(n) * n);
  for (int K0 = Lb; K0 <= Ub; K0 += kChunk) {
    const int K1 = ChunkEnd(K0, Ub);
    for (double& v : gc) v = 0.0;
    for (double& v : hc) v = 0.0;
    for (int K = K0; K <= K1; ++K) {
      Deriv(K);
      AddPoint(r[K], d, gc.data(), hc.data(), n, p0, p1);
    }
    AddChunk(gc.data(), hc.data(), n, g, H, p0, p1);
  }
}

template <class Eval>
double ObjFunc(TVector B) {
  // Outside the box the model is not evaluated and GYcalc, GR keep the values
  // of the last evaluation inside it, which HessGrad then uses.
  if (OutOfBounds(B)) return MAX_FUNC;
  double S = Eval::SumOfSquares(B);
  if (S > MAX_FUNC) S = MAX_FUNC;
  return S;
}

template <class Eval>
void HessGrad(TVector B, TVector G, TMatrix H) {
  // G is half the gradient of the sum of squares and H half its Gauss-Newton
  // Hessian, so the undamped step is the Gauss-Newton step. The model values
  // and residuals are those of the latest in-bounds objective evaluation.
  double* g = G.Data();
  for (int I = GFirstPar; I <= GLastPar; ++I) {
    g[I] = 0.0;
    double* Hi = H[I].Data();
    for (int J = I; J <= GLastPar; ++J) Hi[J] = 0.0;
  }
  Eval::AddAllDerivs(B, g, H);
  for (int I = GFirstPar + 1; I <= GLastPar; ++I)
    for (int J = GFirstPar; J <= I - 1; ++J) H[I][J] = H[J][I];
}

struct TPointerEval {
  // B by value: through a reference the loop of model calls measured slower.
  // One thread: the caller's functions need not be safe to run on several.
  static double SumOfSquares(TVector B) {
    const double* x = GX.Data();
    const TRegFunc f = GRegFunc;
    double S = 0.0;
    int K0 = GLb;
    do {
      S = S + AddSquares(K0, ChunkEnd(K0, GUb), 0.0, [&](int K) { return f(x[K], B); });
      K0 += kChunk;
    } while (K0 <= GUb);
    return S;
  }
  static void AddAllDerivs(const TVector& B, double* g, const TMatrix& H) {
    const double* x = GX.Data();
    const double* ycalc = GYcalc.Data();
    const TDerivProc df = GDerivProc;
    AddDerivsOneByOne(GLb, GUb, GR.Data(), GD.Data(), GLastPar + 1, GFirstPar, GLastPar, g, H,
                      [&](int K) { df(x[K], ycalc[K], B, GD); });
  }
};

// Points per block of the inline path. A fixed count lets the compiler
// vectorize the block loops at -O2 too, with no remainder loop. 32 measured
// fastest: the chain of additions of one block's sum then overlaps the next
// block's arithmetic.
constexpr int kBlock = 32;

// The block loops are built for AVX-512, AVX2 and the x86-64 baseline; the
// program runs the best its processor has. Every version computes the same
// bits: the toolkit is compiled without contraction into fused multiply-adds,
// and the sums stay in point order.
#if defined(__x86_64__) && defined(__GNUC__)
#define UNLFIT_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define UNLFIT_VECTOR_CLONES
#endif

// Takes nBlocks whole blocks of points from x, y on, adding their squared
// residuals to S in point order. A block's model values and residuals go to
// scratch first and are stored in ycalc, r when S after the block is a number
// not above MAX_FUNC. Returns the count of blocks stored; a block not stored
// leaves its model values in yblock and S as before it.
//
// The sum in point order is a chain of dependent additions, and a block's
// additions can only start once its model values are there. So the next
// block is computed before this one is summed: its arithmetic then runs
// while the chain of this one does, instead of waiting behind it.
// One block's model values, residuals and squared residuals; inline in the
// vector builds of SumBlocks.
template <class Model>
[[gnu::always_inline]] inline void ComputeBlock(const double* __restrict x,
                                                const double* __restrict y,
                                                const double* __restrict b, double* __restrict yv,
                                                double* __restrict rv, double* __restrict sq) {
  // Unrolled, the block's vectors stand side by side in the code, and the
  // long chain of dependent steps of one exponential is interleaved with the
  // others' instead of waiting for the processor to find them.
#pragma GCC unroll 4
  for (int k = 0; k < kBlock; ++k) {
    yv[k] = Model::Value(x[k], b);
    rv[k] = y[k] - yv[k];
    sq[k] = rv[k] * rv[k];
  }
}

// The model values of one block of times.
template <class Model>
UNLFIT_VECTOR_CLONES void ValueBlock(const double* __restrict x, const double* __restrict b,
                                     double* __restrict yblock) {
  for (int k = 0; k < kBlock; ++k) yblock[k] = Model::Value(x[k], b);
}

template <class Model>
UNLFIT_VECTOR_CLONES int SumBlocks(const double* __restrict x, const double* __restrict y,
                                   double* __restrict ycalc, double* __restrict r, int nBlocks,
                                   const double* __restrict b, double* __restrict yblock,
                                   double& S) {
  double yb[2][kBlock], rb[2][kBlock], rr[2][kBlock];
  // Not a lambda: that would be a function of its own, built without the
  // vector instructions of this one.
  if (nBlocks > 0) ComputeBlock<Model>(x, y, b, yb[0], rb[0], rr[0]);
  int n = 0;
  for (; n < nBlocks; ++n) {
    if (n + 1 < nBlocks) {
      const int i = (n + 1) & 1, K = (n + 1) * kBlock;
      ComputeBlock<Model>(x + K, y + K, b, yb[i], rb[i], rr[i]);
    }
    const double* sq = rr[n & 1];
    double S1 = S;
    for (int k = 0; k < kBlock; ++k) S1 = S1 + sq[k];
    if (!(S1 <= MAX_FUNC)) {
      for (int k = 0; k < kBlock; ++k) yblock[k] = yb[n & 1][k];
      break;
    }
    const int K = n * kBlock;
    for (int k = 0; k < kBlock; ++k) {
      ycalc[K + k] = yb[n & 1][k];
      r[K + k] = rb[n & 1][k];
    }
    S = S1;
  }
  return n;
}

// Takes nBlocks whole blocks of points from x, ycalc, r on, adding them to
// half the gradient g and half the Gauss-Newton Hessian h (row-major,
// (P + 1) x (P + 1), upper triangle) as AddToHessGrad does, each sum in point
// order, for all parameters 0..P; d holds the derivatives in force, as GD
// does. Deriv may leave a derivative alone, and then the point before decides
// it, which a vector loop cannot follow. So a block's derivatives are computed
// first, twice, over 0.0 and over 1.0: a derivative Deriv wrote comes out the
// same both times, one it left alone does not; the sums then take the points
// one by one. wrote[I] becomes 1 when some point wrote derivative I.
template <class Model>
UNLFIT_VECTOR_CLONES void AddDerivBlocks(const double* __restrict x, const double* __restrict ycalc,
                                         const double* __restrict r, int nBlocks,
                                         const double* __restrict b, double* __restrict d,
                                         double* __restrict g, double* __restrict h,
                                         unsigned char* __restrict wrote) {
  constexpr int P = Model::MaxPar;
  constexpr int N = P + 1;
  // The loops over parameters are unrolled before the compiler looks at the
  // arrays, so that the derivatives and the sums live in registers.
  double dk[N], gk[N], hk[N * N];
  unsigned char wk[N];
#pragma GCC unroll 16
  for (int I = 0; I < N; ++I) {
    dk[I] = d[I];
    wk[I] = wrote[I];
    gk[I] = g[I];
#pragma GCC unroll 16
    for (int J = I; J < N; ++J) hk[I * N + J] = h[I * N + J];
  }
  double d0[N * kBlock], d1[N * kBlock];  // parameter I of point k at [I * kBlock + k]
  for (int n = 0; n < nBlocks; ++n) {
    const int K = n * kBlock;
    for (int k = 0; k < kBlock; ++k) {
      double a[N], c[N];
#pragma GCC unroll 16
      for (int I = 0; I < N; ++I) {
        a[I] = 0.0;
        c[I] = 1.0;
      }
      Model::Deriv(x[K + k], ycalc[K + k], b, a);
      Model::Deriv(x[K + k], ycalc[K + k], b, c);
#pragma GCC unroll 16
      for (int I = 0; I < N; ++I) {
        d0[I * kBlock + k] = a[I];
        d1[I * kBlock + k] = c[I];
      }
    }
    for (int k = 0; k < kBlock; ++k) {
#pragma GCC unroll 16
      for (int I = 0; I < N; ++I) {
        const double v = d0[I * kBlock + k];
        const bool same =
            std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(d1[I * kBlock + k]);
        if (same) dk[I] = v;
        wk[I] |= same;
      }
      const double rk = r[K + k];
#pragma GCC unroll 16
      for (int I = 0; I < N; ++I) {
        gk[I] = gk[I] - dk[I] * rk;
#pragma GCC unroll 16
        for (int J = I; J < N; ++J) hk[I * N + J] = hk[I * N + J] + dk[I] * dk[J];
      }
    }
  }
#pragma GCC unroll 16
  for (int I = 0; I < N; ++I) {
    d[I] = dk[I];
    wrote[I] = wk[I];
    g[I] = gk[I];
#pragma GCC unroll 16
    for (int J = I; J < N; ++J) h[I * N + J] = hk[I * N + J];
  }
}

// Objective values the inline path remembers during one NLFitModel call.
// The minimizer asks again for points it has had: each line search starts
// where the last one ended, and a rejected step starts again from the same
// point. Such a point gives the same sum and the same stored model values
// and residuals, so it need not be evaluated again.
constexpr int kMemoSize = 8;

template <class Model>
struct TModelEval {
  static constexpr int P = Model::MaxPar;

  // One full evaluation: its parameters 0..P (those the model reads) and sum.
  struct TMemo {
    double b[P + 1];
    double S;
  };
  // The memory lives while NLFitModel runs (MemoOn). Owner is the entry
  // whose model values and residuals GYcalc and GR hold, -1 when they hold
  // another evaluation's or a mix (after a sum that passed MAX_FUNC).
  // Pending is the entry whose values they ought to hold since it was asked
  // for again, -1 when they hold the right ones; they are computed only when
  // something reads them: the Hessian, a sum that stops early, the fit's end.
  static inline bool MemoOn = false;
  static inline TMemo Memo[kMemoSize];
  static inline int MemoCount = 0, MemoNext = 0, Owner = -1, Pending = -1;

  static void StartMemo() {
    MemoOn = true;
    MemoCount = MemoNext = 0;
    Owner = Pending = -1;
  }

  // GYcalc and GR as the latest evaluation left them; ends the memory.
  static void EndMemo() {
    Materialize();
    MemoOn = false;
  }

  static void Materialize() {
    if (Pending < 0) return;
    Evaluate(Memo[Pending].b);
    Owner = Pending;
    Pending = -1;
  }

  static double SumOfSquares(const TVector& B) {
    if (!MemoOn) return Evaluate(B.Data());
    const double* b = B.Data();
    const int top = P < B.Ub() ? P : B.Ub();
    // Compared by their bits: -0.0 is not 0.0 to every model, and a NaN
    // parameter never matches, so it is evaluated each time.
    for (int i = 0; i < MemoCount; ++i) {
      bool same = true;
      for (int I = 0; I <= top && same; ++I)
        same = std::bit_cast<std::uint64_t>(Memo[i].b[I]) == std::bit_cast<std::uint64_t>(b[I]);
      if (same) {
        Pending = i == Owner ? -1 : i;
        return Memo[i].S;
      }
    }
    double S = Evaluate(b);
    if (S > MAX_FUNC) {
      // The points after the one where the sum stopped keep the values of
      // the evaluation before, which must then be there first.
      if (Pending >= 0) {
        Materialize();
        S = Evaluate(b);
      }
      Owner = -1;
      return S;
    }
    TMemo& m = Memo[MemoNext];
    for (int I = 0; I <= P; ++I) m.b[I] = I <= top ? b[I] : 0.0;
    m.S = S;
    Owner = MemoNext;
    Pending = -1;
    MemoNext = (MemoNext + 1) % kMemoSize;
    if (MemoCount < kMemoSize) ++MemoCount;
    return S;
  }

  // The chunks' sums, by chunk: filled by whichever thread takes the chunk,
  // added up in chunk order by the fitting thread.
  static inline std::vector<double> ChunkS;
  static constexpr int N = P + 1;
  struct TChunkDerivs {
    double in[N];            // the derivatives in force before the chunk, as taken
    double d[N];             // those in force after it
    unsigned char wrote[N];  // which of them a point of the chunk wrote
    double g[N];             // the chunk's share of half the gradient
    double h[N * N];         // and of half the Hessian, upper triangle
  };
  static inline std::vector<TChunkDerivs> ChunkD;
  static inline const double* TaskB = nullptr;

  static bool Threaded() { return GUb - GLb + 1 >= kParallelPoints && FitThreads() > 1; }

  static double Evaluate(const double* b) {
    const int chunks = ChunkCount(GLb, GUb);
    if (chunks == 1) return EvaluateRange(b, GLb, GUb);
    ChunkS.resize(chunks);
    TaskB = b;
    auto task = [](void*, int c) {
      const int K0 = GLb + c * kChunk;
      ChunkS[c] = EvaluateRange(TaskB, K0, ChunkEnd(K0, GUb));
    };
    if (Threaded()) {
      ParallelFor(chunks, task, nullptr);
    } else {
      for (int c = 0; c < chunks; ++c) task(nullptr, c);
    }
    double S = 0.0;
    for (int c = 0; c < chunks; ++c) S = S + ChunkS[c];
    return S;
  }

  // Points K0..K1 from a sum of 0. Whole blocks first. Every squared
  // residual is >= 0 or NaN, so the running sum never decreases and, once
  // NaN, stays NaN: when the sum after a block is a number not above
  // MAX_FUNC, no point inside passed MAX_FUNC, and the block is stored whole.
  // Otherwise it is taken again point by point from its model values, which
  // stops where the point-by-point loop stops. The points after the last
  // whole block are evaluated one by one.
  static double EvaluateRange(const double* b, int K0, int K1) {
    const double* x = GX.Data();
    const double* y = GY.Data();
    double yblock[kBlock];
    double S = 0.0;
    int K = K0;
    while (K1 - K + 1 >= kBlock) {
      const int nBlocks = (K1 - K + 1) / kBlock;
      const int stored =
          SumBlocks<Model>(x + K, y + K, GYcalc.Data() + K, GR.Data() + K, nBlocks, b, yblock, S);
      K += stored * kBlock;
      if (stored == nBlocks) break;
      const int KB = K;
      S = AddSquares(K, K + kBlock - 1, S, [&](int J) { return yblock[J - KB]; });
      if (S > MAX_FUNC) return S;
      K += kBlock;  // a NaN sum: the whole block went in
    }
    if (K <= K1) {
      // The points after the last whole block: their model values in one
      // block of vector code, the block filled up with copies of the last
      // time, then summed one by one.
      double xpad[kBlock];
      const int last = K1 - K;
      for (int k = 0; k < kBlock; ++k) xpad[k] = x[K + (k < last ? k : last)];
      ValueBlock<Model>(xpad, b, yblock);
      const int KB = K;
      S = AddSquares(K, K1, S, [&](int J) { return yblock[J - KB]; });
    }
    return S;
  }

  // A guess at the derivatives in force just before point K: those of the
  // point before it where it writes them, else d0. Usually right; where a
  // chunk's sums used a wrong one, the chunk is summed again (AddAllDerivs).
  static void GuessDerivsBefore(int K, const double* b, const double* d0, double* d) {
    double a[N], c[N];
    for (int I = 0; I < N; ++I) a[I] = 0.0, c[I] = 1.0;
    Model::Deriv(GX[K - 1], GYcalc[K - 1], b, a);
    Model::Deriv(GX[K - 1], GYcalc[K - 1], b, c);
    for (int I = 0; I < N; ++I)
      d[I] =
          std::bit_cast<std::uint64_t>(a[I]) == std::bit_cast<std::uint64_t>(c[I]) ? a[I] : d0[I];
  }

  // One chunk's sums from 0, starting from the derivatives in cd.in.
  static void DerivChunk(const double* b, int K0, int K1, TChunkDerivs& cd) {
    const double* x = GX.Data();
    const double* ycalc = GYcalc.Data();
    const double* r = GR.Data();
    for (int I = 0; I < N; ++I) {
      cd.d[I] = cd.in[I];
      cd.wrote[I] = 0;
      cd.g[I] = 0.0;
      for (int J = 0; J < N; ++J) cd.h[I * N + J] = 0.0;
    }
    const int nBlocks = (K1 - K0 + 1) / kBlock;
    if (nBlocks > 0)
      AddDerivBlocks<Model>(x + K0, ycalc + K0, r + K0, nBlocks, b, cd.d, cd.g, cd.h, cd.wrote);
    for (int K = K0 + nBlocks * kBlock; K <= K1; ++K) {
      double a[N], c[N];
      for (int I = 0; I < N; ++I) a[I] = 0.0, c[I] = 1.0;
      Model::Deriv(x[K], ycalc[K], b, a);
      Model::Deriv(x[K], ycalc[K], b, c);
      for (int I = 0; I < N; ++I) {
        if (std::bit_cast<std::uint64_t>(a[I]) == std::bit_cast<std::uint64_t>(c[I])) {
          cd.d[I] = a[I];
          cd.wrote[I] = 1;
        }
      }
      AddPoint(r[K], cd.d, cd.g, cd.h, N, 0, P);
    }
  }

  // GD ends up holding the last point's derivatives, as after the
  // point-by-point loop. Derivatives beyond GD, of parameters after the last
  // fitted one, are dropped.
  static void AddAllDerivs(const TVector& B, double* g, const TMatrix& H) {
    Materialize();
    const double* x = GX.Data();
    const double* ycalc = GYcalc.Data();
    const double* b = B.Data();
    double* d = GD.Data();
    const int p0 = GFirstPar, p1 = GLastPar;
    const int top = P < GD.Ub() ? P : GD.Ub();
    if (p1 > P) {
      // More fitted parameters than Model uses: one by one, on one thread.
      AddDerivsOneByOne(GLb, GUb, GR.Data(), d, p1 + 1, p0, p1, g, H, [&](int K) {
        double a[N];
        for (int I = 0; I <= P; ++I) a[I] = I <= top ? d[I] : 0.0;
        Model::Deriv(x[K], ycalc[K], b, a);
        for (int I = 0; I <= top; ++I) d[I] = a[I];
      });
      return;
    }
    double inc[N];  // the derivatives in force, from chunk to chunk
    for (int I = 0; I < N; ++I) inc[I] = I <= top ? d[I] : 0.0;
    const int chunks = ChunkCount(GLb, GUb);
    ChunkD.resize(chunks);
    for (int I = 0; I < N; ++I) ChunkD[0].in[I] = inc[I];
    // The chunks start from a guess so that they need not wait for each
    // other; the one chunk that cannot be guessed wrong is the first.
    for (int c = 1; c < chunks; ++c) GuessDerivsBefore(GLb + c * kChunk, b, inc, ChunkD[c].in);
    TaskB = b;
    auto task = [](void*, int c) {
      const int K0 = GLb + c * kChunk;
      DerivChunk(TaskB, K0, ChunkEnd(K0, GUb), ChunkD[c]);
    };
    if (chunks > 1 && Threaded()) {
      ParallelFor(chunks, task, nullptr);
    } else {
      for (int c = 0; c < chunks; ++c) task(nullptr, c);
    }
    for (int c = 0; c < chunks; ++c) {
      TChunkDerivs& cd = ChunkD[c];
      bool wrong = false;
      for (int I = p0; I <= p1; ++I)
        wrong =
            wrong || std::bit_cast<std::uint64_t>(cd.in[I]) != std::bit_cast<std::uint64_t>(inc[I]);
      if (wrong) {
        for (int I = 0; I < N; ++I) cd.in[I] = inc[I];
        task(nullptr, c);
      }
      for (int I = 0; I < N; ++I)
        if (cd.wrote[I]) inc[I] = cd.d[I];
      AddChunk(cd.g, cd.h, N, g, H, p0, p1);
    }
    for (int I = 0; I <= top; ++I) d[I] = inc[I];
  }
};

// Model's functions in the pointer types, so that GRegFunc and GDerivProc,
// and with them OLS_ObjFunc and OLS_HessGrad, describe the latest fit.
template <class Model>
double ModelRegFunc(double X, TVector B) {
  return Model::Value(X, B.Data());
}

template <class Model>
void ModelDerivProc(double X, double Y, TVector B, TVector D) {
  constexpr int P = Model::MaxPar;
  const int top = P < D.Ub() ? P : D.Ub();
  double a[P + 1];
  for (int I = 0; I <= P; ++I) a[I] = I <= top ? D[I] : 0.0;
  Model::Deriv(X, Y, B.Data(), a);
  for (int I = 0; I <= top; ++I) D[I] = a[I];
}

}  // namespace unlfit

template <class Model>
void NLFitModel(TVector X, TVector Y, int Lb, int Ub, int MaxIter, double Tol, TVector B,
                int FirstPar, int LastPar, TMatrix V) {
  using Eval = unlfit::TModelEval<Model>;
  Eval::StartMemo();
  unlfit::GenNLFit(unlfit::ModelRegFunc<Model>, unlfit::ModelDerivProc<Model>,
                   unlfit::ObjFunc<Eval>, unlfit::HessGrad<Eval>, X, Y, Lb, Ub, MaxIter, Tol, B,
                   FirstPar, LastPar, V);
  Eval::EndMemo();
}

}  // namespace numerics
