// The program's own files opened without following links (see safefile.h).
#include "safefile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace safefile {

// Starts as the system call itself; WriteAll goes through it on every round.
ssize_t (*SystemWrite)(int fd, const void* buf, size_t count) = ::write;

// With 10 bytes and a write that takes 4, the view drops those 4 and the next round offers the
// other 6; an interrupted write (EINTR) offers the same bytes again.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = SystemWrite(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // Without this, a write that keeps taking nothing and reporting nothing would loop forever.
    if (put == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

// The first matching kind wins; a symbolic link shows only in a record from lstat, never in one
// from fstat on an opened descriptor.
std::string Refusal(const std::string& path, const struct stat& st, bool hardLinksToo) {
  const std::string name = "\"" + path + "\"";
  if (S_ISLNK(st.st_mode))
    return name +
           " is a symbolic link; the program does not write through links, and left it "
           "as it is";
  if (S_ISDIR(st.st_mode)) return name + " is a folder; it was left as it is";
  if (!S_ISREG(st.st_mode))
    return name + " is not a regular file (a FIFO, a device or a socket); it was left as it is";
  if (hardLinksToo && st.st_nlink > 1)
    return name +
           " has other names (hard links), which replacing it would separate from it; "
           "it was left as it is";
  return {};
}

int OpenOwn(const std::string& path, int flags, std::string& reason) {
  // O_NONBLOCK: opening a FIFO must not wait for its other end; the entry is
  // refused below anyway.
  const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    // O_NOFOLLOW fails with ELOOP when the last name is a link, which lstat confirms so that
    // Refusal can word it; any other failure keeps the system's own words.
    if (err == ELOOP && lstat(path.c_str(), &st) == 0) {
      reason = Refusal(path, st, false);
    } else {
      reason = "Cannot open \"" + path + "\": " + std::strerror(err);
    }
    // Restored because callers branch on errno after -1, as the station lock does on ENOENT.
    errno = err;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    const int err = errno;
    close(fd);
    reason = "Cannot open \"" + path + "\": " + std::strerror(err);
    errno = err;
    return -1;
  }
  // Judged on the open descriptor, so the entry refused is the one actually opened; EINVAL keeps a
  // refusal apart from a missing or forbidden file.
  if (std::string why = Refusal(path, st, false); !why.empty()) {
    close(fd);
    reason = std::move(why);
    errno = EINVAL;
    return -1;
  }
  // Once the entry is known to be a regular file, its reads and writes wait as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int CreateOwn(const std::string& path, mode_t mode, std::string& reason) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (std::string why = Refusal(path, st, true); !why.empty()) {
      reason = std::move(why);
      errno = EEXIST;
      return -1;
    }
    // ENOENT is tolerated: the entry vanished between lstat and unlink, which leaves the name free
    // all the same.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      reason = "Cannot replace \"" + path + "\": " + std::strerror(errno);
      return -1;
    }
  }
  // O_EXCL never follows a link: whatever appeared meanwhile is refused.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) reason = "Cannot create \"" + path + "\": " + std::strerror(errno);
  return fd;
}

std::string FolderOf(const std::string& path) {
  // "data/run.dat" gives "data", "/run.dat" gives "/", "run.dat" gives ".".
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

int SyncFolder(const std::string& path) {
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  // The error is taken before close, which could change errno.
  int err = fsync(dir) == 0 ? 0 : errno;
  close(dir);
  // Some file systems cannot flush a folder at all; nothing more can be done.
  if (err == EINVAL || err == EROFS) err = 0;
  return err;
}

}  // namespace safefile
