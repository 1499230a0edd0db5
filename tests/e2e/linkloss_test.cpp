// End to end with the real simulator on /dev/ttyACM0 and the window on its
// own 250 ms timer: during a recorded measurement the instrument is unplugged
// (--hangup-after) or falls silent (--silence-after). The window must tell the
// operator once, keep and save every record it stored, stay responsive the
// whole time, and take up a new simulator on the same link by itself: reset
// it as at start-up and poll it about once a second again.
//
// Needs root (to link /dev/ttyACM0) and skips otherwise.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "linkhealth.h"
#include "mainunit.h"
#include "measfile.h"

namespace {

// MTIME and T of the data blocks a simulator logged, as sent.
std::vector<std::pair<double, double>> SentBlocks(const QString& log) {
  std::vector<std::pair<double, double>> blocks;
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return blocks;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QStringList w = in.readLine().split(' ', Qt::SkipEmptyParts);
    if (w.size() < 10 || w[0] != "data") continue;
    blocks.push_back({w[9].toDouble(), w[6].toDouble()});
  }
  return blocks;
}

// The commands a simulator logged.
QStringList Received(const QString& log) {
  QStringList lines;
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("recv ")) lines << QString::fromUtf8(line.mid(5));
  return lines;
}

}  // namespace

class LinkLossTest : public QObject {
  Q_OBJECT

  QTemporaryDir work;
  std::vector<std::unique_ptr<QProcess>> sims;
  QStringList notices;
  QString savePath;
  // The longest a click on "T heater [C]" posted to the event loop waited.
  qint64 longestClickMs = 0;
  int clicksHandled = 0;

  bool StartSim(const QStringList& extra, const QString& log) {
    auto sim = std::make_unique<QProcess>();
    sim->setProcessChannelMode(QProcess::MergedChannels);
    sim->start(SIM_PATH,
               QStringList{"--link", "/dev/ttyACM0", "--speed", "10", "--log", work.filePath(log)} +
                   extra);
    if (!sim->waitForStarted()) return false;
    QString banner;
    QElapsedTimer started;
    started.start();
    while (!banner.contains("serving on") && started.elapsed() < 30000) {
      sim->waitForReadyRead(100);
      banner += sim->readAll();
    }
    sims.push_back(std::move(sim));
    return banner.contains("linked as /dev/ttyACM0");
  }

