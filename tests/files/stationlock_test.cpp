// The working folder's lock (stationlock) that keeps a second copy of the
// program off the station, and tells it which process holds it.
#include "stationlock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tempdir.h"

namespace {

using StationLockTest = TempDirTest;

// The first copy holds the folder; a second one (another process) learns
// which process holds it, and gets it once the first lets go.
TEST_F(StationLockTest, OneCopyPerFolder) {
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
TEST_F(StationLockTest, AReadOnlyLockFileStillKeepsTwoCopiesApart) {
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
