// Tests of calorimetry-sim, run as the program meets it: the real binary,
// linked into a temporary folder, spoken to over a port opened with plain raw
// line settings. Most runs use --speed 100 or more so that simulated minutes
// pass in a fraction of a real second, and --noise 0 for exact readings.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tempdir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Field order of a data block.
enum { UOUT_SET, UOUT, T_TARGET, TC, T, T_OUT, POWER, MTIME };
using Block = std::array<double, 8>;

// Accepts text only when strtod uses up every character, so "1,2" or "2.0 " give false. The empty
// check is needed because strtod on "" leaves end at the terminating NUL and would otherwise pass.
// Leading blanks are still accepted, because strtod skips them.
bool IsNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

void Sleep(std::chrono::milliseconds ms) {
  std::this_thread::sleep_for(ms);
}

// Each test owns at most one simulator child (pid_) and one open port (port_). Line reads from the
// start pipe and from the port share the pending_ buffer. ClosePort empties it between
// connections.
class SimTest : public TempDirTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    // Tests that need the link somewhere else overwrite link_ before calling Start.
    link_ = Path("ttyACM0");
  }

  void TearDown() override {
    // The port is closed before the child is signalled. Stop returns -1 at once if a test already
    // stopped the child, so this is also fine after a test's own Stop.
    ClosePort();
    Stop(SIGTERM);
    TempDirTest::TearDown();
  }

  // Starts the simulator linked at link_ and waits for its start line.
  void Start(std::vector<std::string> args) {
    // The binary path goes first because execv takes argv[0] as the program to run. "--link"
    // always precedes the test's own arguments, so every run serves at link_.
    args.insert(args.begin(), {CALORIMETRY_SIM, "--link", link_.string()});
    // Only stdout is captured, to read the start line. stderr stays shared with the test.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    // In the child, stdout becomes the pipe's write end and both original ends are closed.
    // _exit(127) runs only if execv fails, and it skips the exit handlers the forked copy of the
    // test process would otherwise run.
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    // The parent closes its write end so that, if the child dies before printing, the read sees
    // end of file instead of waiting out the full 10 s.
    close(out[1]);
    std::string line;
    ASSERT_TRUE(ReadLineFrom(out[0], line, 10000)) << "no start line";
    close(out[0]);
    start_line_ = line;
  }

  // Ends the simulator with `sig` (0: wait for it to end by itself); its exit status.
  int Stop(int sig, std::chrono::milliseconds limit = 5000ms) {
    // pid_ <= 0 means no child is running, so a second Stop (for example the one in TearDown) does
    // nothing.
    if (pid_ <= 0) return -1;
    if (sig != 0) kill(pid_, sig);
    int status = 0;
    auto give_up = std::chrono::steady_clock::now() + limit;
    // Polls with WNOHANG every 10 ms until the child is reaped. Past the limit it sends SIGKILL
    // and waits for the child without a time limit, so no zombie is left, and the test fails. The
    // raw status is returned for WIFEXITED and WEXITSTATUS.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        ADD_FAILURE() << "the simulator did not end";
        break;
      }
      Sleep(10ms);
    }
    pid_ = -1;
    return status;
  }

  // Opens the port as the program does: raw, 115200 8N1, reads that never wait.
  void OpenPort(const std::string& path, bool configure = true) {
    // O_NOCTTY keeps the terminal from becoming the test process's controlling terminal. The
    // descriptor stays blocking, so waiting is left to poll in ReadLineFrom.
    port_ = open(path.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(port_, 0) << path;
    // With configure false the terminal keeps its default modes;
    // LineIsRawBeforeThePortIsConfigured relies on that.
    if (!configure) return;
    // Zero-initialising leaves the input, output and local flags all clear: no echo, no canonical
    // line editing and no CR/LF translation. CREAD turns the receiver on and CLOCAL ignores the
    // modem lines.
    termios tio{};
    tio.c_cflag = CS8 | CREAD | CLOCAL;
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    // VMIN and VTIME of 0 make read return at once with whatever is queued, which may be nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Discards anything queued before the new settings apply, so earlier bytes are not read as
    // answers.
    tcflush(port_, TCIOFLUSH);
    ASSERT_EQ(tcsetattr(port_, TCSANOW, &tio), 0);
  }
  void OpenPort() { OpenPort(link_.string()); }

  void ClosePort() {
    if (port_ >= 0) close(port_);
    port_ = -1;
    // Leftover partial text from the old connection must not be joined to the first line of the
    // next one.
    pending_.clear();
  }

  void Send(const std::string& line) {
    std::string text = line + "\n";
    // The whole line must be written in one call, otherwise the test fails.
    ASSERT_EQ(write(port_, text.data(), text.size()), ssize_t(text.size()));
  }

  // One line without its LF (a CR stays), or false after `ms` of waiting.
  bool ReadLine(std::string& line, int ms = 2000) { return ReadLineFrom(port_, line, ms); }

  // On timeout it returns an empty string and records a non-fatal failure, so the test goes on and
  // later checks also report.
  std::string Line(int ms = 2000) {
    std::string line;
    EXPECT_TRUE(ReadLine(line, ms)) << "no line came";
    return line;
  }

  // Sends "GETDATA" and reads a well-formed block.
  Block GetData() {
    Send("GETDATA");
    Block b{};
    EXPECT_EQ(Line(), "Data");
    for (double& v : b) {
      std::string text = Line();
      EXPECT_TRUE(IsNumber(text, v)) << "value line '" << text << "'";
    }
    EXPECT_EQ(Line(), "End");
    return b;
  }

  // Expects the default banner, so it is used only in runs without --banner or --crlf.
  void Reset() {
    Send("RESET");
    EXPECT_EQ(Line(), "Starting Vessomat");
  }

  fs::path link_;
  std::string start_line_;
  pid_t pid_ = -1;
  int port_ = -1;

 private:
  // Hands out a line already in pending_ before reading again, so several lines arriving in one
  // read come back one per call. For example, "Data\n22.0\nEn" yields "Data" and keeps "22.0\nEn".
  // The deadline is fixed once, and each poll waits only the time left.
  bool ReadLineFrom(int fd, std::string& line, int ms) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      if (auto lf = pending_.find('\n'); lf != std::string::npos) {
        line = pending_.substr(0, lf);
        pending_.erase(0, lf + 1);
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          give_up - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      // A poll timeout or interruption goes back to the top, which checks for a buffered line and
      // then the deadline.
      if (poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) {
        // End of file, or an error other than EAGAIN, means the other side is gone, so it returns
        // false without waiting out the deadline.
        if (n == 0 || errno != EAGAIN) return false;  // hung up
        continue;
      }
      pending_.append(buf, std::size_t(n));
    }
  }

  std::string pending_;  // bytes received after the last whole line
};

