// Figures of the link's ownership and recovery, against the simulator on
// /dev/ttyACM0 with the window in this process on its own timer:
// - start-up: creating the window (the port search included) until it is on
//   the screen, with an answering instrument on the first port, and whether
//   the search window appeared; with a silent port first, when the search
//   window appears and when the main window follows a click on "Skip this port";
// - a restart of the instrument behind the program's back until the notice;
// - the longest event-loop stall while the port of a lost instrument takes
//   30 s to close.
//
// Usage: bench-linkowner SIMULATOR [RESTARTS] [CLOSE_SECONDS]
// Needs root (to link /dev/ttyACM0); run it under the ttyACM lock.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "comusb.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "searchwindow.h"

namespace {

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown CPU";
}

QString SimPath;
QElapsedTimer Clock;

// Starts the simulator; its time zero on Clock, or -1.
qint64 StartSim(QProcess& sim, const QStringList& extra) {
  sim.setProcessChannelMode(QProcess::MergedChannels);
  sim.start(SimPath, QStringList{"--link", "/dev/ttyACM0", "--speed", "10"} + extra);
  if (!sim.waitForStarted()) return -1;
  QString out;
  for (int i = 0; i < 200 && !out.contains("serving on"); ++i) {
    sim.waitForReadyRead(20);
    out += sim.readAll();
  }
  return out.contains("linked as /dev/ttyACM0") ? Clock.elapsed() : -1;
}

void StopSim(QProcess& sim) {
  if (sim.state() == QProcess::NotRunning) return;
  sim.terminate();
  sim.waitForFinished(5000);
}

void Run(
    int ms, const std::function<bool()>& done = [] { return false; }) {
  QEventLoop loop;
  QElapsedTimer t;
  t.start();
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (t.elapsed() >= ms || done()) loop.quit();
  });
  check.start(5);
  loop.exec();
}

// The window created and shown, as main.cpp does; ms until it is painted.
double OpenWindow(bool& searchWindowSeen, const std::function<void()>& duringSearch = {}) {
  QElapsedTimer t;
  t.start();
  searchWindowSeen = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    searchWindowSeen = searchWindowSeen || searchwindow::Current;
    if (duringSearch) duringSearch();
  });
  watch.start(5);
  auto* w = new mainunit::TMain;
  watch.stop();
  w->show();
  w->repaint();
  QApplication::processEvents();
  return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench-linkowner SIMULATOR [RESTARTS] [CLOSE_SECONDS]\n");
    return 2;
  }
  SimPath = QFileInfo(argv[1]).absoluteFilePath();
  const int restarts = argc > 2 ? std::atoi(argv[2]) : 5;
  const int closeSeconds = argc > 3 ? std::atoi(argv[3]) : 30;
  if (geteuid() != 0) {
    std::printf("bench-linkowner: needs root to link /dev/ttyACM0\n");
    return 0;
  }
  for (const char* p : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
    if (QFile::exists(p)) {
      std::printf("bench-linkowner: %s exists; not touching it\n", p);
      return 0;
    }
  QTemporaryDir work;
  QDir::setCurrent(work.path());
  QDir().mkpath("measures");
  const std::string cpu = CpuModel();
  Clock.start();

  using namespace mainunit;
  qint64 noticeAt = -1;
  EndProcess = [](int) {};
  AskYesNo = [](const QString&, const QString&) { return false; };
  ShowNotice = [&noticeAt](const QString& text) {
    // Only the restart's notice counts.
    if (noticeAt < 0 && text.contains("restarted")) noticeAt = Clock.elapsed();
    if (getenv("BENCH_VERBOSE")) std::fprintf(stderr, "notice: %s\n", qPrintable(text));
  };
  ShowMessage = [](MessageKind, const QString& text) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
  };

  QProcess sim;
  // Start-up with the instrument answering on the first port.
  {
    if (StartSim(sim, {}) < 0) return 1;
    comusb::PortPaths = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"};
    bool seen = false;
    const double ms = OpenWindow(seen);
    std::printf(
        "start-up, answering instrument on the first port: main window painted after %.0f ms; "
        "search window %s  [%s]\n",
        ms, seen ? "shown" : "not shown", cpu.c_str());
    delete mainunit::main;
    StopSim(sim);
  }
  // Start-up with a port first that opens and never answers.
  {
    const int silent = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(silent);
    unlockpt(silent);
    const std::string silentPath = ptsname(silent);
    if (StartSim(sim, {}) < 0) return 1;
    comusb::PortPaths = {silentPath, "/dev/ttyACM0"};
    QElapsedTimer t;
    t.start();
    double shownAt = -1;
    bool skipped = false;
    bool seen = false;
    const double ms = OpenWindow(seen, [&] {
      QDialog* d = searchwindow::Current;
      if (!d || !d->isVisible()) return;
      if (shownAt < 0) shownAt = t.nsecsElapsed() / 1e6;
      if (!skipped && t.elapsed() > shownAt + 1000) {
        skipped = true;
        d->findChild<QPushButton*>("SkipButton")->click();
      }
    });
    std::printf(
        "start-up, silent port first: search window after %.0f ms, main window %.0f ms after "
        "start (skip clicked 1 s after the search window appeared; %s)  [%s]\n",
        shownAt, ms, Connected ? "instrument found on the second port" : "not found", cpu.c_str());
    delete mainunit::main;
    StopSim(sim);
    ::close(silent);
  }

  // Restart behind the program's back until the notice.
  comusb::PortPaths = {"/dev/ttyACM0"};
  double worst = 0, sum = 0;
  int done = 0;
  for (int i = 0; i < restarts; ++i) {
    const double after = 5.0 + 0.2 * i;
    const qint64 zero = StartSim(sim, {"--restart-after", QString::number(after)});
    if (zero < 0) return 1;
    noticeAt = -1;
    bool seen = false;
    OpenWindow(seen);
    mainunit::main->StartButtonClick();
    Run(15000, [&] { return noticeAt >= 0; });
    if (noticeAt >= 0) {
      const double ms = noticeAt - zero - after * 1000;
      worst = std::max(worst, ms);
      sum += ms;
      ++done;
    }
    delete mainunit::main;
    StopSim(sim);
    QFile::remove("measures/.recording.dat");
  }
  if (done > 0)
    std::printf(
        "instrument restart to notice: mean %.0f ms, worst %.0f ms over %d restarts "
        "(goal: < 3000 ms)  [%s]\n",
        sum / done, worst, done, cpu.c_str());

  // A lost port whose close() takes closeSeconds.
  {
    std::atomic<bool> closed{false};
    comusb::CloseDescriptor = [&closed, closeSeconds](int fd) {
      std::this_thread::sleep_for(std::chrono::seconds(closeSeconds));
      closed = true;
      return ::close(fd);
    };
    if (StartSim(sim, {"--hangup-after", "4"}) < 0) return 1;
    bool seen = false;
    OpenWindow(seen);
    mainunit::main->StartButtonClick();
    Run(10000, [] { return linkhealth::Now != linkhealth::State::Connected; });
    QElapsedTimer gap;
    gap.start();
    qint64 longest = 0, last = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
      const qint64 now = gap.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    probe.start(1);
    Run((closeSeconds + 2) * 1000, [&] { return closed.load(); });
    probe.stop();
    std::printf(
        "lost port whose close() takes %d s: longest event-loop stall %.1f ms while it "
        "closed (goal: < 50 ms)  [%s]\n",
        closeSeconds, longest / 1e6, cpu.c_str());
    delete mainunit::main;
    StopSim(sim);
    while (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return 0;
}
