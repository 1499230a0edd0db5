// The serial link on pseudo-terminal pairs: the port search and the
// identification, the stale-input drain, line framing, time-outs and sending.
// No test goes near /dev/ttyACM*: every search gets its own list of paths.
#include "comusb.h"

#include <fcntl.h>

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "linkhealth.h"
#include "pty.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A path that certainly names no device.
std::string Missing(const std::string& name) {
  return testing::TempDir() + "calorimetry-no-such-port/" + name;
}

// Short waits for the search; an empty path list so that a test that forgets
// to set one cannot reach a real port.
class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    comusb::PortPaths.clear();
    comusb::SettleMs = 10;
    comusb::IdentTimeout = 1000;
    comusb::SerialHandler = -1;
  }
  void TearDown() override {
    if (comusb::SerialHandler >= 0) ::close(comusb::SerialHandler);
    comusb::SerialHandler = -1;
  }
};

// Plays the instrument during the identification: waits for the reset and
// answers with reply (nothing when empty). heard gets what the link sent.
std::thread Instrument(const Pty& pty, std::string reply, std::string& heard) {
  return std::thread([&pty, reply, &heard] {
    heard = pty.ReadUntil("RESET\n", 20000);
    if (!reply.empty()) pty.Write(reply);
  });
}

TEST_F(LinkTest, IdentifiesBannerWithCarriageReturnInRawLineSettings) {
  Pty pty;
  comusb::PortPaths = {pty.path};
  std::string heard;
  std::thread instrument = Instrument(pty, "Starting Vessomat\r\n", heard);
  EXPECT_EQ(comusb::StartUSB(), 0);
  instrument.join();

  // Nothing but the reset went out, and the line feed was not expanded.
  EXPECT_EQ(heard, "RESET\n");
  ASSERT_GT(comusb::SerialHandler, 0);
  termios tio;
  ASSERT_EQ(tcgetattr(comusb::SerialHandler, &tio), 0);
  EXPECT_EQ(tio.c_iflag, 0u);
  EXPECT_EQ(tio.c_oflag, 0u);
  EXPECT_EQ(tio.c_lflag, 0u);
  EXPECT_EQ(tio.c_cflag & ~CBAUD, static_cast<tcflag_t>(CS8 | CREAD | CLOCAL));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B115200));
  EXPECT_EQ(tio.c_cc[VMIN], 0);
  EXPECT_EQ(tio.c_cc[VTIME], 0);

  // The port stays open for the commands that follow.
  comusb::SendUSB("MANUAL 0");
  EXPECT_EQ(pty.ReadUntil("\n", 5000), "MANUAL 0\n");
}

struct BannerCase {
  const char* name;
  const char* reply;  // empty: the device stays silent
};

// Test names in failure reports instead of raw bytes.
void PrintTo(const BannerCase& c, std::ostream* os) {
  *os << c.name;
}

class BannerRejected : public LinkTest, public testing::WithParamInterface<BannerCase> {};

TEST_P(BannerRejected, ClosesPortAndLeavesLinkUnconnected) {
  Pty pty;
  comusb::PortPaths = {pty.path};
  comusb::IdentTimeout = 300;
  std::string heard;
  std::thread instrument = Instrument(pty, GetParam().reply, heard);
  EXPECT_EQ(comusb::StartUSB(), -1);
  instrument.join();

  EXPECT_EQ(heard, "RESET\n");
  EXPECT_EQ(comusb::SerialHandler, -1);
  EXPECT_TRUE(pty.SlaveClosed());
  // Without a port, a receive does not wait for its time-out and a send goes
  // nowhere.
  EXPECT_EQ(comusb::GetUSB(100000), "");
  comusb::SendUSB("UOUT 0");
  EXPECT_EQ(pty.ReadFor(100), "");
}

