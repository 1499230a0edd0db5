// Files written whole or not at all (atomicfile): chart images, reports and
// measurements land complete or leave no trace, and the temporary files of a
// killed save go at the next start.
#include "atomicfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "filesizelimit.h"
#include "tempdir.h"

namespace {

using AtomicFileTest = TempDirTest;

// A write that fits lands whole; one that does not leaves no file at all,
// not even its temporary one, keeps what was there and says why in the
// system's words.
TEST_F(AtomicFileTest, WholeFileOrNone) {
  const std::string big(10000, 'x');
  const struct {
    const char* name;
    bool before;   // a file of that name exists
    rlim_t limit;  // file size limit during the write, 0: none
    bool ok;
  } cases[] = {
      {"new.jpg", false, 0, true},
      {"old.jpg", true, 0, true},
      {"cut.jpg", false, 4096, false},
      {"kept.jpg", true, 4096, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) WriteText(c.name, "before");
    atomicfile::WriteResult r;
    if (c.limit > 0) {
      FileSizeLimit limit(c.limit);
      r = atomicfile::WriteWhole(Path(c.name), big);
    } else {
      r = atomicfile::WriteWhole(Path(c.name), big);
    }
    EXPECT_EQ(r.ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(ReadText(c.name), big);
    } else {
      EXPECT_NE(r.reason.find(std::strerror(EFBIG)), std::string::npos) << r.reason;
      EXPECT_NE(r.reason.find(c.name), std::string::npos) << r.reason;
      EXPECT_EQ(std::filesystem::exists(Path(c.name)), c.before);
      if (c.before) {
        EXPECT_EQ(ReadText(c.name), "before");
      }
    }
  }
  // Only the files themselves: no temporary one is left behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(Path(""))) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 3);
  // A folder that is not there.
  const atomicfile::WriteResult none = atomicfile::WriteWhole(Path("no/such.jpg"), big);
  EXPECT_FALSE(none.ok);
  EXPECT_NE(none.reason.find(std::strerror(ENOENT)), std::string::npos) << none.reason;
}

// A killed save leaves its hidden temporary file; the next start removes it,
// but no file of anybody else, nor one that a running save still holds.
TEST_F(AtomicFileTest, LeftoversOfAKilledSaveGoAtTheNextStart) {
  WriteText(".run A.dat.aB3dE9.calotmp", "half a measurement");
  WriteText(".notes.txt", "somebody's hidden file");
  WriteText("run A.dat.yzqsNx", "not our name");
  ASSERT_EQ(symlink(".notes.txt", Path(".link.dat.Zz9yX1.calotmp").c_str()), 0);
  // A save in progress holds its file.
  WriteText(".busy.dat.Qq1Ww2.calotmp", "being written");
  const int busy = open(Path(".busy.dat.Qq1Ww2.calotmp").c_str(), O_RDONLY);
  ASSERT_GE(busy, 0);
  ASSERT_EQ(flock(busy, LOCK_EX), 0);
  EXPECT_EQ(atomicfile::RemoveLeftovers(dir_), 1);
  close(busy);
  EXPECT_EQ(Entries(),
            (std::set<std::string>{".notes.txt", "run A.dat.yzqsNx", ".link.dat.Zz9yX1.calotmp",
                                   ".busy.dat.Qq1Ww2.calotmp"}));
}

}  // namespace
