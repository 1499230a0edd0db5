// The exponential function of the regression models, inline and without
// branches so that a loop over data points compiles to vector code: the
// exponential fit evaluates it some five million times per fit. Within 1 ulp
// of the exact value over the whole double range; NaN gives NaN, +inf gives
// +inf, -inf gives 0, overflow gives +inf and underflow 0 or the subnormal.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace numerics {

namespace uexp {

// Beyond +-750 the result is 0 or +inf whatever the argument (exp(-750) is
// below half the smallest subnormal, exp(710) above the largest double), and
// the power of two below stays within what the scaling builds.
constexpr double kClamp = 750.0;

constexpr double kInvLn2 = 0x1.71547652b82fep+0;
// ln 2 = kLn2Hi + kLn2Lo. kLn2Hi has 42 significant bits, so k kLn2Hi is exact
// for |k| < 2^11 (|k| <= 1082 here).
constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;
constexpr double kLn2Lo = 0x1.ef35793c76730p-45;

// Added to a value below 2^51 in magnitude, it leaves that value rounded to the
// nearest integer in the low bits of the sum, whose spacing is 1.
constexpr double kShift = 0x1.8p52;

// (exp(r) - 1 - r) / r^2 on |r| <= ln2/2 as a polynomial of degree 10
// (Chebyshev fit); its error adds under 0.01 ulp to the result.
constexpr double kC2 = 0x1.0000000000000p-1;
constexpr double kC3 = 0x1.5555555555557p-3;
constexpr double kC4 = 0x1.5555555555556p-5;
constexpr double kC5 = 0x1.11111111100dcp-7;
constexpr double kC6 = 0x1.6c16c16c162d5p-10;
constexpr double kC7 = 0x1.a01a01abe78f9p-13;
constexpr double kC8 = 0x1.a01a01a6d84aap-16;
constexpr double kC9 = 0x1.71de0232f4775p-19;
constexpr double kC10 = 0x1.27e4db653346ep-22;
constexpr double kC11 = 0x1.af4de6a36d4fcp-26;
constexpr double kC12 = 0x1.1f7301a8efa5cp-29;

}  // namespace uexp

// exp(X) = 2^k exp(r) with k the integer nearest X / ln 2 and |r| <= ln2/2.
// Every step is plain double arithmetic in a fixed order, so the scalar code
// and any vector code built from it give the same bits.
[[gnu::always_inline]] inline double Exp(double X) {
  using namespace uexp;
  using std::uint64_t;

  // NaN fails the comparison and goes through; every later step keeps it.
  const double x = std::fabs(X) > kClamp ? std::copysign(kClamp, X) : X;

  const double kd = x * kInvLn2 + kShift;
  const double k = kd - kShift;

  // r = hi - lo. hi is exact: k kLn2Hi is, and hi is a multiple of the
  // coarser of ulp(x) and 2^-42 below 0.35 in magnitude, which a double holds.
  // lo is tiny, so r carries under 0.01 ulp of error into the result.
  const double hi = x - k * kLn2Hi;
  const double lo = k * kLn2Lo;
  const double r = hi - lo;

  // t = exp(r) - 1 - r, in Estrin's order (shorter dependency chains).
  const double r2 = r * r;
  const double r4 = r2 * r2;
  const double r8 = r4 * r4;
  const double q = ((kC2 + r * kC3) + r2 * (kC4 + r * kC5)) +
                   r4 * ((kC6 + r * kC7) + r2 * (kC8 + r * kC9)) +
                   r8 * ((kC10 + r * kC11) + r2 * kC12);
  const double t = r2 * q;

  // exp(r) = 1 + hi - lo + t. Rounding 1 + r first and adding t after would
  // cost up to 1.2 ulp; so s = 1 + hi is taken with its exact rounding error e
  // (|hi| <= 1), and the small terms go in last: one rounding at the result's
  // precision, the whole error under 0.75 ulp for a normal result.
  const double s = 1.0 + hi;
  const double e = (1.0 - s) + hi;
  const double p = s + ((e - lo) + t);

  // 2^k = 2^m 2^(k - m) with m = floor((k + 2048) / 2) - 1024, about k / 2:
  // both factors are normal for |k| <= 1082, p 2^m is exact, and the second
  // product rounds once, to the result, to +inf, or to a subnormal (rounded
  // twice then, still within 1 ulp). The low bits of kd hold k + 2^51.
  const uint64_t u = std::bit_cast<uint64_t>(kd) - std::bit_cast<uint64_t>(kShift) + 2048;
  const uint64_t h = u >> 1;                                   // m + 1024
  const double s1 = std::bit_cast<double>((h - 1) << 52);      // 2^m
  const double s2 = std::bit_cast<double>((u - h - 1) << 52);  // 2^(k - m)
  return (p * s1) * s2;
}

}  // namespace numerics
