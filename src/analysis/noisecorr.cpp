// The sandwich covariance of a least-squares fit under AR(1) plus white
// noise, and the residual trend test.
#include "noisecorr.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "upool.h"

namespace analysis {

namespace {

constexpr double kRhoMax = 0.999;
// Most lags of the residuals the noise's make-up is matched on.
constexpr int kMaxLag = 12;
// Chi-squared's 99.9 % point for 2 degrees of freedom, and the normal's
// one-sided one.
constexpr double kWhiteChi2 = 13.82;
constexpr double kWhiteZ = 3.09;

// Inverts the symmetric p x p matrix a in place by Gauss-Jordan elimination
// with partial pivoting; false when it is singular.
bool Invert(SerialMatrix& a, int p) {
  SerialMatrix inv{};
  for (int i = 0; i < p; ++i) inv[i][i] = 1;
  double scale = 0;
  for (int i = 0; i < p; ++i) scale = std::max(scale, std::fabs(a[i][i]));
  for (int c = 0; c < p; ++c) {
    int piv = c;
    for (int i = c + 1; i < p; ++i)
      if (std::fabs(a[i][c]) > std::fabs(a[piv][c])) piv = i;
    if (!(std::fabs(a[piv][c]) > 1e-14 * scale)) return false;
    std::swap(a[piv], a[c]);
    std::swap(inv[piv], inv[c]);
    const double d = a[c][c];
    for (int k = 0; k < p; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (int i = 0; i < p; ++i) {
      if (i == c) continue;
      const double f = a[i][c];
      if (f == 0) continue;
      for (int k = 0; k < p; ++k) a[i][k] -= f * a[c][k], inv[i][k] -= f * inv[c][k];
    }
  }
  a = inv;
  return true;
}

// Calls f with p as a constant (1..kSerialMaxPar), so that the loops over a
// row's p values unroll and their sums stay in registers.
template <typename F>
decltype(auto) WithP(int p, F&& f) {
  static_assert(kSerialMaxPar == 8);
  switch (p) {
    case 1:
      return f(std::integral_constant<int, 1>{});
    case 2:
      return f(std::integral_constant<int, 2>{});
    case 3:
      return f(std::integral_constant<int, 3>{});
    case 4:
      return f(std::integral_constant<int, 4>{});
    case 5:
      return f(std::integral_constant<int, 5>{});
    case 6:
      return f(std::integral_constant<int, 6>{});
    case 7:
      return f(std::integral_constant<int, 7>{});
    default:
      return f(std::integral_constant<int, 8>{});
  }
}

// W = R X for the AR(1) correlation matrix R of coefficient rho: a forward
// and a backward recursion, W_i = F_i + B_i - X_i.
void ApplyR(const std::vector<double>& X, int n, double rho, std::vector<double>& W) {
  W.assign(n, 0);
  double acc = 0;
  for (int i = 0; i < n; ++i) {
    acc = X[i] + rho * acc;
    W[i] = acc;
  }
  acc = 0;
  for (int i = n - 1; i >= 0; --i) {
    acc = X[i] + rho * acc;
    W[i] += acc - X[i];
  }
}

SerialMatrix Mul(const SerialMatrix& a, const SerialMatrix& b, int p) {
  SerialMatrix out{};
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k)
      for (int j = 0; j < p; ++j) out[i][j] += a[i][k] * b[k][j];
  return out;
}

SerialMatrix Transpose(const SerialMatrix& a, int p) {
  SerialMatrix out{};
  for (int i = 0; i < p; ++i)
    for (int j = 0; j < p; ++j) out[i][j] = a[j][i];
  return out;
}

// U upper triangular with A = U'U; false unless every pivot is positive.
bool Cholesky(const SerialMatrix& A, int p, SerialMatrix& U) {
  U = SerialMatrix{};
  for (int j = 0; j < p; ++j) {
    double d = A[j][j];
    for (int k = 0; k < j; ++k) d -= U[k][j] * U[k][j];
    if (!(d > 0)) return false;
    U[j][j] = std::sqrt(d);
    for (int i = j + 1; i < p; ++i) {
      double v = A[j][i];
      for (int k = 0; k < j; ++k) v -= U[k][j] * U[k][i];
      U[j][i] = v / U[j][j];
    }
  }
  return true;
}

// The inverse of the upper triangular U (nonzero diagonal).
SerialMatrix InvertUpper(const SerialMatrix& U, int p) {
  SerialMatrix W{};
  for (int j = 0; j < p; ++j) {
    W[j][j] = 1 / U[j][j];
    for (int i = j - 1; i >= 0; --i) {
      double v = 0;
      for (int k = i + 1; k <= j; ++k) v += U[i][k] * W[k][j];
      W[i][j] = -v / U[i][i];
    }
  }
  return W;
}

// The loops over the records are built for AVX-512, AVX2 and the x86-64
// baseline, and the program runs the best its processor has. They work on
// vectors of 4 doubles (GCC's vector extension: one AVX register, or two
// SSE2 registers in the baseline build), each lane with its own sums in
// the records' order, so every build gives the same bits: nothing is
// contracted into fused multiply-adds. The rows of the matrices they read
// are stored zero-padded to whole vectors.
#if defined(__x86_64__) && defined(__GNUC__)
#define NOISECORR_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define NOISECORR_VECTOR_CLONES
#endif

// The helpers below are always inlined: no vector crosses a call, whatever
// the build's ABI for passing one.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double V4 __attribute__((vector_size(32)));
typedef double V4u __attribute__((vector_size(32), aligned(8), may_alias));

[[gnu::always_inline]] inline V4 Ld(const double* p) {
  return *reinterpret_cast<const V4u*>(p);
}
[[gnu::always_inline]] inline void St(double* p, V4 v) {
  *reinterpret_cast<V4u*>(p) = v;
}
[[gnu::always_inline]] inline V4 Bc(double x) {
  return V4{x, x, x, x};
}
[[gnu::always_inline]] inline double Sum(V4 v) {
  return (v[0] + v[1]) + (v[2] + v[3]);
}
// Vectors per row of P values, and the row's stride in doubles.
constexpr int Vecs(int P) {
  return (P + 3) / 4;
}
constexpr int Stride(int P) {
  return 4 * Vecs(P);
}

// The passes over the records run in chunks of kChunk rows, each with sums
// of its own from 0, added up in chunk order afterwards. The split depends
// on the number of records alone, so that any number of threads (the fits'
// pool, upool.h) gives the same bits.
constexpr int kChunk = 1 << 15;

int Chunks(int n) {
  return (n + kChunk - 1) / kChunk;
}

// Runs task(c) for every chunk c, on the pool's threads when there are
// several chunks.
template <class Task>
void ForChunks(int chunks, Task& task) {
  if (chunks <= 1) {
    if (chunks == 1) task(0);
    return;
  }
  numerics::ParallelFor(
      chunks, [](void* t, int c) { (*static_cast<Task*>(t))(c); }, &task);
}

// Rows y_i = W' x_i of Y = X W for rows i0..i1-1, X's and Y's rows padded to
// Stride(P) (Y may be X), W's P rows too. With Gram, B (P padded rows)
// becomes the rows' share of Y'Y.
template <int P, bool Gram>
NOISECORR_VECTOR_CLONES void TransformP(const double* X, int i0, int i1, const double* __restrict W,
                                        double* Y, double* __restrict B) {
  constexpr int V = Vecs(P), S = Stride(P);
  V4 acc[P][V] = {};
  for (int i = i0; i < i1; ++i) {
    const double* x = X + static_cast<std::size_t>(i) * S;
    double xs[P];
#pragma GCC unroll 8
    for (int b = 0; b < P; ++b) xs[b] = x[b];
    V4 y[V] = {};
#pragma GCC unroll 8
    for (int b = 0; b < P; ++b)
#pragma GCC unroll 2
      for (int v = 0; v < V; ++v) y[v] = y[v] + Bc(xs[b]) * Ld(W + b * S + 4 * v);
#pragma GCC unroll 2
    for (int v = 0; v < V; ++v) St(Y + static_cast<std::size_t>(i) * S + 4 * v, y[v]);
    if constexpr (Gram) {
#pragma GCC unroll 8
      for (int a = 0; a < P; ++a)
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) acc[a][v] = acc[a][v] + Bc(y[a / 4][a % 4]) * y[v];
    }
  }
  if constexpr (Gram)
    for (int a = 0; a < P; ++a)
      for (int v = 0; v < V; ++v) St(B + a * S + 4 * v, acc[a][v]);
}

// The share of rows i0..i1-1 in XX[k] = sum_i x_i x_i+k', k = 0..K (rows of X
// padded to Stride(P), n of them), into out: (K + 1) P rows of Stride(P).
// The rows are taken in blocks, and for each lag the sums stay in registers
// over the block.
template <int P>
NOISECORR_VECTOR_CLONES void LagCrossP(const double* __restrict X, int n, int K, int i0, int i1,
                                       double* __restrict out) {
  constexpr int V = Vecs(P), S = Stride(P), kRows = 64;
  V4 acc[kMaxLag + 1][P][V] = {};
  for (int b0 = i0; b0 < i1; b0 += kRows) {
    const int b1 = std::min(i1, b0 + kRows);
    for (int k = 0; k <= K; ++k) {
      const int iEnd = std::min(b1, n - k);
      V4 s[P][V];
#pragma GCC unroll 8
      for (int a = 0; a < P; ++a)
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) s[a][v] = acc[k][a][v];
      for (int i = b0; i < iEnd; ++i) {
        const double* x = X + static_cast<std::size_t>(i) * S;
        const double* xk = x + static_cast<std::size_t>(k) * S;
        V4 y[V];
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) y[v] = Ld(xk + 4 * v);
#pragma GCC unroll 8
        for (int a = 0; a < P; ++a)
#pragma GCC unroll 2
          for (int v = 0; v < V; ++v) s[a][v] = s[a][v] + Bc(x[a]) * y[v];
      }
#pragma GCC unroll 8
      for (int a = 0; a < P; ++a)
#pragma GCC unroll 2
        for (int v = 0; v < V; ++v) acc[k][a][v] = s[a][v];
    }
  }
  for (int k = 0; k <= K; ++k)
    for (int a = 0; a < P; ++a)
      for (int v = 0; v < V; ++v) St(out + (k * P + a) * S + 4 * v, acc[k][a][v]);
}

