// Fuzz target of the instrument's value lines and data-block reader: whatever
// an instrument sends, ReadNumber agrees with the C library on every line of
// the value grammar and gives 0 for anything else, and ReadDataBlock reads a
// block or drains without touching the record, echoing what it drains.
//
// The input is the instrument's reply, split at line feeds. When it ends with
// a line feed the instrument then falls silent ("timeout" from then on);
// otherwise its last piece is one more line and then the port is gone.
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "instrument.h"
#include "model.h"

namespace {

std::ostringstream Echo;

void CheckNumber(const std::string& line) {
  const double got = instrument::ReadNumber(line);
  const double want = model::ValueLine(line);
  if (!model::Same(got, want)) {
    model::Fail("ReadNumber", model::Quoted(line) + " gave " + model::Text(got) + ", strtod " +
                                  model::Text(want));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The drain's echo is checked, not printed.
  std::cout.rdbuf(Echo.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The whole input as one line: no framing limits its length or content.
  CheckNumber(bytes);

  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = bytes.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(bytes.substr(start, lf - start));
  }
  const bool silentAfter = start == bytes.size();
  if (!silentAfter) lines.push_back(bytes.substr(start));
  for (const std::string& line : lines) CheckNumber(line);

  std::size_t asked = 0;
  const instrument::LineSource source = [&](int) -> std::optional<std::string> {
    const std::size_t k = asked++;
    if (k < lines.size()) return lines[k];
    if (silentAfter) return std::string("timeout");
    return std::nullopt;
  };

  // A record whose every field differs from anything a read can store.
  DATA_T cur;
  double before[8];
  cur.UOUT_SET = cur.UOUT = cur.T_TARGET = cur.TC = std::numeric_limits<double>::quiet_NaN();
  cur.T = cur.T_OUT = cur.POWER = cur.MTIME = std::numeric_limits<double>::quiet_NaN();
  model::Fields(cur, before);

  Echo.str("");
  const bool read = instrument::ReadDataBlock(cur, source);
  const model::Block want = model::ReadBlock(lines, silentAfter);

  if (read != want.read) model::Fail("ReadDataBlock's result", model::Quoted(bytes));
  double after[8];
  model::Fields(cur, after);
  const double* expected = want.read ? want.fields : before;
  for (int k = 0; k < 8; ++k) {
    if (!model::Same(after[k], expected[k])) {
      model::Fail("ReadDataBlock's field " + std::to_string(k),
                  model::Quoted(bytes) + " gave " + model::Text(after[k]) + ", expected " +
                      model::Text(expected[k]));
    }
  }
  if (Echo.str() != want.echo) {
    model::Fail("ReadDataBlock's echo",
                model::Quoted(Echo.str()) + " vs " + model::Quoted(want.echo));
  }
  // A reply never holds the reader longer than a block or a full drain.
  if (asked != want.asked || asked > 101) {
    model::Fail("ReadDataBlock's lines",
                std::to_string(asked) + " asked, expected " + std::to_string(want.asked));
  }
  return 0;
}