// Runs the simulator to its end with output discarded; its exit status.
int RunToEnd(std::vector<std::string> args) {
  args.insert(args.begin(), CALORIMETRY_SIM);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each bad list is prefixed with "--link" and "--exit-after 0", so a run that wrongly accepted it
// would end at once instead of hanging RunToEnd. Exit code 2 is expected, and no link may be left.
TEST_F(SimTest, RejectsABadCommandLineWithoutServing) {
  const std::string link = link_.string();
  const std::vector<std::vector<std::string>> bad = {
      {"--c", "0"},        {"--resistance", "-1"},
      {"--speed", "fast"}, {"--lose-line", "2"},
      {"--drop-at", "10"}, {"--drop-c", "50"},
      {"--stray", "-1"},   {"--noise"},
      {"--bogus", "1"},    {"extra"},
      {"--crlf=1"},
  };
  for (auto args : bad) {
    SCOPED_TRACE(args[0]);
    args.insert(args.begin(), {"--link", link, "--exit-after", "0"});
    EXPECT_EQ(RunToEnd(args), 2);
    // symlink_status does not follow the link, so a dangling link left behind still counts as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
  }
  // --help exits with 0 and also creates no link.
  EXPECT_EQ(RunToEnd({"--help", "--link", link}), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
}

TEST_F(SimTest, StartLineNamesTerminalAndLink) {
  Start({});
  const std::string head = "calorimetry-sim: serving on ";
  const std::string tail = " linked as " + link_.string();
  ASSERT_TRUE(start_line_.starts_with(head + "/dev/pts/")) << start_line_;
  ASSERT_TRUE(start_line_.ends_with(tail)) << start_line_;
  // The terminal path sits between head and tail, so its length is the line length minus both
  // parts.
  const std::string pty =
      start_line_.substr(head.size(), start_line_.size() - head.size() - tail.size());
  EXPECT_EQ(fs::read_symlink(link_).string(), pty);
}

TEST_F(SimTest, ResetAnswersWithBanner) {
  struct Case {
    std::vector<std::string> args;
    std::string banner;  // as read, CR included
  };
  const Case cases[] = {
      {{}, "Starting Vessomat"},
      {{"--banner", "Starting Vessomat 2"}, "Starting Vessomat 2"},
      {{"--crlf"}, "Starting Vessomat\r"},
  };
  // Each case needs its own command line, so the simulator is started and stopped inside the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner);
    Start(c.args);
    OpenPort();
    Send("RESET");
    EXPECT_EQ(Line(), c.banner);
    // The banner is the whole answer.
    std::string extra;
    // 400 ms without another line shows that the banner is the whole answer.
    EXPECT_FALSE(ReadLine(extra, 400)) << extra;
    ClosePort();
    Stop(SIGTERM);
  }
}

TEST_F(SimTest, LineIsRawBeforeThePortIsConfigured) {
  const fs::path log = Path("sim.log");
  Start({"--crlf", "--log", log.string()});
  OpenPort(link_.string(), /*configure=*/false);
  Send("RESET");
  // A terminal in its default mode turns the CR into a second LF...
  EXPECT_EQ(Line(), "Starting Vessomat\r");
  // No empty line may follow within 300 ms, and the banner's CR must arrive as it was sent.
  std::string extra;
  EXPECT_FALSE(ReadLine(extra, 300)) << "'" << extra << "'";
  // The simulator is stopped before its log is read, so the log holds every entry.
  Stop(SIGTERM);
  // ...and echoes the banner back, where the simulator would take it for a command.
  std::ifstream in(log);
  std::vector<std::string> received;
  // Only "recv " entries count, with the five-character prefix stripped; the log must hold RESET
  // alone.
  for (std::string entry; std::getline(in, entry);)
    if (entry.starts_with("recv ")) received.push_back(entry.substr(5));
  EXPECT_EQ(received, std::vector<std::string>{"RESET"});
}

TEST_F(SimTest, ServesAgainAfterThePortIsReopened) {
  Start({"--noise", "0"});
  OpenPort();
  GetData();
  ClosePort();
  OpenPort();
  Reset();
  // 22.0 is the sample temperature of a fresh run at default settings; the heating test also
  // expects this value before heating.
  EXPECT_EQ(GetData()[T], 22.0);
}

TEST_F(SimTest, MeasurementTimeCountsFromStartAndFreezesAtStop) {
  // At --speed 100, 200 ms of real time is about 20 simulated seconds. The bounds of 10 s leave
  // room for scheduling delays.
  Start({"--noise", "0", "--speed", "100"});
  OpenPort();
  Sleep(100ms);
  EXPECT_EQ(GetData()[MTIME], 0.0) << "before the first START 1";

  Send("START 1");
  Sleep(200ms);
  const double t1 = GetData()[MTIME];
  EXPECT_GT(t1, 10.0);
  Sleep(200ms);
  const double t2 = GetData()[MTIME];
  EXPECT_GT(t2, t1 + 10.0);

  Send("START 0");
  const double stopped = GetData()[MTIME];
  Sleep(200ms);
  EXPECT_EQ(GetData()[MTIME], stopped) << "frozen after START 0";

  Send("START 1");
  // Time from the new start is well under the roughly 40 s frozen before, which shows the count
  // restarted from 0.
  EXPECT_LT(GetData()[MTIME], stopped) << "a new measurement counts from 0 again";
}

TEST_F(SimTest, ReportsSetValuesAndTheAppliedVoltage) {
  // With R 5, 1.5 V of applied output gives 1.5 * 1.5 / 5 = 0.45 W once the output is switched on.
  Start({"--noise", "0", "--resistance", "5"});
  OpenPort();
  Send("TTARGET 30.500");
  Send("UOUT 1.500");
  Block b = GetData();
  EXPECT_EQ(b[UOUT_SET], 1.5);
  EXPECT_EQ(b[T_TARGET], 30.5);
  EXPECT_EQ(b[UOUT], 0.0) << "output still off";
  EXPECT_EQ(b[POWER], 0.0);

  Send("UOUTSTART 1");
  b = GetData();
  EXPECT_EQ(b[UOUT], 1.5);
  EXPECT_NEAR(b[POWER], 1.5 * 1.5 / 5.0, 1e-4);

  // Malformed and unknown lines change nothing.
  for (const char* junk : {"UOUT 1,2", "UOUT 2.0 ", "uout 2", "UOUT", "TTARGET x", "HELLO"})
    Send(junk);
  // The junk lines were a comma decimal, a trailing space, lower case, a missing value, a
  // non-number and an unknown command.
  b = GetData();
  EXPECT_EQ(b[UOUT_SET], 1.5);
  EXPECT_EQ(b[T_TARGET], 30.5);

  Send("UOUTSTART 0");
  b = GetData();
  EXPECT_EQ(b[UOUT], 0.0);
  EXPECT_EQ(b[UOUT_SET], 1.5);
}

TEST_F(SimTest, ResetStopsTheMeasurementAndSwitchesTheOutputOff) {
  // --outside 21 is what the target falls back to after RESET, as checked below.
  Start({"--noise", "0", "--speed", "100", "--outside", "21"});
  OpenPort();
  Send("START 1");
  Send("TTARGET 35");
  Send("UOUT 2");
  Send("UOUTSTART 1");
  Sleep(100ms);
  Reset();
  const Block b = GetData();
  EXPECT_EQ(b[MTIME], 0.0);
  EXPECT_EQ(b[UOUT_SET], 0.0);
  EXPECT_EQ(b[UOUT], 0.0);
  EXPECT_EQ(b[T_TARGET], 21.0);
  Sleep(100ms);
  EXPECT_EQ(GetData()[MTIME], 0.0) << "no measurement runs after a reset";
}

TEST_F(SimTest, HeatingRaisesSampleAtElectricalPowerOverHeatCapacity) {
  struct Case {
    std::string c, r, u;
  };
  const Case cases[] = {{"120", "4.6", "2"}, {"300", "10", "3.2"}};
  // With no losses, case one expects 4 / 4.6 / 120 ≈ 0.00725 °C/s and case two 10.24 / 10 / 300 ≈
  // 0.00341 °C/s, within 0.5 %.
  for (const Case& c : cases) {
    SCOPED_TRACE("C " + c.c + ", R " + c.r + ", U " + c.u);
    // Without losses the rate stays P/C; the cooling test covers the losses.
    Start({"--noise", "0", "--speed", "200", "--alpha", "0", "--c", c.c, "--resistance", c.r});
    OpenPort();
    Send("START 1");
    Send("UOUT " + c.u);
    Sleep(100ms);
    const Block off = GetData();
    Send("UOUTSTART 1");
    Sleep(100ms);
    // The rate is taken between two blocks after the switch-on, so the moment the output changes
    // is left out.
    const Block b1 = GetData();
    EXPECT_GT(b1[MTIME], off[MTIME]);
    Sleep(300ms);
    const Block b2 = GetData();

    EXPECT_EQ(off[T], 22.0) << "no heating while the output is off";
    const double u = std::stod(c.u);
    const double expected = u * u / std::stod(c.r) / std::stod(c.c);  // °C/s
    const double rate = (b2[T] - b1[T]) / (b2[MTIME] - b1[MTIME]);
    EXPECT_NEAR(rate, expected, 0.005 * expected);
    ClosePort();
    Stop(SIGTERM);
  }
}

TEST_F(SimTest, CoolingRelaxesTowardsOutsideAtAlphaOverC) {
  // The sample's excess over outside decays as exp(-beta t), so beta = ln(d1 / d2) / Δt. At
  // --speed 1000, 300 ms is about 300 s, and the expected beta is 0.08 / 120 ≈ 6.7e-4 per second,
  // checked within 1 %.
  Start({"--noise", "0", "--speed", "1000", "--start-temp", "30", "--outside", "22", "--alpha",
         "0.08", "--c", "120"});
  OpenPort();
  Send("START 1");
  Sleep(50ms);
  const Block b1 = GetData();
  Sleep(300ms);
  const Block b2 = GetData();
  EXPECT_EQ(b2[T_OUT], 22.0);
  const double beta = std::log((b1[T] - 22.0) / (b2[T] - 22.0)) / (b2[MTIME] - b1[MTIME]);
  EXPECT_NEAR(beta, 0.08 / 120.0, 0.01 * 0.08 / 120.0);
}

TEST_F(SimTest, DropMixesSampleAtHeaterTemperatureIntoCalorimeter) {
  // No losses, so that T holds still except at the drop; the heater block sits
  // at the outside temperature, its power-up target.
  Start({"--noise", "0", "--speed", "100", "--alpha", "0", "--c", "120", "--start-temp", "18",
         "--outside", "22", "--drop-at", "30", "--drop-c", "60"});
  // At --speed 100, 600 ms is about 60 simulated seconds, well past the drop at 30 s.
  OpenPort();
  const Block before = GetData();
  ASSERT_EQ(before[T], 18.0);
  Send("START 1");
  Sleep(600ms);
  const Block after = GetData();
  ASSERT_GT(after[MTIME], 30.0);
  EXPECT_EQ(after[TC], before[TC]);
  // Energy balance of the mix: (120 * 18 + 60 * TC) / 180. With TC at 22 this is about 19.33. TC
  // itself must not change at the drop.
  EXPECT_NEAR(after[T], (120.0 * before[T] + 60.0 * before[TC]) / 180.0, 1e-4);

  // From now on the sample heats up with the calorimeter.
  Send("UOUT 2");
  // No --resistance is given, so the expected rate takes R as 4.6 and the heat capacity as 120 +
  // 60 = 180: 4 / 4.6 / 180 ≈ 0.00483 °C/s.
  Send("UOUTSTART 1");
  Sleep(100ms);
  const Block b1 = GetData();
  Sleep(300ms);
  const Block b2 = GetData();
  const double rate = (b2[T] - b1[T]) / (b2[MTIME] - b1[MTIME]);
  EXPECT_NEAR(rate, 4.0 / 4.6 / 180.0, 0.005 * 4.0 / 4.6 / 180.0);
}

TEST_F(SimTest, HeaterBlockApproachesTargetOnlyInRemoteOperation) {
  Start({"--noise", "0", "--speed", "1000", "--outside", "22"});
  OpenPort();
  Send("MANUAL 1");
  Send("TTARGET 30");
  Sleep(100ms);
  // In manual operation TC stays at the outside value even though TTARGET asks for 30.
  EXPECT_EQ(GetData()[TC], 22.0) << "manual operation: the program's target is not used";
  Send("MANUAL 0");
  Sleep(400ms);  // 400 simulated s: rate-limited rise, then the first-order tail
  EXPECT_NEAR(GetData()[TC], 30.0, 0.01);
}

TEST_F(SimTest, StrayBlockPrecedesEveryNthDataBlock) {
  Start({"--stray", "3"});
  OpenPort();
  // With --stray 3, the 3rd and 6th GETDATA each get an "Info" block first: one line other than
  // "End", then "End", and then the normal block.
  for (int n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    Send("GETDATA");
    if (n % 3 == 0) {
      EXPECT_EQ(Line(), "Info");
      EXPECT_NE(Line(), "End");
      EXPECT_EQ(Line(), "End");
    }
    EXPECT_EQ(Line(), "Data");
    for (int i = 0; i < 8; ++i) Line();
    EXPECT_EQ(Line(), "End");
  }
}

TEST_F(SimTest, LostLinesAndSilenceLeaveGapsInTheAnswers) {
  Start({"--lose-line", "1", "--silence-after", "0.5"});
  OpenPort();
  Send("GETDATA");
  EXPECT_EQ(Line(), "Data");
  EXPECT_EQ(Line(), "End") << "every value line lost";
  Sleep(600ms);
  Send("RESET");
  Send("GETDATA");
  std::string line;
  // After the silence time neither RESET nor GETDATA gets any answer within 600 ms.
  EXPECT_FALSE(ReadLine(line, 600)) << line;
}

TEST_F(SimTest, LogRecordsCommandsAndBlocksAsSent) {
  const fs::path log = Path("sim.log");
  // Seed 7 fixes which lines the 30 % loss drops, so the count of lost lines is repeatable.
  Start({"--log", log.string(), "--lose-line", "0.3", "--seed", "7", "--speed", "50"});
  OpenPort();
  Send("START 1");
  std::vector<std::vector<std::string>> received;
  for (int n = 0; n < 6; ++n) {
    Send("GETDATA");
    std::vector<std::string> lines;
    EXPECT_EQ(Line(), "Data");
    // Value lines are collected until "End", so a block may hold fewer than eight of them.
    for (std::string l = Line(); l != "End"; l = Line()) lines.push_back(l);
    received.push_back(lines);
    Sleep(20ms);
  }
  Stop(SIGTERM);

  std::ifstream in(log);
  std::string entry;
  std::vector<std::string> commands;
  std::size_t block = 0;
  int lost = 0;
  while (std::getline(in, entry)) {
    if (entry.starts_with("recv ")) commands.push_back(entry.substr(5));
    if (!entry.starts_with("data ")) continue;
    // ASSERT stops the test before received[block] could be indexed past its end if the log holds
    // more data blocks than were read.
    ASSERT_LT(block, received.size());
    // "data N v1 .. v8 | f1 .. f8": the texts as sent ("-" for a lost line), then full precision.
    std::istringstream fields(entry.substr(5));
    std::size_t number = 0;
    fields >> number;
    EXPECT_EQ(number, block + 1);
    std::vector<std::string> sent;
    std::string text;
    for (int i = 0; i < 8; ++i) {
      fields >> text;
      if (text == "-") {
        ++lost;
      } else {
        sent.push_back(text);
      }
    }
    EXPECT_EQ(sent, received[block]) << entry;
    fields >> text;
    EXPECT_EQ(text, "|");
    for (int i = 0; i < 8; ++i) {
      double full = NAN;
      fields >> full;
      EXPECT_FALSE(std::isnan(full)) << entry;
    }
    ++block;
  }
  EXPECT_EQ(block, received.size());
  // Six blocks of eight value lines make the 48 lines named in the message.
  EXPECT_GT(lost, 0) << "seed 7 at 30 % loses some of 48 lines";
  const std::vector<std::string> expected = {"START 1", "GETDATA", "GETDATA", "GETDATA",
                                             "GETDATA", "GETDATA", "GETDATA"};
  EXPECT_EQ(commands, expected);
}

// Every way the simulator ends removes its link.
TEST_F(SimTest, LinkIsRemovedWhenTheSimulatorEnds) {
  // The self-ending cases pass signal 0, so Stop only waits, at most 5 s, for the 0.3 s limit to
  // run out.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int signal;  // 0: it ends by itself
  };
  const Case cases[] = {
      {"SIGTERM", {}, SIGTERM},
      {"SIGINT", {}, SIGINT},
      {"--exit-after", {"--exit-after", "0.3"}, 0},
      {"--hangup-after", {"--hangup-after", "0.3"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.args);
    OpenPort();
    Reset();
    const int status = Stop(c.signal);
    // Every way of ending, signals included, must give exit status 0 and remove the link.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(fs::symlink_status(link_)));
    ClosePort();
  }
}

TEST_F(SimTest, HangupEndsThePortsReads) {
  Start({"--hangup-after", "0.3"});
  OpenPort();
  Reset();
  // An unplugged device: reads on the open port fail or see end of file.
  std::string line;
  // After the hangup, ReadLine must give up, through end of file, an error or its 3 s deadline,
  // and a direct read must return 0 or -1.
  EXPECT_FALSE(ReadLine(line, 3000)) << line;
  char c = 0;
  EXPECT_LE(read(port_, &c, 1), 0);
}

TEST_F(SimTest, ServesUnlinkedWhereTheLinkCannotBeMade) {
  struct Case {
    const char* name;
    fs::path link;
    bool occupied;  // a regular file stands where the link should go
  };
  const Case cases[] = {
      {"missing folder", "no/such/ttyACM0", false},
      {"regular file", "ttyACM0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // link_ is pointed into the test's folder for each case, so TearDown and later checks use that
    // path.
    link_ = fs::path(dir_) / c.link;
    // The temporary ofstream writes "keep" and closes at the end of the statement, before the
    // simulator starts.
    if (c.occupied) std::ofstream(link_) << "keep";
    Start({});
    ASSERT_TRUE(start_line_.ends_with(" not linked")) << start_line_;
    const std::string head = "calorimetry-sim: serving on ";
    // 11 is the length of " not linked", so the terminal path is what lies between head and that
    // tail.
    const std::string pty = start_line_.substr(head.size(), start_line_.size() - head.size() - 11);
    OpenPort(pty);
    Reset();
    ClosePort();
    Stop(SIGTERM);
    // The regular file must still hold "keep", so the simulator must not have overwritten or
    // deleted it.
    if (c.occupied) {
      std::ifstream in(link_);
      std::string kept;
      in >> kept;
      EXPECT_EQ(kept, "keep");
    }
  }
}

TEST_F(SimTest, ReplacesAStaleLinkLeftByAnEarlierRun) {
  // A dangling link already occupies link_; opening link_ afterwards only works if the simulator
  // replaced it with one to its live terminal.
  fs::create_symlink("/dev/pts/no-such-terminal", link_);
  Start({});
  OpenPort();
  Reset();
}

}  // namespace
