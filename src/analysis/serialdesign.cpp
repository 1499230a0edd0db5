// The design's basis and lag sums, and the expected lag sums and X'RX under
// AR(1) noise, in vector code over the records.
#include "serialdesign.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "upool.h"

namespace analysis::serial {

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

namespace {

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

}  // namespace

bool MakeDesign(const std::vector<double>& J, int n, int p, int K, Design& d) {
  d.n = n, d.p = p, d.K = K;
  return WithP(p, [&](auto P) { return MakeDesignP<P()>(J, n, K, d); });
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

double StudentScale(double nu) {
  constexpr double z = 2, z3 = z * z * z, z5 = z3 * z * z, z7 = z5 * z * z;
  const double v = std::max(nu, 3.0);
  const double t = z + (z3 + z) / (4 * v) + (5 * z5 + 16 * z3 + 3 * z) / (96 * v * v) +
                   (3 * z7 + 19 * z5 + 17 * z3 - 15 * z) / (384 * v * v * v);
  return t / z;
}

}  // namespace analysis::serial
