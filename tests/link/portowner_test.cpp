// The instrument's port and its one owner, on pseudo-terminal pairs: for each
// way the instrument is lost, the port is dropped, the search finds the
// instrument again and its port is adopted, and at no moment is more than one
// descriptor of the instrument's port open in this process. A restart keeps
// the port it has.
#include "portowner.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "comusb.h"
#include "instrument.h"
#include "linkhealth.h"
#include "pty.h"

namespace {

using Clock = std::chrono::steady_clock;

// Descriptors of this process open on any of the slaves in paths.
int OpenOn(const std::vector<std::string>& paths) {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (const dirent* entry = readdir(dir)) {
    char target[256];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
    if (len <= 0) continue;
    // A slave whose master has gone shows as "/dev/pts/N (deleted)".
    const std::string name(target, static_cast<std::size_t>(len));
    for (const std::string& path : paths)
      if (name == path || name == path + " (deleted)") ++n;
  }
  closedir(dir);
  return n;
}

// Counts the descriptors on each of paths over and over on a thread of its
// own and keeps the highest count it saw on any one of them. Two ports may
// be open at once (the lost one still closing, the one it came back as);
// one port twice never.
class FdWatch {
 public:
  explicit FdWatch(std::vector<std::string> paths) : paths_(std::move(paths)) {
    worker_ = std::thread([this] {
      while (!stop_) {
        for (const std::string& path : paths_) most_ = std::max(most_.load(), OpenOn({path}));
        std::this_thread::yield();
      }
    });
  }
  ~FdWatch() { Most(); }
  int Most() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    return most_;
  }

 private:
  std::vector<std::string> paths_;
  std::atomic<bool> stop_{false};
  std::atomic<int> most_{0};
  std::thread worker_;
};

