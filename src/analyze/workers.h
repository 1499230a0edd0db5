// Analyses of several files at once, in worker processes. The analysis layer
// and the toolkit keep their state in module-level variables that a file's
// analysis fills and the printing and the images read, so two files cannot
// share a process at the same time; each worker is a process of its own.
// What a worker prints for a file comes back through a pipe, and the files'
// outputs are written in the order given, as one process would write them.
#pragma once

#include <functional>

namespace workers {

// Processors this process may run on.
int Processors();

// Runs Work(i) for i = 0..Count-1 in Jobs forked worker processes (file i in
// worker i mod Jobs) and writes, in the order of i, what each call wrote to
// standard output and standard error there: its standard error first, then
// its standard output, as the calls write them one after another in one
// process. Work returns the file's exit code; the result is the largest.
// Flushes std::cout and stdout first. A worker that dies leaves its files
// with exit code 2 and a line on standard error.
int RunInOrder(int Count, int Jobs, const std::function<int(int)>& Work,
               const std::function<const char*(int)>& Name);

}  // namespace workers
