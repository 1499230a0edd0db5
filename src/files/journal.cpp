// The journal of the running measurement: appended record by record and
// flushed with fdatasync, read back after a crash trusting complete lines only.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "measfile.h"

namespace journal {

std::string Path = "measures/.recording.dat";
bool Owned = false;
int Lines = 0;
bool Writing = false;

namespace {

int Fd = -1;         // open while the journal is written
off_t End = 0;       // length of the journal: where the next line goes
off_t LastLine = 0;  // where its last record line starts

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new or vanished name is durable only once its folder is flushed too.
void SyncFolder() {
  const int dir = open(FolderOf(Path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  fsync(dir);
  close(dir);
}

void CloseFd() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

bool WriteAt(std::string_view text, off_t at) {
  while (!text.empty()) {
    const ssize_t put = pwrite(Fd, text.data(), text.size(), at);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(put));
    at += put;
  }
  return true;
}

Result Failed(const char* what, int err) {
  // The journal stops here; what it holds so far stays readable, since a torn
  // last line is cut off when it is read back.
  Writing = false;
  Result result;
  result.ok = false;
  result.reason = std::string(what) + " \"" + Path + "\": " + std::strerror(err);
  return result;
}

std::string Line(const DATA_T& rec) {
  std::string line = measfile::FormatRecord(rec);
  line.push_back('\n');
  return line;
}

// Writes line at `at`, cuts the file there, and flushes it.
Result PutLine(const DATA_T& rec, off_t at) {
  const std::string line = Line(rec);
  if (!WriteAt(line, at)) {
    const int err = errno;
    // Leave no half line behind a failed append.
    if (ftruncate(Fd, at) == 0) End = at;
    return Failed("Cannot write", err);
  }
  const off_t end = at + static_cast<off_t>(line.size());
  // A replaced last line may have been longer than the new one.
  if (end < End && ftruncate(Fd, end) != 0) return Failed("Cannot write", errno);
  if (fdatasync(Fd) != 0) return Failed("Cannot flush", errno);
  LastLine = at;
  End = end;
  return {};
}

}  // namespace

Result Begin(const DATA_T* list, int count) {
  CloseFd();
  Lines = 0;
  End = LastLine = 0;
  Owned = true;
  Writing = true;
  Fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (Fd < 0) {
    const int err = errno;
    Owned = false;
    return Failed("Cannot create", err);
  }
  std::string text = measfile::Header;
  text.push_back('\n');
  for (int I = 1; I <= count; ++I) {
    LastLine = static_cast<off_t>(text.size());
    text += Line(list[I]);
  }
  if (!WriteAt(text, 0)) return Failed("Cannot write", errno);
  if (fdatasync(Fd) != 0) return Failed("Cannot flush", errno);
  SyncFolder();
  End = static_cast<off_t>(text.size());
  Lines = count;
  return {};
}

Result Store(const DATA_T* list, int DataNum) {
  if (!Writing || Fd < 0) return {};
  if (DataNum == Lines + 1) {
    const Result result = PutLine(list[DataNum], End);
    if (result.ok) Lines = DataNum;
    return result;
  }
  // The full list overwrites its last record: so does the journal, and a
  // measurement read back from it equals the list.
  if (DataNum == Lines && DataNum > 0) return PutLine(list[DataNum], LastLine);
  return Begin(list, DataNum);
}

void Remove() {
  CloseFd();
  if (Owned && unlink(Path.c_str()) == 0) SyncFolder();
  Owned = false;
  Writing = false;
  Lines = 0;
  End = LastLine = 0;
}

void Abandon() {
  CloseFd();
  Owned = false;
  Writing = false;
  Lines = 0;
  End = LastLine = 0;
}

Recovery Recover(DATA_T* list, int capacity) {
  Recovery recovery;
  const int fd = open(Path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) {
      recovery.found = true;
      recovery.reason = "Cannot open \"" + Path + "\": " + std::strerror(errno);
    }
    return recovery;
  }
  recovery.found = true;
  struct stat st {};
  if (fstat(fd, &st) == 0) recovery.lastWrite = st.st_mtim.tv_sec;

  // Only lines that reached their line feed were written completely; the
  // rest of a line that the process died in the middle of goes.
  off_t complete = 0;
  off_t size = 0;
  char buf[65536];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t k = got; k > 0; --k)
      if (buf[k - 1] == '\n') {
        complete = size + k;
        break;
      }
    size += got;
  }
  if (complete < size && ftruncate(fd, complete) == 0) fdatasync(fd);
  close(fd);

  const measfile::LoadResult loaded = measfile::LoadRecords(Path, list, capacity);
  if (loaded.status == measfile::LoadResult::Failed) {
    // A journal without a record holds nothing worth offering.
    if (unlink(Path.c_str()) == 0) SyncFolder();
    return recovery;
  }
  recovery.count = loaded.count;
  recovery.timeMax = loaded.timeMax;
  recovery.reason = loaded.status == measfile::LoadResult::Partial ? loaded.reason : "";
  Owned = true;
  Writing = false;
  Lines = loaded.count;
  return recovery;
}

}  // namespace journal