// The instrument on the master side of a pty: answers every "RESET" with its
// banner and, unless silent, every "GETDATA" with a data block. It keeps
// going while the link closes and reopens the slave.
class Device {
 public:
  Device() {
    worker_ = std::thread([this] { Run(); });
  }
  ~Device() { Unplug(); }
  // The device goes as a pulled cable takes it: the terminal hangs up.
  void Unplug() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
    pty.HangUp();
  }
  std::atomic<bool> silent{false};
  Pty pty;

 private:
  void Run() {
    std::string heard;
    while (!stop_) {
      pollfd p{pty.master, POLLIN, 0};
      // With no slave open the master only reports a hang-up; the link
      // opens it again soon.
      const int ready = poll(&p, 1, 10);
      if (ready <= 0) continue;
      if (!(p.revents & POLLIN)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      char buf[256];
      const ssize_t n = ::read(pty.master, buf, sizeof buf);
      if (n <= 0) continue;
      heard.append(buf, static_cast<std::size_t>(n));
      for (std::size_t end; (end = heard.find('\n')) != std::string::npos;) {
        const std::string line = heard.substr(0, end);
        heard.erase(0, end + 1);
        if (line == "RESET") pty.Write("Starting Vessomat\r\n");
        if (line == "GETDATA" && !silent)
          pty.Write("Data\r\n0\r\n0\r\n18\r\n20\r\n21\r\n19\r\n0\r\n7\r\nEnd\r\n");
      }
    }
  }
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

class PortOwnerTest : public testing::Test {
 protected:
  void SetUp() override {
    folder = testing::TempDir() + "portowner-" + std::to_string(getpid()) + "/";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    comusb::PortPaths = {folder + "ttyACM0", folder + "ttyACM1"};
    comusb::SettleMs = 10;
    comusb::IdentTimeout = 1000;
    comusb::SerialHandler = -1;
    // Long enough for a device thread that a busy machine starts late: a
    // block ends the wait as soon as it comes.
    instrument::ReplyTimeoutMs = 5000;
    linkhealth::Connect();
  }
  void TearDown() override {
    linkhealth::StopSearch();
    if (comusb::SerialHandler >= 0) comusb::CloseUSB();
    comusb::SerialHandler = -1;
    instrument::ReplyTimeoutMs = 1000;
    std::filesystem::remove_all(folder);
  }
  // The device appears as port number n.
  void Plug(const Device& device, int n) {
    std::filesystem::create_symlink(device.pty.path,
                                    comusb::PortPaths[static_cast<std::size_t>(n)]);
  }
  // Until the port is adopted again; its descriptor, or -1 after 30 s.
  static int AwaitAdopted(std::string& path) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    int fd = -1;
    while ((fd = portowner::AdoptFound(path)) < 0 && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return fd;
  }
  // The cycle's exchange once: a request and its answer, however long it
  // takes to come or to be given up.
  static instrument::Answer Exchange() {
    instrument::RequestData();
    instrument::Answer answer = instrument::Answer::NotYet;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (answer == instrument::Answer::NotYet && Clock::now() < deadline) {
      if (portowner::Collect() != portowner::Port::Working) break;
      answer = instrument::TakeData(reply);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return answer;
  }
  std::string folder;
  static inline DATA_T reply;
};

struct LossCase {
  const char* name;
  linkhealth::Cause cause;
};

// Test names in failure reports instead of raw bytes.
void PrintTo(const LossCase& c, std::ostream* os) {
  *os << c.name;
}

class LossTest : public PortOwnerTest, public testing::WithParamInterface<LossCase> {};

// However the instrument is lost, its port goes and comes back through the
// search; each port is open once at most, whether the link, the search or
// the close holds it.
TEST_P(LossTest, LostPortIsDroppedSearchedAndAdopted) {
  using linkhealth::Cause;
  const Cause cause = GetParam().cause;
  Device device;
  Plug(device, 0);
  ASSERT_EQ(comusb::StartUSB(), 0);
  EXPECT_EQ(comusb::PortPath, comusb::PortPaths[0]);
  ASSERT_EQ(Exchange(), instrument::Answer::Block);
  EXPECT_EQ(reply.MTIME, 7);

  // After a hang-up the device comes back under the next number.
  Device comeback;
  const std::vector<std::string> slaves = {device.pty.path, comeback.pty.path};
  EXPECT_EQ(OpenOn(slaves), 1);
  FdWatch watch(slaves);
  switch (cause) {
    case Cause::HangUp:
      device.Unplug();
      Plug(comeback, 1);
      EXPECT_EQ(portowner::Collect(), portowner::Port::Lost);
      break;
    case Cause::ReadError:
    case Cause::WriteFailed: {
      // The port's descriptor turns into one that cannot read, or cannot
      // write; still one descriptor.
      ioctl(comusb::SerialHandler, TIOCNXCL);
      ::close(comusb::SerialHandler);
      const int mode = cause == Cause::ReadError ? O_WRONLY : O_RDONLY;
      comusb::SerialHandler = ::open(device.pty.path.c_str(), mode | O_NOCTTY | O_NONBLOCK);
      ASSERT_GE(comusb::SerialHandler, 0);
      if (cause == Cause::ReadError)
        EXPECT_EQ(portowner::Collect(), portowner::Port::Lost);
      else
        EXPECT_FALSE(comusb::SendUSB(instrument::GETDATA));
      break;
    }
    default:
      // Only the silence is waited out, and briefly.
      device.silent = true;
      instrument::ReplyTimeoutMs = 20;
      for (int i = 0; i < linkhealth::MaxMissedReplies; ++i)
        EXPECT_EQ(Exchange(), instrument::Answer::Missed);
      instrument::ReplyTimeoutMs = 5000;
      device.silent = false;
      break;
  }
  ASSERT_EQ(linkhealth::Now, linkhealth::State::Lost);
  EXPECT_EQ(linkhealth::LostBy, cause);

  portowner::Drop();
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Searching);
  EXPECT_EQ(comusb::SerialHandler, -1);
  EXPECT_EQ(comusb::PortPath, "");
  std::string path;
  const int fd = AwaitAdopted(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(watch.Most(), 1);
  EXPECT_EQ(OpenOn({slaves[cause == Cause::HangUp ? 1 : 0]}), 1);
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Connected);
  EXPECT_EQ(linkhealth::LostBy, Cause::None);
  EXPECT_EQ(comusb::SerialHandler, fd);
  EXPECT_EQ(path, comusb::PortPaths[cause == Cause::HangUp ? 1 : 0]);
  EXPECT_EQ(comusb::PortPath, path);
  // The adopted port is the link's: its writes never wait, and it is polled
  // as before.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, O_NONBLOCK);
  EXPECT_EQ(Exchange(), instrument::Answer::Block);
}

INSTANTIATE_TEST_SUITE_P(Causes, LossTest,
                         testing::Values(LossCase{"HangUp", linkhealth::Cause::HangUp},
                                         LossCase{"ReadError", linkhealth::Cause::ReadError},
                                         LossCase{"WriteFailed", linkhealth::Cause::WriteFailed},
                                         LossCase{"Silent", linkhealth::Cause::Silent}),
                         [](const testing::TestParamInfo<LossCase>& info) {
                           return std::string(info.param.name);
                         });

// A restart shows as the banner among the bytes: the port still works and
// is kept, without a search, and what came with the banner is forgotten.
TEST_F(PortOwnerTest, RestartKeepsThePort) {
  Device device;
  Plug(device, 0);
  ASSERT_EQ(comusb::StartUSB(), 0);
  const int fd = comusb::SerialHandler;
  device.pty.Write("Data\r\n1\r\nStarting Vessomat\r\n");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  portowner::Port port = portowner::Port::Working;
  while ((port = portowner::Collect()) == portowner::Port::Working && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(port, portowner::Port::Restarted);
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Lost);
  EXPECT_EQ(linkhealth::LostBy, linkhealth::Cause::Restarted);
  portowner::KeepAfterRestart();
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Connected);
  EXPECT_EQ(comusb::SerialHandler, fd);
  EXPECT_EQ(comusb::Pending, "");
  EXPECT_EQ(OpenOn({device.pty.path}), 1);
  std::string path;
  EXPECT_LT(portowner::AdoptFound(path), 0);  // no search runs
  EXPECT_EQ(Exchange(), instrument::Answer::Block);
}