INSTANTIATE_TEST_SUITE_P(
    Banners, BannerRejected,
    testing::Values(BannerCase{"TrailingBlank", "Starting Vessomat \r\n"},
                    BannerCase{"OtherCase", "starting vessomat\r\n"},
                    BannerCase{"TextBefore", "> Starting Vessomat\r\n"},
                    BannerCase{"AfterAnotherLine", "Vessomat boot\r\nStarting Vessomat\r\n"},
                    BannerCase{"EmptyLine", "\r\n"}, BannerCase{"Silence", ""}),
    [](const testing::TestParamInfo<BannerCase>& info) { return std::string(info.param.name); });

TEST_F(LinkTest, SearchStopsAtFirstIdentifiedPort) {
  Pty found, after;
  comusb::PortPaths = {Missing("ttyACM0"), Missing("ttyACM1"), found.path, after.path};
  std::string heard;
  std::thread instrument = Instrument(found, "Starting Vessomat\r\n", heard);
  EXPECT_EQ(comusb::StartUSB(), 0);
  instrument.join();

  comusb::SendUSB("GETDATA");
  EXPECT_EQ(found.ReadUntil("\n", 5000), "GETDATA\n");
  // The port after the instrument was neither reset nor opened and closed.
  EXPECT_EQ(after.ReadFor(100), "");
  EXPECT_FALSE(after.SlaveClosed());
}

TEST_F(LinkTest, SearchWithoutDeviceNodesFailsWithoutWaiting) {
  comusb::PortPaths = {Missing("ttyACM0"), Missing("ttyACM1"), Missing("ttyACM2"),
                       Missing("ttyACM3")};
  comusb::SettleMs = 5000;  // any settle wait would show
  const auto start = Clock::now();
  EXPECT_EQ(comusb::StartUSB(), -1);
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_EQ(comusb::SerialHandler, -1);
  EXPECT_EQ(comusb::GetUSB(100000), "");
}

TEST_F(LinkTest, SearchRecordsPortsThatExistButCannotBeOpened) {
  // A folder exists but cannot be opened for reading and writing (EISDIR),
  // as a device node of another group cannot (EACCES); missing ports are no
  // failure worth telling.
  const std::string folder = testing::TempDir();
  Pty silent;
  comusb::PortPaths = {Missing("ttyACM0"), folder, Missing("ttyACM2"), silent.path, folder};
  EXPECT_EQ(comusb::StartUSB(), -1);
  ASSERT_EQ(comusb::OpenFailures.size(), 2u);
  for (const comusb::OpenFailure& f : comusb::OpenFailures) {
    EXPECT_EQ(f.Path, folder);
    EXPECT_EQ(f.Error, EISDIR);
  }
  // Each search starts afresh.
  comusb::PortPaths = {Missing("ttyACM0")};
  EXPECT_EQ(comusb::StartUSB(), -1);
  EXPECT_TRUE(comusb::OpenFailures.empty());
}

// A pty whose slave the test opened in the link's settings and handed to the
// link as its port.
class LineTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    comusb::SerialHandler = OpenRawSlave(pty);
  }
  Pty pty;
};

TEST_F(LineTest, InitUsbDiscardsStaleInput) {
  ASSERT_TRUE(pty.Write("Data\r\n21.5\r\nEnd\r\n"));
  comusb::InitUSB(comusb::SerialHandler);
  EXPECT_EQ(comusb::GetUSB(0), "timeout");
  ASSERT_TRUE(pty.Write("Starting Vessomat\r\n"));
  EXPECT_EQ(comusb::GetUSB(500), "Starting Vessomat");
}

TEST_F(LineTest, InitUsbStopsAfter2000Bytes) {
  ASSERT_TRUE(pty.Write(std::string(2000, 'x') + "rest\n"));
  comusb::InitUSB(comusb::SerialHandler);
  EXPECT_EQ(comusb::GetUSB(500), "rest");
}

TEST_F(LineTest, SplitsLongLineIntoPiecesOfFifty) {
  std::string line;
  for (int i = 0; i < 120; ++i) line.push_back(static_cast<char>('A' + i % 26));
  ASSERT_TRUE(pty.Write(line + "\r\n"));
  EXPECT_EQ(comusb::GetUSB(500), line.substr(0, 50));
  EXPECT_EQ(comusb::GetUSB(500), line.substr(50, 50));
  EXPECT_EQ(comusb::GetUSB(500), line.substr(100));
}

