// End to end with the real simulator on /dev/ttyACM0 and the window on its
// own timer: every record a measurement holds is one the instrument sent
// after that measurement's "START 1", in order, none missing. Three
// measurements in a row each begin at the instrument's first time; a
// simulator that restarts by itself is noticed, and every record stays;
// hang-ups at random moments keep the last block the instrument sent.
//
// Needs root (to link /dev/ttyACM0) and skips otherwise.
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "comusb.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "measfile.h"

namespace {

// A block the simulator wrote less than this before it hung up may be gone
// with the line before the program could read it.
constexpr int kUnreadableMs = 50;

// What the simulator logged, in order.
struct Event {
  enum Kind { Recv, Data, Restart, Hangup } kind;
  QString text;      // Recv: the command
  double MTIME = 0;  // Data: as sent
  double T = 0;
  double afterMs = 0;  // Hangup: how long after the last block, ms
};

std::vector<Event> Log(const QString& path) {
  std::vector<Event> events;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return events;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QString line = in.readLine();
    if (line.startsWith("recv ")) {
      events.push_back({Event::Recv, line.mid(5)});
    } else if (line == "restart") {
      events.push_back({Event::Restart, {}});
    } else if (line.startsWith("hangup ")) {
      Event e{Event::Hangup, {}};
      e.afterMs = line.section(' ', 1, 1).toDouble();
      events.push_back(e);
    } else if (line.startsWith("data ")) {
      const QStringList w = line.split(' ', Qt::SkipEmptyParts);
      if (w.size() >= 10) events.push_back({Event::Data, {}, w[9].toDouble(), w[6].toDouble()});
    }
  }
  return events;
}

// The blocks (MTIME, T) sent after the n-th "START 1" (0-based) and before
// the next "START 0", "START 1" or restart; only those with a time above 0.
std::vector<std::pair<double, double>> Measurement(const std::vector<Event>& log, int n) {
  std::vector<std::pair<double, double>> blocks;
  int starts = -1;
  bool in = false;
  for (const Event& e : log) {
    if (e.kind == Event::Recv && e.text == "START 1") {
      in = ++starts == n;
    } else if ((e.kind == Event::Recv && e.text == "START 0") || e.kind == Event::Restart) {
      in = false;
    } else if (in && e.kind == Event::Data && e.MTIME > 0) {
      blocks.push_back({e.MTIME, e.T});
    }
  }
  return blocks;
}

}  // namespace

class RecordsTest : public QObject {
  Q_OBJECT

  QTemporaryDir work;
  std::vector<std::unique_ptr<QProcess>> sims;
  QStringList notices;
  qint64 noticeAt = -1;  // clock's time of the first notice
  QElapsedTimer clock;
  QString savePath;
  static DATA_T loaded[DATASIZE + 1];

