// The working folder's lock file (see stationlock.h).
#include "stationlock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "safefile.h"

namespace stationlock {

std::string Path = ".calorimetry.lock";

namespace {

int Fd = -1;

pid_t ReadPid(int fd) {
  char buf[32] = {};
  const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  const long pid = std::strtol(buf, nullptr, 10);
  return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

Claim Take() {
  Claim claim;
  if (Fd >= 0) {
    claim.ok = true;
    return claim;
  }
  std::string reason;
  bool writable = true;
  int fd = safefile::OpenOwn(Path, O_RDWR, reason);
  if (fd < 0 && errno == ENOENT) {
    // O_EXCL: a link that appears meanwhile is refused, never followed.
    fd = open(Path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) fd = safefile::OpenOwn(Path, O_RDWR, reason);
    if (fd < 0 && errno != EACCES && errno != EROFS && errno != EPERM)
      reason = "Cannot create \"" + Path + "\": " + std::strerror(errno);
  }
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // Another user's lock file, or a folder this user may not write to: a
    // lock on a read-only descriptor still keeps two copies apart; only our
    // process number cannot be written into it.
    writable = false;
    fd = safefile::OpenOwn(Path, O_RDONLY, reason);
  }
  if (fd < 0) {
    claim.reason = reason;
    return claim;
  }
  // A lock file with other names (a hard link to someone's file) is locked
  // but never written: our process number would overwrite that file.
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_nlink > 1) writable = false;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    // The owner writes its PID right after taking the lock; a copy that
    // looks in between finds the file empty and says so.
    if (err == EWOULDBLOCK) {
      claim.holder = ReadPid(fd);
    } else {
      claim.reason = "Cannot lock \"" + Path + "\": " + std::strerror(err);
    }
    close(fd);
    return claim;
  }
  const std::string pid = std::to_string(getpid()) + "\n";
  if (writable && ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
      safefile::WriteAll(fd, pid)) {
    claim.named = true;
  }
  // Otherwise the lock holds all the same; only the holder's number is missing.
  Fd = fd;
  claim.ok = true;
  return claim;
}

std::string ProcessName(pid_t pid) {
  if (pid <= 0) return {};
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

void Release() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

}  // namespace stationlock
