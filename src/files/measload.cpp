// Reading a measurement file: one pass over the text in blocks, every line
// parsed where it lies in the block, the records appended to a growing list.
// A file that is no measurement is given up after a bounded stretch of text,
// whatever its size.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "measfile.h"
#include "numtext.h"

namespace measfile {

namespace {

constexpr std::size_t BlockSize = 1 << 20;

bool IsBlank(char c) {
  return static_cast<unsigned char>(c) <= 32;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One number of a record line: the usual decimal notation, or the words the
// writer uses for values that are not finite.
bool ReadField(std::string_view word, double& x) {
  // The writer's own form, digits with a point and at most 15 of them in
  // all: the digits make an integer below 2^53 and the value is that integer
  // divided by a power of ten up to 10^15, both exact in a double, so the one
  // division rounds correctly and gives what from_chars gives.
  {
    static constexpr double Pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    std::size_t i = 0;
    const bool negative = !word.empty() && word[0] == '-';
    if (!word.empty() && (word[0] == '-' || word[0] == '+')) ++i;
    std::uint64_t m = 0;
    int digits = 0, decimals = -1;
    for (; i < word.size(); ++i) {
      const char c = word[i];
      if (IsDigit(c)) {
        m = m * 10 + static_cast<unsigned>(c - '0');
        ++digits;
        if (decimals >= 0) ++decimals;
      } else if (c == '.' && decimals < 0) {
        decimals = 0;
      } else {
        break;
      }
    }
    if (i == word.size() && digits > 0 && digits <= 15) {
      const double v = static_cast<double>(m) / Pow10[decimals < 0 ? 0 : decimals];
      x = negative ? -v : v;
      return true;
    }
  }
  // The common case straight through from_chars: a sign, then a digit or a
  // point, and a text that from_chars takes whole. Anything else (a value
  // out of range, a word) goes the long way.
  {
    std::size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-')) negative = word[i++] == '-';
    if (i < word.size() && (IsDigit(word[i]) || word[i] == '.')) {
      double v = 0;
      const char* last = word.data() + word.size();
      const auto [ptr, ec] = std::from_chars(word.data() + i, last, v, std::chars_format::general);
      if (ec == std::errc() && ptr == last) {
        x = negative ? -v : v;
        return true;
      }
    }
  }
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

// The first characters of a text for a message: at most Shown of them, with
// control characters as "?", and "..." when there was more.
std::string Beginning(std::string_view text, std::size_t shown = 80) {
  std::string out;
  for (std::size_t k = 0; k < text.size() && k < shown; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    out.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
  }
  if (text.size() > shown) out += "...";
  return out;
}

std::string KiB(std::size_t bytes) {
  return bytes % 1024 == 0 ? std::to_string(bytes / 1024) + " KiB"
                           : std::to_string(bytes) + " bytes";
}

// The reader proper, fed one line at a time (without its line feed).
class LineReader {
 public:
  LineReader(RecordList& out, int capacity, LoadResult& result)
      : out_(out), capacity_(capacity < 0 ? 0 : capacity), result_(result) {}

  // False once the load has ended: an unreadable line, a line too long, or
  // too long a stretch without a record. offset is where the line starts in
  // the file.
  bool Line(const char* p, const char* stop, std::uint64_t offset) {
    ++lineNo_;
    if (static_cast<std::size_t>(stop - p) > MaxLineLength) {
      result_.badLine = lineNo_;
      result_.reason = "Line " + std::to_string(lineNo_) + " is longer than any record (over " +
                       std::to_string(MaxLineLength) + " characters); it begins \"" +
                       Beginning(std::string_view(p, stop - p)) + "\"";
      return false;
    }
    if (lineNo_ == 1) return true;  // the header, whatever it says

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

    if (found == 0 && bad.empty()) {
      // A blank line holds no record; a long run of them is no measurement.
      if (blankFromLine_ == 0) {
        blankFromLine_ = lineNo_;
        blankFrom_ = offset;
      }
      if (offset - blankFrom_ > MaxBlankRun) {
        result_.badLine = blankFromLine_;
        result_.reason = "Line " + std::to_string(blankFromLine_) + " begins more than " +
                         KiB(MaxBlankRun) + " of blank lines, which no measurement holds";
        return false;
      }
      return true;
    }
    blankFromLine_ = 0;
    if (found < 5) {
      result_.badLine = lineNo_;
      if (!bad.empty())
        result_.reason =
            "Line " + std::to_string(lineNo_) + ": \"" + Beginning(bad) + "\" is not a number";
      else
        result_.reason = "Line " + std::to_string(lineNo_) + " holds " + std::to_string(found) +
                         (found == 1 ? " number" : " numbers") + " where a record needs 5";
      return false;
    }
    if (static_cast<int>(out_.size()) - 1 < capacity_) {
      DATA_T rec;
      rec.MTIME = v[0];
      rec.T = v[1];
      rec.T_OUT = v[2];
      rec.TC = v[3];
      rec.UOUT = v[4];
      out_.push_back(rec);
    } else {
      ++result_.leftOut;
    }
    return true;
  }

 private:
  RecordList& out_;
  int capacity_;
  LoadResult& result_;
  int lineNo_ = 0;
  int blankFromLine_ = 0;        // first line of the current run of blank lines, 0: none
  std::uint64_t blankFrom_ = 0;  // where that run starts in the file
};

// The file's first record was later than the one after it, and the times grow
// from the second on.
bool StaleFirst(const RecordList& list) {
  if (list.size() < 3 || !(list[1].MTIME > list[2].MTIME)) return false;
  for (std::size_t i = 3; i < list.size(); ++i)
    if (list[i].MTIME < list[i - 1].MTIME) return false;
  return true;
}

// What is common to every way in once the lines are read: the stale first
// record, the count, the status and its words.
void Finish(RecordList& parsed, int capacity, LoadResult& result) {
  // Earlier versions stored the block in flight at Start, which still carried
  // the previous measurement's last time, as the first record: a first time
  // later than the next, with times that grow from there on.
  if (StaleFirst(parsed)) {
    result.staleLeftOut = true;
    result.staleTime = parsed[1].MTIME;
    parsed.erase(parsed.begin() + 1);
  }
  result.count = static_cast<int>(parsed.size()) - 1;
  if (result.count == 0) {
    result.status = LoadResult::Failed;
    if (result.reason.empty()) result.reason = "The file holds no record";
    result.leftOut = 0;
    return;
  }
  // A list far larger than its records goes back to their size.
  if (parsed.capacity() > parsed.size() + parsed.size() / 8 + 1024) parsed.shrink_to_fit();
  result.timeMax = parsed[result.count].MTIME * 1.05;
  if (result.leftOut > 0) {
    const std::string more = "Only the first " + std::to_string(capacity) + " records fit; " +
                             std::to_string(result.leftOut) + " left out";
    result.reason = result.reason.empty() ? more : more + ". " + result.reason;
  }
  result.status = result.badLine > 0 || result.leftOut > 0 ? LoadResult::Partial : LoadResult::Ok;
}

void StartList(RecordList& parsed, std::uint64_t bytes, int capacity) {
  parsed.clear();
  // Room for the records a file of this size holds when written by the
  // program, so that a saved measurement loads without growing the list.
  const std::uint64_t guess = bytes / 71 + 2;
  parsed.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(guess, std::uint64_t(capacity) + 1)));
  // A long list in large pages: a week's 39 MB would otherwise cost ten
  // thousand page faults, a quarter of the reading's time.
  const std::size_t huge = std::size_t(2) << 20;
  const auto from = reinterpret_cast<std::uintptr_t>(parsed.data());
  const std::uintptr_t first = (from + huge - 1) & ~(huge - 1);
  const std::uintptr_t last = (from + parsed.capacity() * sizeof(DATA_T)) & ~(huge - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  parsed.emplace_back();  // index 0 is never filled
}

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

}  // namespace

LoadResult LoadRecordsText(std::string_view text, RecordList& list, int capacity) {
  LoadResult result;
  RecordList parsed;
  StartList(parsed, text.size(), capacity);
  LineReader reader(parsed, capacity, result);
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
    const char* const stop = lineEnd ? lineEnd : end;
    if (!reader.Line(p, stop, static_cast<std::uint64_t>(p - text.data()))) break;
    p = lineEnd ? lineEnd + 1 : end;
  }
  Finish(parsed, capacity, result);
  if (result.status != LoadResult::Failed) list.swap(parsed);
  return result;
}

LoadResult LoadRecords(const std::string& path, RecordList& list, int capacity,
                       const Progress& progress) {
  LoadResult result;
  // Opened without waiting, so that a FIFO cannot hold the reader; only a
  // regular file is read.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    result.reason = "Cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    close(fd);
    if (S_ISDIR(st.st_mode))
      result.reason = "Cannot open " + Quoted(path) + ": " + std::strerror(EISDIR);
    else if (S_ISREG(st.st_mode))
      result.reason = "Cannot open " + Quoted(path) + ": " + std::strerror(err);
    else
      result.reason = Quoted(path) + " is not a regular file (a device, a pipe or a socket)";
    return result;
  }
  const std::uint64_t total = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;