// Rows g_i = G x_i into GX (G symmetric, P rows padded to Stride(P)), and
// s[k] = sum_i g_i . x_i+k for k = 0..K.
template <int P>
NOISECORR_VECTOR_CLONES void ProjectP(const double* __restrict X, int n, int K,
                                      const double* __restrict G, double* __restrict GX,
                                      double* __restrict s) {
  constexpr int V = Vecs(P), S = Stride(P);
  for (int i = 0; i < n; ++i) {
    const double* x = X + static_cast<std::size_t>(i) * S;
    V4 g[V] = {};
    for (int b = 0; b < P; ++b)
      for (int v = 0; v < V; ++v) g[v] = g[v] + Bc(x[b]) * Ld(G + b * S + 4 * v);
    for (int v = 0; v < V; ++v) St(GX + static_cast<std::size_t>(i) * S + 4 * v, g[v]);
  }
  V4 acc[kMaxLag + 1][V] = {};
  for (int i = 0; i < n; ++i) {
    const double* g = GX + static_cast<std::size_t>(i) * S;
    const int kEnd = std::min(K, n - 1 - i);
    for (int k = 0; k <= kEnd; ++k)
      for (int v = 0; v < V; ++v)
        acc[k][v] = acc[k][v] + Ld(g + 4 * v) * Ld(X + static_cast<std::size_t>(i + k) * S + 4 * v);
  }
  for (int k = 0; k <= K; ++k) {
    double t = 0;
    for (int v = 0; v < V; ++v) t += Sum(acc[k][v]);
    s[k] = t;
  }
}