// A port whose close hangs is left alone by the search until it is closed
// (the search tries the other ports meanwhile): the instrument is found on
// it afterwards, never beside its old descriptor.
TEST_F(PortOwnerTest, SearchWaitsForTheDroppedPortsClose) {
  Device device;
  Plug(device, 0);
  Pty other;  // a port that never answers
  std::filesystem::create_symlink(other.path, comusb::PortPaths[1]);
  ASSERT_EQ(comusb::StartUSB(), 0);
  std::atomic<bool> letGo{false};
  comusb::CloseDescriptor = [&letGo](int d) {
    while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return ::close(d);
  };
  FdWatch watch({device.pty.path});
  linkhealth::Lose(linkhealth::Cause::HangUp);
  portowner::Drop();
  // A round of the search has passed the closing port by.
  ASSERT_NE(other.ReadUntil("RESET\n", 30000).find("RESET"), std::string::npos);
  std::string path;
  EXPECT_LT(portowner::AdoptFound(path), 0);
  EXPECT_EQ(OpenOn({device.pty.path}), 1);  // the old descriptor, still closing
  letGo = true;
  EXPECT_GE(AwaitAdopted(path), 0);
  EXPECT_EQ(path, comusb::PortPaths[0]);
  EXPECT_EQ(watch.Most(), 1);
  comusb::CloseDescriptor = [](int d) { return ::close(d); };
}

}  // namespace
