// Long measurements through the files layer, and the reader's bounds on what
// is not a measurement.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "journal.h"
#include "measfile.h"
#include "tempdir.h"

namespace {

using measfile::LoadResult;

DATA_T Rec(int i) {
  DATA_T r;
  r.MTIME = i * 0.5;
  // Values that six decimals hold exactly.
  r.T = 20 + (i % 977) * 0.015625;
  r.T_OUT = -3.25 + (i % 13);
  r.TC = 30 + (i % 4099) * 0.015625;
  r.UOUT = (i % 7) * 0.125;
  return r;
}

class MeasLoadTest : public TempDirTest {};

// A measurement past the old 20 000-record list and past 100 000: every
// record goes through the journal, the save and the load and comes back.
TEST_F(MeasLoadTest, LongMeasurementRoundTrips) {
  for (int n : {20005, 100003}) {
    SCOPED_TRACE(n);
    RecordList list(1);
    journal::Path = Path(".recording.dat");
    for (int i = 1; i <= n; ++i) AppendGrowing(list, Rec(i));
    // The journal of a long measurement, then its newest records one by one
    // as the acquisition stores them (each is flushed to the disk).
    journal::Begin(list.data(), n - 3);
    for (int i = n - 2; i <= n; ++i) journal::Store(list.data(), i);
    journal::Wait();
    ASSERT_TRUE(journal::TakeFailure().empty());
    // The list never keeps more than an eighth of spare room.
    EXPECT_LE(list.capacity(), list.size() + list.size() / 8 + 1024);

    ASSERT_TRUE(measfile::SaveRecords(Path("week.dat"), list.data(), n).ok);
    EXPECT_EQ(ReadText("week.dat"), ReadText(".recording.dat"));

    RecordList loaded;
    const LoadResult res = measfile::LoadRecords(Path("week.dat"), loaded);
    ASSERT_EQ(res.status, LoadResult::Ok) << res.reason;
    ASSERT_EQ(res.count, n);
    ASSERT_EQ(loaded.size(), std::size_t(n) + 1);
    EXPECT_EQ(res.timeMax, list[n].MTIME * 1.05);
    for (int i = 1; i <= n; ++i) {
      const DATA_T& a = list[i];
      const DATA_T& b = loaded[i];
      ASSERT_TRUE(a.MTIME == b.MTIME && a.T == b.T && a.T_OUT == b.T_OUT && a.TC == b.TC &&
                  a.UOUT == b.UOUT)
          << "record " << i;
    }

    journal::Abandon();
    RecordList recovered;
    const journal::Recovery rec = journal::Recover(recovered);
    EXPECT_EQ(rec.count, n);
    ASSERT_EQ(recovered.size(), std::size_t(n) + 1);
    EXPECT_EQ(recovered[n].MTIME, list[n].MTIME);
    journal::Remove();
    journal::Wait();
  }
}

// What no measurement holds is refused after a bounded stretch of it,
// whatever the file's size, and the message shows only its beginning.
TEST_F(MeasLoadTest, RefusesWhatIsNoMeasurementEarly) {
  const std::string header = std::string(measfile::Header) + "\n";
  const std::string records =
      measfile::FormatRecord(Rec(1)) + "\n" + measfile::FormatRecord(Rec(2)) + "\n";
  const std::string longLine = "1 2 3 4 5" + std::string(3 << 20, '7') + "\n";
  struct Case {
    const char* name;
    std::string text;
    LoadResult::Status status;
    int count;
    int badLine;
    const char* says;
  };
  const Case cases[] = {
      {"long line after records", header + records + longLine + records, LoadResult::Partial, 2, 4,
       "Line 4 is longer"},
      {"a single endless line", std::string(5 << 20, 'x'), LoadResult::Failed, 0, 1,
       "Line 1 is longer"},
      {"blank lines only", header + std::string(3 << 20, '\n'), LoadResult::Failed, 0, 2,
       "blank lines"},
      {"blank lines without end after records",
       header + records + std::string(3 << 20, '\n') + records, LoadResult::Partial, 2, 4,
       "blank lines"},
      {"a record line of the longest numbers",
       header +
           measfile::FormatRecord(
               {-1.7e308, 1.7e308, -1.7e308, 1.7e308, 1.7e308, -1.7e308, 1.7e308, -1.7e308}) +
           "\n",
       LoadResult::Ok, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText("m.dat", c.text);
    std::uint64_t furthest = 0;
    RecordList list(3);
    list[1].MTIME = 42;
    const LoadResult res = measfile::LoadRecords(Path("m.dat"), list, MaxRecords,
                                                 [&](std::uint64_t done, std::uint64_t) {
                                                   furthest = std::max(furthest, done);
                                                   return true;
                                                 });
    EXPECT_EQ(res.status, c.status) << res.reason;
    EXPECT_EQ(res.count, c.count);
    EXPECT_EQ(res.badLine, c.badLine);
    EXPECT_NE(res.reason.find(c.says), std::string::npos) << res.reason;
    // The beginning of an offending line, not the line.
    EXPECT_LT(res.reason.size(), 300u) << res.reason.substr(0, 300);
    // Read no further than a few blocks past where the file was given up.
    EXPECT_LT(furthest, std::uint64_t(6) << 20);
    if (c.status == LoadResult::Failed) {
      EXPECT_EQ(list.size(), 3u);
      EXPECT_EQ(list[1].MTIME, 42);
    } else {
      EXPECT_EQ(list.size(), std::size_t(c.count) + 1);
    }
    // The text in memory reads the same.
    RecordList fromText;
    const LoadResult same = measfile::LoadRecordsText(c.text, fromText);
    EXPECT_EQ(same.status, res.status);
    EXPECT_EQ(same.badLine, res.badLine);
    EXPECT_EQ(same.reason, res.reason);
  }
}

// Only a regular file is read: a device, a pipe with no writer or a huge
// sparse file is refused at once instead of holding the reader.
TEST_F(MeasLoadTest, RefusesDevicesPipesAndHugeFilesAtOnce) {
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
  {
    const int fd = open(Path("sparse").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(3) << 30), 0);  // 3 GB of zero bytes, none on disk
    close(fd);
  }
  struct Case {
    std::string path;
    const char* says;
  } const cases[] = {
      {"/dev/zero", "not a regular file"},
      {Path("pipe"), "not a regular file"},
      {Path("sparse"), "Line 1 is longer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::uint64_t furthest = 0;
    RecordList list;
    const LoadResult res =
        measfile::LoadRecords(c.path, list, MaxRecords, [&](std::uint64_t done, std::uint64_t) {
          furthest = std::max(furthest, done);
          return true;
        });
    EXPECT_EQ(res.status, LoadResult::Failed);
    EXPECT_NE(res.reason.find(c.says), std::string::npos) << res.reason;
    EXPECT_LT(furthest, std::uint64_t(2) << 20);
    EXPECT_TRUE(list.empty());
  }
}

}  // namespace