  // Runs the event loop until done() or ms; meanwhile a click on a button
  // is posted every 100 ms and the time until it is handled kept.
  bool RunUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer total;
    total.start();
    while (!done()) {
      if (total.elapsed() > ms) return false;
      auto posted = std::make_shared<QElapsedTimer>();
      posted->start();
      QMetaObject::invokeMethod(
          mainunit::main,
          [this, posted] {
            mainunit::main->TempheaterButton->click();
            longestClickMs = std::max(longestClickMs, posted->elapsed());
            ++clicksHandled;
          },
          Qt::QueuedConnection);
      QTest::qWait(100);
    }
    return true;
  }

  void LoseAndComeBack(const QString& fault) {
    using namespace mainunit;
    const QString log1 = fault + "-1.log";
    const QString log2 = fault + "-2.log";
    QVERIFY(StartSim({"--" + fault + "-after", "8"}, log1));
    notices.clear();
    new TMain;  // searches the ports and identifies the simulator
    QVERIFY(Connected);
    QVERIFY(main->Timer->isActive());
    main->StartButtonClick();
    QVERIFY(RunUntil([] { return DataNum >= 3; }, 10000));

    // The loss: told once, the measurement stopped, its records kept.
    QVERIFY2(RunUntil([this] { return !notices.isEmpty(); }, 20000), "no notice of the loss");
    const int kept = DataNum;
    QVERIFY2(notices[0].contains("lost"), qPrintable(notices[0]));
    QVERIFY(!Running);
    QCOMPARE(main->StartButton->text(), QString("Start"));
    QVERIFY(SaveRequest);
    longestClickMs = 0;
    clicksHandled = 0;
    // Twenty clicks, one posted every 100 ms, while the program looks for
    // the instrument: each is handled at once. A window that waited for the
    // port would hold a click for seconds; a busy machine delays one by far
    // less than the bound.
    QVERIFY(RunUntil([this] { return clicksHandled >= 20; }, 60000));
    QCOMPARE(notices.size(), 1);
    QCOMPARE(DataNum, kept);
    std::printf("figure: %s: longest wait of a posted click while lost: %lld ms\n",
                qPrintable(fault), static_cast<long long>(longestClickMs));
    QVERIFY2(longestClickMs < 2500, "the window did not handle a click within 2.5 s");

    // Every record stored before the loss is saved, as the simulator sent it.
    savePath = work.filePath("measures/" + fault + ".txt");
    main->SaveButtonClick();
    QVERIFY(!SaveRequest);
    static DATA_T loaded[DATASIZE + 1];
    const measfile::LoadResult lr = measfile::LoadRecords(savePath.toStdString(), loaded);
    QCOMPARE(lr.status, measfile::LoadResult::Ok);
    QCOMPARE(lr.count, kept);
    std::vector<std::pair<double, double>> sent;
    for (const auto& b : SentBlocks(work.filePath(log1)))
      if (b.first > 0) sent.push_back(b);
    size_t first = 0;
    while (first < sent.size() && sent[first].first != loaded[1].MTIME) ++first;
    QVERIFY(first + kept <= sent.size());
    for (int i = 1; i <= kept; ++i)
      if (loaded[i].MTIME != sent[first + i - 1].first || loaded[i].T != sent[first + i - 1].second)
        QFAIL(qPrintable(QString("record %1 is not block %2").arg(i).arg(first + i)));
    // At most the block read last and the one in flight were not stored.
    QVERIFY2(sent.size() - first - kept <= 2,
             qPrintable(QString("%1 blocks sent, %2 stored").arg(sent.size() - first).arg(kept)));

    // A new simulator on the same link: found, reset, set up, polled.
    QVERIFY(StartSim({}, log2));
    QVERIFY2(RunUntil([this] { return notices.size() == 2; }, 30000), "not found again");
    QVERIFY2(notices[1].contains("answers again"), qPrintable(notices[1]));
    QVERIFY(!ManualB);
    QCOMPARE(Face(main->UoutButton), Silver);
    longestClickMs = 0;
    // Polled again: four requests after the set-up.
    QVERIFY(RunUntil([&] { return Received(work.filePath(log2)).size() >= 8; }, 60000));
    std::printf("figure: %s: longest wait of a posted click after the return: %lld ms\n",
                qPrintable(fault), static_cast<long long>(longestClickMs));
    const QStringList recv = Received(work.filePath(log2));
    QCOMPARE(recv.mid(0, 4), (QStringList{"RESET", "MANUAL 0", "UOUT 0", "TTARGET 18"}));
    const QStringList polls = recv.mid(4);
    QVERIFY2(polls.count("GETDATA") == polls.size(), qPrintable(polls.join('|')));
    QCOMPARE(DataNum, kept);

    delete main;
    for (auto& sim : sims) {
      sim->terminate();
      sim->waitForFinished(5000);
    }
    sims.clear();
  }

 private slots:
  void initTestCase() {
    if (geteuid() != 0) QSKIP("linking /dev/ttyACM0 needs root");
    for (const char* p : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
      if (QFile::exists(p)) QSKIP("a serial device node exists; a real instrument is not touched");
    QVERIFY(work.isValid());
    QDir::setCurrent(work.path());
    QDir().mkpath("measures");

    using namespace mainunit;
    EndProcess = [](int) {};
    AskYesNo = [](const QString&, const QString&) { return false; };
    AskSaveFileName = [this] { return savePath; };
    AskOpenFileName = [] { return QString(); };
    ShowMessage = [](MessageKind, const QString& text) { QFAIL(qPrintable(text)); };
    ShowNotice = [this](const QString& text) { notices << text; };
  }

  void cleanup() {
    if (mainunit::main) delete mainunit::main;
    for (auto& sim : sims) {
      sim->terminate();
      sim->waitForFinished(5000);
    }
    sims.clear();
  }

  void unpluggedInstrumentComesBack() { LoseAndComeBack("hangup"); }
  void silentInstrumentComesBack() { LoseAndComeBack("silence"); }
};

QTEST_MAIN(LinkLossTest)
#include "linkloss_test.moc"
