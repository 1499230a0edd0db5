// The worker pool of TMain: the heating fit, the drop analysis, a large file
// being read, the analyses of the "Runs" panel and the reports being written
// run there, off the GUI thread, and hand their results back to the window
// through its event loop.
#include <QThreadPool>
#include <functional>
#include <utility>

#include "mainunit_parts.h"

namespace mainunit {

namespace {

QThreadPool& Workers() {
  static QThreadPool pool;
  return pool;
}

}  // namespace

void RunOffThread(std::function<void()> work) {
  Workers().start(std::move(work));
}

void WaitWorkers() {
  Workers().waitForDone();
}

}  // namespace mainunit