  // The simulator at speed with extra options; the clock's time at which it
  // started serving (its own time zero), or -1.
  qint64 StartSim(const QString& speed, const QStringList& extra, const QString& log) {
    QFile::remove(work.filePath(log));
    auto sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::MergedChannels);
    sim->start(SIM_PATH, QStringList{"--link", "/dev/ttyACM0", "--speed", speed, "--log",
                                     work.filePath(log)} +
                             extra);
    if (!sim->waitForStarted()) return -1;
    QString banner;
    QElapsedTimer started;
    started.start();
    while (!banner.contains("serving on") && started.elapsed() < 30000) {
      sim->waitForReadyRead(20);
      banner += sim->readAll();
    }
    const qint64 zero = clock.elapsed();
    sims.push_back(std::move(sim));
    return banner.contains("linked as /dev/ttyACM0") ? zero : -1;
  }
  void StopSims() {
    for (auto& sim : sims) {
      sim->terminate();
      sim->waitForFinished(5000);
    }
    sims.clear();
  }
  bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      if (t.elapsed() > ms) return false;
      QTest::qWait(10);
    }
    return true;
  }
  void Fresh() {
    notices.clear();
    noticeAt = -1;
  }
  // records[1..count] are exactly the blocks, in order.
  static QString Differs(const std::vector<std::pair<double, double>>& sent, const DATA_T* records,
                         int count) {
    if (static_cast<int>(sent.size()) != count)
      return QString("%1 blocks sent, %2 records").arg(sent.size()).arg(count);
    for (int i = 1; i <= count; ++i)
      if (records[i].MTIME != sent[i - 1].first || records[i].T != sent[i - 1].second)
        return QString("record %1 (%2 s) is not block %1 (%3 s)")
            .arg(i)
            .arg(records[i].MTIME)
            .arg(sent[i - 1].first);
    return {};
  }
  // The list holds exactly the blocks, in order.
  static QString Differs(const std::vector<std::pair<double, double>>& sent) {
    return Differs(sent, mainunit::DATA_LIST.data(), mainunit::DataNum);
  }
  // How often the simulator has logged the command.
  static int Received(const QString& log, const QString& command) {
    int n = 0;
    for (const Event& e : Log(log))
      if (e.kind == Event::Recv && e.text == command) ++n;
    return n;
  }
  // Requests the simulator got after the last "START 0".
  static int RequestsAfterLastStop(const QString& log) {
    int n = 0;
    for (const Event& e : Log(log)) {
      if (e.kind != Event::Recv) continue;
      if (e.text == "START 0") n = 0;
      if (e.text == "GETDATA") ++n;
    }
    return n;
  }

 private slots:
  void initTestCase() {
    if (geteuid() != 0) QSKIP("linking /dev/ttyACM0 needs root");
    for (const char* p : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
      if (QFile::exists(p)) QSKIP("a serial device node exists; a real instrument is not touched");
    QVERIFY(work.isValid());
    QDir::setCurrent(work.path());
    QDir().mkpath("measures");
    clock.start();
    // The identification's settle waits, shortened as tests may.
    comusb::SettleMs = 100;

    using namespace mainunit;
    EndProcess = [](int) {};
    AskYesNo = [](const QString&, const QString&) { return false; };
    AskSaveFileName = [this] { return savePath; };
    AskOpenFileName = [] { return QString(); };
    ShowMessage = [](MessageKind, const QString& text) { QFAIL(qPrintable(text)); };
    ShowNotice = [this](const QString& text) {
      if (noticeAt < 0) noticeAt = clock.elapsed();
      notices << text;
    };
  }

  void cleanup() {
    delete mainunit::main;
    StopSims();
  }

  // Start, a few records, Stop, Save, round after round: every block the
  // instrument sent between a measurement's "START 1" and its "START 0" is in
  // the list, the journal and the saved file, in order, and the measurement
  // begins at the instrument's first time. Stop falls on each phase of the
  // cycle in turn: with the request in flight, with its block read but not
  // yet stored, and in between. After each Stop the next request goes out
  // before the next Start, so that a stale block is in flight then.
  // CALORIMETRY_STOP_ROUNDS sets the rounds of the first row.
  void everyBlockUntilStopIsKept_data() {
    QTest::addColumn<QString>("speed");
    QTest::addColumn<int>("tickMs");
    QTest::addColumn<int>("rounds");
    const int rounds = qEnvironmentVariableIsSet("CALORIMETRY_STOP_ROUNDS")
                           ? qEnvironmentVariableIntValue("CALORIMETRY_STOP_ROUNDS")
                           : 20;
    QTest::newRow("quick ticks, ten times") << "10" << 100 << rounds;
    QTest::newRow("real time") << "1" << 250 << 3;
  }
  void everyBlockUntilStopIsKept() {
    using namespace mainunit;
    QFETCH(QString, speed);
    QFETCH(int, tickMs);
    QFETCH(int, rounds);
    const QString log = "rounds-" + speed + ".log";
    QVERIFY(StartSim(speed, {}, log) >= 0);
    Fresh();
    new TMain;
    QVERIFY(Connected);
    main->Timer->setInterval(tickMs);
    int sentTotal = 0, savedTotal = 0;
    for (int m = 0; m < rounds; ++m) {
      const QString round = QString("round %1: ").arg(m + 1);
      main->StartButtonClick();
      QVERIFY(Running);
      QVERIFY2(RunUntil([] { return DataNum >= 2; }, 20000), qPrintable(round + "no records"));
      const int phase = m % 4;
      QVERIFY(RunUntil([phase] { return TimePointer == phase; }, 10000));
      main->StartButtonClick();
      QVERIFY(!Running);
      // The simulator has taken "START 0", and the program has stored the
      // block it owed the measurement.
      QVERIFY2(RunUntil([&] { return Received(work.filePath(log), "START 0") == m + 1; }, 10000),
               qPrintable(round + "the simulator never got START 0"));
      QVERIFY2(RunUntil([] { return !StopPending; }, 10000),
               qPrintable(round + "the last block never came"));
      const auto sent = Measurement(Log(work.filePath(log)), m);
      journal::Wait();
      const measfile::LoadResult jr = measfile::LoadRecords(journal::Path, loaded);
      QCOMPARE(jr.status, measfile::LoadResult::Ok);
      const QString journalDiffers = Differs(sent, loaded, jr.count);

      savePath = work.filePath(QString("measures/m%1-%2.txt").arg(m).arg(speed));
      main->SaveButtonClick();
      QVERIFY(!SaveRequest);
      const measfile::LoadResult lr = measfile::LoadRecords(savePath.toStdString(), loaded);
      QCOMPARE(lr.status, measfile::LoadResult::Ok);
      QVERIFY(!lr.staleLeftOut);
      std::printf("%ssent %zu, saved %d (stopped in phase %d)\n", qPrintable(round), sent.size(),
                  lr.count, phase);
      sentTotal += static_cast<int>(sent.size());
      savedTotal += lr.count;
      const QString listDiffers = Differs(sent, DATA_LIST.data(), DataNum);
      QVERIFY2(listDiffers.isEmpty(), qPrintable(round + "list: " + listDiffers));
      QVERIFY2(journalDiffers.isEmpty(), qPrintable(round + "journal: " + journalDiffers));
      const QString fileDiffers = Differs(sent, loaded, lr.count);
      QVERIFY2(fileDiffers.isEmpty(), qPrintable(round + "file: " + fileDiffers));
      // The instrument's first time: within the first poll after the start.
      QVERIFY2(loaded[1].MTIME < 1.5 * speed.toDouble(),
               qPrintable(round + QString("starts at %1 s").arg(loaded[1].MTIME)));
      // A request after the stop, whose block is in flight at the next Start.
      QVERIFY(RunUntil([&] { return RequestsAfterLastStop(work.filePath(log)) > 0; }, 10000));
    }
    std::printf("figure: %d rounds of Start, Stop, Save: sent %d, saved %d\n", rounds, sentTotal,
                savedTotal);
    QVERIFY(notices.isEmpty());
  }

  // The simulator restarts by itself during a measurement: told once, with
  // the time; the measurement stopped; every record kept, unsaved and in the
  // journal; the instrument set up again as at start-up, with no reset.
  void restartedInstrumentIsNoticed() {
    using namespace mainunit;
    const double restartAfter = 6.0;
    const qint64 zero =
        StartSim("10", {"--restart-after", QString::number(restartAfter)}, "restart.log");
    QVERIFY(zero >= 0);
    Fresh();
    new TMain;
    QVERIFY(Connected);
    main->StartButtonClick();
    QVERIFY2(RunUntil([this] { return !notices.isEmpty(); }, 15000), "no notice of the restart");
    std::printf("figure: restart to notice: %lld ms\n",
                static_cast<long long>(noticeAt - zero - static_cast<qint64>(restartAfter * 1000)));
    QVERIFY2(notices[0].contains("restarted") && notices[0].contains("stopped"),
             qPrintable(notices[0]));
    QVERIFY(!Running);
    QVERIFY(SaveRequest);
    QVERIFY(DataNum >= 3);
    const std::vector<Event> log = Log(work.filePath("restart.log"));
    const QString differs = Differs(Measurement(log, 0));
    QVERIFY2(differs.isEmpty(), qPrintable(differs));
    // The journal holds the same records.
    const int kept = DataNum;
    // Polled again after the restart: the third request goes out only once
    // the second one's block has been read, and nothing more is stored.
    const auto requestsAfterRestart = [this] {
      int n = 0;
      bool restarted = false;
      for (const Event& e : Log(work.filePath("restart.log"))) {
        if (e.kind == Event::Restart) restarted = true;
        if (restarted && e.kind == Event::Recv && e.text == "GETDATA") ++n;
      }
      return n;
    };
    QVERIFY(RunUntil([&] { return requestsAfterRestart() >= 3; }, 15000));
    QCOMPARE(DataNum, kept);
    QCOMPARE(notices.size(), 1);
    const measfile::LoadResult jr = measfile::LoadRecords("measures/.recording.dat", loaded);
    QCOMPARE(jr.count, kept);
    QCOMPARE(loaded[kept].MTIME, DATA_LIST[kept].MTIME);
    // Set up again after the restart, and polled; one reset only: the
    // identification's.
    QStringList after;
    int resets = 0;
    bool restarted = false;
    for (const Event& e : Log(work.filePath("restart.log"))) {
      if (e.kind == Event::Restart) restarted = true;
      if (e.kind != Event::Recv) continue;
      if (e.text == "RESET") ++resets;
      if (restarted) after << e.text;
    }
    QCOMPARE(resets, 1);
    after.removeAll("GETDATA");
    QCOMPARE(after, (QStringList{"MANUAL 0", "UOUT 0", "TTARGET 18"}));
  }

  // Twenty hang-ups at random moments of the cycle: the list ends with the
  // last block the instrument sent, and holds every block before it.
  void hangupsKeepTheLastBlock() {
    using namespace mainunit;
    std::mt19937 random(15);
    std::uniform_real_distribution<double> when(3.0, 4.0);
    int runs = 0, tooLate = 0;
    for (int run = 0; run < 20; ++run) {
      const QString log = QString("hangup-%1.log").arg(run);
      const double after = when(random);
      QVERIFY(StartSim("10", {"--hangup-after", QString::number(after, 'f', 3)}, log) >= 0);
      Fresh();
      new TMain;
      QVERIFY(Connected);

      main->StartButtonClick();
      QVERIFY2(RunUntil([this] { return notices.join('|').contains("lost"); }, 10000),
               "no notice of the loss");
      const std::vector<Event> events = Log(work.filePath(log));
      auto sent = Measurement(events, 0);
      double gapMs = -1;  // from the last block to the hang-up
      for (const Event& e : events)
        if (e.kind == Event::Hangup) gapMs = e.afterMs;
      std::printf(
          "run %d: hang-up after %.3f s, %.0f ms after the last block: %zu blocks sent, "
          "%d records\n",
          run + 1, after, gapMs, sent.size(), DataNum);
      // A block written in the last few milliseconds before the line died is
      // dropped by the kernel with the line when the program has not read it
      // yet: nothing can keep it. Every block before it must be there.
      if (!sent.empty() && static_cast<int>(sent.size()) == DataNum + 1 && gapMs >= 0 &&
          gapMs < kUnreadableMs) {
        sent.pop_back();
        ++tooLate;
      }
      if (sent.empty()) {
        // Hung up before the first block: nothing to keep.
        QCOMPARE(DataNum, 0);
      } else {
        const QString differs = Differs(sent);
        QVERIFY2(
            differs.isEmpty(),
            qPrintable(QString("run %1 (hang-up after %2 s): ").arg(run + 1).arg(after) + differs));
        ++runs;
      }
      delete main;
      StopSims();
      // Given up: the next run starts without a measurement to recover.
      QFile::remove("measures/.recording.dat");
    }
    std::printf(
        "figure: hang-ups with records that kept the last block: %d of %d (%d more "
        "lost a block sent within %d ms of the hang-up)\n",
        runs - tooLate, runs, tooLate, kUnreadableMs);
    // Such a block is rare: the hang-up has to fall within milliseconds of it.
    QVERIFY(tooLate <= 2);
    QVERIFY(runs >= 15);  // a hang-up before the first block keeps nothing to compare
  }
};

DATA_T RecordsTest::loaded[DATASIZE + 1];

QTEST_MAIN(RecordsTest)
#include "records_test.moc"