// What the expected lag sums need that does not depend on rho, taken once
// for all the trial rhos. The residual maker M = I - J (J'J)^-1 J' depends
// on J only through the space its columns span, so the sums are taken over
// an orthonormal basis X of that space, X = J U^-1 with J = X U, made by
// CholeskyQR2 (X1 = J U1^-1 for the Cholesky factor U1 of J'J, then once
// more from X1'X1): over it they are as accurate as the records allow, how
// ever differently J's columns are scaled and however nearly collinear they
// are. (J'J)^-1 then enters the lag sums as X'X = I, and the AR(1) part of
// the parameters' covariance, (J'J)^-1 J'RJ (J'J)^-1, is U^-1 X'RX U^-T.
// Should no basis come out (J'J too near singular for a Cholesky factor),
// X is J itself and (J'J)^-1 enters as it is. Rows x_i of X, g_i = Gx x_i:
//   XX[k] = sum_i x_i x_i+k'   and   s[k] = sum_i g_i . x_i+k,   k = 0..K.
struct Design {
  int n = 0, p = 0, K = 0;
  int S = 0;                 // the stride of X's and GX's rows
  bool orthonormal = false;  // X an orthonormal basis: Gx = I, GX = X
  std::vector<double> X, GXstore;
  const double* GX = nullptr;  // rows g_i
  SerialMatrix G{};            // (J'J)^-1
  SerialMatrix Gx{};
  SerialMatrix T{};  // the AR(1) part of the covariance is T X'RX T'
  std::array<SerialMatrix, kMaxLag + 1> XX{};
  std::array<double, kMaxLag + 1> s{};
};

template <int P>
void ToPadded(const SerialMatrix& m, double* out) {
  constexpr int S = Stride(P);
  for (int a = 0; a < P; ++a)
    for (int b = 0; b < S; ++b) out[a * S + b] = b < P ? m[a][b] : 0.0;
}
template <int P>
SerialMatrix FromPadded(const double* in) {
  constexpr int S = Stride(P);
  SerialMatrix m{};
  for (int a = 0; a < P; ++a)
    for (int b = 0; b < P; ++b) m[a][b] = in[a * S + b];
  return m;
}

// XX[0..K] of the design's rows, chunk by chunk.
template <int P>
void LagCrossAll(const Design& d, int K, std::array<SerialMatrix, kMaxLag + 1>& XX) {
  constexpr int S = Stride(P);
  const int chunks = Chunks(d.n);
  const std::size_t size = static_cast<std::size_t>(K + 1) * P * S;
  std::vector<double> part(chunks * size);
  auto task = [&](int c) {
    LagCrossP<P>(d.X.data(), d.n, K, c * kChunk, std::min(d.n, (c + 1) * kChunk),
                 part.data() + c * size);
  };
  ForChunks(chunks, task);
  for (int c = 1; c < chunks; ++c)
    for (std::size_t j = 0; j < size; ++j) part[j] += part[c * size + j];
  for (int k = 0; k <= K; ++k) XX[k] = FromPadded<P>(part.data() + k * P * S);
}

// X = X W in place, chunk by chunk; with Gram, returns X'X after.
template <int P, bool Gram>
SerialMatrix TransformAll(Design& d, const SerialMatrix& W) {
  constexpr int S = Stride(P);
  double w[P * S];
  ToPadded<P>(W, w);
  const int chunks = Chunks(d.n);
  std::vector<double> part(Gram ? chunks * P * S : 0);
  auto task = [&](int c) {
    TransformP<P, Gram>(d.X.data(), c * kChunk, std::min(d.n, (c + 1) * kChunk), w, d.X.data(),
                        Gram ? part.data() + c * P * S : nullptr);
  };
  ForChunks(chunks, task);
  if constexpr (!Gram) return SerialMatrix{};
  for (int c = 1; c < chunks; ++c)
    for (int j = 0; j < P * S; ++j) part[j] += part[c * P * S + j];
  return FromPadded<P>(part.data());
}

