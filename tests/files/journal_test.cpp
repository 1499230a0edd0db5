// The journal of the running measurement in a temporary folder: what it holds
// after every store, how it is read back after a crash, when it goes, and a
// journal that cannot be written.
#include "journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "filesizelimit.h"
#include "measfile.h"
#include "tempdir.h"

namespace {

DATA_T Rec(double time, double t) {
  DATA_T r;
  r.MTIME = time;
  r.T = t;
  r.T_OUT = 21.5;
  r.TC = 30.25;
  r.UOUT = 1.5;
  r.POWER = 0.5;
  return r;
}

// The measurement file of list[1..count], as a save writes it.
std::string FileOf(const std::vector<DATA_T>& list, int count) {
  std::string text = std::string(measfile::Header) + "\n";
  for (int I = 1; I <= count; ++I) text += measfile::FormatRecord(list[I]) + "\n";
  return text;
}

class JournalTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    journal::Abandon();
    journal::Path = Path(".recording.dat");
  }
  void TearDown() override {
    journal::Abandon();
    TempDirTest::TearDown();
  }
};

// What the window does to its list between two stores.
enum class Step { Append, OverwriteLast, Restart };

TEST_F(JournalTest, HoldsExactlyTheListAfterEveryStore) {
  const std::vector<Step> steps = {Step::Append,        Step::Append,        Step::Append,
                                   Step::OverwriteLast, Step::OverwriteLast, Step::Append,
                                   Step::Restart,       Step::Append};
  std::vector<DATA_T> list(20);
  int DataNum = 0;
  journal::Begin();
  journal::Wait();
  EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, 0));
  for (std::size_t k = 0; k < steps.size(); ++k) {
    // Every record differs, so a line left in the wrong place shows.
    const DATA_T rec = Rec(10.0 * (k + 1), 20 + 0.125 * k);
    switch (steps[k]) {
      case Step::Append:
        list[++DataNum] = rec;
        break;
      case Step::OverwriteLast:  // the full list keeps its newest record last
        list[DataNum] = rec;
        break;
      case Step::Restart:  // the list now holds another measurement
        DataNum = 1;
        list[1] = rec;
        break;
    }
    journal::Store(list.data(), DataNum);
    journal::Wait();
    ASSERT_EQ(journal::TakeFailure(), "");
    EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, DataNum)) << "after step " << k;
    EXPECT_EQ(journal::Lines, DataNum);
  }
}

TEST_F(JournalTest, BeginReplacesAnOldJournalWithTheGivenRecords) {
  WriteText(".recording.dat", "old measurement\n1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n");
  const std::vector<DATA_T> list = {{}, Rec(1, 25), Rec(2, 26)};
  journal::Begin(list.data(), 2);
  journal::Wait();
  EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, 2));
  EXPECT_TRUE(journal::Owned);
}

TEST_F(JournalTest, RecoveryTrustsCompleteLinesOnly) {
  const std::vector<DATA_T> list = {{}, Rec(1, 25), Rec(2, 26.5), Rec(3, 27.25)};
  const std::string full = FileOf(list, 3);
  const std::string line3 = measfile::FormatRecord(list[3]);
  struct Case {
    const char* name;
    std::string text;
    int count;             // records recovered
    std::string leftText;  // the journal afterwards; empty: deleted
  };
  const std::vector<Case> cases = {
      {"complete", full, 3, full},
      // Died in the last field: five numbers, the last one cut short.
      {"torn in the last field", full + line3.substr(0, 66), 3, full},
      {"torn after the first field", full + line3.substr(0, 20), 3, full},
      {"record without its line feed", FileOf(list, 2) + line3, 2, FileOf(list, 2)},
      {"header alone", FileOf(list, 0), 0, ""},
      {"torn header", std::string(measfile::Header).substr(0, 30), 0, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal::Abandon();
    WriteText(".recording.dat", c.text);
    std::vector<DATA_T> got(10);
    const journal::Recovery r = journal::Recover(got.data(), 9);
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(journal::Owned, c.count > 0);
    EXPECT_EQ(journal::Lines, c.count);
    EXPECT_FALSE(journal::Writing);  // a recovered measurement is not continued
    for (int I = 1; I <= c.count; ++I) {
      EXPECT_EQ(got[I].MTIME, list[I].MTIME);
      EXPECT_EQ(got[I].T, list[I].T);
      EXPECT_EQ(got[I].UOUT, list[I].UOUT);
    }
    if (c.count > 0) {
      EXPECT_EQ(r.timeMax, list[c.count].MTIME * 1.05);
      EXPECT_GT(r.lastWrite, 0);
      EXPECT_EQ(ReadText(".recording.dat"), c.leftText);
    } else {
      EXPECT_EQ(Entries().count(".recording.dat"), 0u);
    }
  }
  journal::Abandon();
  std::vector<DATA_T> got(10);
  EXPECT_FALSE(journal::Recover(got.data(), 9).found);
}

TEST_F(JournalTest, RemoveDeletesOnlyAJournalOfThisRun) {
  const std::vector<DATA_T> list = {{}, Rec(1, 25)};
  // Left by an earlier run and not recovered: never touched.
  WriteText(".recording.dat", FileOf(list, 1));
  journal::Remove();
  journal::Wait();
  EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, 1));

  std::vector<DATA_T> got(3);
  ASSERT_EQ(journal::Recover(got.data(), 2).count, 1);
  journal::Remove();
  journal::Wait();
  EXPECT_EQ(Entries().count(".recording.dat"), 0u);

  journal::Begin(list.data(), 1);
  journal::Remove();
  journal::Wait();
  EXPECT_TRUE(Entries().empty());
  // Gone means gone: a later store writes nothing until the next Begin.
  journal::Store(list.data(), 1);
  journal::Wait();
  EXPECT_TRUE(Entries().empty());
}