TEST_F(LineTest, FramesLinesAtLineFeedDroppingCarriageReturns) {
  const std::string fifty(50, '5');
  const struct {
    std::string sent;
    std::vector<std::string> lines;
  } cases[] = {
      {"\n", {""}},
      {"\r\n", {""}},
      {"\r2\r5.\r5\r\r\n", {"25.5"}},
      // The line feed after exactly 50 characters is left for the next call.
      {fifty + "\n", {fifty, ""}},
      // Every byte but CR and LF passes unchanged, blanks and tabs included.
      {" \t\x01\xB0"
       "C \n",
       {" \t\x01\xB0"
        "C "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.sent));
    ASSERT_TRUE(pty.Write(c.sent));
    for (const std::string& expected : c.lines) EXPECT_EQ(comusb::GetUSB(500), expected);
  }
}

TEST_F(LineTest, SilenceGivesTimeoutAfterMoreThanTIdlePolls) {
  for (int T : {0, 500}) {
    SCOPED_TRACE(T);
    const auto start = Clock::now();
    EXPECT_EQ(comusb::GetUSB(T), "timeout");
    EXPECT_GE(MsSince(start), T + 1);
  }
}

TEST_F(LineTest, TimeoutDropsPartOfLine) {
  ASSERT_TRUE(pty.Write("20 characters, no LF"));
  EXPECT_EQ(comusb::GetUSB(100), "timeout");
  ASSERT_TRUE(pty.Write("next\n"));
  EXPECT_EQ(comusb::GetUSB(500), "next");
}

TEST_F(LineTest, CarriageReturnRestartsSilenceCount) {
  // Two pauses of 400 ms: each under the time-out of 600, together above it.
  std::thread instrument([this] {
    pty.Write("ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pty.Write("\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pty.Write("\n");
  });
  EXPECT_EQ(comusb::GetUSB(600), "ok");
  instrument.join();
}

// The master side of a pty reports EIO once its slave is gone, after the
// bytes still queued: a dead line of that kind ends the line at once with
// what came, where waiting would only end in "timeout".
TEST_F(LinkTest, ReadErrorEndsLineWithWhatCame) {
  Pty pty;
  const int slave = OpenRawSlave(pty);
  ASSERT_EQ(::write(slave, "abc", 3), 3);
  ::close(slave);
  comusb::SerialHandler = pty.master;
  EXPECT_EQ(comusb::GetUSB(5000), "abc");
  comusb::SerialHandler = -1;  // the Pty closes its master itself
}

// A packet socket keeps the boundaries of writes, which shows that a line
// goes out in one write call.
TEST_F(LinkTest, SendUsbWritesTextAndLineFeedInOneWrite) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
  comusb::SerialHandler = pair[0];
  const struct {
    std::string text;
    std::string bytes;
  } cases[] = {{"", "\n"}, {"UOUT 0", "UOUT 0\n"}, {"TTARGET 25.500", "TTARGET 25.500\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    comusb::SendUSB(c.text);
    char buf[64];
    const ssize_t n = recv(pair[1], buf, sizeof buf, MSG_DONTWAIT);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.bytes);
    EXPECT_EQ(recv(pair[1], buf, sizeof buf, MSG_DONTWAIT), -1);  // no second write
  }
  ::close(pair[1]);
  // TearDown closes pair[0] through SerialHandler.
}