template <int P>
bool MakeDesignP(const std::vector<double>& J, int n, int K, Design& d) {
  constexpr int S = Stride(P);
  d.S = S;
  // K rows of zeros after the last (ForwardState).
  d.X.assign(static_cast<std::size_t>(n + K) * S, 0.0);
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < P; ++a) d.X[static_cast<std::size_t>(i) * S + a] = J[i * P + a];
  std::array<SerialMatrix, kMaxLag + 1> JJ;
  LagCrossAll<P>(d, 0, JJ);
  d.G = JJ[0];
  if (!Invert(d.G, P)) return false;
  SerialMatrix U1, U2;
  if (Cholesky(JJ[0], P, U1)) {
    const SerialMatrix W1 = InvertUpper(U1, P);
    const SerialMatrix B = TransformAll<P, true>(d, W1);
    // X1'X1 is I but for rounding that grows with J's condition: a factor
    // far from I means the first was no factor at all.
    bool good = Cholesky(B, P, U2);
    for (int a = 0; a < P && good; ++a) good = U2[a][a] > 0.5 && U2[a][a] < 2;
    if (good) {
      const SerialMatrix W2 = InvertUpper(U2, P);
      TransformAll<P, false>(d, W2);
      d.orthonormal = true;
      d.T = Mul(W1, W2, P);  // (U2 U1)^-1
      for (int a = 0; a < P; ++a) d.Gx[a][a] = 1;
    } else {
      for (int i = 0; i < n; ++i)
        for (int a = 0; a < P; ++a) d.X[static_cast<std::size_t>(i) * S + a] = J[i * P + a];
    }
  }
  LagCrossAll<P>(d, K, d.XX);
  if (d.orthonormal) {
    for (int k = 0; k <= K; ++k) {
      double t = 0;
      for (int a = 0; a < P; ++a) t += d.XX[k][a][a];
      d.s[k] = t;
    }
    d.GX = d.X.data();
  } else {
    d.Gx = d.T = d.G;
    double g[P * S];
    ToPadded<P>(d.G, g);
    d.GXstore.assign(d.X.size(), 0.0);
    ProjectP<P>(d.X.data(), n, K, g, d.GXstore.data(), d.s.data());
    d.GX = d.GXstore.data();
  }
  return true;
}

// The design for J (n rows of p values); false when J'J is singular.
bool MakeDesign(const std::vector<double>& J, int n, int p, int K, Design& d) {
  d.n = n, d.p = p, d.K = K;
  return WithP(p, [&](auto P) { return MakeDesignP<P()>(J, n, K, d); });
}

// The expected lag-k sums of the residuals, k = 0..K, per unit noise
// variance under AR(1) noise of coefficient rho (rho = 0: white noise), and
// X'RX. With H = X Gx X' the residuals' covariance is M R M = R - HR - RH +
// HRH; its lag-k sum is (n - k) rho^k - L_k + sum_i x_i' A x_i+k, where
// L_k = sum_i (g_i.w_i+k + w_i.g_i+k), w_i the rows of RX and A = Gx X'RX Gx.
//
// RX = F + B - X, F and B the forward and the backward recursions f_i = x_i
// + rho f_i-1, b_i = x_i + rho b_i+1. One pass forward over the records
// gives all that L_0..L_K and X'RX need; the rest follows from the lag sums
// s_k of the design, since each of the four sums
//   a_k = sum_i g_i.f_i+k,  c_k = sum_i f_i.g_i+k,  d_k = sum_i b_i.g_i+k,
//   sum_i g_i.b_i+k (= c_k: both weigh x_u' Gx x_v by rho^(v-u-k) over v-u >= k)
// steps from one lag to the next by the recursion itself:
//   a_k = s_k + rho (a_k-1 - g_n-k.f_n-1),   d_k = s_k + rho (d_k-1 - b_0.g_k-1),
//   c_k = s_k + rho c_k+1,
// from a_0 = d_0 = sum_i g_i.f_i (= sum_ab Gx_ab (X'F)_ab) and c_K = sum_i
// f_i.g_i+K (each sum over the i where both rows exist). Then L_k = a_k +
// d_k + 2 (c_k - s_k), and X'RX = X'F + (X'F)' - X'X, since X'B = (X'F)'.
// O(n p^2) per rho, and nothing of n's size is stored.
//
// In chunks: a chunk from row s on starts its recursion from 0, and the
// true f_i = f_i(chunk) + rho^(i-s+1) f_s-1, so that its sums gain
// rho z f_s-1' in X'F and rho f_s-1.y in c_K, with z = sum_i rho^(i-s) x_i
// and y = sum_i rho^(i-s) g_i+K over the chunk (while the weight is above
// 1e-30), and b_0 = sum_c rho^s z of each chunk.
struct Moments {
  std::vector<double> lag;
  SerialMatrix XRX{};
};

