// The worker pool of ParallelFor. Workers start at the first call that can
// use them and live until the process ends. Between calls a worker first
// spins for a short while (the regression calls again within microseconds
// while a fit runs) and then sleeps on the job counter.
#include "upool.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace numerics {

namespace upool {

// The job word: generation in the high 32 bits, the next task to hand out
// in the low ones. A worker claims a task by one compare-and-swap that also
// checks the generation, so it can never take a task of a later job with
// the function of an earlier one.
std::atomic<std::uint64_t> Job{0};
std::atomic<int> Done{0};  // tasks of the current job that have finished
std::atomic<int> Tasks{0};
std::atomic<void (*)(void*, int)> Task{nullptr};
std::atomic<void*> Context{nullptr};

int Started = 0;  // workers running (threads besides the caller's)
int Wanted = 0;   // 0 until first asked: then the processors available
std::mutex StartLock;

}  // namespace upool

using namespace upool;

namespace {

int Available() {
  cpu_set_t set;
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) n = static_cast<int>(std::thread::hardware_concurrency());
  if (n < 1) n = 1;
  return n < kMaxThreads ? n : kMaxThreads;
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Claims and runs tasks of generation gen until none is left.
void RunTasks(std::uint32_t gen) {
  std::uint64_t v = Job.load(std::memory_order_acquire);
  for (;;) {
    if (static_cast<std::uint32_t>(v >> 32) != gen) return;
    const int i = static_cast<int>(v & 0xffffffffu);
    if (i >= Tasks.load(std::memory_order_relaxed)) return;
    if (!Job.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel)) continue;
    // The claim succeeded, so this job is not finished and its function and
    // context stay as they were set before it was published.
    Task.load(std::memory_order_relaxed)(Context.load(std::memory_order_relaxed), i);
    Done.fetch_add(1, std::memory_order_release);
    v = Job.load(std::memory_order_acquire);
  }
}

// seen: the generation of the jobs before the worker's start, taken before
// ParallelFor publishes the job that starts it. Read here instead, it would
// be that job's when the thread is slow to start, and the job would go
// without it.
void Worker(std::uint32_t seen) {
  for (;;) {
    std::uint64_t v = Job.load(std::memory_order_acquire);
    // About 50 to 100 microseconds of spinning before sleeping.
    for (int spin = 0; static_cast<std::uint32_t>(v >> 32) == seen; ++spin) {
      if (spin < 20000) {
        Pause();
      } else {
        Job.wait(v, std::memory_order_acquire);
        spin = 0;
      }
      v = Job.load(std::memory_order_acquire);
    }
    seen = static_cast<std::uint32_t>(v >> 32);
    RunTasks(seen);
  }
}

// After fork the child has only the forking thread: its pool starts afresh.
void AfterForkInChild() {
  Started = 0;
  new (&StartLock) std::mutex;
}

void StartWorkers(int threads) {
  std::lock_guard<std::mutex> lock(StartLock);
  static bool atfork = false;
  if (!atfork) {
    pthread_atfork(nullptr, nullptr, AfterForkInChild);
    atfork = true;
  }
  while (Started < threads - 1) {
    std::thread(Worker, static_cast<std::uint32_t>(Job.load(std::memory_order_acquire) >> 32))
        .detach();
    ++Started;
  }
}

}  // namespace

int FitThreads() {
  if (Wanted == 0) Wanted = Available();
  return Wanted;
}

void SetFitThreads(int threads) {
  Wanted = threads <= 0 ? Available() : (threads < kMaxThreads ? threads : kMaxThreads);
}

void ParallelFor(int tasks, void (*task)(void*, int), void* context) {
  if (tasks <= 0) return;
  const int threads = FitThreads();
  if (threads <= 1 || tasks == 1) {
    for (int i = 0; i < tasks; ++i) task(context, i);
    return;
  }
  if (Started < threads - 1) StartWorkers(threads);
  // Publish the job: its fields first, then the new generation with task 0
  // next. Workers of more threads than wanted (after SetFitThreads lowered
  // it) take part too; that changes nothing in the results.
  Task.store(task, std::memory_order_relaxed);
  Context.store(context, std::memory_order_relaxed);
  Tasks.store(tasks, std::memory_order_relaxed);
  Done.store(0, std::memory_order_relaxed);
  const std::uint64_t gen = (Job.load(std::memory_order_relaxed) >> 32) + 1;
  Job.store(gen << 32, std::memory_order_release);
  Job.notify_all();
  RunTasks(static_cast<std::uint32_t>(gen));
  while (Done.load(std::memory_order_acquire) < tasks) Pause();
}

}  // namespace numerics
