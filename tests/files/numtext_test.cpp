/*
 * Tests numtext::ReadDecimal, which reads a whole string as one decimal number into a double and
 * returns whether it succeeded. An optional sign, digits on either side of a point and an optional
 * exponent are accepted. Overflow gives a signed infinity and underflow a signed zero. Any other
 * text must return false and leave the target as it was.
 */
#include "numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(ReadDecimalTest, AcceptsUsualNotation) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"5.2", 5.2},
      {"+5.2", 5.2},
      {"-5.2", -5.2},
      {"42", 42},
      {"7.", 7},
      {".25", 0.25},
      {"5.2e0", 5.2},
      {"1.5E-3", 0.0015},
      {"1e+2", 100},
      {"-2.5e2", -250},
      {"0012.50", 12.5},
      {"1000000.000000", 1e6},
      {"1e400", std::numeric_limits<double>::infinity()},
      {"-1e400", -std::numeric_limits<double>::infinity()},
      {"1e-400", 0},
      {"0.0001e310", 1e306},
  };
  for (const Case& c : cases) {
    // Starting at -999 means a call that reports success without writing would fail the value
    // check.
    double x = -999;
    EXPECT_TRUE(numtext::ReadDecimal(c.text, x)) << c.text;
    EXPECT_EQ(x, c.value) << c.text;
  }
  // "-0.000000" must keep its sign, and z == 0 alone cannot tell -0 from +0, so signbit is checked
  // too.
  double z = 1;
  ASSERT_TRUE(numtext::ReadDecimal("-0.000000", z));
  EXPECT_TRUE(z == 0 && std::signbit(z));
}

// A file can hold a word of any length: a million digits must not outweigh an
// exponent of a hundred million in deciding between an infinity and a zero.
TEST(ReadDecimalTest, LongDigitRunsDoNotOutweighTheExponent) {
  // The zeros shift the effective exponent by 1500000, so "1" + zeros + "e-1499990" is 1e1500000 ×
  // 1e-1499990 = 1e10.
  const std::string zeros(1500000, '0');
  const struct {
    std::string text;
    double value;
  } cases[] = {
      {"1" + zeros + "e-99999999", 0},
      {"-1" + zeros + "e-99999999", -0.0},
      {"0." + zeros + "1e99999999", std::numeric_limits<double>::infinity()},
      {"1" + zeros + "e-1499990", 1e10},
      {"0." + zeros + "1e1500011", 1e10},
      {"1" + zeros + "e-999999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    double x = -999;
    EXPECT_TRUE(numtext::ReadDecimal(c.text, x)) << c.text.substr(0, 20);
    EXPECT_EQ(x, c.value) << c.text.substr(0, 20);
    // EXPECT_EQ counts -0.0 and 0 as equal, so the sign of a zero result is checked separately.
    EXPECT_EQ(std::signbit(x), std::signbit(c.value)) << c.text.substr(0, 20);
  }
}

TEST(ReadDecimalTest, RejectsOtherTextAndLeavesValue) {
  // The last two literals join into one case, so "1" is not tested on its own.
  const char* const cases[] = {"",
                               "+",
                               "-",
                               ".",
                               "e5",
                               "1e",
                               "1e+",
                               "1.2.3",
                               "4,6",
                               "4.6Ohm",
                               "inf",
                               "nan",
                               "0x10",
                               " 1",
                               "1 ",
                               "++1",
                               "+-1",
                               "1e2.5",
                               "--1",
                               "1d5",
                               "\xb5"
                               "1"};
  for (const char* text : cases) {
    // 3.25 is exact in binary, so EXPECT_EQ shows a refused read left x untouched.
    double x = 3.25;
    EXPECT_FALSE(numtext::ReadDecimal(text, x)) << '"' << text << '"';
    EXPECT_EQ(x, 3.25) << text;
  }
}

}  // namespace
