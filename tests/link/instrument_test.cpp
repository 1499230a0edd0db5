// The command set: argument format and command texts, the value-line
// grammar, and the data-block reader with its drain, the instrument played on
// a pseudo-terminal.
#include "instrument.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "comusb.h"
#include "pty.h"

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

TEST(F, WritesThreeDecimalsWithPoint) {
  const struct {
    double x;
    const char* text;
  } cases[] = {
      {25.5, "25.500"},
      {-0.25, "-0.250"},
      {0, "0.000"},
      {1, "1.000"},
      {3.2, "3.200"},
      {38, "38.000"},
      {1234567.0, "1234567.000"},
      {0.0005, "0.001"},  // 0.0005 is stored a hair above the half
      {1.0005, "1.000"},  // and this one a hair below
      {-12.3456, "-12.346"},
  };
  for (const auto& c : cases) EXPECT_EQ(instrument::F(c.x), c.text) << c.x;
}

TEST(Commands, TextsAreTheInstrumentsKeywords) {
  const struct {
    std::string command;
    const char* text;
  } cases[] = {
      {instrument::GETDATA, "GETDATA"},
      {instrument::START_1, "START 1"},
      {instrument::START_0, "START 0"},
      {instrument::MANUAL_0, "MANUAL 0"},
      {instrument::MANUAL_1, "MANUAL 1"},
      {instrument::TTARGET_18, "TTARGET 18"},
      {instrument::UOUT_0, "UOUT 0"},
      {instrument::UOUTSTART_1, "UOUTSTART 1"},
      {instrument::UOUTSTART_0, "UOUTSTART 0"},
      {instrument::RESET, "RESET"},
      {instrument::TTarget(25.5), "TTARGET 25.500"},
      {instrument::TTarget(18), "TTARGET 18.000"},
      {instrument::UOut(1), "UOUT 1.000"},
      {instrument::UOut(3.2), "UOUT 3.200"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.command, c.text);
}

TEST(ReadNumber, AcceptsOnlyTheWholeLineGrammar) {
  const struct {
    const char* line;
    double value;
  } cases[] = {
      {"25.5", 25.5},
      {"  -3", -3},
      {"1e2", 100},
      {"+4.25", 4.25},
      {"\t7", 7},
      {"-0.125E+1", -1.25},
      {"2.5e-3", 0.0025},
      {"0.1", 0.1},  // the nearest double, as the compiler reads it
      {"12345678901234567890", 12345678901234567890.0},
      {"5.", 5},
      {"1e400", Inf},
      {"-1e400", -Inf},
      {"1e-400", 0},
      {"0.000001e-320", 0},
      {"0.0001e312", 1e308},
      // Not numbers: all read as 0.
      {"25,5", 0},
      {"25.5 ", 0},
      {"abc", 0},
      {"", 0},
      {"timeout", 0},
      {".5", 0},
      {"-", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"1e", 0},
      {"1e+", 0},
      {"1.2.3", 0},
      {"0x10", 0},
      {"inf", 0},
      {"nan", 0},
      {"1 000", 0},
      {"25.5\r", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(instrument::ReadNumber(c.line), c.value) << '"' << c.line << '"';
  }
}

// A line handed to ReadNumber may be of any length: a long run of digits must
// not outweigh a large exponent in deciding between an infinity and a zero.
TEST(ReadNumber, LongDigitRunsDoNotOutweighTheExponent) {
  const std::string zeros(1500000, '0');
  const struct {
    std::string line;
    double value;
  } cases[] = {
      {"1" + zeros + "e-99999999", 0},
      {" -1" + zeros + "e-99999999", -0.0},
      {"0." + zeros + "1e99999999", Inf},
      {"1" + zeros + "e-1499990", 1e10},
      {"1" + zeros + "e-999999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    const double x = instrument::ReadNumber(c.line);
    EXPECT_EQ(x, c.value) << c.line.substr(0, 20);
    EXPECT_EQ(std::signbit(x), std::signbit(c.value)) << c.line.substr(0, 20);
  }
}

// Formats and readers must not follow the desktop's number conventions.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(Locale, GlobalCommaLocaleLeavesNumbersAlone) {
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  std::ostringstream probe;
  probe << 1234.5;
  const std::string shown = probe.str();
  const std::string f = instrument::F(1234.5);
  const double read = instrument::ReadNumber("25.5");
  const double comma = instrument::ReadNumber("25,5");
  std::locale::global(old);

  ASSERT_EQ(shown, "1.234,5");  // the facet is in force
  EXPECT_EQ(f, "1234.500");
  EXPECT_EQ(read, 25.5);
  EXPECT_EQ(comma, 0);
}

// A C locale with a decimal comma: one of the system's, or one built from
// the system's locale sources into dir. Empty when there is none.
std::string CommaCLocale(const std::filesystem::path& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"}) {
    if (std::setlocale(LC_ALL, name)) return name;
  }
  if (!std::filesystem::exists("/usr/share/i18n/locales/de_DE")) return "";
  std::filesystem::create_directories(dir);
  const std::string build =
      "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  if (std::system(build.c_str()) != 0) return "";
  setenv("LOCPATH", dir.c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return "de_DE.UTF-8";
  unsetenv("LOCPATH");
  return "";
}

TEST(Locale, CommaCLocaleLeavesNumbersAlone) {
  const std::filesystem::path dir =
      testing::TempDir() + "calorimetry-locale-" + std::to_string(::getpid());
  const std::string name = CommaCLocale(dir);
  std::setlocale(LC_ALL, "C");
  if (name.empty()) GTEST_SKIP() << "no locale with a decimal comma";

  for (int category : {LC_ALL, LC_NUMERIC}) {
    SCOPED_TRACE(category == LC_ALL ? "LC_ALL" : "LC_NUMERIC");
    ASSERT_NE(std::setlocale(category, name.c_str()), nullptr);
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.3f", 25.5);
    const std::string f = instrument::F(25.5);
    const std::string target = instrument::TTarget(25.5);
    const double read = instrument::ReadNumber("25.5");
    const double comma = instrument::ReadNumber("25,5");
    std::setlocale(LC_ALL, "C");

    ASSERT_STREQ(probe, "25,500");  // the locale is in force
    EXPECT_EQ(f, "25.500");
    EXPECT_EQ(target, "TTARGET 25.500");
    EXPECT_EQ(read, 25.5);
    EXPECT_EQ(comma, 0);
  }
  unsetenv("LOCPATH");
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

// Catches what the drain echoes to standard output.
class CoutCapture {
 public:
  CoutCapture() : old_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CoutCapture() { std::cout.rdbuf(old_); }
  std::string str() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::streambuf* old_;
};

using Fields = std::array<double, 8>;

Fields FieldsOf(const DATA_T& d) {
  return {d.UOUT_SET, d.UOUT, d.T_TARGET, d.TC, d.T, d.T_OUT, d.POWER, d.MTIME};
}

// What the record held before the read; a read that drains must leave it.
const DATA_T Before{101, 102, 103, 104, 105, 106, 107, 108};

// The instrument's side of the reply on a pty whose slave is the link's port.
class BlockTest : public testing::Test {
 protected:
  void SetUp() override { comusb::SerialHandler = OpenRawSlave(pty); }
  void TearDown() override {
    if (comusb::SerialHandler >= 0) ::close(comusb::SerialHandler);
    comusb::SerialHandler = -1;
  }
  Pty pty;
};

struct BlockCase {
  const char* name;
  std::string wire;  // everything the instrument sends, then silence
  bool read;         // ReadDataBlock's result
  Fields fields;     // the record afterwards
  std::string echo;  // standard output
  std::string next;  // the line left for the next read ("timeout": none)
};

// Test names in failure reports instead of raw bytes.
void PrintTo(const BlockCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Lines(const char* prefix, int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
  return s;
}

const Fields Untouched = FieldsOf(Before);
const std::string Skipped = "skipped 1\r\nskipped 2\r\nEnd\r\nData\r\n";
const std::string SkippedEcho = "skipped 1\nskipped 2\nEnd\n";

const BlockCase BlockCases[] = {
    {"FullBlockWithCrLf",
     "Data\r\n0.5\r\n1.25\r\n25.5\r\n30.125\r\n22.5\r\n20\r\n3.75\r\n12\r\nEnd\r\n",
     true,
     {0.5, 1.25, 25.5, 30.125, 22.5, 20, 3.75, 12},
     "",
     "timeout"},
    {"MalformedValuesReadAsZero",
     "Data\n25,5\n 7\n1e2\nabc\n\n-3 \n+4.5\n5.\nEnd\n",
     true,
     {0, 7, 100, 0, 0, 0, 4.5, 5},
     "",
     "timeout"},
    // The tenth line closes the block whatever it says.
    {"ExtraLineTakenForEnd",
     "Data\n1\n2\n3\n4\n5\n6\n7\n8\nExtra\nEnd\n",
     true,
     {1, 2, 3, 4, 5, 6, 7, 8},
     "",
     "End"},
    {"CutShortStillCountsAsRead",
     "Data\n1\n2\n3\n4\n5\n6\n7\n",
     true,
     {1, 2, 3, 4, 5, 6, 7, 0},
     "",
     "timeout"},
    {"LowerCaseDrained", "data\r\n" + Skipped, false, Untouched, SkippedEcho, "Data"},
    {"TrailingBlankDrained", "Data \r\n" + Skipped, false, Untouched, SkippedEcho, "Data"},
    {"EmptyLineDrained", "\r\n" + Skipped, false, Untouched, SkippedEcho, "Data"},
    {"TimeoutTextDrained", "timeout\r\n" + Skipped, false, Untouched, SkippedEcho, "Data"},
    // "End" never comes: the drain ends at the first silence...
    {"DrainEndsOnSilence", "Junk\r\nskipped\r\n", false, Untouched, "skipped\n", "timeout"},
    // ... or after 100 lines.
    {"DrainEndsAfterMaxLines", "Junk\n" + Lines("L", 1, 150), false, Untouched, Lines("L", 1, 100),
     "L101"},
};

class ReadBlock : public BlockTest, public testing::WithParamInterface<BlockCase> {};

TEST_P(ReadBlock, FillsRecordOrDrainsToEnd) {
  const BlockCase& c = GetParam();
  ASSERT_TRUE(pty.Write(c.wire));
  DATA_T cur = Before;
  bool read;
  std::string echo;
  {
    CoutCapture capture;
    read = instrument::ReadDataBlock(cur);
    echo = capture.str();
  }
  EXPECT_EQ(read, c.read);
  EXPECT_EQ(FieldsOf(cur), c.fields);
  EXPECT_EQ(echo, c.echo);
  EXPECT_EQ(comusb::GetUSB(0), c.next);
}

INSTANTIATE_TEST_SUITE_P(Replies, ReadBlock, testing::ValuesIn(BlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                           return std::string(info.param.name);
                         });

// Once everything has arrived and the reply's time is up, the reader that
// never waits makes of it exactly what the waiting one does.
class TakeBlock : public testing::TestWithParam<BlockCase> {};

TEST_P(TakeBlock, ReadsAsTheWaitingReaderOnceTimeIsUp) {
  const BlockCase& c = GetParam();
  std::string text = c.wire;
  DATA_T cur = Before;
  instrument::Reply reply;
  std::string echo;
  {
    CoutCapture capture;
    reply = instrument::TakeReply(text, cur, true);
    echo = capture.str();
  }
  EXPECT_EQ(reply, c.read ? instrument::Reply::Block : instrument::Reply::Drained);
  EXPECT_EQ(FieldsOf(cur), c.fields);
  EXPECT_EQ(echo, c.echo);
  std::string next;
  EXPECT_EQ(comusb::TakeLine(text, next) ? next : "timeout", c.next);
}

INSTANTIATE_TEST_SUITE_P(Replies, TakeBlock, testing::ValuesIn(BlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) {
                           return std::string(info.param.name);
                         });

// Before its time is up, a reply that is still arriving is left whole for
// the next look, and nothing of the record changes.
TEST(TakeReply, WaitsForTheRestOfAReply) {
  const std::string parts[] = {
      "", "Da", "Data", "Data\r\n", "Data\n1\n2\n3\n", "Data\n1\n2\n3\n4\n5\n6\n7\n8\nEn"};
  for (const std::string& part : parts) {
    SCOPED_TRACE(testing::PrintToString(part));
    std::string text = part;
    DATA_T cur = Before;
    EXPECT_EQ(instrument::TakeReply(text, cur, false), instrument::Reply::Waiting);
    EXPECT_EQ(text, part);
    EXPECT_EQ(FieldsOf(cur), Untouched);
  }
  // The rest arrives: the block is read and taken, what follows it stays.
  std::string text = parts[5] + "d\nData\n";
  DATA_T cur = Before;
  EXPECT_EQ(instrument::TakeReply(text, cur, false), instrument::Reply::Block);
  EXPECT_EQ(FieldsOf(cur), (Fields{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(text, "Data\n");
  // A line cut short is dropped once the time is up.
  text = "Dat";
  EXPECT_EQ(instrument::TakeReply(text, cur, true), instrument::Reply::Waiting);
  EXPECT_EQ(text, "");
}

TEST_F(BlockTest, BlockQueuedBehindDrainedLinesIsReadNext) {
  ASSERT_TRUE(pty.Write("Stray\r\nEnd\r\nData\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nEnd\r\n"));
  DATA_T cur = Before;
  CoutCapture capture;
  EXPECT_FALSE(instrument::ReadDataBlock(cur));
  EXPECT_TRUE(instrument::ReadDataBlock(cur));
  EXPECT_EQ(FieldsOf(cur), (Fields{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(capture.str(), "End\n");
}

TEST_F(BlockTest, NoPortReadsNothingAndReturnsAtOnce) {
  ::close(comusb::SerialHandler);
  comusb::SerialHandler = -1;
  DATA_T cur = Before;
  CoutCapture capture;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(instrument::ReadDataBlock(cur));
  // Far below the 5 s a first-line time-out would take.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(FieldsOf(cur), Untouched);
  EXPECT_EQ(capture.str(), "");
}

// Lines from any source: once the source has no more (the port is gone), a
// block reads 0 into the rest of its fields and a drain stops.
TEST(ReadDataBlock, SourceThatRunsDry) {
  const struct {
    const char* name;
    std::vector<std::string> lines;
    bool read;
    Fields fields;
    std::string echo;
    int asked;  // lines asked for, those after the end included
  } cases[] = {
      {"nothing", {}, false, Untouched, "", 2},
      {"cut block", {"Data", "1", "2"}, true, {1, 2, 0, 0, 0, 0, 0, 0}, "", 10},
      {"full block",
       {"Data", "1", "2", "3", "4", "5", "6", "7", "8", "End", "x"},
       true,
       {1, 2, 3, 4, 5, 6, 7, 8},
       "",
       10},
      {"cut drain", {"Junk", "a", ""}, false, Untouched, "a\n\n", 4},
      {"drain to End", {"Junk", "a", "End", "b"}, false, Untouched, "a\nEnd\n", 3},
  };
  for (const auto& c : cases) {
    int asked = 0;
    const instrument::LineSource source = [&](int) -> std::optional<std::string> {
      const std::size_t k = asked++;
      if (k < c.lines.size()) return c.lines[k];
      return std::nullopt;
    };
    DATA_T cur = Before;
    CoutCapture capture;
    EXPECT_EQ(instrument::ReadDataBlock(cur, source), c.read) << c.name;
    EXPECT_EQ(FieldsOf(cur), c.fields) << c.name;
    EXPECT_EQ(capture.str(), c.echo) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
  }
}

// A line that fails on every read (here the master side of a pty whose slave
// is gone) returns empty lines at once: the drain still ends.
TEST(ReadDataBlock, DrainEndsOnDeadLine) {
  Pty pty;
  const int slave = OpenRawSlave(pty);
  ASSERT_EQ(::write(slave, "Junk\n", 5), 5);
  ::close(slave);
  comusb::SerialHandler = pty.master;
  DATA_T cur = Before;
  CoutCapture capture;
  EXPECT_FALSE(instrument::ReadDataBlock(cur));
  EXPECT_EQ(FieldsOf(cur), Untouched);
  comusb::SerialHandler = -1;
}

}  // namespace
