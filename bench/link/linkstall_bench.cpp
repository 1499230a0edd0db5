// How long the window's event loop is held while the instrument is silent,
// while it is gone, and while it is found again; and how long after the
// device reappears the first "GETDATA" goes out. The window runs in this
// process on its own 250 ms timer against the simulator on /dev/ttyACM0; a
// 1 ms timer beside it records the longest gap between its ticks.
//
// Usage: bench-linkstall SIMULATOR [SECONDS] [RECONNECTS]
// Needs root (to link /dev/ttyACM0); run it under the ttyACM lock.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

#include "linkhealth.h"
#include "mainunit.h"

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

QString SimPath;
QTemporaryDir* Work = nullptr;

// Starts the simulator; true once it serves on /dev/ttyACM0.
bool StartSim(QProcess& sim, const QStringList& extra) {
  sim.setProcessChannelMode(QProcess::MergedChannels);
  sim.start(SimPath, QStringList{"--link", "/dev/ttyACM0"} + extra);
  if (!sim.waitForStarted()) return false;
  QString out;
  for (int i = 0; i < 100 && !out.contains("serving on"); ++i) {
    sim.waitForReadyRead(50);
    out += sim.readAll();
  }
  return out.contains("linked as /dev/ttyACM0");
}

void StopSim(QProcess& sim) {
  if (sim.state() == QProcess::NotRunning) return;
  sim.terminate();
  sim.waitForFinished(5000);
}

double ThreadCpuMs() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The 1 ms probe: the longest gap between two of its ticks since Reset, and
// the longest tick of the window's acquisition timer, in wall time and in
// CPU time of the GUI thread (on a loaded machine the two differ by the time
// the thread waited for a core, which no program can help).
struct Probe {
  QTimer timer;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  qint64 start = 0, longestAt = 0;  // when the longest stall ended, since Reset
  int stateAt = 0;
  // GUI-thread CPU time spent during the longest stall: near its length when
  // the thread was busy, near 0 when it waited for a core.
  double longestCpu = 0, cpuLast = 0;
  int over50 = 0;  // stalls over 50 ms
  double tickWall = 0, tickCpu = 0;
  std::function<void()> onTick;
  Probe() {
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const qint64 now = clock.nsecsElapsed();
      const double cpuNow = ThreadCpuMs();
      if (now - last > 50000000) ++over50;
      if (now - last > longest) {
        longest = now - last;
        longestAt = now - start;
        stateAt = static_cast<int>(linkhealth::Now);
        longestCpu = cpuNow - cpuLast;
      }
      cpuLast = cpuNow;
      last = now;
      if (onTick) onTick();
    });
    clock.start();
    timer.start();
  }
  void Reset() {
    last = start = clock.nsecsElapsed();
    cpuLast = ThreadCpuMs();
    longest = 0;
    longestCpu = 0;
    over50 = 0;
    tickWall = tickCpu = 0;
  }
  double LongestMs() const { return longest / 1e6; }
  // Times every tick of the window's timer.
  void Watch(mainunit::TMain* w) {
    QObject::disconnect(w->Timer, &QTimer::timeout, w, &mainunit::TMain::TimerTimer);
    QObject::connect(w->Timer, &QTimer::timeout, [this, w] {
      QElapsedTimer t;
      t.start();
      const double cpu0 = ThreadCpuMs();
      w->TimerTimer();
      tickCpu = std::max(tickCpu, ThreadCpuMs() - cpu0);
      tickWall = std::max(tickWall, t.nsecsElapsed() / 1e6);
    });
  }
  void Print(const char* what, int seconds, const std::string& cpu) const {
    std::printf(
        "%s over %d s: longest event-loop stall %.1f ms (goal: < 50 ms; %.1f s in, link "
        "state %d, GUI thread busy %.1f ms of it), %d stalls over 50 ms; longest tick %.2f ms "
        "wall, %.2f ms CPU  [%s]\n",
        what, seconds, LongestMs(), longestAt / 1e9, stateAt, longestCpu, over50, tickWall, tickCpu,
        cpu.c_str());
  }
};