template <int P>
struct ForwardSums {
  double xf[P][Stride(P)];  // X'F
  double f[Stride(P)];      // f at the chunk's last row
  double z[Stride(P)], y[Stride(P)];
  double cK;
};

// The forward pass's state over one chunk. The design's GX has K rows of
// zeros after the last, so that the rows without a row K further on add 0
// to c_K. w, the weight of z and y, is held at 0 once it would fall below
// 1e-30 (no subnormal arithmetic).
template <int P>
struct ForwardState {
  static constexpr int V = Vecs(P);
  V4 f[V] = {}, c[V] = {}, z[V] = {}, y[V] = {}, xf[P][V] = {};

  [[gnu::always_inline]] void Row(const double* __restrict x, const double* __restrict gk, V4 r,
                                  V4 w) {
#pragma GCC unroll 2
    for (int v = 0; v < V; ++v) {
      const V4 xv = Ld(x + 4 * v), gv = Ld(gk + 4 * v);
      f[v] = xv + r * f[v];
      c[v] = c[v] + f[v] * gv;
      z[v] = z[v] + w * xv;
      y[v] = y[v] + w * gv;
    }
#pragma GCC unroll 8
    for (int a = 0; a < P; ++a)
#pragma GCC unroll 2
      for (int v = 0; v < V; ++v) xf[a][v] = xf[a][v] + Bc(x[a]) * f[v];
  }

  void Out(ForwardSums<P>& out) const {
    double cK = 0;
    for (int v = 0; v < V; ++v) {
      cK += Sum(c[v]);
      St(out.f + 4 * v, f[v]);
      St(out.z + 4 * v, z[v]);
      St(out.y + 4 * v, y[v]);
      for (int a = 0; a < P; ++a) St(out.xf[a] + 4 * v, xf[a][v]);
    }
    out.cK = cK;
  }
};

[[gnu::always_inline]] inline double NextWeight(double w, double rho) {
  const double next = w * rho;
  return next < 1e-30 ? 0.0 : next;
}

// Chunks of len rows from rows i0 and i1 on (i1 < 0: only the first). Two
// chunks side by side: the recursion of one is a chain of dependent steps,
// and the other's fill the time it waits. Each keeps its own sums, so its
// bits are the same either way.
template <int P>
NOISECORR_VECTOR_CLONES void ForwardP(const double* __restrict X, const double* __restrict GX,
                                      int K, double rho, int i0, int i1, int len,
                                      ForwardSums<P>& out0, ForwardSums<P>& out1) {
  constexpr int S = Stride(P);
  const V4 r = Bc(rho);
  ForwardState<P> s0, s1;
  double w = 1;
  if (i1 < 0) {
    for (int j = 0; j < len; ++j, w = NextWeight(w, rho)) {
      const std::size_t a = static_cast<std::size_t>(i0 + j) * S;
      s0.Row(X + a, GX + a + static_cast<std::size_t>(K) * S, r, Bc(w));
    }
  } else {
    for (int j = 0; j < len; ++j, w = NextWeight(w, rho)) {
      const std::size_t a = static_cast<std::size_t>(i0 + j) * S;
      const std::size_t b = static_cast<std::size_t>(i1 + j) * S;
      s0.Row(X + a, GX + a + static_cast<std::size_t>(K) * S, r, Bc(w));
      s1.Row(X + b, GX + b + static_cast<std::size_t>(K) * S, r, Bc(w));
    }
    s1.Out(out1);
  }
  s0.Out(out0);
}

// The forward pass over all chunks: X'F, f_n-1, b_0 and c_K.
template <int P>
void ForwardAll(const Design& d, double rho, SerialMatrix& xf, double* fLast, double* b0,
                double& cK) {
  constexpr int S = Stride(P);
  const int n = d.n, chunks = Chunks(n);
  auto len = [&](int c) { return std::min(n, (c + 1) * kChunk) - c * kChunk; };
  std::vector<ForwardSums<P>> part(chunks);
  // Tasks of two chunks of the same length, else of one.
  auto task = [&](int t) {
    const int c = 2 * t;
    if (c + 1 < chunks && len(c + 1) == len(c)) {
      ForwardP<P>(d.X.data(), d.GX, d.K, rho, c * kChunk, (c + 1) * kChunk, len(c), part[c],
                  part[c + 1]);
    } else {
      ForwardP<P>(d.X.data(), d.GX, d.K, rho, c * kChunk, -1, len(c), part[c], part[c]);
      if (c + 1 < chunks)
        ForwardP<P>(d.X.data(), d.GX, d.K, rho, (c + 1) * kChunk, -1, len(c + 1), part[c + 1],
                    part[c + 1]);
    }
  };
  ForChunks((chunks + 1) / 2, task);
  double f[S] = {}, pw = 1;  // f at the row before the chunk; rho^(its first row)
  xf = SerialMatrix{};
  cK = 0;
  for (int a = 0; a < S; ++a) b0[a] = 0;
  for (int c = 0; c < chunks; ++c) {
    const ForwardSums<P>& s = part[c];
    double yf = 0;
    for (int a = 0; a < P; ++a) {
      for (int b = 0; b < P; ++b) xf[a][b] += s.xf[a][b] + rho * s.z[a] * f[b];
      yf += s.y[a] * f[a];
      b0[a] += pw * s.z[a];
    }
    cK += s.cK + rho * yf;
    const double rl = std::pow(rho, len(c));
    for (int a = 0; a < P; ++a) f[a] = s.f[a] + rl * f[a];
    pw *= rl;
  }
  for (int a = 0; a < P; ++a) fLast[a] = f[a];
}

