// The journal of the running measurement: appended record by record and
// flushed with fdatasync by a writer thread, read back after a crash trusting
// complete lines only.
#include "journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "measfile.h"
#include "safefile.h"

namespace journal {

std::string Path = "measures/.recording.dat";
bool Owned = false;
int Lines = 0;
bool Writing = false;

namespace {

// One job of the writer, in the order asked for.
struct Job {
  enum Kind { Begin, Append, ReplaceLast, Remove, Close } kind;
  std::string text;
  std::string path;          // Begin, Remove: the journal's file
  std::size_t lastLine = 0;  // Begin: where the last record line starts in text
  int measurement = 0;       // the measurement it belongs to
};

// The measurement the caller's jobs belong to; a new one with every Begin of
// a measurement.
int Measurement = 0;

Job MakeJob(Job::Kind kind, std::string text = {}, std::string path = {}) {
  return Job{kind, std::move(text), std::move(path), 0, Measurement};
}

// Shared between the caller and the writer, under Mutex.
std::mutex Mutex;
std::condition_variable Wake;  // a job was queued, or the writer must end
std::condition_variable Idle;  // the queue ran empty
std::deque<Job> Queue;
bool Busy = false;  // the writer is working on a job taken from Queue
bool Quit = false;
std::string Failure;
int FailureMeasurement = 0;  // the measurement whose journal failed

// The writer's own.
int Fd = -1;
off_t End = 0;           // length of the journal: where the next line goes
off_t LastLine = 0;      // where its last record line starts
bool Stopped = false;    // a write failed; nothing more until the next Begin
std::string Target;      // the file the journal was begun at
int JobMeasurement = 0;  // the measurement of the job being run

// A new or vanished name is durable only once its folder is flushed too.
void SyncFolder(const std::string& path) {
  safefile::SyncFolder(path);
}

void CloseFd() {
  if (Fd >= 0) close(Fd);
  Fd = -1;
}

// Writes text at offset at, to its last byte; false with errno set.
bool WriteAt(std::string_view text, off_t at) {
  if (lseek(Fd, at, SEEK_SET) != at) return false;
  return safefile::WriteAll(Fd, text);
}

void FailWith(const std::string& reason) {
  // The journal stops here; what it holds so far stays readable, since a torn
  // last line is cut off when it is read back.
  Stopped = true;
  std::lock_guard lock(Mutex);
  if (Failure.empty()) {
    Failure = reason;
    FailureMeasurement = JobMeasurement;
  }
}

void Fail(const char* what, int err) {
  FailWith(std::string(what) + " \"" + Target + "\": " + std::strerror(err));
}

// Writes line at `at`, the end of the journal from then on, and flushes it.
void PutLine(const std::string& line, off_t at) {
  // A line replaced in place could, after a power cut in the middle of the
  // write, mix old and new digits into a line that looks complete; cut first,
  // so that the worst left is a torn line, which the reader drops.
  if (at < End) {
    if (ftruncate(Fd, at) != 0) return Fail("Cannot write", errno);
    End = at;
  }
  if (!WriteAt(line, at)) {
    const int err = errno;
    // Leave no half line behind a failed append.
    ftruncate(Fd, at);
    return Fail("Cannot write", err);
  }
  const off_t end = at + static_cast<off_t>(line.size());
  if (fdatasync(Fd) != 0) return Fail("Cannot flush", errno);
  LastLine = at;
  End = end;
}

void Run(const Job& job) {
  JobMeasurement = job.measurement;
  switch (job.kind) {
    case Job::Begin:
      CloseFd();
      Target = job.path;
      Stopped = false;
      End = LastLine = 0;
      {
        // A new file each time: a link, a FIFO or another file's second
        // name under the journal's name is never written through.
        std::string reason;
        Fd = safefile::CreateOwn(Target, 0644, reason);
        if (Fd < 0) return FailWith(reason);
      }
      if (!WriteAt(job.text, 0)) {
        const int err = errno;
        // No half header behind: an empty journal is dropped at the next start.
        ftruncate(Fd, 0);
        return Fail("Cannot write", err);
      }
      if (fdatasync(Fd) != 0) return Fail("Cannot flush", errno);
      SyncFolder(Target);
      End = static_cast<off_t>(job.text.size());
      LastLine = static_cast<off_t>(job.lastLine);
      break;
    case Job::Append:
      if (!Stopped && Fd >= 0) PutLine(job.text, End);
      break;
    case Job::ReplaceLast:
      if (!Stopped && Fd >= 0) PutLine(job.text, LastLine);
      break;
    case Job::Remove:
      CloseFd();
      if (unlink(job.path.c_str()) == 0) SyncFolder(job.path);
      break;
    case Job::Close:
      CloseFd();
      break;
  }
}

void Writer() {
  std::unique_lock lock(Mutex);
  for (;;) {
    Wake.wait(lock, [] { return !Queue.empty() || Quit; });
    if (Queue.empty()) return;
    Job job = std::move(Queue.front());
    Queue.pop_front();
    Busy = true;
    lock.unlock();
    Run(job);
    lock.lock();
    Busy = false;
    if (Queue.empty()) Idle.notify_all();
  }
}

// Started with the first job; ended and joined when the program's statics
// go, after the jobs still queued are done.
struct WriterThread {
  std::thread thread;
  ~WriterThread() {
    if (!thread.joinable()) return;
    {
      std::lock_guard lock(Mutex);
      Quit = true;
    }
    Wake.notify_all();
    thread.join();
  }
} TheWriter;

void Ask(Job job) {
  {
    std::lock_guard lock(Mutex);
    if (!TheWriter.thread.joinable()) TheWriter.thread = std::thread(Writer);
    Queue.push_back(std::move(job));
  }
  Wake.notify_one();
}

std::string Line(const DATA_T& rec) {
  std::string line = measfile::FormatRecord(rec);
  line.push_back('\n');
  return line;
}

}  // namespace

void Begin(const DATA_T* list, int count) {
  ++Measurement;
  Rewrite(list, count);
}

void Rewrite(const DATA_T* list, int count) {
  Job job = MakeJob(Job::Begin, std::string(measfile::Header) + "\n", Path);
  job.text.reserve(job.text.size() + static_cast<std::size_t>(count) * 71);
  for (int I = 1; I <= count; ++I) {
    job.lastLine = job.text.size();
    job.text += Line(list[I]);
  }
  Owned = true;
  Writing = true;
  Lines = count;
  Ask(std::move(job));
}

void Store(const DATA_T* list, int DataNum) {
  if (!Writing) return;
  if (DataNum == Lines + 1) {
    Ask(MakeJob(Job::Append, Line(list[DataNum])));
    Lines = DataNum;
  } else if (DataNum == Lines && DataNum > 0) {
    // The full list overwrites its last record: so does the journal, and a
    // measurement read back from it equals the list.
    Ask(MakeJob(Job::ReplaceLast, Line(list[DataNum])));
  } else {
    Rewrite(list, DataNum);
  }
}

void Remove() {
  if (Owned)
    Ask(MakeJob(Job::Remove, {}, Path));
  else
    Ask(MakeJob(Job::Close));
  Owned = false;
  Writing = false;
  Lines = 0;
}

std::string TakeFailure(bool* earlier) {
  std::string reason;
  bool past = false;
  {
    std::lock_guard lock(Mutex);
    reason.swap(Failure);
    past = FailureMeasurement != Measurement;
  }
  if (earlier) *earlier = !reason.empty() && past;
  // A failure of an earlier measurement's journal says nothing about the
  // journal being written now.
  if (!reason.empty() && !past) Writing = false;
  return reason;
}

void Wait() {
  std::unique_lock lock(Mutex);
  Idle.wait(lock, [] { return Queue.empty() && !Busy; });
}

void Abandon() {
  Ask(MakeJob(Job::Close));
  Wait();
  TakeFailure();
  Owned = false;
  Writing = false;
  Lines = 0;
}

Recovery Recover(DATA_T* list, int capacity) {
  Wait();
  Recovery recovery;
  std::string refused;
  const int fd = safefile::OpenOwn(Path, O_RDWR, refused);
  if (fd < 0) {
    if (errno != ENOENT) {
      recovery.found = true;
      recovery.reason = refused;
    }
    return recovery;
  }
  recovery.found = true;
  struct stat st {};
  if (fstat(fd, &st) == 0) recovery.lastWrite = st.st_mtim.tv_sec;
  if (st.st_nlink > 1) {
    // Another name of a file elsewhere (a saved measurement, say): cutting
    // its torn line or removing it later would change that file.
    close(fd);
    recovery.reason = safefile::Refusal(Path, st, true);
    return recovery;
  }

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
    if (unlink(Path.c_str()) == 0) SyncFolder(Path);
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
