// The serial link to the instrument: the port search and identification at
// start-up, and line-based sending and receiving over the port it found.
// Every wait is a count of our own 1 ms sleeps; reads never block (VMIN = 0,
// VTIME = 0), so a silent instrument shows up as idle polls, never as a hang.
// Once the program runs it does not even wait that long: ReadPending collects
// what has arrived and the window takes whole lines from it. The search, at
// start-up and for a lost instrument alike, identifies ports on descriptors
// of its own; only the one it hands over becomes the port (Adopt).
#include "comusb.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "linkhealth.h"

namespace comusb {

int SerialHandler = -1;
std::vector<std::string> PortPaths = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2",
                                      "/dev/ttyACM3"};
int IdentTimeout = 100000;
int SettleMs = 1000;
std::string Pending;
std::string PortPath;
std::vector<OpenFailure> OpenFailures;
std::function<int(int)> CloseDescriptor = [](int fd) { return ::close(fd); };

namespace {

// The line the instrument sends after "RESET"; compared whole and case-sensitive.
const std::string Banner = "Starting Vessomat";
// Longest line GetUSB returns; the rest of a longer line stays pending.
constexpr std::size_t MaxLine = 50;
// InitUSB gives up on stale input after this many idle polls or bytes.
constexpr int DrainIdlePolls = 1000;
constexpr std::size_t DrainBytes = 2000;

// A search's watcher has cut the port short or ended the search.
bool Stopped(const SearchProgress* stop) {
  return stop != nullptr && (stop->Skip || stop->GiveUp);
}

// A wait that a search thread can cut short: slices of at most 10 ms.
void SleepMs(int ms, const SearchProgress* stop = nullptr) {
  while (ms > 0 && !Stopped(stop)) {
    const int slice = std::min(ms, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
    ms -= slice;
  }
}

enum class ReadResult { Byte, Idle, Error };

bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

// One byte from fd. With VMIN = 0 and VTIME = 0 an empty queue reads as 0
// bytes; EAGAIN and EINTR are idle polls too. Anything else (EIO once a
// pseudo-terminal's peer or a USB device has gone) is a read error.
ReadResult ReadByte(int fd, char& c) {
  const ssize_t n = ::read(fd, &c, 1);
  if (n == 1) return ReadResult::Byte;
  if (n < 0 && errno != EAGAIN && errno != EINTR) return ReadResult::Error;
  // A vanished device reads as an empty queue; only its hang-up tells them
  // apart, and waiting on it any longer is pointless.
  return HungUp(fd) ? ReadResult::Error : ReadResult::Idle;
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

// The bodies of the identification and the line reader work on a descriptor
// handed to them, so that a search can run them on a thread with a port of
// its own.

// False when the device went away while we drained it.
bool DrainStale(int fd, const SearchProgress* stop) {
  SleepMs(SettleMs, stop);
  // Whatever the device sent before we configured it (a banner from its own
  // power-up, half a reply) must not be taken for the answer to "RESET".
  // The byte limit keeps a chattering device from holding us here forever:
  // bytes do not reset the idle count.
  std::string stale;
  int idle = 0;
  char c;
  while (idle <= DrainIdlePolls && stale.size() < DrainBytes && !Stopped(stop)) {
    const ReadResult r = ReadByte(fd, c);
    if (r == ReadResult::Error) return false;
    if (r == ReadResult::Idle) {
      SleepMs(1);
      ++idle;
    } else {
      stale.push_back(c);
    }
  }
  return true;
}

bool WriteLine(int fd, const std::string& S) {
  // One write for the whole line, so the instrument never sees half a command
  // followed by a pause.
  const std::string line = S + "\n";
  const ssize_t written = ::write(fd, line.data(), line.size());
  return written == static_cast<ssize_t>(line.size());
}

std::string ReadLine(int fd, int T, const SearchProgress* stop) {
  std::string line;
  int idle = 0;
  char c;
  while (line.size() < MaxLine) {
    if (Stopped(stop)) return "timeout";
    const ReadResult r = ReadByte(fd, c);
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

void Close(int fd) {
  fsync(fd);
  // Pending output is discarded, so that closing never waits for a device
  // that takes nothing.
  tcflush(fd, TCOFLUSH);
  // The port is free for others again; the lock goes with the descriptor.
  ioctl(fd, TIOCNXCL);
  CloseDescriptor(fd);
}

// Opens a port for ourselves alone: an advisory lock that every copy of the
// program (and other careful programs) honours, and the terminal's
// exclusive mode, which keeps any later open() out (root excepted). Nothing
// is sent, flushed or configured on a port that someone else holds. The
// descriptor, or -1 with the reason in err (EBUSY when another holds it).
int OpenOwned(const std::string& Dev, int& err) {
  const int fd = ::open(Dev.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    err = errno == EWOULDBLOCK ? EBUSY : errno;
    ::close(fd);
    return -1;
  }
  // Root gets through another program's exclusive mode; the mode itself
  // still tells that the port is held, and such a port is not ours to reset.
  int exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) {
    err = EBUSY;
    ::close(fd);
    return -1;
  }
  ioctl(fd, TIOCEXCL);
  return fd;
}

}  // namespace

int StartUSB() {
  SearchProgress nobodyWatches;
  return StartUSB(nobodyWatches);
}

int PortBudgetSeconds() {
  return (2 * SettleMs + DrainIdlePolls + IdentTimeout + 999) / 1000;
}

int StartUSB(SearchProgress& progress) {
  SerialHandler = -1;
  const int fd = GetSerialPort(PortPaths, IdentTimeout, progress, &OpenFailures);
  if (fd < 0) return -1;
  Adopt(fd, PortPaths[static_cast<std::size_t>(progress.Port.load())]);
  return 0;
}

int GetSerialPort(const std::vector<std::string>& paths, int bannerTimeout,
                  SearchProgress& progress, std::vector<OpenFailure>* failures) {
  // Each search starts afresh.
  if (failures != nullptr) failures->clear();
  for (std::size_t i = 0; i < paths.size() && !progress.GiveUp; ++i) {
    progress.Skip = false;
    progress.SinceMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    progress.Port = static_cast<int>(i);
    int err = 0;
    const int fd = SS(paths[i], bannerTimeout, &progress, &err);
    // A port that does not exist is no failure worth telling.
    if (fd < 0 && err != 0 && err != ENOENT && failures != nullptr)
      failures->push_back({paths[i], err});
    if (fd < 0) continue;
    if (!progress.GiveUp) return fd;
    // Given up as the banner came: the port is not wanted any more.
    Close(fd);
  }
  return -1;
}

int SS(const std::string& Dev, int bannerTimeout, const SearchProgress* progress, int* openError) {
  // Blocking mode on purpose: with VMIN = 0 and VTIME = 0 reads return at
  // once anyway, and the identification's writes should wait for room
  // rather than be cut short.
  int err = 0;
  const int fd = OpenOwned(Dev, err);
  if (openError != nullptr) *openError = err;
  if (fd < 0) return -1;
  if (GetSusceptibility(fd, bannerTimeout, progress) != 0) return -1;
  return fd;
}

int GetSusceptibility(int fd, int bannerTimeout, const SearchProgress* progress) {
  // The only serial option the line could carry is RTS/CTS flow control, and
  // the instrument does not drive those lines: it stays off (the zeroed
  // attribute record in ConfigureLine has CRTSCTS clear).
  ConfigureLine(fd);
  if (DrainStale(fd, progress)) {
    WriteLine(fd, "RESET");
    // The instrument needs a moment to restart before it sends its banner.
    SleepMs(SettleMs, progress);
    // Only the first line after the reset counts: a device that says
    // anything else first is not the instrument.
    if (!Stopped(progress) && ReadLine(fd, bannerTimeout, progress) == Banner) return 0;
  }
  Close(fd);
  return -1;
}

void InitUSB(int SHandler) {
  DrainStale(SHandler, nullptr);
}

bool SendUSB(const std::string& S) {
  // With no port open nothing is sent and nothing is wrong: the instrument
  // is either missing or already known to be lost.
  if (SerialHandler < 0) return false;
  if (WriteLine(SerialHandler, S)) return true;
  linkhealth::Lose(linkhealth::Cause::WriteFailed);
  return false;
}

std::string GetUSB(int T) {
  if (SerialHandler < 0) return {};
  return ReadLine(SerialHandler, T, nullptr);
}

void CloseUSB() {
  Close(SerialHandler);
}

std::shared_future<void> CloseInBackground(int fd) {
  std::promise<void> closed;
  std::shared_future<void> done = closed.get_future().share();
  if (fd < 0) {
    closed.set_value();
    return done;
  }
  // The descriptor is the thread's alone from here on.
  std::thread([fd, closed = std::move(closed)]() mutable {
    Close(fd);
    closed.set_value();
  }).detach();
  return done;
}

bool HoldsBanner(const std::string& text) {
  for (std::size_t at = text.find(Banner); at != std::string::npos;
       at = text.find(Banner, at + 1)) {
    // A whole line: a line feed (or nothing) before it, carriage returns and
    // a line feed after it.
    if (at > 0 && text[at - 1] != '\n') continue;
    std::size_t end = at + Banner.size();
    while (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') return true;
  }
  return false;
}

bool ReadPending() {
  if (SerialHandler < 0) return true;
  // A vanished USB device reads as end of file, which the line settings
  // cannot tell from an empty queue: its hang-up shows in poll.
  // What the device sent before it went is still taken: the last block
  // read must not be lost with the device.
  pollfd p{SerialHandler, POLLIN, 0};
  const bool hungUp = ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
  char buf[4096];
  for (std::size_t taken = 0; taken < 16384;) {
    const ssize_t n = ::read(SerialHandler, buf, sizeof buf);
    if (n > 0) {
      Pending.append(buf, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0 || errno == EAGAIN || errno == EINTR) break;
    if (hungUp) break;
    if (Pending.size() > MaxPending) Pending.erase(0, Pending.size() - MaxPending);
    linkhealth::Lose(linkhealth::Cause::ReadError);
    return false;
  }
  if (Pending.size() > MaxPending) Pending.erase(0, Pending.size() - MaxPending);
  if (hungUp) {
    linkhealth::Lose(linkhealth::Cause::HangUp);
    return false;
  }
  return true;
}

bool TakeLine(std::string& text, std::string& line) {
  std::string got;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || (c != '\r' && got.size() + 1 == MaxLine)) {
      if (c != '\n') got.push_back(c);
      text.erase(0, i + 1);
      line = std::move(got);
      return true;
    }
    if (c != '\r') got.push_back(c);
  }
  return false;
}

void SetNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void Adopt(int fd, const std::string& path) {
  SerialHandler = fd;
  PortPath = path;
  SetNonBlocking(fd);
  Pending.clear();
}

std::shared_future<void> Release() {
  const int fd = SerialHandler;
  SerialHandler = -1;
  PortPath.clear();
  Pending.clear();
  // Closed off the caller's thread: a stuck device can hold close() for
  // many seconds.
  return CloseInBackground(fd);
}

}  // namespace comusb
