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

#include "runanswer.h"
#include "runfields.h"

namespace csvview {

using analysis::FileRun;

namespace {

// A field's text before quoting, or nothing (empty field).
using Cell = std::optional<std::string>;

// Significant digits of a value that has no standard error beside it.
constexpr int PlainDigits = 6;

// v as text: every digit, or to the decimal place of the standard error's
// second significant digit (se > 0), or to PlainDigits significant digits.
Cell Number(bool known, double v, const Style& style, double se = 0) {
  if (!known || !std::isfinite(v)) return std::nullopt;
  char buf[40];
  std::to_chars_result res;
  if (style.fullPrecision) {
    // The shortest text that reads back as the same double, in any locale.
    res = std::to_chars(buf, buf + sizeof buf, v);
  } else if (std::isfinite(se) && se > 0) {
    const int decimals = 1 - static_cast<int>(std::floor(std::log10(se)));
    if (decimals > 17) {
      // Beyond what fixed notation prints sensibly.
      res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
    } else if (decimals >= 0) {
      res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    } else {
      // An error of a hundred or more: the value to the error's tens.
      const double unit = std::pow(10.0, -decimals);
      res = std::to_chars(buf, buf + sizeof buf, std::round(v / unit) * unit,
                          std::chars_format::fixed, 0);
    }
  } else {
    res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, PlainDigits);
  }
  std::string text(buf, res.ptr);
  if (text == "-0") text = "0";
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
Cell Value(const runfields::Field& f, const Style& style, double se) {
  using runfields::Kind;
  if (!f.known) return std::nullopt;
  switch (f.kind) {
    case Kind::Number:
      return Number(true, f.number, style, se);
    case Kind::Integer:
      return std::to_string(f.integer);
    case Kind::Text:
      return Inert(runfields::TextOf(f));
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
// The standard error that rounds field k: the field "SE_" + its key, known;
// a standard error is rounded to itself. 0 when there is none.
double ErrorOf(const std::vector<runfields::Field>& fields, std::size_t k) {
  const std::string key = fields[k].key;
  const std::string want = key.rfind("SE_", 0) == 0 ? key : "SE_" + key;
  for (const runfields::Field& f : fields)
    if (f.key == want && f.known && f.kind == runfields::Kind::Number) return f.number;
  return 0;
}

std::string Join(const std::vector<runfields::Field>& fields, bool names, const Style& style) {
  const char separator = style.decimalComma ? ';' : ',';
  std::string line;
  const char* sep = "";
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const runfields::Field& f = fields[k];
    line += sep;
    sep = style.decimalComma ? ";" : ",";
    if (names)
      line += Quoted(Name(f), separator);
    else if (const Cell cell = Value(f, style, ErrorOf(fields, k)))
      line += Quoted(*cell, separator);
  }
  return line + "\n";
}

std::string Join(const FileRun& run, bool names, const Style& style) {
  return Join(runfields::Fields(run), names, style);
}

}  // namespace

std::string Header(const Style& style) {
  return Join(FileRun{}, true, style);
}

std::string Row(const FileRun& run, const Style& style) {
  return Join(run, false, style);
}

std::string SummaryRows(const std::vector<FileRun>& runs, const Style& style) {
  std::vector<analysis::Answer> answers;
  for (const FileRun& run : runs)
    if (run.error.empty()) answers.push_back(analysis::AnswerOf(run));
  if (answers.size() < 2) return "";
  const analysis::Summary sum = analysis::Summarize(answers);
  const std::string n = std::to_string(answers.size());
  FileRun blank;
  blank.error = "";
  std::string out;
  for (const bool mean : {true, false}) {
    std::vector<runfields::Field> fields = runfields::Fields(blank);
    const std::string label =
        mean ? "mean of " + n + " runs (SE_ columns: standard error of the mean)"
             : "standard deviation of " + n + " runs";
    for (runfields::Field& f : fields) {
      f.known = false;
      const std::string key = f.key;
      if (key == "FILE") f.known = true, f.text = nullptr, f.ownText = label;
      auto put = [&](const char* name, const analysis::Spread& s) {
        const bool se = key == std::string("SE_") + name;
        if (key != name && !se) return;
        if (!mean && se) return;
        const double v = mean ? (se ? s.sem : s.mean) : s.sd;
        f.known = s.n > 0 && std::isfinite(v);
        f.number = v;
      };
      put("C_USED", sum.C);
      put("ALPHA_USED", sum.ALPHA);
      put("C_SPECIFIC_USED", sum.c);
    }
    if (!mean) {
      // The standard deviations are rounded as the means are.
      std::vector<runfields::Field> withSe = fields;
      for (runfields::Field& f : withSe) {
        const std::string key = f.key;
        auto err = [&](const char* name, const analysis::Spread& s) {
          if (key == std::string("SE_") + name) f.known = s.n > 1, f.number = s.sem;
        };
        err("C_USED", sum.C);
        err("ALPHA_USED", sum.ALPHA);
        err("C_SPECIFIC_USED", sum.c);
      }
      std::string line;
      const char* sep = "";
      const char separator = style.decimalComma ? ';' : ',';
      for (std::size_t k = 0; k < fields.size(); ++k) {
        line += sep;
        sep = style.decimalComma ? ";" : ",";
        if (const Cell cell = Value(fields[k], style, ErrorOf(withSe, k)))
          line += Quoted(*cell, separator);
      }
      out += line + "\n";
    } else {
      out += Join(fields, false, style);
    }
  }
  return out;
}

}  // namespace csvview