// Runs the event loop for ms, or until done() holds.
void Run(
    int ms, const std::function<bool()>& done = [] { return false; }) {
  // A real event loop that sleeps between events, as the program's does;
  // done() is looked at every 10 ms.
  QEventLoop loop;
  QElapsedTimer t;
  t.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (t.elapsed() >= ms || done()) loop.quit();
  });
  check.start(10);
  loop.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-linkstall SIMULATOR [SECONDS] [RECONNECTS]\n");
    return 2;
  }
  SimPath = QFileInfo(argv[1]).absoluteFilePath();
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
  const int reconnects = argc > 3 ? std::atoi(argv[3]) : 5;
  if (geteuid() != 0) {
    std::printf("bench-linkstall: needs root to link /dev/ttyACM0\n");
    return 0;
  }
  for (const char* p : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
    if (QFile::exists(p)) {
      std::printf("bench-linkstall: %s exists; not touching it\n", p);
      return 0;
    }
  QTemporaryDir work;
  Work = &work;
  QDir::setCurrent(work.path());
  const std::string cpu = CpuModel();

  {
    // The event loop alone, before the window exists: the machine's noise.
    Probe bare;
    Run(3000);
    std::printf("event loop alone over 3 s: longest stall %.1f ms  [%s]\n", bare.LongestMs(),
                cpu.c_str());
  }

  using namespace mainunit;
  int notices = 0;
  EndProcess = [](int) {};
  ShowNotice = [&notices](const QString&) { ++notices; };
  ShowMessage = [](MessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };

  QProcess sim;
  if (!StartSim(sim, {"--silence-after", "3"})) {
    std::printf("bench-linkstall: the simulator did not start\n");
    return 1;
  }
  new mainunit::TMain;
  if (!Connected) {
    std::printf("bench-linkstall: the simulator was not found\n");
    return 1;
  }
  Probe probe;
  probe.Watch(mainunit::main);
  mainunit::main->StartButtonClick();
  // The same figures with a working instrument show the machine's own noise.
  probe.Reset();
  Run(2500);
  probe.Print("connected, recording (for comparison)", 2, cpu);
  probe.Reset();
  Run(seconds * 1000);
  probe.Print(
      "silent instrument (lost after its missed replies, then searched for on its "
      "silent port)",
      seconds, cpu);
  StopSim(sim);

  // Vanished: the device goes away while a fresh simulator is being polled.
  Run(15000, [] { return linkhealth::Now == linkhealth::State::Searching; });
  if (!StartSim(sim, {"--hangup-after", "3"})) return 1;
  Run(15000, [] { return linkhealth::Now == linkhealth::State::Connected; });
  Run(4000, [] { return linkhealth::Now != linkhealth::State::Connected; });
  probe.Reset();
  Run(seconds * 1000);
  probe.Print("vanished instrument", seconds, cpu);

  // Reappearing: time from the device node to the first request, and the
  // longest stall while the search identifies it.
  double worstStall = 0, worstTick = 0, worstCpu = 0, worstMs = 0, sumMs = 0;
  int done = 0;
  for (int i = 0; i < reconnects; ++i) {
    Run(15000, [] { return linkhealth::Now == linkhealth::State::Searching; });
    probe.Reset();
    QElapsedTimer since;
    qint64 firstRequest = -1;
    probe.onTick = [&] {
      if (firstRequest < 0 && linkhealth::Now == linkhealth::State::Connected && TimePointer == 1)
        firstRequest = since.nsecsElapsed();
    };
    if (!StartSim(sim, {"--hangup-after", "6"})) return 1;
    since.start();  // the link to the device exists from here
    Run(15000, [&] { return firstRequest >= 0; });
    probe.onTick = nullptr;
    if (firstRequest < 0) {
      std::printf("reconnect %d: no request within 15 s\n", i + 1);
      continue;
    }
    const double ms = firstRequest / 1e6;
    worstMs = std::max(worstMs, ms);
    sumMs += ms;
    ++done;
    worstStall = std::max(worstStall, probe.LongestMs());
    worstTick = std::max(worstTick, probe.tickWall);
    worstCpu = std::max(worstCpu, probe.tickCpu);
    sim.waitForFinished(10000);
  }
  if (done > 0)
    std::printf(
        "device reappearing to first \"GETDATA\": mean %.0f ms, worst %.0f ms over %d "
        "returns (goal: < 5000 ms); while reconnecting: longest event-loop stall %.1f ms "
        "(goal: < 50 ms), longest tick %.2f ms wall, %.2f ms CPU  [%s]\n",
        sumMs / done, worstMs, done, worstStall, worstTick, worstCpu, cpu.c_str());
  StopSim(sim);
  delete mainunit::main;
  return 0;
}
