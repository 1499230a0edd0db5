// The measurement file: writing the measurement list as a text table
// (reading it back: measload.cpp).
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

std::string StaleNotice(const LoadResult& result, const std::string& name) {
  if (!result.staleLeftOut) return {};
  char time[64];
  std::snprintf(time, sizeof time, "%g", result.staleTime);
  return "The first record of \"" + name + "\" (time " + time +
         " s) is later than the records after it: it is a stale record from the measurement "
         "before, which earlier versions of the program saved, and was left out.";
}

}  // namespace measfile
