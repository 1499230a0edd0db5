// The regression models' exponential: special arguments, the ends of the
// double range, and accuracy against the C library over millions of arguments.
#include "uexp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>

namespace numerics {
namespace {

const double Inf = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Distance in units in the last place between two results of exp (never
// negative, so the bit patterns order like the values, through the
// subnormals, 0 and +inf).
std::int64_t UlpDistance(double a, double b) {
  const auto ia = std::bit_cast<std::int64_t>(a);
  const auto ib = std::bit_cast<std::int64_t>(b);
  return ia > ib ? ia - ib : ib - ia;
}

TEST(ExpTest, SpecialArguments) {
  struct Case {
    double x, expected;
  };
  const Case cases[] = {
      {0.0, 1.0},
      {-0.0, 1.0},
      {1e-300, 1.0},
      {-1e-300, 1.0},
      {std::numeric_limits<double>::denorm_min(), 1.0},
      {Inf, Inf},
      {-Inf, 0.0},
      {1e300, Inf},
      {-1e300, 0.0},
      {750.0, Inf},
      {-750.0, 0.0},
      {710.0, Inf},                                   // just above the largest double
      {709.782712893384, 1.7976931348622732e308},     // just below it
      {-708.3964185322641, 2.2250738585072626e-308},  // about the smallest normal
      {-745.1332191019411, 4.9406564584124654e-324},  // the smallest subnormal
      {-745.14, 0.0},                                 // below half of it
      {1.0, 2.718281828459045},
      {-1.0, 0.36787944117144233},
      {0.6931471805599453, 2.0},
  };
  for (const Case& c : cases) {
    const double got = Exp(c.x);
    EXPECT_LE(UlpDistance(got, c.expected), 1) << c.x << ": " << got;
    EXPECT_FALSE(std::signbit(got)) << c.x;
  }
  EXPECT_TRUE(std::isnan(Exp(NaN)));
  EXPECT_TRUE(std::isnan(Exp(-NaN)));
  EXPECT_EQ(Exp(Inf), Inf);
  EXPECT_EQ(Exp(-Inf), 0.0);
}

// Every argument whose result lies at a boundary of the result range, or at
// a power of two of it: the two-part scaling has to build each of them.
TEST(ExpTest, PowersOfTwoThroughTheWholeRange) {
  for (int k = -1074; k <= 1023; ++k) {
    const double x = k * 0.6931471805599453;
    EXPECT_LE(UlpDistance(Exp(x), std::exp(x)), 1) << k;
  }
}

// Within 1 ulp of the C library's exp, which is itself within about half an
// ulp; where long double is wider than double, also within 1 ulp of the
// exact value.
TEST(ExpTest, WithinOneUlpOverMillionsOfArguments) {
  struct Range {
    const char* what;
    double lo, hi;
  };
  const Range ranges[] = {
      {"whole range", -746.0, 710.0},
      {"reduced argument", -0.35, 0.35},
      {"near zero", -1e-6, 1e-6},
      {"the fit's arguments", -50.0, 0.0},
      {"subnormal results", -746.0, -708.0},
      {"near overflow", 700.0, 709.78},
  };
  std::mt19937_64 rng(20240611);
  for (const Range& range : ranges) {
    std::uniform_real_distribution<double> u(range.lo, range.hi);
    std::int64_t worst = 0;
    long double worstTrue = 0;
    long differ = 0;
    const long n = 1000000;
    for (long i = 0; i < n; ++i) {
      const double x = u(rng);
      const double got = Exp(x);
      const std::int64_t d = UlpDistance(got, std::exp(x));
      worst = d > worst ? d : worst;
      differ += d != 0;
      if constexpr (std::numeric_limits<long double>::digits > 53) {
        const long double exact = std::exp(static_cast<long double>(x));
        if (exact < std::numeric_limits<double>::max()) {
          int e;
          std::frexp(static_cast<double>(exact), &e);
          const long double ulp = std::ldexp(1.0L, e - 53 < -1074 ? -1074 : e - 53);
          const long double err = std::fabs(got - exact) / ulp;
          worstTrue = err > worstTrue ? err : worstTrue;
        }
      }
    }
    EXPECT_LE(worst, 1) << range.what;
    if constexpr (std::numeric_limits<long double>::digits > 53) {
      EXPECT_LT(worstTrue, 1.0L) << range.what;
    }
    std::printf("  %-20s max %lld ulp from std::exp (%.2f%% differ), max error %.3Lf ulp\n",
                range.what, static_cast<long long>(worst), 100.0 * differ / n, worstTrue);
  }
}

}  // namespace
}  // namespace numerics