  RecordList parsed;
  StartList(parsed, total, capacity);
  LineReader reader(parsed, capacity, result);

  // A block, plus room for the longest line that may straddle two blocks.
  const std::size_t room = BlockSize + MaxLineLength + 2;
  std::unique_ptr<char[]> buf(new char[room]);
  std::size_t held = 0;        // bytes in buf from its start
  std::uint64_t bufStart = 0;  // where buf[0] is in the file
  bool more = true;
  bool going = true;
  while (going && more) {
    const ssize_t got = read(fd, buf.get() + held, room - held);
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      close(fd);
      LoadResult failed;
      failed.reason = "Cannot read " + Quoted(path) + ": " + std::strerror(err);
      return failed;
    }
    if (got == 0) more = false;
    held += static_cast<std::size_t>(got);

    const char* p = buf.get();
    const char* const end = p + held;
    while (p != end) {
      const char* const lineEnd = static_cast<const char*>(std::memchr(p, '\n', end - p));
      if (!lineEnd && more) {
        // The rest of this line is in the next block; a line that could not
        // be complete with it is too long already.
        if (static_cast<std::size_t>(end - p) > MaxLineLength) {
          going = reader.Line(p, end, bufStart + (p - buf.get()));
          p = end;
        }
        break;
      }
      const char* const stop = lineEnd ? lineEnd : end;
      if (!reader.Line(p, stop, bufStart + (p - buf.get()))) {
        going = false;
        break;
      }
      p = lineEnd ? lineEnd + 1 : end;
    }
    const std::size_t used = static_cast<std::size_t>(p - buf.get());
    std::memmove(buf.get(), p, held - used);
    held -= used;
    bufStart += used;
    if (progress && !progress(bufStart, total) && going) {
      close(fd);
      LoadResult cancelled;
      cancelled.reason = "The load was cancelled";
      return cancelled;
    }
  }
  close(fd);
  Finish(parsed, capacity, result);
  if (result.status != LoadResult::Failed) list.swap(parsed);
  return result;
}

LoadResult LoadRecords(const std::string& path, DATA_T* list, int capacity) {
  RecordList parsed;
  const LoadResult result = LoadRecords(path, parsed, capacity);
  for (int I = 1; I <= result.count; ++I) CopyStored(parsed[I], list[I]);
  return result;
}

LoadResult LoadRecordsText(std::string_view text, DATA_T* list, int capacity) {
  RecordList parsed;
  const LoadResult result = LoadRecordsText(text, parsed, capacity);
  for (int I = 1; I <= result.count; ++I) CopyStored(parsed[I], list[I]);
  return result;
}

void CopyStored(const DATA_T& from, DATA_T& to) {
  to.MTIME = from.MTIME;
  to.T = from.T;
  to.T_OUT = from.T_OUT;
  to.TC = from.TC;
  to.UOUT = from.UOUT;
}

}  // namespace measfile
