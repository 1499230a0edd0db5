// Fuzz target of the reply path on a real descriptor: the instrument's bytes
// (the input and a closing line feed) wait in a pipe that stands for the
// port, ReadDataBlock reads them through GetUSB, and GetUSB's lines, the ones
// the reader took and the rest, must be the line framing of those bytes.
//
// The pipe never runs dry in the middle of a line, so GetUSB never has to
// sit out a silence: the run stays fast. Once it is empty the instrument is
// silent, and the reader is told "timeout" as GetUSB would after its wait.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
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
int WriteEnd = -1;
// What one write into the pipe may hold.
constexpr std::size_t MaxInput = 60000;

int Pending() {
  int n = 0;
  if (ioctl(comusb::SerialHandler, FIONREAD, &n) != 0) model::Fail("FIONREAD", "");
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::cout.rdbuf(Echo.rdbuf());
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) model::Fail("pipe", "");
  comusb::SerialHandler = fds[0];
  WriteEnd = fds[1];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > MaxInput) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  bytes.push_back('\n');
  if (write(WriteEnd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    model::Fail("write into the pipe", std::to_string(bytes.size()) + " bytes");
  }

  std::vector<std::string> lines;
  const instrument::LineSource source = [&](int T) -> std::optional<std::string> {
    if (Pending() == 0) return std::string("timeout");
    lines.push_back(comusb::GetUSB(T));
    return lines.back();
  };

  DATA_T cur;
  cur.UOUT_SET = cur.UOUT = cur.T_TARGET = cur.TC = std::numeric_limits<double>::quiet_NaN();
  cur.T = cur.T_OUT = cur.POWER = cur.MTIME = std::numeric_limits<double>::quiet_NaN();
  double before[8];
  model::Fields(cur, before);

  Echo.str("");
  const bool read = instrument::ReadDataBlock(cur, source);
  const std::size_t taken = lines.size();
  while (Pending() > 0) lines.push_back(comusb::GetUSB(0));

  const std::vector<std::string> framed = model::Framed(bytes);
  if (lines != framed) {
    std::string detail = model::Quoted(bytes) + "\nGetUSB:";
    for (const std::string& l : lines) detail += " " + model::Quoted(l);
    detail += "\nframing:";
    for (const std::string& l : framed) detail += " " + model::Quoted(l);
    model::Fail("GetUSB's lines", detail);
  }

  // The reader on these lines, then silence.
  const model::Block want = model::ReadBlock(framed, true);
  double after[8];
  model::Fields(cur, after);
  const double* expected = want.read ? want.fields : before;
  bool same =
      read == want.read && Echo.str() == want.echo && taken == std::min(want.asked, framed.size());
  for (int k = 0; k < 8; ++k) same = same && model::Same(after[k], expected[k]);
  if (!same) model::Fail("ReadDataBlock through GetUSB", model::Quoted(bytes));
  return 0;
}
