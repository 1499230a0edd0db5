// The class table: the values of an analysis run as one row of comma- (or
// semicolon-) separated fields, quoted where a field holds a separator, a
// quote or a line break; a text that starts like a formula is made inert. A
// value that is not known, or not a finite number, is an empty field, where
// the JSON view writes null.
#include "csvview.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "runfields.h"

namespace csvview {

using analysis::FileRun;

namespace {

// A field's text before quoting, or nothing (empty field).
using Cell = std::optional<std::string>;

Cell Number(bool known, double v, const Style& style) {
  if (!known || !std::isfinite(v)) return std::nullopt;
  // The shortest text that reads back as the same double, in any locale.
  char buf[40];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  std::string text(buf, res.ptr);
  if (style.decimalComma)
    for (char& c : text)
      if (c == '.') c = ',';
  return text;
}

std::string Quoted(const std::string& text, char separator) {
  if (text.find_first_of(std::string{separator, '"', '\n', '\r'}) == std::string::npos &&
      (text.empty() || (text.front() != ' ' && text.back() != ' ')))
    return text;
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// A text that a spreadsheet would take for a formula ("=HYPERLINK(...)" in a
// file name) gets a leading apostrophe, which spreadsheets read as "this is
// text". Quoting does not stop them. Numbers are never texts here, so -1.5
// stays a number.
std::string Inert(std::string text) {
  if (!text.empty() && std::string_view("=+-@").find(text.front()) != std::string_view::npos)
    text.insert(0, 1, '\'');
  return text;
}

// One field's text before quoting, or nothing (an empty field).
Cell Value(const runfields::Field& f, const Style& style) {
  using runfields::Kind;
  if (!f.known) return std::nullopt;
  switch (f.kind) {
    case Kind::Number:
      return Number(true, f.number, style);
    case Kind::Integer:
      return std::to_string(f.integer);
    case Kind::Text:
      return Inert(*f.text);
    case Kind::Lines: {
      if (f.lines->empty()) return std::nullopt;
      std::string text;
      for (const std::string& line : *f.lines) text += (text.empty() ? "" : " | ") + line;
      return Inert(text);
    }
  }
  return std::nullopt;
}

// "C_P [J/C]": the name and the unit.
std::string Name(const runfields::Field& f) {
  return f.unit ? std::string(f.key) + " [" + f.unit + "]" : std::string(f.key);
}

// The columns, in order: which file, what went wrong, each value beside its
// standard error, the analyses' codes and points, then the warnings.
std::string Join(const FileRun& run, bool names, const Style& style) {
  const char separator = style.decimalComma ? ';' : ',';
  std::string line;
  const char* sep = "";
  for (const runfields::Field& f : runfields::Fields(run)) {
    line += sep;
    sep = style.decimalComma ? ";" : ",";
    if (names)
      line += Quoted(Name(f), separator);
    else if (const Cell cell = Value(f, style))
      line += Quoted(*cell, separator);
  }
  return line + "\n";
}

}  // namespace

std::string Header(const Style& style) {
  return Join(FileRun{}, true, style);
}

std::string Row(const FileRun& run, const Style& style) {
  return Join(run, false, style);
}

}  // namespace csvview
