// What the fuzz targets check the readers against: plain models of the value
// grammars and of the line framing, written apart from the readers, with the C
// library's own strtod in the "C" locale as the judge of a number's value.
// A target that finds the reader and its model disagree stops with both
// answers on standard error, and libFuzzer keeps the input.
#pragma once

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datat.h"

namespace model {

// Stops the run with what was expected and what came; libFuzzer takes the
// abort for a finding and writes the input out.
[[noreturn]] inline void Fail(const std::string& what, const std::string& detail) {
  std::fprintf(stderr, "fuzz check failed: %s\n%s\n", what.c_str(), detail.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 32 || u >= 127 || c == '"' || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

inline std::string Text(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

// The same double: equal bits apart from the payload of a NaN.
inline bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal notation of the data files: sign, digits with an optional point
// and fraction (a digit on at least one side), optional exponent; nothing else.
// pointNeedsLeadDigit: the instrument's value lines want a digit before the
// point (".5" is no number there).
inline bool IsDecimal(std::string_view s, bool pointNeedsLeadDigit = false) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t lead = 0, frac = 0;
  while (i < s.size() && Digit(s[i])) ++i, ++lead;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && Digit(s[i])) ++i, ++frac;
  }
  if (lead == 0 && (pointNeedsLeadDigit || frac == 0)) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && Digit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// The value of a text that IsDecimal accepted, rounded to the nearest double
// by the C library whatever the process's locale.
inline double CValue(std::string_view s) {
  static const locale_t C = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  const std::string text(s);
  char* end = nullptr;
  const double x = strtod_l(text.c_str(), &end, C);
  if (end != text.c_str() + text.size()) Fail("strtod stopped early", Quoted(s));
  return x;
}

// An instrument value line: blanks or tabs, then a number; anything else is 0.
inline double ValueLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::string_view number = line.substr(i);
  return IsDecimal(number, true) ? CValue(number) : 0.0;
}

// The lines GetUSB gives for bytes that end with a line feed: split at line
// feeds, carriage returns dropped, and a line cut after 50 characters with its
// remainder coming as the next line.
inline std::vector<std::string> Framed(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (const char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line.push_back(c);
      if (line.size() == 50) {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  return lines;
}

// What reading the answer to "GETDATA" from these lines gives: a block read
// into the eight fields, or a drain echoed up to its "End". Past the last line
// comes more (the instrument falls silent: "timeout") or nothing at all (the
// port is gone).
struct Block {
  bool read = false;
  double fields[8] = {};  // UOUT_SET, UOUT, T_TARGET, TC, T, T_OUT, POWER, MTIME
  std::string echo;       // what the drain wrote to standard output
  std::size_t asked = 0;  // lines asked for, those past the end included
};

inline Block ReadBlock(const std::vector<std::string>& lines, bool silentAfter) {
  Block b;
  auto next = [&]() -> std::optional<std::string> {
    const std::size_t k = b.asked++;
    if (k < lines.size()) return lines[k];
    if (silentAfter) return std::string("timeout");
    return std::nullopt;
  };
  const std::optional<std::string> first = next();
  if (first && *first == "Data") {
    b.read = true;
    for (double& field : b.fields) {
      const std::optional<std::string> line = next();
      field = line ? ValueLine(*line) : 0.0;
    }
    next();  // "End", unread
    return b;
  }
  for (int n = 0; n < 100; ++n) {
    const std::optional<std::string> line = next();
    if (!line || *line == "timeout") break;
    b.echo += *line + "\n";
    if (*line == "End") break;
  }
  return b;
}

inline void Fields(const DATA_T& r, double out[8]) {
  const double f[8] = {r.UOUT_SET, r.UOUT, r.T_TARGET, r.TC, r.T, r.T_OUT, r.POWER, r.MTIME};
  std::memcpy(out, f, sizeof f);
}

}  // namespace model