// The reader that never waits frames lines exactly as GetUSB does.
TEST_F(LineTest, TakeLineFramesAsGetUsb) {
  const std::string fifty(50, '5');
  const std::string wires[] = {"\n",
                               "\r\n",
                               "\r2\r5.\r5\r\r\n",
                               fifty + "\n",
                               fifty + "\r\n",
                               std::string(120, 'A') + "\r\n",
                               " \t\x01\xB0"
                               "C \n",
                               std::string("a\0b\n", 4)};
  for (const std::string& wire : wires) {
    SCOPED_TRACE(testing::PrintToString(wire));
    ASSERT_TRUE(pty.Write(wire));
    std::vector<std::string> got;
    for (std::string line = comusb::GetUSB(100); line != "timeout"; line = comusb::GetUSB(100))
      got.push_back(line);
    std::string text = wire;
    std::vector<std::string> taken;
    for (std::string line; comusb::TakeLine(text, line);) taken.push_back(line);
    EXPECT_EQ(taken, got);
    EXPECT_EQ(text, "");
  }
}

class LossTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    linkhealth::Connect();
    comusb::Pending.clear();
  }
};

// A working port collects what came without waiting; a hang-up or a read
// error loses the instrument; silence does not.
TEST_F(LossTest, ReadPendingNoticesHangUpAndReadError) {
  const struct {
    const char* name;
    int how;  // 0 silence, 1 data then silence, 2 hang-up, 3 read error
    bool ok;
    linkhealth::Cause cause;
  } cases[] = {{"silence", 0, true, linkhealth::Cause::None},
               {"data", 1, true, linkhealth::Cause::None},
               {"hang-up", 2, false, linkhealth::Cause::HangUp},
               {"read error", 3, false, linkhealth::Cause::ReadError}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    linkhealth::Connect();
    comusb::Pending.clear();
    Pty pty;
    comusb::SerialHandler = OpenRawSlave(pty);
    if (c.how == 1) {
      ASSERT_TRUE(pty.Write("Data\n1\n"));
      pollfd p{comusb::SerialHandler, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 5000), 1);
    }
    if (c.how == 2) pty.HangUp();
    if (c.how == 3) {
      // A descriptor that polls ready but cannot be read: a directory.
      ::close(comusb::SerialHandler);
      comusb::SerialHandler = ::open(testing::TempDir().c_str(), O_RDONLY | O_DIRECTORY);
    }
    EXPECT_EQ(comusb::ReadPending(), c.ok);
    EXPECT_EQ(linkhealth::LostBy, c.cause);
    EXPECT_EQ(linkhealth::Now == linkhealth::State::Connected, c.ok);
    if (c.how == 1) {
      EXPECT_EQ(comusb::Pending, "Data\n1\n");
    }
    ::close(comusb::SerialHandler);
    comusb::SerialHandler = -1;
  }
}

// A command that does not go out whole loses the instrument: a port that
// takes no writes, and a device that takes no more (its queue full).
TEST_F(LossTest, FailedOrShortWriteLosesTheInstrument) {
  Pty pty;
  comusb::SerialHandler = ::open(pty.path.c_str(), O_RDONLY | O_NOCTTY);
  EXPECT_FALSE(comusb::SendUSB("GETDATA"));
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Lost);
  EXPECT_EQ(linkhealth::LostBy, linkhealth::Cause::WriteFailed);
  ::close(comusb::SerialHandler);

  linkhealth::Connect();
  comusb::SerialHandler = OpenRawSlave(pty);
  comusb::SetNonBlocking(comusb::SerialHandler);
  // Nobody reads the master: fill the queue until it takes nothing more.
  const std::string chunk(1024, 'x');
  while (::write(comusb::SerialHandler, chunk.data(), chunk.size()) > 0) {
  }
  EXPECT_FALSE(comusb::SendUSB("TTARGET 25.500"));
  EXPECT_EQ(linkhealth::LostBy, linkhealth::Cause::WriteFailed);
}

// Without a port nothing is sent, and that is no loss: the instrument is
// missing or already known to be lost.
TEST_F(LossTest, NoPortSendsNothingAndLosesNothing) {
  EXPECT_FALSE(comusb::SendUSB("GETDATA"));
  EXPECT_TRUE(comusb::ReadPending());
  EXPECT_EQ(linkhealth::Now, linkhealth::State::Connected);
}

}  // namespace
