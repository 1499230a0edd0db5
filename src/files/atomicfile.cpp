// Whole files, complete or not at all (see atomicfile.h).
#include "atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace atomicfile {

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The mode an ordinary new file gets under the process's umask.
mode_t OrdinaryMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

WriteResult WriteWhole(const std::string& path, std::string_view bytes) {
  WriteResult result;
  std::string temp = path + ".XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    result.reason = "Cannot create a file in the folder of \"" + path + "\": " + std::strerror(errno);
    return result;
  }
  auto fail = [&](const char* what, int err) {
    unlink(temp.c_str());
    result.reason = std::string(what) + " \"" + path + "\": " + std::strerror(err);
    return result;
  };
  while (!bytes.empty()) {
    const ssize_t put = write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write that takes nothing and reports nothing is a full disk too.
      const int err = put < 0 ? errno : ENOSPC;
      close(fd);
      return fail("Cannot write", err);
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  if (fchmod(fd, OrdinaryMode()) != 0 || fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    return fail("Cannot write", err);
  }
  if (close(fd) != 0) return fail("Cannot write", errno);
  if (rename(temp.c_str(), path.c_str()) != 0) return fail("Cannot create", errno);
  const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  result.ok = true;
  return result;
}

}  // namespace atomicfile
