// Fuzz target of the reader the window uses while it runs: whatever has
// arrived from the instrument (comusb::Pending) is taken apart by TakeLine and
// TakeReply without any wait. Whatever the bytes, and however they are split
// into arrivals:
// - every reply taken consumes input, so the tick's loop always ends;
// - TakeLine frames lines as GetUSB does (line feeds, carriage returns
//   dropped, 50 characters at most);
// - on a complete reply in the buffer, TakeReply reads what ReadDataBlock
//   reads from the same lines: the same block, or the same drain and echo.
//
// The first input byte says where the input is split into two arrivals.
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "comusb.h"
#include "instrument.h"
#include "model.h"

namespace {

std::ostringstream Echo;

DATA_T Untouched() {
  DATA_T cur;
  cur.UOUT_SET = cur.UOUT = cur.T_TARGET = cur.TC = std::numeric_limits<double>::quiet_NaN();
  cur.T = cur.T_OUT = cur.POWER = cur.MTIME = std::numeric_limits<double>::quiet_NaN();
  return cur;
}

// Takes replies from text until one waits for more, as the tick does.
void TakeAll(std::string& text, bool lastChance, const std::string& input) {
  for (int n = 0; n < 100000; ++n) {
    DATA_T cur = Untouched();
    const std::size_t before = text.size();
    const instrument::Reply reply = instrument::TakeReply(text, cur, lastChance);
    if (reply == instrument::Reply::Waiting) {
      if (text.size() != before && !lastChance)
        model::Fail("Waiting took input", model::Quoted(input));
      return;
    }
    if (text.size() >= before) model::Fail("a reply that took nothing", model::Quoted(input));
  }
  model::Fail("no end of replies", model::Quoted(input));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cout.rdbuf(Echo.rdbuf());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = data[0];
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  // Framing: TakeLine gives the model's lines of everything up to the last
  // line feed, and leaves an unfinished short line alone.
  {
    std::string text = bytes, line;
    std::vector<std::string> got;
    while (comusb::TakeLine(text, line)) {
      if (line.size() > 50 || line.find_first_of("\r\n") != std::string::npos)
        model::Fail("TakeLine's line", model::Quoted(line));
      got.push_back(line);
    }
    const std::size_t lf = bytes.rfind('\n');
    std::vector<std::string> want =
        model::Framed(bytes.substr(0, lf == std::string::npos ? 0 : lf + 1));
    // Past the last line feed the model cuts a long line as GetUSB would.
    const std::vector<std::string> tail =
        model::Framed(bytes.substr(lf == std::string::npos ? 0 : lf + 1));
    want.insert(want.end(), tail.begin(), tail.end());
    if (got != want) model::Fail("TakeLine's lines", model::Quoted(bytes));
  }

  // Arriving in two pieces, then the reply's time is up: always ends.
  {
    std::string text = bytes.substr(0, std::min(split, bytes.size()));
    Echo.str("");
    TakeAll(text, false, bytes);
    text += bytes.substr(std::min(split, bytes.size()));
    TakeAll(text, false, bytes);
    TakeAll(text, true, bytes);
    if (!text.empty() && text.find('\n') == std::string::npos && text.size() < 50)
      model::Fail("a line cut short outlived the time-out", model::Quoted(bytes));
  }

  // A complete reply in the buffer reads as ReadDataBlock reads its lines. A
  // line "timeout" is how GetUSB reports silence, so such input is left out.
  const std::size_t lf = bytes.rfind('\n');
  if (lf == std::string::npos) return 0;
  const std::string whole = bytes.substr(0, lf + 1);
  const std::vector<std::string> lines = model::Framed(whole);
  for (const std::string& line : lines)
    if (line == "timeout") return 0;
  std::string text = whole;
  DATA_T cur = Untouched();
  Echo.str("");
  const instrument::Reply reply = instrument::TakeReply(text, cur, true);
  const std::string echo = Echo.str();
  if (reply == instrument::Reply::Waiting)
    model::Fail("a whole reply waited", model::Quoted(bytes));
  const model::Block want = model::ReadBlock(lines, true);
  if ((reply == instrument::Reply::Block) != want.read)
    model::Fail("TakeReply's kind", model::Quoted(bytes));
  double after[8], before[8];
  model::Fields(cur, after);
  model::Fields(Untouched(), before);
  const double* expected = want.read ? want.fields : before;
  for (int k = 0; k < 8; ++k)
    if (!model::Same(after[k], expected[k]))
      model::Fail("TakeReply's field " + std::to_string(k), model::Quoted(bytes));
  if (echo != want.echo)
    model::Fail("TakeReply's echo", model::Quoted(echo) + " vs " + model::Quoted(want.echo));
  return 0;
}
