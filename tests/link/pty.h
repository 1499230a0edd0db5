// A pseudo-terminal pair standing in for the instrument's USB serial port:
// the test plays the instrument on the master side, the link works on the
// slave side, either opening the slave path itself or through a descriptor
// that the test configured like the link does.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

struct Pty {
  int master = -1;
  std::string path;  // the slave, what the link opens

  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
      throw std::runtime_error("no pseudo-terminal");
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) throw std::runtime_error("no slave name");
    path = name;
  }
  ~Pty() { HangUp(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  void HangUp() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  // What the instrument sends; false when the link has closed its side.
  bool Write(std::string_view s) const {
    while (!s.empty()) {
      const ssize_t n = ::write(master, s.data(), s.size());
      if (n <= 0) return false;
      s.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // True once the slave was opened and closed again; a slave that was never
  // opened does not count as closed.
  bool SlaveClosed() const {
    pollfd p{master, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP) != 0;
  }

  // What the link sent, collected until `until` has arrived, the slave was
  // closed, or ms have passed. An empty `until` collects for the whole time.
  std::string ReadUntil(std::string_view until, int ms) const {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (until.empty() || got.find(until) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[256];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;  // EIO: the link closed the slave
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  std::string ReadFor(int ms) const { return ReadUntil({}, ms); }
};

// Opens the slave of pty in the link's line settings (raw, VMIN = 0,
// VTIME = 0), for tests that hand the descriptor to the link directly.
inline int OpenRawSlave(const Pty& pty) {
  const int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) throw std::runtime_error("cannot open slave");
  termios tio{};
  cfmakeraw(&tio);
  tio.c_cflag |= CREAD | CLOCAL;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &tio);
  return fd;
}
