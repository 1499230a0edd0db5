// The serial link to the instrument: the port search and identification at
// start-up, and line-based sending and receiving over the port it found.
// Every wait is a count of our own 1 ms sleeps; reads never block (VMIN = 0,
// VTIME = 0), so a silent instrument shows up as idle polls, never as a hang.
#include "comusb.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace comusb {

int SerialHandler = -1;
std::vector<std::string> PortPaths = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2",
                                      "/dev/ttyACM3"};
int IdentTimeout = 100000;
int SettleMs = 1000;
std::vector<OpenFailure> OpenFailures;

namespace {

// The line the instrument sends after "RESET"; compared whole and case-sensitive.
const std::string Banner = "Starting Vessomat";
// Longest line GetUSB returns; the rest of a longer line stays pending.
constexpr std::size_t MaxLine = 50;
// InitUSB gives up on stale input after this many idle polls or bytes.
constexpr int DrainIdlePolls = 1000;
constexpr std::size_t DrainBytes = 2000;

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

enum class ReadResult { Byte, Idle, Error };

// One byte from fd. With VMIN = 0 and VTIME = 0 an empty queue reads as 0
// bytes; EAGAIN and EINTR are idle polls too. Anything else (EIO once a
// pseudo-terminal's peer or a USB device has gone) is a read error.
ReadResult ReadByte(int fd, char& c) {
  const ssize_t n = ::read(fd, &c, 1);
  if (n == 1) return ReadResult::Byte;
  if (n == 0 || errno == EAGAIN || errno == EINTR) return ReadResult::Idle;
  return ReadResult::Error;
}

// 115200 baud, 8N1, raw both ways, no flow control. The record starts zeroed
// so that every flag we do not name (CRTSCTS, IXON, ICRNL, OPOST, ICANON,
// ECHO, ISIG, ...) is off. The queues are flushed before the attributes are
// applied, so nothing received under the old settings survives.
void ConfigureLine(int fd) {
  termios tio;
  std::memset(&tio, 0, sizeof tio);
  tio.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcflush(fd, TCIOFLUSH);
  tcsetattr(fd, TCSANOW, &tio);
}

}  // namespace

int StartUSB() {
  return GetSerialPort() < 0 ? -1 : 0;
}

int GetSerialPort() {
  OpenFailures.clear();
  for (const std::string& path : PortPaths) {
    const int fd = SS(path);
    if (fd > 0) return fd;
  }
  // A failed search leaves no port open, whatever the last open returned.
  SerialHandler = -1;
  return -1;
}

int SS(const std::string& Dev) {
  // Blocking mode on purpose: with VMIN = 0 and VTIME = 0 reads return at
  // once anyway, and writes should wait for room rather than be cut short.
  SerialHandler = ::open(Dev.c_str(), O_RDWR | O_NOCTTY);
  if (SerialHandler < 0 && errno != ENOENT) OpenFailures.push_back({Dev, errno});
  if (SerialHandler <= 0) return -1;
  if (GetSusceptibility() != 0) return -1;
  return SerialHandler;
}

int GetSusceptibility() {
  // The only serial option the line could carry is RTS/CTS flow control, and
  // the instrument does not drive those lines: it stays off (the zeroed
  // attribute record in ConfigureLine has CRTSCTS clear).
  ConfigureLine(SerialHandler);
  InitUSB(SerialHandler);
  SendUSB("RESET");
  // The instrument needs a moment to restart before it sends its banner.
  SleepMs(SettleMs);
  if (GetUSB(IdentTimeout) == Banner) return 0;
  CloseUSB();
  SerialHandler = -1;
  return -1;
}

void InitUSB(int SHandler) {
  SleepMs(SettleMs);
  // Whatever the device sent before we configured it (a banner from its own
  // power-up, half a reply) must not be taken for the answer to "RESET".
  // The byte limit keeps a chattering device from holding us here forever:
  // bytes do not reset the idle count.
  std::string stale;
  int idle = 0;
  char c;
  while (idle <= DrainIdlePolls && stale.size() < DrainBytes) {
    const ReadResult r = ReadByte(SHandler, c);
    if (r == ReadResult::Error) break;
    if (r == ReadResult::Idle) {
      SleepMs(1);
      ++idle;
    } else {
      stale.push_back(c);
    }
  }
}

void SendUSB(const std::string& S) {
  // One write for the whole line, so the instrument never sees half a command
  // followed by a pause. Errors are not ours to report: with no port open the
  // write fails on the invalid descriptor and nothing is sent.
  const std::string line = S + "\n";
  [[maybe_unused]] const ssize_t written = ::write(SerialHandler, line.data(), line.size());
}

std::string GetUSB(int T) {
  std::string line;
  if (SerialHandler < 0) return line;
  int idle = 0;
  char c;
  while (line.size() < MaxLine) {
    const ReadResult r = ReadByte(SerialHandler, c);
    if (r == ReadResult::Error) break;
    if (r == ReadResult::Idle) {
      SleepMs(1);
      ++idle;
    } else if (c == '\n') {
      break;
    } else {
      // A carriage return is dropped but still proves the line is alive.
      idle = 0;
      if (c != '\r') line.push_back(c);
    }
    // T counts consecutive silent polls; a half-received line is worthless
    // to the caller, so it is dropped with the time-out.
    if (idle > T) return "timeout";
  }
  return line;
}

void CloseUSB() {
  fsync(SerialHandler);
  tcflush(SerialHandler, TCOFLUSH);
  ::close(SerialHandler);
}

}  // namespace comusb
