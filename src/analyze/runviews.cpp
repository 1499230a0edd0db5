// The views of an analysis run that calorimetry-analyze prints: one JSON
// object per file with every value at full precision, or the result
// overlay's rows and the derived quantities with their standard errors.
#include "runviews.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runfields.h"

namespace runviews {

using analysis::FileRun;

namespace {

// One JSON value: a finite number at full precision (as "%.17g", but
// independent of the locale), otherwise null.
std::string JsonNumber(bool known, double v) {
  if (!known || !std::isfinite(v)) return "null";
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return std::string(buf, res.ptr);
}

std::string JsonInt(bool known, int v) {
  return known ? std::to_string(v) : "null";
}

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the
// byte there starts none: a stray continuation byte, an overlong form, a
// surrogate, a code point beyond U+10FFFF, or a sequence cut short.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
  };
  const unsigned c = b(0);
  auto tail = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    return b(1) >= lo && b(1) <= hi && tail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    return b(1) >= lo && b(1) <= hi && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}

// A JSON string. File names on Linux are bytes: a byte that is not part of
// well-formed UTF-8 (a Latin-1 name, say) is written as the Latin-1
// character of the same value, \u00XX, so the output is always valid JSON
// and the byte can be told from the text.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = Utf8Length(s, i);
    char buf[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += s[i];
    } else if (c < 0x20 || n == 0) {
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
  }
  return out + "\"";
}

std::string JsonStrings(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + JsonString(list[i]);
  return out + "]";
}

// One field's JSON value.
std::string JsonValue(const runfields::Field& f) {
  using runfields::Kind;
  switch (f.kind) {
    case Kind::Number:
      return JsonNumber(f.known, f.number);
    case Kind::Integer:
      return JsonInt(f.known, f.integer);
    case Kind::Text:
      return f.known ? JsonString(*f.text) : "null";
    case Kind::Lines:
      return JsonStrings(*f.lines);
  }
  return "null";
}

}  // namespace

void PrintJson(const FileRun& r) {
  std::string line = "{";
  const char* sep = "";
  for (const runfields::Field& f : runfields::Fields(r)) {
    if (f.tableOnly) continue;
    line += sep;
    line += "\"";
    line += f.key;
    line += "\": ";
    line += JsonValue(f);
    sep = ", ";
  }
  line += "}\n";
  std::cout << line;
}

namespace {

// "value ± SE unit" with the overlay's four significant digits.
std::string WithError(const analysis::Estimate& e, const char* unit) {
  return analysis::FormatNumber(e.value) + " \u00b1 " + analysis::FormatNumber(e.se) + " " + unit;
}

}  // namespace

void PrintText(const FileRun& r, bool heading) {
  using analysis::FormatNumber;
  std::string out;
  // A file that could not be read has told why on stderr; in a batch its
  // heading stays, so that the output still lists every file.
  if (!r.error.empty() && !heading) return;
  if (heading) out += "== " + r.file + " ==\n";
  if (!r.error.empty()) {
    out += "(not analysed: " + r.error + ")\n";
    std::cout << out;
    return;
  }
  for (const analysis::OverlayRow& row : r.rows) out += analysis::PlainText(row) + "\n";

  const analysis::Derived& d = r.derived;
  if (d.C_P) out += "C_p = " + WithError(*d.C_P, "J/C") + "\n";
  if (d.ALPHA) out += "\u03b1 = " + WithError(*d.ALPHA, "W/C") + "\n";
  if (d.Q) out += "Q = " + WithError(*d.Q, "J") + "\n";
  if (d.C_SAMPLE) out += "C_sample = " + WithError(*d.C_SAMPLE, "J/C") + "\n";
  if (r.C_SPECIFIC) out += "c_sample = " + WithError(*r.C_SPECIFIC, "J/(g K)") + "\n";

  if (r.heat.outcome.ok) {
    const analysis::HeatResult& h = r.heat;
    out += "Heating: " + std::to_string(h.outcome.points) + " records, U = " + FormatNumber(h.U) +
           " V (spread " + FormatNumber(h.U_SPREAD) + " V), T_out = " + FormatNumber(h.T_OUT) +
           " C (spread " + FormatNumber(h.T_OUT_SPREAD) + " C), P = " + FormatNumber(h.P) + " W\n";
    out += "C_heat = " + WithError({h.C, h.SE_C}, "J/C") + "\n";
    out += "\u03b1_heat = " + WithError({h.ALPHA, h.SE_ALPHA}, "W/C") + "\n";
    if (h.LAG) out += "\u03c4_heat = " + WithError({h.TAU, h.SE_TAU}, "s") + "\n";
    if (r.heatDerived.Q) out += "Q_heat = " + WithError(*r.heatDerived.Q, "J") + "\n";
    if (r.heatDerived.C_SAMPLE)
      out += "C_sample_heat = " + WithError(*r.heatDerived.C_SAMPLE, "J/C") + "\n";
  }
  std::cout << out;
}

}  // namespace runviews
