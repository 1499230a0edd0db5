// Locale-independent reading of decimal numbers from data files.
#include "numtext.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace numtext {

namespace {

constexpr long long ExponentCap = 1'000'000'000'000'000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool ReadDecimal(std::string_view text, double& x) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // from_chars takes no "+", so it is handed the text after the sign.
  const std::size_t start = i;

  // Decimal order of the leading significant digit, kept to tell an overflow
  // from an underflow when from_chars finds the value out of range.
  long long order = 0;
  bool significant = false;
  std::size_t digits = 0;
  while (i < n && IsDigit(text[i])) {
    if (significant || text[i] != '0') {
      significant = true;
      ++order;
    }
    ++digits;
    ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && IsDigit(text[i])) {
      if (!significant) {
        if (text[i] != '0')
          significant = true;
        else
          --order;
      }
      ++digits;
      ++i;
    }
  }
  if (digits == 0) return false;

  long long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      expNegative = text[i] == '-';
      ++i;
    }
    if (i == n || !IsDigit(text[i])) return false;
    while (i < n && IsDigit(text[i])) {
      // Saturated far beyond any double's range and any text's length, so
      // that no run of digits can outweigh it and the sum below cannot
      // overflow.
      if (exponent < ExponentCap) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (expNegative) exponent = -exponent;
  }
  if (i != n) return false;

  double value = 0;
  const char* first = text.data() + start;
  const char* last = text.data() + n;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Only a significant digit can be out of range; its order says which way.
    value = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return false;
  }
  x = negative ? -value : value;
  return true;
}

}  // namespace numtext