Moments Expected(const Design& d, double rho) {
  const int n = d.n, p = d.p, K = d.K;
  std::array<double, kMaxLag + 1> L{};
  Moments m;
  if (rho == 0) {
    m.XRX = d.XX[0];
    for (int k = 0; k <= K; ++k) L[k] = 2 * d.s[k];
  } else {
    double fLast[2 * kSerialMaxPar] = {}, b0[2 * kSerialMaxPar] = {};
    double cK = 0;
    SerialMatrix xf;
    WithP(p, [&](auto P) { ForwardAll<P()>(d, rho, xf, fLast, b0, cK); });
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) m.XRX[a][b] = xf[a][b] + xf[b][a] - d.XX[0][a][b];
    double a0 = 0;  // sum_ab Gx_ab (X'F)_ab, symmetric in a and b
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) a0 += d.Gx[a][b] * (xf[a][b] + xf[b][a]);
    a0 /= 2;
    auto g = [&](int i) { return d.GX + static_cast<std::size_t>(i) * d.S; };
    auto dot = [&](const double* x, const double* y) {
      double v = 0;
      for (int a = 0; a < p; ++a) v += x[a] * y[a];
      return v;
    };
    std::array<double, kMaxLag + 1> A{}, C{}, D{};
    A[0] = D[0] = a0;
    for (int k = 1; k <= K; ++k) {
      A[k] = d.s[k] + rho * (A[k - 1] - dot(g(n - k), fLast));
      D[k] = d.s[k] + rho * (D[k - 1] - dot(b0, g(k - 1)));
    }
    C[K] = cK;
    for (int k = K - 1; k >= 0; --k) C[k] = d.s[k] + rho * C[k + 1];
    for (int k = 0; k <= K; ++k) L[k] = A[k] + D[k] + 2 * (C[k] - d.s[k]);
  }
  const SerialMatrix A = d.orthonormal ? m.XRX : Mul(Mul(d.Gx, m.XRX, p), d.Gx, p);
  m.lag.assign(K + 1, 0);
  double rk = 1;
  for (int k = 0; k <= K; ++k, rk *= rho) {
    double s = L[k];
    // sum_i x_i' A x_i+k = sum_ab A[a][b] XX[k][a][b]
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < p; ++b) s -= A[a][b] * d.XX[k][a][b];
    m.lag[k] = (n - k) * rk - s;
  }
  return m;
}

// Student's t quantile at 0.97725 (the normal's 2) for nu degrees of
// freedom over 2, by the Cornish-Fisher expansion in 1/nu (within 2 % from
// nu = 3 on; below that it is held at nu = 3's 1.52... times nu's ratio).
double StudentScale(double nu) {
  constexpr double z = 2, z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  const double v = std::max(nu, 3.0);
  const double t = z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
                   (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
  return t / z;
}

}  // namespace

