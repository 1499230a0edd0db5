// The worker pool of TMain: the heating fit, the drop analysis, a large file
// being read, the analyses of the "Runs" panel and the reports being written
// run there, off the GUI thread, and hand their results back to the window
// through its event loop.
#include <QThreadPool>
#include <functional>
#include <utility>

#include "mainunit_parts.h"
#include "uheap.h"

namespace mainunit {

namespace {

QThreadPool& Workers() {
  static QThreadPool pool;
  return pool;
}

}  // namespace

// The work's memory, kept in the process while it runs (uheap.h), goes
// back to the system when it is done: the window may stay open for days.
void RunOffThread(std::function<void()> work) {
  Workers().start([work = std::move(work)] {
    work();
    numerics::ReturnFreedMemory();
  });
}

void WaitWorkers() {
  Workers().waitForDone();
}

}  // namespace mainunit
