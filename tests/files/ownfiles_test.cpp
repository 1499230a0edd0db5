// Files written whole or not at all (chart images), and the working folder's
// lock that keeps a second copy of the program off the station.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "atomicfile.h"
#include "filesizelimit.h"
#include "stationlock.h"
#include "tempdir.h"

namespace {

using OwnFilesTest = TempDirTest;

// A write that fits lands whole; one that does not leaves no file at all,
// not even its temporary one, keeps what was there and says why in the
// system's words.
TEST_F(OwnFilesTest, WholeFileOrNone) {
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

// The first copy holds the folder; a second one (another process) learns
// which process holds it, and gets it once the first lets go.
TEST_F(OwnFilesTest, OneCopyPerFolder) {
  stationlock::Path = Path(".calorimetry.lock");
  ASSERT_TRUE(stationlock::Take().ok);
  EXPECT_TRUE(stationlock::Take().ok);  // asking again changes nothing
  const pid_t self = getpid();
  auto second = [&](bool expectFree) {
    const pid_t child = fork();
    if (child == 0) {
      // The copy of the parent's descriptor is not this process's claim.
      stationlock::Release();
      const stationlock::Claim c = stationlock::Take();
      const bool right = expectFree ? c.ok : !c.ok && c.holder == self;
      _exit(right ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  EXPECT_TRUE(second(false));
  EXPECT_FALSE(stationlock::ProcessName(self).empty());
  stationlock::Release();
  EXPECT_TRUE(second(true));
}

// Another user's copy in a shared folder, whose lock file it may not write:
// it still locks the file (read-only), sees who holds the station, and
// takes it once free, only without writing its process number.
TEST_F(OwnFilesTest, AReadOnlyLockFileStillKeepsTwoCopiesApart) {
  stationlock::Path = Path(".calorimetry.lock");
  ASSERT_TRUE(stationlock::Take().ok);
  const pid_t owner = getpid();
  const bool root = geteuid() == 0;
  // Root may write anything: the other copy runs as nobody, in a folder it
  // may enter; another user cannot write a file of mode 0644 that is not
  // theirs, and a user cannot write their own 0444 file.
  if (root) {
    ASSERT_EQ(chmod(Path("").c_str(), 0755), 0);
  } else {
    ASSERT_EQ(chmod(stationlock::Path.c_str(), 0444), 0);
  }
  // 0: as expected; 1: not taken when free or taken when held; 2: wrong holder.
  auto other = [&](bool held) {
    const pid_t child = fork();
    if (child == 0) {
      stationlock::Release();
      if (root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
      const stationlock::Claim c = stationlock::Take();
      if (held) _exit(c.ok ? 1 : c.holder == owner ? 0 : 2);
      _exit(c.ok && !c.named && c.reason.empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(other(true), 0);
  stationlock::Release();
  EXPECT_EQ(other(false), 0);
  // The file still names the first owner: the other copy wrote nothing.
  EXPECT_EQ(ReadText(".calorimetry.lock"), std::to_string(owner) + "\n");
}

}  // namespace
