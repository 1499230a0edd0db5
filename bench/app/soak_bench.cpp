// A soak of the window: a measurement of 25 000 records, past the 20 000 of a
// short list, recorded from a fake instrument on a pseudo-terminal with the
// timer ticks driven as fast as they go, the journal written as in the
// program. Prints the memory growth per record beyond the chart's points and
// the longest tick at the end. Goal: the longest tick under 20 ms.
#include <malloc.h>

#include <time.h>
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "comusb.h"
#include "fakeinstrument.h"
#include "journal.h"
#include "mainunit.h"
#include "tempchart.h"

using namespace mainunit;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int TotalRecords = 25000;
// From here on the list and the chart's point arrays grow with each record,
// an eighth at a time: the heap grows by the record, its point and their
// spare room, and by whatever else a record costs.
constexpr int HeapFrom = 5000;
constexpr int EndWindow = 1000;  // "at the end": the last this many records
constexpr double GoalMs = 20;

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

long RssKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

// CPU time of this thread: on a busy machine the wall time of a tick also
// holds the time the thread waited for a processor.
double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::size_t HeapBytes() {
  return mallinfo2().uordblks + mallinfo2().hblkhd;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkdir("measures");

  int notices = 0;
  ShowNotice = [&](const QString&) { ++notices; };
  ShowMessage = [](MessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };
  EndProcess = [](int) {};

  FakeInstrument fake;
  comusb::PortPaths = {};
  auto* w = new TMain;
  w->Timer->stop();
  w->show();
  comusb::SerialHandler = fake.OpenRawSlave();
  Connected = true;
  ManualB = false;

  DATA_T d{};
  d.T_OUT = 22;
  d.TC = 30;
  d.UOUT = 1.25;
  auto setTime = [&](int second) {
    d.MTIME = second;
    d.T = 25 + 0.0001 * second;
    fake.SetData(d);
  };
  setTime(1);
  for (int i = 0; i < 4; ++i) w->TimerTimer();
  w->StartButtonClick();

  std::vector<double> storeMs;     // the tick that stores each record
  std::vector<double> storeCpuMs;  // its CPU time
  std::vector<double> loopMs;      // the event loop's pass after each tick, repaint included
  double longestAll = 0;
  int longestAt = 0, longestPhase = 0;
  long rssFrom = 0, rssTo = 0;
  std::size_t heapFrom = 0, heapTo = 0;
  const auto began = Clock::now();
  int second = 1;
  while (tempchart::PointCount() < TotalRecords) {
    setTime(++second);
    for (int phase = 0; phase < 4; ++phase) {
      const int before = tempchart::PointCount();
      const int phaseBefore = TimePointer;
      const double cpuStart = ThreadCpuMs();
      const auto start = Clock::now();
      w->TimerTimer();
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double cpuMs = ThreadCpuMs() - cpuStart;
      if (ms > longestAll) {
        longestAll = ms;
        longestAt = before;
        longestPhase = phaseBefore;
      }
      if (tempchart::PointCount() != before) {
        storeMs.push_back(ms);
        storeCpuMs.push_back(cpuMs);
      }
      // The event loop between ticks: the chart's repaint, queued by the store.
      const auto loopStart = Clock::now();
      app.processEvents();
      loopMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - loopStart).count());
    }
    // The fake instrument keeps every command it hears; let it forget them
    // so that its log does not count as the window's memory.
    if (second % 500 == 0) {
      const std::string marker = "#" + std::to_string(second);
      comusb::SendUSB(marker);
      fake.TakeUntil(marker);
    }
    if (tempchart::PointCount() == HeapFrom && heapFrom == 0) {
      journal::Wait();
      heapFrom = HeapBytes();
      rssFrom = RssKiB();
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  journal::Wait();
  heapTo = HeapBytes();
  rssTo = RssKiB();
  const int records = tempchart::PointCount();
  const std::string failure = journal::TakeFailure();
  std::ifstream journalFile("measures/.recording.dat");
  int journalLines = 0;
  for (std::string line; std::getline(journalFile, line);) ++journalLines;

  std::vector<double> end(storeMs.end() - EndWindow, storeMs.end());
  std::sort(end.begin(), end.end());
  std::vector<double> endCpu(storeCpuMs.end() - EndWindow, storeCpuMs.end());
  std::sort(endCpu.begin(), endCpu.end());
  const double longestEnd = end.back();
  std::vector<double> loopEnd(loopMs.end() - 4 * EndWindow, loopMs.end());
  std::sort(loopEnd.begin(), loopEnd.end());

  std::printf("processor: %s\n", CpuModel().c_str());
  std::printf(
      "records stored: %d (list holds %d, journal %d records), %d notices, "
      "%.1f s of ticks\n",
      records, DataNum, journalLines - 1, notices, seconds);
  std::printf(
      "heap growth from record %d to %d: %.1f bytes per record (the list's record, 64 "
      "bytes, the chart's point, 16, their spare room and anything else; goal <= 100)\n",
      HeapFrom, records, double(heapTo - heapFrom) / (records - HeapFrom));
  std::printf(
      "resident memory growth over the same records: %.1f bytes per record (the "
      "chart's two doubles per point, 16 bytes, included)\n",
      (rssTo - rssFrom) * 1024.0 / (records - HeapFrom));
  std::printf(
      "tick that stores a record, last %d records: median %.2f ms, longest %.2f ms "
      "(wall); CPU time median %.2f ms, longest %.2f ms\n",
      EndWindow, end[end.size() / 2], longestEnd, endCpu[endCpu.size() / 2], endCpu.back());
  std::printf(
      "event loop after each tick (the chart's repaint), last %d records: median %.2f "
      "ms, longest %.2f ms\n",
      EndWindow, loopEnd[loopEnd.size() / 2], loopEnd.back());
  std::printf("longest tick of the whole run: %.2f ms (phase %d of the cycle, after record %d)\n",
              longestAll, longestPhase, longestAt);
  std::printf("goal: longest tick at the end under %.0f ms: %s\n", GoalMs,
              longestEnd < GoalMs ? "met" : "NOT met");
  if (!failure.empty()) std::printf("journal failed: %s\n", failure.c_str());

  journal::Remove();
  journal::Wait();
  delete w;
  return 0;
}
