// The views of an analysis run that calorimetry-analyze prints: one JSON
// object per file with every value at full precision, or the result
// overlay's rows and the quantities of the catalogue that they do not show
// with their standard errors.
#include "runviews.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "quantities.h"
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
      return f.known ? JsonString(runfields::TextOf(f)) : "null";
    case Kind::Lines:
      return JsonStrings(*f.lines);
  }
  return "null";
}

}  // namespace

std::string JsonLine(const FileRun& r) {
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
  return line + "}\n";
}

void PrintJson(const FileRun& r) {
  std::cout << JsonLine(r);
}

namespace {

// " 3.2 V": the value of the quantity with this key, and its unit.
std::string ValueOf(const FileRun& r, const char* key) {
  const analysis::Quantity& q = *analysis::FindQuantity(key);
  return analysis::FormatNumber(q.read(r).value) + " " + q.unit;
}

// What the heating fit read from the records, when one was asked for:
// "Heating: 1000 records, U = 3.2 V (spread 0.01 V), T_out = 22 C (spread
// 0.01 C), P = 2.226 W".
std::string HeatingLine(const FileRun& r) {
  if (!analysis::FindQuantity("U_HEAT")->read(r).known) return "";
  return "Heating: " + std::to_string(r.heat.outcome.points) +
         " records, U = " + ValueOf(r, "U_HEAT") + " (spread " + ValueOf(r, "U_HEAT_SPREAD") +
         "), T_out = " + ValueOf(r, "T_OUT_HEAT") + " (spread " + ValueOf(r, "T_OUT_HEAT_SPREAD") +
         "), P = " + ValueOf(r, "P_HEAT") + "\n";
}

}  // namespace

std::string Text(const FileRun& r, bool heading) {
  using analysis::FormatNumber;
  std::string out;
  // A file that could not be read has told why on stderr; in a batch its
  // heading stays, so that the output still lists every file.
  if (!r.error.empty() && !heading) return out;
  if (heading) out += "== " + r.file + " ==\n";
  if (!r.error.empty()) return out + "(not analysed: " + r.error + ")\n";
  for (const analysis::OverlayRow& row : r.rows) out += analysis::PlainText(row) + "\n";
  // Below the chart's rows, what they do not give, or give without its
  // standard error: "C_p = 17.39 ± 0.01 J/C", four digits each.
  bool heatingSaid = false;
  for (const analysis::Quantity* q : analysis::TableQuantities()) {
    if (!heatingSaid && q->stage >= analysis::Stage::HeatingFit) {
      out += HeatingLine(r);
      heatingSaid = true;
    }
    if (q->listed != analysis::Listed::Everywhere) continue;
    const analysis::Reading v = q->read(r);
    if (!v.known) continue;
    out += std::string(q->name) + " = " + FormatNumber(v.value);
    if (q->seKey) out += " \u00b1 " + FormatNumber(v.se);
    out += std::string(" ") + q->unit + "\n";
  }
  return out;
}

void PrintText(const FileRun& r, bool heading) {
  std::cout << Text(r, heading);
}

}  // namespace runviews