SerialFit SerialCovariance(const std::vector<double>& J, int p, const std::vector<double>& r) {
  SerialFit out;
  const int n = static_cast<int>(r.size());
  if (p < 1 || p > kSerialMaxPar || n < p + 2 || J.size() != static_cast<std::size_t>(n) * p)
    return out;
  // The residuals' lag sums and the lags the noise is matched on.
  const int K = std::clamp(n / 8, 2, kMaxLag);
  Design d;
  if (!MakeDesign(J, n, p, K, d)) return out;
  const SerialMatrix& G = d.G;
  out.G = G;
  // All lags in one pass, each still summed over i in order.
  std::vector<double> S(K + 1, 0);
  {
    std::array<double, kMaxLag + 1> acc{};
    for (int i = 0; i < n; ++i) {
      const int kEnd = std::min(K, n - 1 - i);
      for (int k = 0; k <= kEnd; ++k) acc[k] += r[i] * r[i + k];
    }
    for (int k = 0; k <= K; ++k) S[k] = acc[k];
  }
  out.s2Plain = S[0] / (n - p);
  out.rho1 = S[0] > 0 ? S[1] / S[0] : 0;

  // For a given rho the residuals' expected correlation at lag k is f u_k +
  // (1 - f) v_k, u and v those of the AR(1) and the white part after the
  // fit, f the AR(1) part's share of the residuals' sum of squares: f by
  // least squares over lags 1..K (inside [0, 1]), rho by the least misfit.
  const Moments white = Expected(d, 0);
  struct Trial {
    double rho = 0, f = 0, misfit = INFINITY;
    Moments m;
  };
  auto trial = [&](double rho) {
    Trial t;
    t.rho = rho;
    t.m = rho > 0 ? Expected(d, rho) : white;
    if (!(t.m.lag[0] > 0) || !(S[0] > 0)) return t;
    double num = 0, den = 0;
    for (int k = 1; k <= K; ++k) {
      const double u = t.m.lag[k] / t.m.lag[0], v = white.lag[k] / white.lag[0];
      const double c = S[k] / S[0];
      num += (c - v) * (u - v), den += (u - v) * (u - v);
    }
    t.f = den > 0 ? std::clamp(num / den, 0.0, 1.0) : 0;
    t.misfit = 0;
    for (int k = 1; k <= K; ++k) {
      const double u = t.m.lag[k] / t.m.lag[0], v = white.lag[k] / white.lag[0];
      const double e = S[k] / S[0] - v - t.f * (u - v);
      t.misfit += e * e;
    }
    return t;
  };
  // rho = 1 - exp(-x): a grid in x, then golden section around its best.
  auto rhoAt = [](double x) { return x <= 0 ? 0.0 : std::min(kRhoMax, -std::expm1(-x)); };
  const double xMax = -std::log1p(-kRhoMax);
  constexpr int kGrid = 14;
  Trial best = trial(0);
  int bestJ = 0;
  for (int j = 1; j <= kGrid; ++j) {
    Trial t = trial(rhoAt(xMax * j / kGrid));
    if (t.misfit < best.misfit) best = std::move(t), bestJ = j;
  }
  {
    double lo = xMax * std::max(0, bestJ - 1) / kGrid,
           hi = xMax * std::min(kGrid, bestJ + 1) / kGrid;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
    Trial t1 = trial(rhoAt(x1)), t2 = trial(rhoAt(x2));
    for (int it = 0; it < 12; ++it) {
      if (t1.misfit < t2.misfit) {
        hi = x2, x2 = x1, t2 = std::move(t1);
        x1 = hi - g * (hi - lo);
        t1 = trial(rhoAt(x1));
      } else {
        lo = x1, x1 = x2, t1 = std::move(t2);
        x2 = lo + g * (hi - lo);
        t2 = trial(rhoAt(x2));
      }
    }
    if (t1.misfit < best.misfit) best = std::move(t1);
    if (t2.misfit < best.misfit) best = std::move(t2);
  }
  // White noise unless the correlations say otherwise: under white noise
  // the residuals' lag-1 correlation stands within about 1/sqrt(n) of what
  // the fit leaves, and n times the misfit's fall from white to the best is
  // about chi-squared with 2 degrees of freedom (f and rho). Either taken at
  // 0.1 % makes the noise correlated. Without this, the scatter of white
  // noise's correlations would now and then pass for a small share of slow
  // noise, which widens the errors of a slow fit manyfold.
  const Trial plain = trial(0);
  const double lag1 = S[0] > 0 ? (S[1] / S[0] - white.lag[1] / white.lag[0]) * std::sqrt(n) : 0;
  if (!(best.f > 0) || (lag1 < kWhiteZ && n * (plain.misfit - best.misfit) < kWhiteChi2))
    best = plain;
  out.rho = best.rho;
  out.s2Ar = best.f > 0 && best.m.lag[0] > 0 ? best.f * S[0] / best.m.lag[0] : 0;
  out.s2White = (1 - best.f) * S[0] / white.lag[0];
  out.s2 = out.s2Ar + out.s2White;
  if (!(out.s2 > 0)) out.s2 = out.s2Plain, out.s2White = out.s2Plain;
  // Few effectively independent records make the noise's make-up itself
  // uncertain: Bartlett's effective number n / (1 + 2 sum of the noise's
  // correlations), less the parameters, is taken as Student's degrees of
  // freedom, and the covariance is widened so that 2 standard errors span
  // what 2 would under normal errors (95.4 %).
  const double share = out.s2 > 0 ? out.s2Ar / out.s2 : 0;
  const double dof = std::max(1.0, n / (1 + 2 * share * out.rho / (1 - out.rho)) - p);
  out.tScale = StudentScale(dof);
  const double scale = out.tScale * out.tScale;
  const SerialMatrix GJRJG = Mul(Mul(d.T, best.m.XRX, p), Transpose(d.T, p), p);
  for (int i = 0; i < p; ++i)
    for (int k = 0; k < p; ++k)
      out.cov[i][k] = scale * (out.s2Ar * GJRJG[i][k] + out.s2White * G[i][k]);
  for (int k = 0; k < p; ++k) {
    const double plain = out.s2Plain * G[k][k];
    out.factor[k] = plain > 0 ? std::sqrt(out.cov[k][k] / plain) : 1;
  }
  out.ok = true;
  return out;
}

SerialExpectation SerialExpected(const std::vector<double>& J, int p, double rho, int K) {
  SerialExpectation out;
  const int n = p > 0 ? static_cast<int>(J.size()) / p : 0;
  if (p < 1 || p > kSerialMaxPar || K < 0 || K > kMaxLag || n < K + 1 || n < p ||
      J.size() != static_cast<std::size_t>(n) * p)
    return out;
  Design d;
  if (!MakeDesign(J, n, p, K, d)) return out;
  const Moments m = Expected(d, rho);
  out.lag = m.lag;
  out.cov = Mul(Mul(d.T, m.XRX, p), Transpose(d.T, p), p);
  return out;
}

