// The link's hold on its port and what it notices while it runs: a port is
// taken for the program alone before anything is sent, one that another
// program holds is skipped untouched, the banner inside running traffic is a
// restart, a search stops waiting on a device that went away, a close runs
// off the caller's thread, and the start-up search can be skipped and given
// up. Pseudo-terminal pairs stand in for the ports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "comusb.h"
#include "pty.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class OwnershipTest : public testing::Test {
 protected:
  void SetUp() override {
    comusb::PortPaths.clear();
    comusb::SettleMs = 10;
    comusb::IdentTimeout = 1000;
    comusb::SerialHandler = -1;
  }
  void TearDown() override {
    if (comusb::SerialHandler >= 0) comusb::CloseUSB();
    comusb::SerialHandler = -1;
  }
};

// Answers the reset with the banner, once.
std::thread Instrument(const Pty& pty) {
  return std::thread([&pty] {
    if (pty.ReadUntil("RESET\n", 20000).find("RESET") != std::string::npos)
      pty.Write("Starting Vessomat\r\n");
  });
}

TEST_F(OwnershipTest, PortHeldByAnotherIsSkippedUntouchedAndFreedOnClose) {
  // Another program holds the first port by an advisory lock, or by the
  // terminal's exclusive mode alone (which root could open through: the
  // mode is asked for and the port skipped all the same).
  const struct {
    const char* how;
    bool lock;
  } holds[] = {{"advisory lock", true}, {"exclusive mode", false}};
  for (const auto& hold : holds) {
    SCOPED_TRACE(hold.how);
    Pty held, free;
    const int other = ::open(held.path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    if (hold.lock)
      ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    else
      ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    comusb::PortPaths = {held.path, free.path};
    std::thread instrument = Instrument(free);
    ASSERT_EQ(comusb::StartUSB(), 0);
    instrument.join();
    EXPECT_EQ(held.ReadFor(100), "");  // no reset, nothing at all
    ASSERT_EQ(comusb::OpenFailures.size(), 1u);
    EXPECT_EQ(comusb::OpenFailures[0].Path, held.path);
    EXPECT_EQ(comusb::OpenFailures[0].Error, EBUSY);
    ::close(other);
    comusb::CloseUSB();
    comusb::SerialHandler = -1;
  }

  Pty free;
  comusb::PortPaths = {free.path};
  std::thread instrument = Instrument(free);
  ASSERT_EQ(comusb::StartUSB(), 0);
  instrument.join();
  // Ours now: another careful program is kept out until we close it.
  const int second = ::open(free.path.c_str(), O_RDWR | O_NOCTTY);
  if (second >= 0) {  // root may open an exclusive terminal; the lock still holds
    EXPECT_NE(flock(second, LOCK_EX | LOCK_NB), 0);
    ::close(second);
  }
  comusb::CloseUSB();
  comusb::SerialHandler = -1;
  const int after = ::open(free.path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(after, 0);
  EXPECT_EQ(flock(after, LOCK_EX | LOCK_NB), 0);
  ::close(after);
}

TEST_F(OwnershipTest, BannerIsAWholeLine) {
  const struct {
    const char* text;
    bool banner;
  } cases[] = {
      {"Starting Vessomat\n", true},
      {"Starting Vessomat\r\n", true},
      {"Data\n1\nEnd\nStarting Vessomat\r\nData\n", true},
      {"Starting Vessomat", false},  // not complete yet
      {"xStarting Vessomat\n", false},
      {"Starting Vessomat now\n", false},
      {"starting vessomat\n", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(comusb::HoldsBanner(c.text), c.banner) << c.text;
}

// A device that goes away while the search waits for its banner is given up
// at once, not after the banner's time-out.
TEST_F(OwnershipTest, SearchStopsWaitingOnAVanishedDevice) {
  auto pty = std::make_unique<Pty>();
  std::thread unplug([&pty] {
    pty->ReadUntil("RESET\n", 20000);
    pty->HangUp();
  });
  const auto start = Clock::now();
  const int fd = comusb::SS(pty->path, 20000);
  unplug.join();
  EXPECT_EQ(fd, -1);
  EXPECT_LT(MsSince(start), 3000);
}

// However long close() takes, the caller does not wait for it.
TEST_F(OwnershipTest, CloseInBackgroundDoesNotWait) {
  Pty pty;
  const int fd = OpenRawSlave(pty);
  std::atomic<bool> closed{false};
  comusb::CloseDescriptor = [&closed](int d) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    closed = true;
    return ::close(d);
  };
  const auto start = Clock::now();
  comusb::CloseInBackground(fd);
  EXPECT_FALSE(closed);  // back before the close is done
  while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(MsSince(start), 500);
  comusb::CloseDescriptor = [](int d) { return ::close(d); };
}

// The start-up search with progress: it says which port it tries, a skip
// cuts that port short, a give-up ends the search as a failed one.
TEST_F(OwnershipTest, StartUpSearchCanBeSkippedAndGivenUp) {
  Pty silent1, silent2, answering;
  comusb::IdentTimeout = 100000;
  comusb::PortPaths = {silent1.path, silent2.path, answering.path};
  comusb::SearchProgress progress;
  int result = 0;
  std::thread search([&] { result = comusb::StartUSB(progress); });
  auto waitPort = [&](int port) {
    const auto start = Clock::now();
    while (progress.Port != port && MsSince(start) < 5000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return progress.Port == port;
  };
  const auto start = Clock::now();
  ASSERT_TRUE(waitPort(0));
  progress.Skip = true;
  ASSERT_TRUE(waitPort(1));
  progress.GiveUp = true;
  progress.Skip = true;
  search.join();
  EXPECT_EQ(result, -1);
  EXPECT_EQ(comusb::SerialHandler, -1);
  EXPECT_LT(MsSince(start), 5000);
  EXPECT_EQ(answering.ReadFor(50), "");         // never reached
  EXPECT_EQ(comusb::PortBudgetSeconds(), 102);  // 2 x 10 ms + 1 s of drain + 100 s
}

}  // namespace
