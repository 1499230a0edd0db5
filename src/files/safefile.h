// Opening and writing the program's own files (the station lock, the journal,
// the temporary files of whole-file writes) without following a symbolic
// link and without touching a FIFO, a device or a folder that stands under
// their name: such an entry is refused with words for the operator and left
// as it is. Every write is checked to its last byte.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace safefile {

// The write(2) that every writer of the files layer goes through. Tests
// replace it to act out a full disk; the program never changes it.
extern ssize_t (*SystemWrite)(int fd, const void* buf, size_t count);

// Writes all of bytes to fd. False with errno set when it cannot; a write
// that takes nothing and reports nothing counts as a full disk (ENOSPC).
bool WriteAll(int fd, std::string_view bytes);

// Why an entry that stands at path, described by st from lstat, is not
// one the program may open or replace: a symbolic link, something other
// than a regular file, or (with hardLinksToo) a file that has other names.
// Empty when it may.
std::string Refusal(const std::string& path, const struct stat& st, bool hardLinksToo);

// Opens an existing regular file of ours with flags (O_RDONLY, O_RDWR, ...);
// never follows a link, never blocks on a FIFO. -1 with the reason when the
// entry is missing (errno ENOENT), a link, not a regular file, or cannot be
// opened.
int OpenOwn(const std::string& path, int flags, std::string& reason);

// Creates path anew for writing (O_EXCL): an earlier regular file of that
// name with no other names is removed first; anything else under the name
// is refused and left as it is. -1 with the reason.
int CreateOwn(const std::string& path, mode_t mode, std::string& reason);

// The folder of a path: "." for a bare name.
std::string FolderOf(const std::string& path);

// Flushes the folder of path, so that a created, renamed or removed name
// survives a power cut. 0, or the errno of the failure (a file system that
// cannot flush folders counts as done).
int SyncFolder(const std::string& path);

}  // namespace safefile
