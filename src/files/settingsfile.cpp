// The settings file beside a measurement (see settingsfile.h): written as
// "key = value" lines, read back line by line.
#include "settingsfile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "atomicfile.h"
#include "numtext.h"

namespace settingsfile {

namespace {

// Written as the first key; Parse only checks that a version is a number and never compares it
// with this one.
constexpr int Version = 1;

// The shortest text that reads back as the same double, in any locale.
std::string Number(double x) {
  char buf[40];
  // std::to_chars without a format gives the shortest form that reads back exactly: 12.5 becomes
  // "12.5".
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

// A value on one line: line breaks become "\n", a backslash "\\"; a
// carriage return is dropped.
std::string Escaped(const std::string& text) {
  // Example: a\b, a line break and c become a\\b\nc; carriage returns are lost, so text with CRLF
  // line breaks reads back with plain ones.
  std::string out;
  for (const char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c != '\r')
      out += c;
  }
  return out;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Trailing carriage returns go too, so a file saved with CRLF line ends parses the same.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The words of a value, split at blanks.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Runs of blanks give no empty words: "  100   600 " gives the two words 100 and 600.
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

bool FiniteNumber(std::string_view word, double& x) {
  // Whatever ReadDecimal accepts, an infinity or NaN is refused here.
  return numtext::ReadDecimal(word, x) && std::isfinite(x);
}

// Why value is not usable for key, or "" when it was stored in settings.
std::string Take(std::string_view key, std::string_view value, Settings& s) {
  auto interval = [&](std::optional<Interval>& slot) -> std::string {
    // Exactly two words: "100 600" is taken, "100" or "100 600 700" is refused; their order is not
    // checked.
    const auto w = Words(value);
    Interval in;
    if (w.size() != 2 || !FiniteNumber(w[0], in.t0) || !FiniteNumber(w[1], in.t1))
      return "needs two times in seconds";
    slot = in;
    return "";
  };
  auto positive = [&](std::optional<double>& slot) -> std::string {
    double x = 0;
    if (!FiniteNumber(value, x) || !(x > 0)) return "needs a number above 0";
    slot = x;
    return "";
  };
  if (key == "version") {
    double v = 0;
    if (!FiniteNumber(value, v)) return "needs a number";
    return "";
  }
  if (key == "lin") return interval(s.lin);
  if (key == "exp") return interval(s.exp);
  if (key == "int") return interval(s.integral);
  if (key == "heating") return interval(s.heating);
  if (key == "lag") {
    // Case-sensitive: "Yes" is refused.
    if (value != "yes" && value != "no") return "needs yes or no";
    s.lag = value == "yes";
    return "";
  }
  if (key == "drop") {
    double t = 0;
    // Any finite time is taken, zero or negative included.
    if (!FiniteNumber(value, t)) return "needs a time in seconds";
    s.drop = t;
    return "";
  }
  if (key == "mass") return positive(s.mass);
  if (key == "resistance") return positive(s.resistance);
  // The comma expression stores the unescaped text, then returns "" for success.
  if (key == "student") return s.student = Unescaped(value), "";
  if (key == "group") return s.group = Unescaped(value), "";
  if (key == "notes") return s.notes = Unescaped(value), "";
  if (key == "annotation") {
    // The first word is the time, the trimmed rest the text: "132.5 sample dropped" gives 132.5
    // and "sample dropped"; "132.5" alone gives an empty text.
    const std::size_t blank = value.find_first_of(" \t");
    Annotation a;
    if (!FiniteNumber(value.substr(0, blank), a.time)) return "needs a time in seconds first";
    a.text = blank == std::string_view::npos ? "" : Unescaped(Trimmed(value.substr(blank)));
    s.annotations.push_back(std::move(a));
    return "";
  }
  if (key == "masked") {
    // Every word must be a whole integer from 1 on; numbers of repeated masked lines accumulate
    // with duplicates kept, and words before a bad one are already stored.
    for (const std::string_view w : Words(value)) {
      int record = 0;
      const auto res = std::from_chars(w.data(), w.data() + w.size(), record);
      if (res.ec != std::errc() || res.ptr != w.data() + w.size() || record < 1)
        return "needs record numbers from 1 on";
      s.masked.push_back(record);
    }
    return "";
  }
  // Unknown keys, an empty key too, are accepted and ignored.
  return "";  // a key of a newer program
}

}  // namespace

std::string PathFor(const std::string& measurement) {
  const std::size_t slash = measurement.find_last_of('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  // For "dir.v2/run" the dot at 3 lies before the name at 7, so ".settings.ini" is appended;
  // ".hidden" keeps its whole name the same way.
  const std::size_t dot = measurement.find_last_of('.');
  // A leading dot ("measures/.recording.dat" aside) names a hidden file, not an extension.
  const bool hasExtension = dot != std::string::npos && dot > nameAt;
  return measurement.substr(0, hasExtension ? dot : measurement.size()) + ".settings.ini";
}

std::string Format(const Settings& s) {
  // Keys come in a fixed order and unset or empty fields are left out, which Parse reads back as
  // unset; lag appears only when true.
  std::string out = "# calorimetry analysis settings of the measurement beside this file\n";
  out += "version = " + std::to_string(Version) + "\n";
  if (!s.student.empty()) out += "student = " + Escaped(s.student) + "\n";
  if (!s.group.empty()) out += "group = " + Escaped(s.group) + "\n";
  if (s.mass) out += "mass = " + Number(*s.mass) + "\n";
  if (s.resistance) out += "resistance = " + Number(*s.resistance) + "\n";
  auto interval = [&](const char* key, const std::optional<Interval>& in) {
    if (in) out += std::string(key) + " = " + Number(in->t0) + " " + Number(in->t1) + "\n";
  };
  interval("lin", s.lin);
  interval("exp", s.exp);
  interval("int", s.integral);
  interval("heating", s.heating);
  if (s.lag) out += "lag = yes\n";
  if (s.drop) out += "drop = " + Number(*s.drop) + "\n";
  if (!s.masked.empty()) {
    out += "masked =";
    // Record numbers go out on one line separated by blanks: {17, 18} gives "masked = 17 18".
    for (const int r : s.masked) out += " " + std::to_string(r);
    out += "\n";
  }
  if (!s.notes.empty()) out += "notes = " + Escaped(s.notes) + "\n";
  for (const Annotation& a : s.annotations)
    out += "annotation = " + Number(a.time) + " " + Escaped(a.text) + "\n";
  return out;
}

ReadResult Parse(std::string_view text) {
  ReadResult result;
  result.status = ReadResult::Ok;
  int lineNo = 0;
  // Each line, the last one even without a line break, is counted before comments and blank lines
  // are skipped, so badLine matches the line in an editor.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line =
        Trimmed(text.substr(0, end == std::string_view::npos ? text.size() : end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++lineNo;
    if (line.empty() || line.front() == '#') continue;
    // Split at the first '=', so a value may hold more: "notes = a=b" stores a=b.
    const std::size_t eq = line.find('=');
    std::string why;
    if (eq == std::string_view::npos) {
      why = "no \"key = value\"";
    } else {
      const std::string_view key = Trimmed(line.substr(0, eq));
      why = Take(key, Trimmed(line.substr(eq + 1)), result.settings);
      if (!why.empty()) why = std::string(key) + " " + why;
    }
    if (!why.empty()) {
      result.status = ReadResult::Failed;
      result.badLine = lineNo;
      result.reason = "line " + std::to_string(lineNo) + ": " + why;
      return result;
    }
  }
  return result;
}

ReadResult Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A failed open that leaves errno at ENOENT returns the default Missing without a reason; any
  // other errno makes it Failed.
  if (!in) {
    ReadResult result;
    if (errno != ENOENT) {
      result.status = ReadResult::Failed;
      result.reason = "Cannot open \"" + path + "\": " + std::strerror(errno);
    }
    return result;
  }
  // Read whole in binary mode, so carriage returns reach Trimmed unchanged.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ReadResult result = Parse(text);
  if (result.status == ReadResult::Failed) result.reason = "\"" + path + "\" " + result.reason;
  return result;
}

WriteResult Write(const std::string& path, const Settings& settings) {
  // WriteWhole's outcome is passed on unchanged.
  const atomicfile::WriteResult w = atomicfile::WriteWhole(path, Format(settings));
  return {w.ok, w.reason};
}

}  // namespace settingsfile