TEST_F(JournalTest, FailedWriteSaysWhyAndStopsWithoutHalfALine) {
  std::vector<DATA_T> list = {{}, Rec(1, 25), Rec(2, 26), Rec(3, 27)};
  journal::Begin();
  journal::Store(list.data(), 1);
  {
    // Room for half a line more: a disk that fills up in the middle of one.
    FileSizeLimit limit(FileOf(list, 1).size() + 35);
    journal::Store(list.data(), 2);
    journal::Wait();
  }
  const std::string failed = journal::TakeFailure();
  EXPECT_NE(failed.find(journal::Path), std::string::npos) << failed;
  EXPECT_FALSE(journal::Writing);
  // Once failed, the journal is left as it was: one report, not one per record.
  journal::Store(list.data(), 3);
  journal::Wait();
  EXPECT_EQ(journal::TakeFailure(), "");
  EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, 1));
  EXPECT_TRUE(journal::Owned);

  // No folder to write into.
  journal::Abandon();
  journal::Path = Path("measures/.recording.dat");
  journal::Begin(list.data(), 3);
  journal::Wait();
  const std::string noFolder = journal::TakeFailure();
  EXPECT_NE(noFolder.find("measures/.recording.dat"), std::string::npos) << noFolder;
  EXPECT_FALSE(journal::Writing);
  journal::Store(list.data(), 3);
  journal::Wait();
  EXPECT_EQ(journal::TakeFailure(), "");
  EXPECT_EQ(Entries().count("measures"), 0u);
}

}  // namespace

// A failure found only after the next measurement began belongs to the
// measurement before: it is reported as such and leaves the new journal on.
TEST_F(JournalTest, FailureBelongsToTheMeasurementItHappenedIn) {
  std::vector<DATA_T> list = {{}, Rec(1, 25), Rec(2, 26)};
  journal::Begin();
  journal::Store(list.data(), 1);
  {
    FileSizeLimit limit(FileOf(list, 1).size() + 35);
    journal::Store(list.data(), 2);
    journal::Wait();
  }
  journal::Begin();
  journal::Store(list.data(), 1);
  journal::Wait();
  bool earlier = false;
  const std::string failed = journal::TakeFailure(&earlier);
  EXPECT_FALSE(failed.empty());
  EXPECT_TRUE(earlier);
  EXPECT_TRUE(journal::Writing);
  journal::Store(list.data(), 2);
  journal::Wait();
  EXPECT_EQ(ReadText(".recording.dat"), FileOf(list, 2));

  // The same failure collected in its own measurement ends that journal.
  {
    FileSizeLimit limit(FileOf(list, 2).size() + 10);
    list.push_back(Rec(3, 27));
    journal::Store(list.data(), 3);
    journal::Wait();
  }
  EXPECT_FALSE(journal::TakeFailure(&earlier).empty());
  EXPECT_FALSE(earlier);
  EXPECT_FALSE(journal::Writing);
}
