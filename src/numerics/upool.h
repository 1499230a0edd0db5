// A small pool of worker threads for the regression's sums over long data.
// The caller splits its work into numbered tasks whose results do not depend
// on which thread runs them (each task writes only its own slots), and
// reduces the slots in a fixed order afterwards, so that the result is the
// same bits with any number of threads.
#pragma once

namespace numerics {

// Threads that take part in ParallelFor, the calling one included: 1 runs
// every task on the caller. At start the number of processors the process
// may run on (at most kMaxThreads); SetFitThreads changes it, 0 restores it.
constexpr int kMaxThreads = 8;
int FitThreads();
void SetFitThreads(int threads);

// Runs Task(Context, i) for every i in 0..Tasks-1 and returns when all have
// run. The calling thread takes tasks too. Only one thread may call it at a
// time, and a task must not call it.
void ParallelFor(int Tasks, void (*Task)(void* Context, int i), void* Context);

// ParallelFor when the work covers at least this many points, which repay
// waking the threads; else the tasks run in turn on this thread. The
// results are the same either way.
constexpr int kPoolWorthPoints = 16384;
inline void ParallelForPoints(int Tasks, void (*Task)(void* Context, int i), void* Context,
                              int Points) {
  if (Points >= kPoolWorthPoints) {
    ParallelFor(Tasks, Task, Context);
  } else {
    for (int i = 0; i < Tasks; ++i) Task(Context, i);
  }
}

}  // namespace numerics