bool ResidualTrend(const std::vector<double>& J, int p, const std::vector<double>& r,
                   const std::vector<double>& t, const SerialFit& fit) {
  const int n = static_cast<int>(r.size());
  constexpr int q = 4;
  if (!fit.ok || n < p + q + 2 || t.size() != r.size() || !(t.back() > t.front())) return false;
  // Legendre polynomials of degree 1..4 over the span, each with the model's
  // part taken out: Z - J G J'Z.
  std::vector<double> Z(static_cast<std::size_t>(n) * q);
  for (int i = 0; i < n; ++i) {
    const double x = 2 * (t[i] - t.front()) / (t.back() - t.front()) - 1;
    const double x2 = x * x;
    Z[i * q + 0] = x;
    Z[i * q + 1] = 1.5 * x2 - 0.5;
    Z[i * q + 2] = 0.5 * x * (5 * x2 - 3);
    Z[i * q + 3] = (35 * x2 * x2 - 30 * x2 + 3) / 8;
  }
  std::array<std::array<double, q>, kSerialMaxPar> JZ{};  // J'Z
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a)
      for (int b = 0; b < q; ++b) JZ[a][b] += J[i * p + a] * Z[i * q + b];
  std::array<std::array<double, q>, kSerialMaxPar> GJZ{};
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < q; ++b)
      for (int k = 0; k < p; ++k) GJZ[a][b] += fit.G[a][k] * JZ[k][b];
  for (int i = 0; i < n; ++i)
    for (int b = 0; b < q; ++b)
      for (int a = 0; a < p; ++a) Z[i * q + b] -= J[i * p + a] * GJZ[a][b];

  // Orthonormal columns (Gram-Schmidt), leaving out those the model holds.
  std::vector<double> Q;
  int m = 0;
  for (int b = 0; b < q; ++b) {
    std::vector<double> col(n);
    double before = 0;
    for (int i = 0; i < n; ++i) col[i] = Z[i * q + b], before += col[i] * col[i];
    for (int c = 0; c < m; ++c) {
      double d = 0;
      for (int i = 0; i < n; ++i) d += Q[i * q + c] * col[i];
      for (int i = 0; i < n; ++i) col[i] -= d * Q[i * q + c];
    }
    double norm = 0;
    for (int i = 0; i < n; ++i) norm += col[i] * col[i];
    if (!(norm > 1e-8 * n)) continue;  // Legendre values are of order 1
    (void)before;
    if (Q.empty()) Q.assign(static_cast<std::size_t>(n) * q, 0);
    norm = std::sqrt(norm);
    for (int i = 0; i < n; ++i) Q[i * q + m] = col[i] / norm;
    ++m;
  }
  if (m == 0) return false;
  // gamma = Q'r; its covariance from the fit with the polynomials added,
  // whose residuals are r - Q gamma.
  std::vector<double> Qm(static_cast<std::size_t>(n) * m);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < m; ++c) Qm[i * m + c] = Q[i * q + c];
  std::array<double, kSerialMaxPar> g{};
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < m; ++c) g[c] += Qm[i * m + c] * r[i];
  const int pm = p + m;
  std::vector<double> Jfull(static_cast<std::size_t>(n) * pm), rest(r);
  for (int i = 0; i < n; ++i) {
    for (int a = 0; a < p; ++a) Jfull[i * pm + a] = J[i * p + a];
    for (int c = 0; c < m; ++c) {
      Jfull[i * pm + p + c] = Qm[i * m + c];
      rest[i] -= g[c] * Qm[i * m + c];
    }
  }
  const SerialFit full = SerialCovariance(Jfull, pm, rest);
  if (!full.ok) return false;
  SerialMatrix cov{};
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) cov[a][b] = full.cov[p + a][p + b];
  if (!Invert(cov, m)) return false;
  double wald = 0;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) wald += g[a] * cov[a][b] * g[b];
  // The chi-squared distribution's 99.9 % points for 1 to 4 degrees of freedom.
  constexpr double kChi2[5] = {0, 10.83, 13.82, 16.27, 18.47};
  return wald > kChi2[m];
}

double ScoreZ(const std::vector<double>& J, int p, const std::vector<double>& r,
              const std::vector<double>& col, const SerialFit& fit) {
  const int n = static_cast<int>(r.size());
  if (!fit.ok || col.size() != r.size()) return 0;
  std::array<double, kSerialMaxPar> jc{}, gjc{};
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < p; ++a) jc[a] += J[i * p + a] * col[i];
  for (int a = 0; a < p; ++a)
    for (int k = 0; k < p; ++k) gjc[a] += fit.G[a][k] * jc[k];
  std::vector<double> q(n);
  double num = 0;
  for (int i = 0; i < n; ++i) {
    q[i] = col[i];
    for (int a = 0; a < p; ++a) q[i] -= J[i * p + a] * gjc[a];
    num += q[i] * r[i];
  }
  std::vector<double> W;
  ApplyR(q, n, fit.rho, W);
  double ar = 0, white = 0;
  for (int i = 0; i < n; ++i) ar += q[i] * W[i], white += q[i] * q[i];
  const double var = fit.s2Ar * ar + fit.s2White * white;
  return var > 0 ? num / std::sqrt(var) : 0;
}

}  // namespace analysis
