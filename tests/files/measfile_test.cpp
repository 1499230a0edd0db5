/*
 * Checks the measurement file code: the exact header and fixed-width record text, saves that
 * replace a file whole with a mode taken from the umask, and loads that return every value, skip
 * blank lines and carriage returns, and stop at a bad line or at capacity. Lists are filled with a
 * marker before each load, so a test sees exactly which slots and fields the load wrote. Same and
 * SameStored compare values as the file stores them: NaN equals NaN, and the sign of zero counts.
 * Most loads read a file in the temporary folder; one test checks that LoadRecordsText gives the
 * same result for the same text. The last test covers the stale first record and its notice.
 */
#include "measfile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "filesizelimit.h"
#include "tempdir.h"

namespace {

using measfile::LoadResult;

// Quiet NaN and infinity feed both the field text cases and the round trip, where they must load
// back as "nan", "inf" and "-inf".
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Sets only the five fields a record line holds, in column order: time, T, T_out, T_c, U_out.
DATA_T Rec(double time, double t, double tOut, double tc, double uOut) {
  DATA_T r;
  r.MTIME = time;
  r.T = t;
  r.T_OUT = tOut;
  r.TC = tc;
  r.UOUT = uOut;
  return r;
}

// A list as the window keeps it (index 0 unused), every field holding a
// marker value so that a test sees which records and fields a load changed.
constexpr double Marker = -7777;
// Every field is set to Marker, including those the file does not hold, so an untouched slot
// passes IsMarked; slot 0 is filled too.
std::vector<DATA_T> MarkedList(int size) {
  DATA_T marked;
  marked.UOUT_SET = marked.UOUT = marked.T_TARGET = marked.TC = Marker;
  marked.T = marked.T_OUT = marked.POWER = marked.MTIME = Marker;
  return std::vector<DATA_T>(size, marked);
}

// All eight fields are checked, so a load that writes even one field of a slot makes this false.
bool IsMarked(const DATA_T& r) {
  return r.UOUT_SET == Marker && r.UOUT == Marker && r.T_TARGET == Marker && r.TC == Marker &&
         r.T == Marker && r.T_OUT == Marker && r.POWER == Marker && r.MTIME == Marker;
}

// Equal including NaN and the sign of zero.
bool Same(double a, double b) {
  // NaN never equals itself under ==, so both must be NaN; the sign of a NaN is not compared,
  // because FormatRecord prints "nan" for both signs.
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  // 0.0 == -0.0 is true, so signbit tells them apart; a field keeps the sign as "-0.000000".
  return a == b && std::signbit(a) == std::signbit(b);
}

::testing::AssertionResult SameStored(const DATA_T& a, const DATA_T& b) {
  // Only the five stored fields are compared; on a mismatch the message shows both records as
  // formatted lines.
  if (Same(a.MTIME, b.MTIME) && Same(a.T, b.T) && Same(a.T_OUT, b.T_OUT) && Same(a.TC, b.TC) &&
      Same(a.UOUT, b.UOUT))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << measfile::FormatRecord(a) << "\" vs \"" << measfile::FormatRecord(b) << "\"";
}

// The first line of every save, with its line feed; most load cases begin with it.
const std::string HeaderLine = std::string(measfile::Header) + "\n";

TEST(MeasFileFormatTest, HeaderIsExact) {
  // "Time" padded to 20, then the other names: 4+16+1+12+5+11+3+10+5 = 67 characters, with no
  // trailing blank.
  const std::string expected = "Time" + std::string(16, ' ') + "T" + std::string(12, ' ') +
                               "T_out" + std::string(11, ' ') + "T_c" + std::string(10, ' ') +
                               "U_out";
  EXPECT_EQ(measfile::Header, expected);
  EXPECT_EQ(expected.size(), 67u);
}

TEST(MeasFileFormatTest, RecordLineHasFieldsOfFourteen) {
  // Each field is 14 wide, right-aligned with six decimals: "12.500000" has 9 characters and gets
  // 5 blanks, and 5 × 14 = 70.
  const std::string line = measfile::FormatRecord(Rec(12.5, 23.456, 21.1, 30, 1.5));
  EXPECT_EQ(line, "     12.500000     23.456000     21.100000     30.000000      1.500000");
  EXPECT_EQ(line.size(), 70u);
}

TEST(MeasFileFormatTest, FieldTextForEveryKindOfValue) {
  struct Case {
    double value;
    const char* field;
  };
  // 1.0000004 rounds to six decimals; "999999.999999" has 13 characters, so one blank;
  // "1000000.000000" has 14 and would fill the field, so it gets a blank of its own, 15 in all.
  const Case cases[] = {
      {-0.5, "     -0.500000"},
      {0.0, "      0.000000"},
      {-0.0, "     -0.000000"},
      {1.0000004, "      1.000000"},
      {999999.999999, " 999999.999999"},
      {-99999.5, " -99999.500000"},
      // Texts that fill the field get a blank of their own.
      {1e6, " 1000000.000000"},
      {-1e5, " -100000.000000"},
      {123456789.25, " 123456789.250000"},
      {NaN, "           nan"},
      {std::copysign(NaN, -1.0), "           nan"},
      {Inf, "           inf"},
      {-Inf, "          -inf"},
  };
  // The text of 0.0 in one field, used for the three columns after the tested one.
  const std::string zero = "      0.000000";
  for (const Case& c : cases) {
    // In the second column, so that the field before it is a real one.
    const std::string expected = "      1.000000" + std::string(c.field) + zero + zero + zero;
    EXPECT_EQ(measfile::FormatRecord(Rec(1, c.value, 0, 0, 0)), expected) << c.field;
  }
}

using MeasFileTest = TempDirTest;

TEST_F(MeasFileTest, SaveKeepsEveryRecord) {
  // Slot 0 is unused and records sit in 1..5.
  std::vector<DATA_T> list(6);
  for (int I = 1; I <= 5; ++I) list[I] = Rec(I * 0.5, 20 + I, 21, 30 + I, -I * 0.25);

  // umask can be read only by setting it, so it is set to 0 and put back at once; with mask 022
  // the expected mode stays 0644.
  mode_t mask = umask(0);
  umask(mask);

  // Counts fall from 5 to 0, so each save must replace a longer file; at 0 the file is the header
  // alone.
  for (int DataNum : {5, 2, 1, 0}) {  // each save replaces the file before
    const auto saved = measfile::SaveRecords(Path("m.txt"), list.data(), DataNum);
    ASSERT_TRUE(saved.ok) << saved.reason;
    std::string expected = HeaderLine;
    for (int I = 1; I <= DataNum; ++I) expected += measfile::FormatRecord(list[I]) + "\n";
    EXPECT_EQ(ReadText("m.txt"), expected) << DataNum;
    EXPECT_EQ(Entries(), std::set<std::string>{"m.txt"}) << "temporary file left behind";
    struct stat st;
    ASSERT_EQ(stat(Path("m.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
  }
}

TEST_F(MeasFileTest, RoundTripKeepsEveryValue) {
  // As many records as the acquisition stores. Multiples of 1/64 have exact
  // six-decimal texts, so every value must come back bit for bit.
  const int DataNum = DATASIZE - 1;
  std::vector<DATA_T> list(DATASIZE + 1);
  for (int I = 1; I <= DataNum; ++I) {
    DATA_T& r = list[I];
    r = Rec(I, 20 + (I % 1000) / 64.0, -(I % 37) / 64.0, 30.5, 1.5);
    // These three fields are not in the file: after the load they must still hold Marker, not 1.
    r.UOUT_SET = r.T_TARGET = r.POWER = 1;
    // Large values fill or pass the 14 characters (1e6 + I; -123456.5 as "-123456.500000"), and I
    // % 1000 places NaN, inf and -inf on records 1, 2 and 3 of each thousand.
    if (I % 500 == 0) r.TC = 1e6 + I;  // widened fields
    if (I % 777 == 0) r.T_OUT = -123456.5;
    if (I % 1000 == 1) r.UOUT = NaN;
    if (I % 1000 == 2) r.T = Inf;
    if (I % 1000 == 3) r.TC = -Inf;
  }
  ASSERT_TRUE(measfile::SaveRecords(Path("a.txt"), list.data(), DataNum).ok);

  std::vector<DATA_T> loaded = MarkedList(DATASIZE + 1);
  const LoadResult res = measfile::LoadRecords(Path("a.txt"), loaded.data());
  ASSERT_EQ(res.status, LoadResult::Ok) << res.reason;
  ASSERT_EQ(res.count, DataNum);
  EXPECT_EQ(res.badLine, 0);
  EXPECT_EQ(res.leftOut, 0);
  // The last record's time is DataNum, so timeMax is DataNum × 1.05.
  EXPECT_EQ(res.timeMax, DataNum * 1.05);
  int differing = 0;
  // Every differing record is counted, but only the first four are reported, so one error repeated
  // across the list does not flood the output.
  for (int I = 1; I <= DataNum; ++I)
    if (!SameStored(loaded[I], list[I]) && ++differing < 5)
      ADD_FAILURE() << "record " << I << ": " << SameStored(loaded[I], list[I]).message();
  EXPECT_EQ(differing, 0);
  // The fields the file does not hold are left as they were.
  EXPECT_EQ(loaded[1].UOUT_SET, Marker);
  EXPECT_EQ(loaded[DataNum].POWER, Marker);
  EXPECT_TRUE(IsMarked(loaded[0]));
  EXPECT_TRUE(IsMarked(loaded[DataNum + 1]));

  // Loading and saving again changes nothing.
  ASSERT_TRUE(measfile::SaveRecords(Path("b.txt"), loaded.data(), res.count).ok);
  // Byte for byte, so formatting the loaded values gives back the same text, including nan, inf
  // and the widened fields.
  EXPECT_EQ(ReadText("b.txt"), ReadText("a.txt"));
}

// Three records and the forms their lines may take in a file.
const DATA_T Three[] = {Rec(0.5, 20.25, 21, 30, 1.5), Rec(1.5, 20.5, -0.5, 31, 1.5),
                        Rec(2.5, 21, 21, 32, 0)};
// The saved text of Three[k], without its line feed.
std::string Line(int k) {
  return measfile::FormatRecord(Three[k]);
}

TEST_F(MeasFileTest, LoadSkipsBlankLinesAndCarriageReturns) {
  const std::string A = Line(0), B = Line(1), C = Line(2);
  struct Case {
    const char* name;
    std::string text;
  };
  // "any header": the first line is skipped whatever it holds. "numbers after the fifth": fields
  // after the fifth are ignored. "free spacing": a plus sign, an exponent, a trailing dot and tabs
  // all parse.
  const Case cases[] = {
      {"plain", HeaderLine + A + "\n" + B + "\n" + C + "\n"},
      {"no final line feed", HeaderLine + A + "\n" + B + "\n" + C},
      {"CR LF", std::string(measfile::Header) + "\r\n" + A + "\r\n" + B + "\r\n" + C + "\r\n"},
      {"blank lines", HeaderLine + "\n" + A + "\n   \n\t\r\n" + B + "\n" + C + "\n\n \n\n"},
      {"trailing blanks", HeaderLine + A + "  \t\n" + B + " \r\n" + C + "   "},
      {"any header", "1 2 3 4 5 not a header\n" + A + "\n" + B + "\n" + C + "\n"},
      {"numbers after the fifth", HeaderLine + A + " 7 8\n" + B + " 9\n" + C + " 1e3\n"},
      {"free spacing",
       HeaderLine + "0.5 20.25 21 30 1.5\n+1.5\t20.5e0 -0.5 31. 1.5\n" + "2.5 21 21 32 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("m.txt", c.text);
    std::vector<DATA_T> list = MarkedList(6);
    const LoadResult res = measfile::LoadRecords(Path("m.txt"), list.data());
    EXPECT_EQ(res.status, LoadResult::Ok) << res.reason;
    ASSERT_EQ(res.count, 3);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(SameStored(list[k + 1], Three[k])) << k;
    // Slot 4 stays marked: the load writes exactly count records and nothing after them.
    EXPECT_TRUE(IsMarked(list[4]));
    // The last of the three times is 2.5, so timeMax is 2.625.
    EXPECT_EQ(res.timeMax, 2.5 * 1.05);
  }
}

TEST_F(MeasFileTest, BadLineEndsLoadAfterLastCompleteRecord) {
  const std::string A = Line(0), B = Line(1), C = Line(2);
  struct Case {
    const char* name;
    std::string text;
    int count;
    int badLine;
  };
  const Case cases[] = {
      {"short line", HeaderLine + A + "\n" + B + "\n1 2 3\n" + C + "\n", 2, 4},
      {"word", HeaderLine + A + "\n1 2 x 4 5\n" + B + "\n", 1, 3},
      {"comma", HeaderLine + A + "\n" + B + "\n1,5 2 3 4 5\n", 2, 4},
      {"blank lines counted", HeaderLine + A + "\n\n" + "4.6V 1 2 3 4\n", 1, 4},
      {"cut last line", HeaderLine + A + "\n" + B + "\n3.5 22", 2, 4},
      // How the older writer joined a field that filled its width.
      {"joined fields", HeaderLine + A + "\n      1.0000001000000.000000      0.000000\n", 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("m.txt", c.text);
    std::vector<DATA_T> list = MarkedList(6);
    const LoadResult res = measfile::LoadRecords(Path("m.txt"), list.data());
    EXPECT_EQ(res.status, LoadResult::Partial);
    EXPECT_EQ(res.count, c.count);
    EXPECT_EQ(res.badLine, c.badLine);
    EXPECT_NE(res.reason.find(std::to_string(c.badLine)), std::string::npos) << res.reason;
    for (int k = 0; k < c.count; ++k) EXPECT_TRUE(SameStored(list[k + 1], Three[k])) << k;
    // The slot after the last good record is fully marked, so the bad line wrote none of its
    // fields, not even those that parsed.
    EXPECT_TRUE(IsMarked(list[c.count + 1]));
    EXPECT_EQ(res.timeMax, Three[c.count - 1].MTIME * 1.05);
  }
}

TEST_F(MeasFileTest, FailedLoadLeavesListUntouched) {
  struct Case {
    const char* name;
    const char* text;  // nullptr: no such file
    int badLine;
  };
  const Case cases[] = {
      {"missing", nullptr, 0},
      {"empty", "", 0},
      {"header alone", "Time                T            T_out           T_c          U_out\n", 0},
      {"header without line feed", "Time", 0},
      {"header and blank lines", "Time\n\n  \r\n\n", 0},
      {"first record bad", "Time\n  \n 1.0 2.0 3.0 4.0 five\n", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears any file from the case before, so "missing" really has no file; the result is ignored
    // because the file may not exist.
    std::remove(Path("m.txt").c_str());
    if (c.text) WriteText("m.txt", c.text);
    std::vector<DATA_T> list = MarkedList(4);
    const LoadResult res = measfile::LoadRecords(Path("m.txt"), list.data());
    EXPECT_EQ(res.status, LoadResult::Failed);
    EXPECT_EQ(res.count, 0);
    EXPECT_EQ(res.badLine, c.badLine);
    EXPECT_FALSE(res.reason.empty());
    // A Failed load touches no slot, slot 0 included.
    for (const DATA_T& r : list) EXPECT_TRUE(IsMarked(r));
    if (!c.text) {
      EXPECT_NE(res.reason.find(std::strerror(ENOENT)), std::string::npos);
    }
  }
}

// The window loads through the file, the fuzz targets through the text in
// memory: both must be the same reader.
TEST_F(MeasFileTest, TextInMemoryLoadsAsTheFile) {
  // capacity is the highest slot the load may fill, so each list has capacity + 1 slots; "no room"
  // allows none although the text holds one record.
  const struct {
    const char* name;
    std::string text;
    int capacity;
  } cases[] = {
      {"plain", HeaderLine + Line(0) + "\n" + Line(1) + "\n", DATASIZE},
      {"not finite", HeaderLine + "1 nan -inf +INF -NaN\r\n2 1e400 -0 0 .5\n", DATASIZE},
      {"bad line", HeaderLine + Line(0) + "\n1 2 x 4 5\n", DATASIZE},
      {"over capacity", HeaderLine + Line(0) + "\n" + Line(1) + "\n" + Line(2) + "\n", 2},
      {"no room", HeaderLine + Line(0) + "\n", 0},
      {"header alone", HeaderLine, DATASIZE},
      {"empty", "", DATASIZE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("m.txt", c.text);
    std::vector<DATA_T> fromFile = MarkedList(c.capacity + 1);
    std::vector<DATA_T> fromText = MarkedList(c.capacity + 1);
    const LoadResult a = measfile::LoadRecords(Path("m.txt"), fromFile.data(), c.capacity);
    const LoadResult b = measfile::LoadRecordsText(c.text, fromText.data(), c.capacity);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.badLine, b.badLine);
    EXPECT_EQ(a.leftOut, b.leftOut);
    // Compared with Same, so the two results also match when both are NaN.
    EXPECT_TRUE(Same(a.timeMax, b.timeMax));
    EXPECT_EQ(a.reason, b.reason);
    // Every slot from 0 to capacity must agree on the stored fields and on being untouched.
    for (int I = 0; I <= c.capacity; ++I) {
      EXPECT_TRUE(SameStored(fromFile[I], fromText[I])) << I;
      EXPECT_EQ(IsMarked(fromFile[I]), IsMarked(fromText[I])) << I;
    }
  }
}

TEST_F(MeasFileTest, FolderFailsToLoad) {
  std::vector<DATA_T> list = MarkedList(4);
  // dir_ is the temporary folder itself: reading a folder as a file fails, and the reason gives
  // the system's text for EISDIR.
  const LoadResult res = measfile::LoadRecords(dir_, list.data());
  EXPECT_EQ(res.status, LoadResult::Failed);
  EXPECT_NE(res.reason.find(std::strerror(EISDIR)), std::string::npos) << res.reason;
  for (const DATA_T& r : list) EXPECT_TRUE(IsMarked(r));
}

TEST_F(MeasFileTest, LoadStopsAtCapacity) {
  std::string text = HeaderLine;
  for (int I = 1; I <= 5; ++I) text += measfile::FormatRecord(Rec(I, 20, 21, 30, 1)) + "\n";
  WriteText("m.txt", text);
  std::vector<DATA_T> list = MarkedList(5);
  // Five records with capacity 3: Partial, 3 loaded, leftOut 5 − 3 = 2, badLine 0 because no line
  // was bad, and timeMax 3 × 1.05 from the last record kept.
  const LoadResult res = measfile::LoadRecords(Path("m.txt"), list.data(), 3);
  EXPECT_EQ(res.status, LoadResult::Partial);
  EXPECT_EQ(res.count, 3);
  EXPECT_EQ(res.leftOut, 2);
  EXPECT_EQ(res.badLine, 0);
  EXPECT_EQ(res.timeMax, 3 * 1.05);
  EXPECT_EQ(list[3].MTIME, 3);
  EXPECT_TRUE(IsMarked(list[4]));
}

TEST_F(MeasFileTest, FullListEndsAtLastIndex) {
  std::string text = HeaderLine;
  // DATASIZE + 2 records with the default capacity: count DATASIZE and leftOut 2.
  for (int I = 1; I <= DATASIZE + 2; ++I)
    text += measfile::FormatRecord(Rec(I, 20, 21, 30, 1)) + "\n";
  WriteText("m.txt", text);
  // One record more than the list holds, to see that nothing lands there.
  std::vector<DATA_T> list = MarkedList(DATASIZE + 2);
  const LoadResult res = measfile::LoadRecords(Path("m.txt"), list.data());
  EXPECT_EQ(res.status, LoadResult::Partial);
  EXPECT_EQ(res.count, DATASIZE);
  EXPECT_EQ(res.leftOut, 2);
  EXPECT_EQ(list[DATASIZE].MTIME, DATASIZE);
  EXPECT_TRUE(IsMarked(list[DATASIZE + 1]));
  EXPECT_TRUE(IsMarked(list[0]));
}

TEST_F(MeasFileTest, SaveIntoMissingFolderFails) {
  const DATA_T list[2] = {{}, Rec(1, 2, 3, 4, 5)};
  // No folder: the reason gives the ENOENT text, and nothing is created in the temporary folder.
  const auto saved = measfile::SaveRecords(Path("nowhere/m.txt"), list, 1);
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.reason.find(std::strerror(ENOENT)), std::string::npos) << saved.reason;
  EXPECT_TRUE(Entries().empty());
}

TEST_F(MeasFileTest, SaveOverFolderFailsAndLeavesNoTempFile) {
  // A folder takes the file's name: the save fails, the folder stays, and no temporary file is
  // left beside it.
  ASSERT_EQ(mkdir(Path("m.txt").c_str(), 0755), 0);
  const DATA_T list[2] = {{}, Rec(1, 2, 3, 4, 5)};
  const auto saved = measfile::SaveRecords(Path("m.txt"), list, 1);
  EXPECT_FALSE(saved.ok);
  EXPECT_FALSE(saved.reason.empty());
  EXPECT_EQ(Entries(), std::set<std::string>{"m.txt"});
  EXPECT_TRUE(std::filesystem::is_directory(Path("m.txt")));
}

TEST_F(MeasFileTest, FailedWriteKeepsGoodFile) {
  std::vector<DATA_T> list(101);
  for (int I = 1; I <= 100; ++I) list[I] = Rec(I, 20, 21, 30, 1);
  ASSERT_TRUE(measfile::SaveRecords(Path("m.txt"), list.data(), 3).ok);
  const std::string good = ReadText("m.txt");

  measfile::SaveResult saved;
  {
    // Header 68 bytes + 3 lines × 71 = 281 fits, but 68 + 100 × 71 = 7168 passes 1000, so the
    // write fails with EFBIG and the 3-record file must stay byte for byte.
    FileSizeLimit limit(1000);
    saved = measfile::SaveRecords(Path("m.txt"), list.data(), 100);
  }
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.reason.find(std::strerror(EFBIG)), std::string::npos) << saved.reason;
  EXPECT_EQ(ReadText("m.txt"), good);
  EXPECT_EQ(Entries(), std::set<std::string>{"m.txt"});
}

}  // namespace

// The stale first record that earlier versions saved (the last time of the
// measurement before, then the new measurement from its start) is left out
// and named; any other order of times loads as it is.
TEST(MeasFileStaleTest, StaleFirstRecordIsLeftOut) {
  // The cases expect a stale first record when its time is above the second and the times grow
  // from the second on, even past the first ({100, 1, 2, 150}); {5, 3, 1}, {2, 2, 3} and {3, 1, 2,
  // 1.5} load whole.
  const struct {
    std::vector<double> times;
    bool stale;
  } cases[] = {
      {{1793, 0.9, 1.9, 2.9}, true},
      {{377, 1, 2}, true},
      {{11.2, 1}, true},
      {{100, 1, 2, 150}, true},  // the new run outlasts the old one
      {{1, 2, 3}, false},
      {{5}, false},
      {{5, 3, 1}, false},  // not growing after the first either: left alone
      {{2, 2, 3}, false},
      {{3, 1, 2, 1.5}, false},
  };
  for (const auto& c : cases) {
    std::string text = std::string(measfile::Header) + "\n";
    for (double t : c.times) {
      DATA_T r;
      r.MTIME = t;
      r.T = 25;
      text += measfile::FormatRecord(r) + "\n";
    }
    SCOPED_TRACE(text);
    // Two-argument call: the default capacity, with DATASIZE + 1 slots ready.
    std::vector<DATA_T> list(DATASIZE + 1);
    const measfile::LoadResult res = measfile::LoadRecordsText(text, list.data());
    EXPECT_EQ(res.status, measfile::LoadResult::Ok);
    EXPECT_EQ(res.staleLeftOut, c.stale);
    const std::size_t first = c.stale ? 1 : 0;
    ASSERT_EQ(res.count, static_cast<int>(c.times.size() - first));
    for (int I = 1; I <= res.count; ++I) EXPECT_EQ(list[I].MTIME, c.times[first + I - 1]);
    // The notice is empty when nothing was left out; otherwise it names the file, and staleTime
    // holds the dropped time.
    const std::string notice = measfile::StaleNotice(res, "measures/a.txt");
    EXPECT_EQ(notice.empty(), !c.stale);
    if (c.stale) {
      EXPECT_NE(notice.find("measures/a.txt"), std::string::npos) << notice;
      EXPECT_EQ(res.staleTime, c.times[0]);
    }
  }
}
