// Fuzz target of the measurement file reader: whatever a file holds, the
// loader stores exactly the records a plain model of the format finds, never
// beyond the list's capacity, touches nothing but the five stored fields of
// records 1..count (nothing at all when it fails), and what it loaded saves
// and loads again to the very same text.
//
// The first byte of the input picks the capacity of the list (0..15 for the
// records that do not fit, or the window's full list); the rest is the file.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "measfile.h"
#include "model.h"

namespace {

using measfile::LoadResult;

// A NaN no load ever stores: marks what the loader must leave alone.
double Marker() {
  const std::uint64_t bits = 0x7ff8dead0000beefULL;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

bool IsMarker(double x) {
  const double m = Marker();
  return std::memcmp(&x, &m, sizeof x) == 0;
}

void Mark(DATA_T& r) {
  r.UOUT_SET = r.UOUT = r.T_TARGET = r.TC = r.T = r.T_OUT = r.POWER = r.MTIME = Marker();
}

bool AllMarked(const DATA_T& r) {
  return IsMarker(r.UOUT_SET) && IsMarker(r.UOUT) && IsMarker(r.T_TARGET) && IsMarker(r.TC) &&
         IsMarker(r.T) && IsMarker(r.T_OUT) && IsMarker(r.POWER) && IsMarker(r.MTIME);
}

// One number of a record line as the writer may have written it.
bool Field(std::string_view word, double& x) {
  if (model::IsDecimal(word)) {
    x = model::CValue(word);
    return true;
  }
  const bool negative = !word.empty() && word[0] == '-';
  if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
  if (word.size() != 3) return false;
  if (strncasecmp(word.data(), "nan", 3) == 0) {
    x = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (strncasecmp(word.data(), "inf", 3) == 0) {
    x = negative ? -std::numeric_limits<double>::infinity()
                 : std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

struct Model {
  std::vector<std::array<double, 5>> records;  // MTIME, T, T_OUT, TC, UOUT
  int badLine = 0;
  int leftOut = 0;
};

Model Read(std::string_view text, int capacity) {
  Model m;
  // A line longer than any record ends the reading there, the header too;
  // the bound on runs of blank lines lies beyond the lengths fuzzed.
  std::size_t lf = text.find('\n');
  if (std::min(lf, text.size()) > measfile::MaxLineLength) {
    m.badLine = 1;
    return m;
  }
  if (lf == std::string_view::npos) return m;  // the header alone
  text.remove_prefix(lf + 1);
  int lineNo = 1;
  while (!text.empty()) {
    ++lineNo;
    lf = text.find('\n');
    const std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.size() > measfile::MaxLineLength) {
      m.badLine = lineNo;
      break;
    }

    std::array<double, 5> v{};
    int found = 0;
    bool bad = false;
    std::size_t i = 0;
    while (found < 5 && !bad) {
      while (i < line.size() && static_cast<unsigned char>(line[i]) <= 32) ++i;
      if (i == line.size()) break;
      const std::size_t start = i;
      while (i < line.size() && static_cast<unsigned char>(line[i]) > 32) ++i;
      if (Field(line.substr(start, i - start), v[found]))
        ++found;
      else
        bad = true;
    }
    if (found == 0 && !bad) continue;
    if (found < 5) {
      m.badLine = lineNo;
      break;
    }
    if (static_cast<int>(m.records.size()) < capacity)
      m.records.push_back(v);
    else
      ++m.leftOut;
  }
  // A first record later than the next, with growing times after it, is the
  // stale record of earlier versions and is left out.
  auto& r = m.records;
  bool stale = r.size() >= 2 && r[0][0] > r[1][0];
  for (std::size_t i = 2; stale && i < r.size(); ++i) stale = !(r[i][0] < r[i - 1][0]);
  if (stale) r.erase(r.begin());
  return m;
}

std::string Saved(const DATA_T* list, int count) {
  std::string text = measfile::Header;
  text += '\n';
  for (int I = 1; I <= count; ++I) text += measfile::FormatRecord(list[I]) + '\n';
  return text;
}

// The window's list, allocated once at its exact size so that AddressSanitizer
// sees any store past its end.
DATA_T* const FullList = [] {
  DATA_T* list = new DATA_T[DATASIZE + 1];
  for (int I = 0; I <= DATASIZE; ++I) Mark(list[I]);
  return list;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int capacity = data[0] < 128 ? data[0] % 16 : DATASIZE;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::unique_ptr<DATA_T[]> small;
  DATA_T* list = FullList;
  if (capacity < DATASIZE) {
    small.reset(new DATA_T[capacity + 1]);
    list = small.get();
    for (int I = 0; I <= capacity; ++I) Mark(list[I]);
  }

  const LoadResult res = measfile::LoadRecordsText(text, list, capacity);
  const Model want = Read(text, capacity);
  const int count = static_cast<int>(want.records.size());
  const auto input = [&] { return model::Quoted(text) + " capacity " + std::to_string(capacity); };

  if (res.count != count || res.badLine != want.badLine)
    model::Fail("LoadRecordsText's count or bad line", input());
  if (count == 0) {
    if (res.status != LoadResult::Failed || res.leftOut != 0 || res.reason.empty())
      model::Fail("LoadRecordsText on a file without records", input());
  } else {
    const auto status = want.badLine > 0 || want.leftOut > 0 ? LoadResult::Partial : LoadResult::Ok;
    if (res.status != status || res.leftOut != want.leftOut ||
        !model::Same(res.timeMax, list[count].MTIME * 1.05) ||
        (status == LoadResult::Partial) == res.reason.empty())
      model::Fail("LoadRecordsText's status", input());
  }

  // Records 1..count hold the model's values in their stored fields; the
  // others, index 0 and every record past count are as they were.
  const int checked = capacity < DATASIZE ? capacity : std::min(DATASIZE, count + 2);
  for (int I = 0; I <= checked; ++I) {
    const DATA_T& r = list[I];
    bool ok;
    if (I >= 1 && I <= count) {
      const auto& v = want.records[I - 1];
      ok = IsMarker(r.UOUT_SET) && IsMarker(r.T_TARGET) && IsMarker(r.POWER) &&
           model::Same(r.MTIME, v[0]) && model::Same(r.T, v[1]) && model::Same(r.T_OUT, v[2]) &&
           model::Same(r.TC, v[3]) && model::Same(r.UOUT, v[4]);
    } else {
      ok = AllMarked(r);
    }
    if (!ok) model::Fail("record " + std::to_string(I) + " after LoadRecordsText", input());
  }

  if (count > 0) {
    // What was loaded, saved and loaded again, is saved as the same text.
    const std::string once = Saved(list, count);
    std::vector<DATA_T> again(count + 1);
    const LoadResult res2 = measfile::LoadRecordsText(once, again.data(), count);
    if (res2.status != LoadResult::Ok || res2.count != count || Saved(again.data(), count) != once)
      model::Fail("save and load again", input() + "\nsaved as " + model::Quoted(once));
  }

  if (list == FullList) {
    for (int I = 1; I <= std::min(DATASIZE, count + 2); ++I) Mark(FullList[I]);
  }
  return 0;
}
