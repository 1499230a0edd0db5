// A stand-in for the instrument on the master side of a pseudo-terminal: it
// answers "RESET" with the banner and "GETDATA" with a data block whose values
// the test sets, and keeps every command line it receives. The window's link
// opens the slave path as if it were /dev/ttyACM0.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "datat.h"

class FakeInstrument {
 public:
  FakeInstrument() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    char name[128];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
      throw std::runtime_error("no pseudo-terminal");
    path = name;
    // Keeps the slave side alive, so the master never sees a hang-up between
    // the link's opens.
    holder_ = ::open(name, O_RDWR | O_NOCTTY);
    worker_ = std::thread([this] { Run(); });
  }
  ~FakeInstrument() { HangUp(); }
  FakeInstrument(const FakeInstrument&) = delete;
  FakeInstrument& operator=(const FakeInstrument&) = delete;

  std::string path;  // the slave, for comusb::PortPaths

  // A descriptor on the slave in the link's line settings (raw, reads that
  // return at once), for handing to the link without a port search.
  int OpenRawSlave() const {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
  }

  // The device goes away as a pulled cable takes it: the terminal hangs up
  // and the link's reads fail.
  void HangUp() {
    if (master_ < 0) return;
    stop_ = true;
    worker_.join();
    ::close(holder_);
    ::close(master_);
    master_ = -1;
  }
  // A silent instrument hears commands (they are still recorded) but obeys
  // and answers nothing.
  void SetSilent(bool silent) { silent_ = silent; }
  // Bytes the instrument sends on its own, whatever they are; waits until
  // the link has taken them, so call it from a thread of its own for more
  // than a few kilobytes.
  void WriteRaw(const std::string& raw) const { Write(raw); }

  // Values of the data blocks that follow.
  void SetData(const DATA_T& d) {
    std::lock_guard lock(mutex_);
    data_ = d;
  }
  // The next "GETDATA" is answered with these raw lines instead of a block.
  void SetNextReply(const std::string& raw) {
    std::lock_guard lock(mutex_);
    nextReply_ = raw;
  }
  // Sends a data block without being asked.
  void PushBlock() {
    std::lock_guard lock(mutex_);
    Write(Block());
  }
  std::vector<std::string> Commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  // Waits until the line `marker` has arrived, so that everything the program
  // sent before it is in; returns those commands and forgets them.
  std::vector<std::string> TakeUntil(const std::string& marker, int ms = 30000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
      {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < commands_.size(); ++i) {
          if (commands_[i] != marker) continue;
          std::vector<std::string> before(commands_.begin(), commands_.begin() + i);
          commands_.erase(commands_.begin(), commands_.begin() + i + 1);
          return before;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    throw std::runtime_error("marker " + marker + " never arrived");
  }

 private:
  static std::string Number(double x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
  }
  std::string Block() const {
    std::string s = "Data\n";
    for (double v : {data_.UOUT_SET, data_.UOUT, data_.T_TARGET, data_.TC, data_.T, data_.T_OUT,
                     data_.POWER, data_.MTIME})
      s += Number(v) + "\n";
    return s + "End\n";
  }
  void Write(const std::string& s) const {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::write(master_, s.data() + done, s.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }
  void Answer(const std::string& line) {
    std::lock_guard lock(mutex_);
    commands_.push_back(line);
    if (silent_) return;
    if (line == "RESET") Write("Starting Vessomat\n");
    if (line == "GETDATA") {
      if (!nextReply_.empty()) {
        Write(nextReply_);
        nextReply_.clear();
      } else {
        Write(Block());
      }
    }
  }
  void Run() {
    std::string pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      char buf[256];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      pending.append(buf, static_cast<size_t>(n));
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        Answer(pending.substr(0, end));
        pending.erase(0, end + 1);
      }
    }
  }

  int master_ = -1;
  int holder_ = -1;
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::mutex mutex_;
  DATA_T data_{};
  std::string nextReply_;
  std::vector<std::string> commands_;
};
