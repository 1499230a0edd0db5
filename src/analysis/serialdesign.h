// The pieces of the serial-noise covariance that the fit's derivatives
// fix: an orthonormal basis of the design, its lag sums, and, for one AR(1)
// coefficient at a time, the residuals' expected lag sums and X'RX, in one
// pass over the records (noisecorr.h has the noise model they serve).
#pragma once

#include <array>
#include <vector>

#include "noisecorr.h"

namespace analysis::serial {

constexpr double kRhoMax = 0.999;
// Most lags of the residuals whose expected sums are taken.
constexpr int kMaxLag = 12;

// Inverts the symmetric p x p matrix a in place (Gauss-Jordan with partial
// pivoting); false when it is singular.
bool Invert(SerialMatrix& a, int p);
SerialMatrix Mul(const SerialMatrix& a, const SerialMatrix& b, int p);
SerialMatrix Transpose(const SerialMatrix& a, int p);

// W = R X for the AR(1) correlation matrix R of coefficient rho: a forward
// and a backward recursion, W_i = F_i + B_i - X_i.
void ApplyR(const std::vector<double>& X, int n, double rho, std::vector<double>& W);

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

// The design for J (n rows of p values) with lag sums up to K; false when
// J'J is singular.
bool MakeDesign(const std::vector<double>& J, int n, int p, int K, Design& d);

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
Moments Expected(const Design& d, double rho);

// Student's t quantile at 0.97725 (the normal's 2) for nu degrees of
// freedom over 2, by the Cornish-Fisher expansion in 1/nu (within 2 % from
// nu = 3 on; below 3 it is held at 3's).
double StudentScale(double nu);

}  // namespace analysis::serial
