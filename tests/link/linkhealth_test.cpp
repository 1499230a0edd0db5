// The link's health: when missed replies make a lost instrument, which
// failure is reported, and the search that finds the instrument again on a
// thread of its own. Pseudo-terminal pairs stand in for the ports.
#include "linkhealth.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "comusb.h"
#include "pty.h"

namespace {

class HealthTest : public testing::Test {
 protected:
  void SetUp() override {
    linkhealth::Connect();
    comusb::SettleMs = 10;
    comusb::IdentTimeout = 1000;
  }
  void TearDown() override { linkhealth::StopSearch(); }
};

// One missed reply is only a missed reply; so are three in a row. The
// fourth in a row loses the instrument, and a reply in between starts over.
TEST_F(HealthTest, MissedRepliesInARowLoseTheInstrument) {
  const struct {
    const char* replies;  // '.' a data block, 'x' a missed reply
    bool lost;
  } cases[] = {{"x", false},       {"xxx", false},      {"xxxx", true},
               {"xxx.xxx", false}, {"x.x.x.x.", false}, {"..xx.xxxx", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replies);
    linkhealth::Connect();
    for (const char* r = c.replies; *r; ++r) {
      if (*r == '.') {
        linkhealth::NoteReply();
      } else {
        linkhealth::NoteMissedReply();
      }
    }
    EXPECT_EQ(linkhealth::Now == linkhealth::State::Lost, c.lost);
    EXPECT_EQ(linkhealth::LostBy, c.lost ? linkhealth::Cause::Silent : linkhealth::Cause::None);
  }
}

// The first failure says when and why; what follows from it does not
// overwrite that.
TEST_F(HealthTest, FirstFailureCounts) {
  const std::time_t before = std::time(nullptr);
  linkhealth::Lose(linkhealth::Cause::HangUp);
  linkhealth::Lose(linkhealth::Cause::WriteFailed);
  for (int i = 0; i < 10; ++i) linkhealth::NoteMissedReply();
  EXPECT_EQ(linkhealth::LostBy, linkhealth::Cause::HangUp);
  EXPECT_GE(linkhealth::LostSince, before);
  EXPECT_LE(linkhealth::LostSince, std::time(nullptr));
  linkhealth::Connect();
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Connected);
  EXPECT_EQ(linkhealth::LostBy, linkhealth::Cause::None);
}

// The search tries every path round after round: a silent device and a
// missing path are passed over, the instrument that appears later is found
// and handed over as an open, identified descriptor.
TEST_F(HealthTest, SearchFindsInstrumentThatAppearsLater) {
  Pty silent, instrument;
  const std::string missing = testing::TempDir() + "calorimetry-no-such-port/ttyACM0";
  comusb::IdentTimeout = 50;
  std::atomic<bool> done{false};
  std::thread device([&] {
    // Deaf for the first rounds, then answers every reset it hears.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    instrument.ReadFor(0);
    while (!done) {
      if (instrument.ReadUntil("RESET\n", 100).find("RESET\n") != std::string::npos)
        instrument.Write("Starting Vessomat\r\n");
    }
  });
  linkhealth::Lose(linkhealth::Cause::HangUp);
  linkhealth::StartSearch({missing, silent.path, instrument.path});
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Searching);
  std::string path;
  int fd = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((fd = linkhealth::TakeFound(path)) < 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  device.join();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(path, instrument.path);
  // The descriptor is the caller's: it reaches the instrument.
  ASSERT_EQ(::write(fd, "GETDATA\n", 8), 8);
  EXPECT_EQ(instrument.ReadUntil("GETDATA\n", 5000), "GETDATA\n");
  ::close(fd);
  // Handed over once only.
  EXPECT_LT(linkhealth::TakeFound(path), 0);
}

// Stopping the search does not wait out an identification: with a banner
// wait of 100 s on a silent device, a stop that waited would hang the test.
TEST_F(HealthTest, StopEndsSearchOnASilentDevice) {
  Pty silent;
  comusb::IdentTimeout = 100000;
  comusb::SettleMs = 1000;
  linkhealth::StartSearch({silent.path});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  linkhealth::StopSearch();
  std::string path;
  EXPECT_LT(linkhealth::TakeFound(path), 0);
  EXPECT_TRUE(silent.SlaveClosed());
}

}  // namespace
