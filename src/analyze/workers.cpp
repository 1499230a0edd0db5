// The worker processes of calorimetry-analyze -j.
#include "workers.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "upool.h"

namespace workers {

namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// An anonymous file in memory, to catch what a file's analysis writes.
int MemoryFile(const char* name) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    FILE* f = std::tmpfile();
    fd = f ? dup(fileno(f)) : -1;
    if (f) std::fclose(f);
  }
  return fd;
}

// The whole content of fd, which is then emptied.
std::string TakeAll(int fd) {
  std::string text;
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size > 0) {
    text.resize(static_cast<std::size_t>(size));
    if (pread(fd, text.data(), text.size(), 0) != size) text.clear();
  }
  if (ftruncate(fd, 0) != 0) text += "";
  lseek(fd, 0, SEEK_SET);
  return text;
}

void Flush() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

// One file's result on the pipe: exit code, standard error, standard output.
bool SendResult(int fd, int code, const std::string& err, const std::string& out) {
  const std::int32_t c = code;
  const std::uint64_t ne = err.size(), no = out.size();
  return WriteAll(fd, &c, sizeof c) && WriteAll(fd, &ne, sizeof ne) &&
         WriteAll(fd, err.data(), err.size()) && WriteAll(fd, &no, sizeof no) &&
         WriteAll(fd, out.data(), out.size());
}

bool ReceiveResult(int fd, int& code, std::string& err, std::string& out) {
  std::int32_t c = 0;
  std::uint64_t n = 0;
  if (!ReadAll(fd, &c, sizeof c) || !ReadAll(fd, &n, sizeof n)) return false;
  err.resize(n);
  if (!ReadAll(fd, err.data(), n) || !ReadAll(fd, &n, sizeof n)) return false;
  out.resize(n);
  if (!ReadAll(fd, out.data(), n)) return false;
  code = c;
  return true;
}

[[noreturn]] void RunWorker(int w, int count, int jobs, int pipeFd,
                            const std::function<int(int)>& work) {
  const int out = MemoryFile("stdout"), err = MemoryFile("stderr");
  if (out < 0 || err < 0) _exit(3);
  // The workers share the processors: each fit's threads are its share, so
  // that no thread of one waits (or spins) on a processor another holds.
  // The fits give the same bits on any number of threads.
  numerics::SetFitThreads(std::max(1, Processors() / jobs));
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  for (int i = w; i < count; i += jobs) {
    const int code = work(i);
    Flush();
    const std::string e = TakeAll(err), o = TakeAll(out);
    if (!SendResult(pipeFd, code, e, o)) _exit(3);
  }
  close(pipeFd);
  // Without the process's exit handlers: they belong to the parent.
  _exit(0);
}

}  // namespace

int Processors() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
  return n < 1 ? 1 : n;
}

int RunInOrder(int count, int jobs, const std::function<int(int)>& work,
               const std::function<const char*(int)>& name) {
  if (jobs > count) jobs = count;
  Flush();
  std::vector<int> fds(jobs, -1);
  std::vector<pid_t> pids(jobs, -1);
  for (int w = 0; w < jobs; ++w) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) break;
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      for (int v = 0; v < w; ++v) close(fds[v]);
      RunWorker(w, count, jobs, p[1], work);
    }
    close(p[1]);
    if (pid < 0) {
      close(p[0]);
      break;
    }
    fds[w] = p[0];
    pids[w] = pid;
  }
  int worst = 0;
  std::vector<bool> dead(jobs, false);
  for (int i = 0; i < count; ++i) {
    const int w = i % jobs;
    int code = 2;
    std::string err, out;
    if (fds[w] < 0 || dead[w] || !ReceiveResult(fds[w], code, err, out)) {
      // No worker for this file, or it ended before its result: the file is
      // analysed here instead when there was never a worker, else reported.
      if (fds[w] < 0) {
        code = work(i);
        Flush();
      } else {
        dead[w] = true;
        code = 2;
        err = std::string("calorimetry-analyze: ") + name(i) +
              ": the worker process analysing it ended unexpectedly\n";
      }
    }
    WriteAll(STDERR_FILENO, err.data(), err.size());
    WriteAll(STDOUT_FILENO, out.data(), out.size());
    if (code > worst) worst = code;
  }
  for (int w = 0; w < jobs; ++w) {
    if (fds[w] >= 0) close(fds[w]);
    if (pids[w] > 0) waitpid(pids[w], nullptr, 0);
  }
  return worst;
}

}  // namespace workers
