// Whole files, complete or not at all (see atomicfile.h).
#include "atomicfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "safefile.h"

namespace atomicfile {

namespace {

constexpr std::string_view TempEnding = ".calotmp";
constexpr std::size_t RandomChars = 6;  // mkostemps' XXXXXX
// The longest part of the target's name kept in the temporary name:
// "." + kept + "." + XXXXXX + ".calotmp" stays within NAME_MAX.
constexpr std::size_t KeptName = NAME_MAX - 1 - 1 - RandomChars - TempEnding.size();

// The mode an ordinary new file gets under the process's umask.
mode_t OrdinaryMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// The temporary name beside path: hidden, and short enough for any name the
// folder takes. A long name is cut (on a character boundary) and a hash of
// the whole keeps different long names apart.
std::string TempTemplate(const std::string& path) {
  const std::string folder = safefile::FolderOf(path);
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.size() > KeptName) {
    char hash[24];
    std::snprintf(hash, sizeof hash, "~%016zx", std::hash<std::string>{}(name));
    std::size_t cut = KeptName - std::strlen(hash);
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name = name.substr(0, cut) + hash;
  }
  return (slash == std::string::npos ? std::string() : folder + "/") + "." + name + "." +
         std::string(RandomChars, 'X') + std::string(TempEnding);
}

}  // namespace

bool IsTempName(std::string_view name) {
  if (name.size() < 1 + 1 + RandomChars + TempEnding.size() || name.front() != '.') return false;
  if (name.substr(name.size() - TempEnding.size()) != TempEnding) return false;
  const std::string_view random =
      name.substr(name.size() - TempEnding.size() - RandomChars, RandomChars);
  for (const char c : random)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return name[name.size() - TempEnding.size() - RandomChars - 1] == '.';
}

WriteResult WriteWhole(const std::string& path, std::string_view bytes, bool replace) {
  WriteResult result;
  auto refuse = [&](std::string why) {
    result.reason = std::move(why);
    return result;
  };
  mode_t mode = OrdinaryMode();
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (std::string why = safefile::Refusal(path, st, true); !why.empty()) return refuse(why);
    if (!replace) return refuse("\"" + path + "\" exists already");
    // A file saved again keeps who may read it.
    mode = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    return refuse("Cannot create \"" + path + "\": " + std::strerror(errno));
  }

  std::string temp = TempTemplate(path);
  const int fd =
      mkostemps(temp.data(), static_cast<int>(TempEnding.size()), O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0)
    return refuse("Cannot create a file in the folder of \"" + path +
                  "\": " + std::strerror(errno));
  // Held until the rename: RemoveLeftovers leaves a file alone while its
  // writer lives.
  flock(fd, LOCK_EX | LOCK_NB);
  auto fail = [&](const char* what, int err) {
    unlink(temp.c_str());
    close(fd);
    return refuse(std::string(what) + " \"" + path + "\": " + std::strerror(err));
  };
  if (!safefile::WriteAll(fd, bytes)) return fail("Cannot write", errno);
  if (fchmod(fd, mode) != 0) return fail("Cannot write", errno);
  // The data reach the disk before the name does, so a power cut after the
  // rename never leaves an empty or short file under the name.
  if (fsync(fd) != 0) return fail("Cannot write", errno);
  int renamed = replace
                    ? rename(temp.c_str(), path.c_str())
                    : renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (renamed != 0 && !replace && errno == EINVAL) {
    // A file system without the no-replace rename: a new hard link also
    // never replaces anything.
    renamed = link(temp.c_str(), path.c_str());
    if (renamed == 0) unlink(temp.c_str());
  }
  if (renamed != 0) return fail("Cannot create", errno);
  close(fd);
  if (const int err = safefile::SyncFolder(path); err != 0)
    return refuse(
        "\"" + path +
        "\" was written, but its folder could not be flushed to the disk: " + std::strerror(err));
  result.ok = true;
  return result;
}

int RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  int removed = 0;
  const int dirFd = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // Only a regular file that no writer holds any more.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        unlinkat(dirFd, entry->d_name, 0) == 0)
      ++removed;
    close(fd);
  }
  closedir(dir);
  if (removed > 0) safefile::SyncFolder(folder + "/.");
  return removed;
}

}  // namespace atomicfile
