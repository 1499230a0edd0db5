// The measurement file: writing the measurement list as a text table and
// reading such a table back into the list.
#include "measfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "atomicfile.h"
#include "numtext.h"

namespace measfile {

const char* const Header = "Time                T            T_out           T_c          U_out";

namespace {

constexpr int FieldWidth = 14;

void AppendField(std::string& line, double x) {
  // Non-finite values get short words the reader knows; to_chars would write
  // "-nan" for a NaN with its sign bit set.
  char buf[400];  // fixed notation of the largest double needs 309 digits + 7
  std::string_view text;
  if (std::isnan(x)) {
    text = "nan";
  } else if (std::isinf(x)) {
    text = x > 0 ? "inf" : "-inf";
  } else {
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
    text = std::string_view(buf, res.ptr - buf);
  }
  // A text that fills its field would touch the field before it and read back
  // as one word with it: one more blank keeps them apart.
  const std::size_t width = text.size() >= FieldWidth ? text.size() + 1 : FieldWidth;
  line.append(width - text.size(), ' ');
  line.append(text);
}

void AppendRecord(std::string& out, const DATA_T& rec) {
  AppendField(out, rec.MTIME);
  AppendField(out, rec.T);
  AppendField(out, rec.T_OUT);
  AppendField(out, rec.TC);
  AppendField(out, rec.UOUT);
}

std::string ErrorText(int err) {
  return std::strerror(err);
}

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

// One number of a record line: the usual decimal notation, or the words the
// writer uses for values that are not finite.
bool ReadField(std::string_view word, double& x) {
  if (numtext::ReadDecimal(word, x)) return true;
  std::string_view body = word;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k)
      if ((a[k] | 0x20) != b[k]) return false;  // case-blind for letters
    return true;
  };
  if (same(body, "nan")) {
    x = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (same(body, "inf")) {
    x = negative ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

// The five stored fields of one record, in file order.
struct Fields {
  double MTIME, T, T_OUT, TC, UOUT;
};

// Reads the whole file into text; false with errno set when it cannot.
bool ReadWholeFile(const std::string& path, std::string& text) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      errno = err;
      return false;
    }
    if (got == 0) break;
    text.append(buf, static_cast<std::size_t>(got));
  }
  close(fd);
  return true;
}

}  // namespace

std::string FormatRecord(const DATA_T& rec) {
  std::string line;
  line.reserve(5 * FieldWidth);
  AppendRecord(line, rec);
  return line;
}

SaveResult SaveRecords(const std::string& path, const DATA_T* list, int DataNum) {
  SaveResult result;

  std::string text;
  text.reserve(static_cast<std::size_t>(DataNum > 0 ? DataNum + 1 : 1) * (5 * FieldWidth + 1));
  text.append(Header);
  text.push_back('\n');
  for (int I = 1; I <= DataNum; ++I) {
    AppendRecord(text, list[I]);
    text.push_back('\n');
  }

  // The text goes to a temporary file beside the target and replaces it only
  // once it is complete on disk, so a crash or a full disk never leaves half a
  // measurement where a good file was.
  const atomicfile::WriteResult written = atomicfile::WriteWhole(path, text);
  result.ok = written.ok;
  result.reason = written.reason;
  return result;
}

namespace {

bool StaleFirst(const std::vector<Fields>& records) {
  if (records.size() < 2 || !(records[0].MTIME > records[1].MTIME)) return false;
  for (std::size_t i = 2; i < records.size(); ++i)
    if (records[i].MTIME < records[i - 1].MTIME) return false;
  return true;
}

}  // namespace

std::string StaleNotice(const LoadResult& result, const std::string& name) {
  if (!result.staleLeftOut) return {};
  char time[64];
  std::snprintf(time, sizeof time, "%g", result.staleTime);
  return "The first record of \"" + name + "\" (time " + time +
         " s) is later than the records after it: it is a stale record from the measurement "
         "before, which earlier versions of the program saved, and was left out.";
}

LoadResult LoadRecords(const std::string& path, DATA_T* list, int capacity) {
  std::string text;
  if (!ReadWholeFile(path, text)) {
    LoadResult result;
    result.reason = "Cannot open \"" + path + "\": " + ErrorText(errno);
    return result;
  }
  return LoadRecordsText(text, list, capacity);
}

LoadResult LoadRecordsText(std::string_view text, DATA_T* list, int capacity) {
  LoadResult result;
  if (capacity < 0) capacity = 0;

  // Parsed into a buffer of its own first, so that a file that yields no
  // record leaves the measurement list as it was.
  std::vector<Fields> records;
  records.reserve(std::min<std::size_t>(static_cast<std::size_t>(capacity),
                                        text.size() / (5 * FieldWidth) + 1));

  const char* p = text.data();
  const char* const end = p + text.size();
  // The first line is the header, whatever it says.
  while (p != end && *p != '\n') ++p;
  if (p != end) ++p;

  int lineNo = 1;
  while (p != end) {
    ++lineNo;
    const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const stop = lineEnd ? lineEnd : end;

    double v[5];
    int found = 0;
    std::string_view bad;
    // Every character <= 32 separates words, so a CR before the LF and
    // trailing blanks simply vanish.
    while (found < 5) {
      while (p != stop && IsBlank(*p)) ++p;
      if (p == stop) break;
      const char* const wordStart = p;
      while (p != stop && !IsBlank(*p)) ++p;
      const std::string_view word(wordStart, p - wordStart);
      if (!ReadField(word, v[found])) {
        bad = word;
        break;
      }
      ++found;
    }
    p = lineEnd ? lineEnd + 1 : end;

    if (found == 0 && bad.empty()) continue;  // a blank line holds no record
    if (found < 5) {
      result.badLine = lineNo;
      if (!bad.empty())
        result.reason =
            "Line " + std::to_string(lineNo) + ": \"" + std::string(bad) + "\" is not a number";
      else
        result.reason = "Line " + std::to_string(lineNo) + " holds " + std::to_string(found) +
                        (found == 1 ? " number" : " numbers") + " where a record needs 5";
      break;
    }
    if (static_cast<int>(records.size()) < capacity)
      records.push_back({v[0], v[1], v[2], v[3], v[4]});
    else
      ++result.leftOut;
  }

  // Earlier versions stored the block in flight at Start, which still carried
  // the previous measurement's last time, as the first record: a first time
  // later than the next, with times that grow from there on.
  if (StaleFirst(records)) {
    result.staleLeftOut = true;
    result.staleTime = records[0].MTIME;
    records.erase(records.begin());
  }

  result.count = static_cast<int>(records.size());
  if (result.count == 0) {
    result.status = LoadResult::Failed;
    if (result.reason.empty()) result.reason = "The file holds no record";
    result.leftOut = 0;
    return result;
  }

  // Only the five stored fields change; the others of each record stay.
  for (int I = 1; I <= result.count; ++I) {
    const Fields& f = records[I - 1];
    list[I].MTIME = f.MTIME;
    list[I].T = f.T;
    list[I].T_OUT = f.T_OUT;
    list[I].TC = f.TC;
    list[I].UOUT = f.UOUT;
  }
  result.timeMax = list[result.count].MTIME * 1.05;

  if (result.leftOut > 0) {
    const std::string more = "Only the first " + std::to_string(capacity) + " records fit; " +
                             std::to_string(result.leftOut) + " left out";
    result.reason = result.reason.empty() ? more : more + ". " + result.reason;
  }
  result.status = result.badLine > 0 || result.leftOut > 0 ? LoadResult::Partial : LoadResult::Ok;
  return result;
}

}  // namespace measfile
