// Bounded nonlinear least squares. Used by the exponential fit.
#pragma once

#include <bit>
#include <cstdint>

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

// Adds one point, residual rk and derivatives d, to half the gradient g and
// the upper triangle of half the Gauss-Newton Hessian H.
inline void AddToHessGrad(double rk, const double* d, double* g, const TMatrix& H, int p0, int p1) {
  for (int I = p0; I <= p1; ++I) {
    const double di = d[I];
    g[I] = g[I] - di * rk;
    double* Hi = H[I].Data();
    for (int J = I; J <= p1; ++J) Hi[J] = Hi[J] + di * d[J];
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
  static double SumOfSquares(TVector B) {
    const double* x = GX.Data();
    const TRegFunc f = GRegFunc;
    return AddSquares(GLb, GUb, 0.0, [&](int K) { return f(x[K], B); });
  }
  static void AddAllDerivs(const TVector& B, double* g, const TMatrix& H) {
    const double* x = GX.Data();
    const double* ycalc = GYcalc.Data();
    const double* r = GR.Data();
    const double* d = GD.Data();
    const TDerivProc df = GDerivProc;
    for (int K = GLb; K <= GUb; ++K) {
      df(x[K], ycalc[K], B, GD);
      AddToHessGrad(r[K], d, g, H, GFirstPar, GLastPar);
    }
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
// one by one.
template <class Model>
UNLFIT_VECTOR_CLONES void AddDerivBlocks(const double* __restrict x, const double* __restrict ycalc,
                                         const double* __restrict r, int nBlocks,
                                         const double* __restrict b, double* __restrict d,
                                         double* __restrict g, double* __restrict h) {
  constexpr int P = Model::MaxPar;
  constexpr int N = P + 1;
  // The loops over parameters are unrolled before the compiler looks at the
  // arrays, so that the derivatives and the sums live in registers.
  double dk[N], gk[N], hk[N * N];
#pragma GCC unroll 16
  for (int I = 0; I < N; ++I) {
    dk[I] = d[I];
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
        if (std::bit_cast<std::uint64_t>(v) == std::bit_cast<std::uint64_t>(d1[I * kBlock + k]))
          dk[I] = v;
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

  // Whole blocks first. Every squared residual is >= 0 or NaN, so the running
  // sum never decreases and, once NaN, stays NaN: when the sum after a block
  // is a number not above MAX_FUNC, no point inside passed MAX_FUNC, and the
  // block is stored whole. Otherwise it is taken again point by point from
  // its model values, which stops where the point-by-point loop stops. The
  // points after the last whole block are evaluated one by one.
  static double Evaluate(const double* b) {
    const double* x = GX.Data();
    const double* y = GY.Data();
    double yblock[kBlock];
    double S = 0.0;
    int K = GLb;
    while (GUb - K + 1 >= kBlock) {
      const int nBlocks = (GUb - K + 1) / kBlock;
      const int stored =
          SumBlocks<Model>(x + K, y + K, GYcalc.Data() + K, GR.Data() + K, nBlocks, b, yblock, S);
      K += stored * kBlock;
      if (stored == nBlocks) break;
      const int K0 = K;
      S = AddSquares(K, K + kBlock - 1, S, [&](int J) { return yblock[J - K0]; });
      if (S > MAX_FUNC) return S;
      K += kBlock;  // a NaN sum: the whole block went in
    }
    if (K <= GUb) {
      // The points after the last whole block: their model values in one
      // block of vector code, the block filled up with copies of the last
      // time, then summed one by one.
      double xpad[kBlock];
      const int last = GUb - K;
      for (int k = 0; k < kBlock; ++k) xpad[k] = x[K + (k < last ? k : last)];
      ValueBlock<Model>(xpad, b, yblock);
      const int K0 = K;
      S = AddSquares(K, GUb, S, [&](int J) { return yblock[J - K0]; });
    }
    return S;
  }

  // GD ends up holding the last point's derivatives, as after the
  // point-by-point loop. Derivatives beyond GD, of parameters after the last
  // fitted one, are dropped.
  static void AddAllDerivs(const TVector& B, double* g, const TMatrix& H) {
    Materialize();
    const double* x = GX.Data();
    const double* ycalc = GYcalc.Data();
    const double* r = GR.Data();
    const double* b = B.Data();
    double* d = GD.Data();
    const int p0 = GFirstPar, p1 = GLastPar;
    const int top = P < GD.Ub() ? P : GD.Ub();
    int K = GLb;
    const int nBlocks = (GUb - K + 1) / kBlock;
    // The blocks sum over parameters 0..P; with more fitted than Model uses,
    // every point goes the one-by-one way.
    if (nBlocks > 0 && p1 <= P) {
      constexpr int N = P + 1;
      double dk[N], gk[N], hk[N * N];
      for (int I = 0; I < N; ++I) {
        dk[I] = I <= top ? d[I] : 0.0;
        gk[I] = I >= p0 && I <= p1 ? g[I] : 0.0;
        for (int J = 0; J < N; ++J) hk[I * N + J] = I >= p0 && J >= I && J <= p1 ? H[I][J] : 0.0;
      }
      AddDerivBlocks<Model>(x + K, ycalc + K, r + K, nBlocks, b, dk, gk, hk);
      for (int I = 0; I <= top; ++I) d[I] = dk[I];
      for (int I = p0; I <= p1; ++I) {
        g[I] = gk[I];
        for (int J = I; J <= p1; ++J) H[I][J] = hk[I * N + J];
      }
      K += nBlocks * kBlock;
    }
    for (; K <= GUb; ++K) {
      double a[P + 1];
      for (int I = 0; I <= P; ++I) a[I] = I <= top ? d[I] : 0.0;
      Model::Deriv(x[K], ycalc[K], b, a);
      for (int I = 0; I <= top; ++I) d[I] = a[I];
      AddToHessGrad(r[K], d, g, H, p0, p1);
    }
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
