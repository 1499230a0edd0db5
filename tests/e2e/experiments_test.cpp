// End to end with the real simulator on /dev/ttyACM0: the window records an
// electrical heating, a cooling and a drop of a sample into the calorimeter,
// saves the measurement through its Save dialog, and analyses it with its own
// buttons. The saved file must hold exactly what the simulator sent, and the
// derived heat capacity, heat loss coefficient and sample heat capacity must
// come out close to the simulator's values. The command-line analysis of the
// saved file must give the window's numbers to the last digit.
//
// Needs root (to link /dev/ttyACM0) and skips otherwise.
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "anastate.h"
#include "mainunit.h"
#include "measfile.h"
#include "overlay.h"
#include "resulttable.h"
#include "tempchart.h"

namespace {

// The simulated calorimeter.
constexpr double kC = 120;       // J/degC
constexpr double kAlpha = 0.08;  // W/degC
constexpr double kR = 4.6;       // ohm
constexpr double kOutside = 22;  // degC
constexpr double kDropC = 20;    // J/degC of the dropped sample
constexpr double kSpeed = 100;   // simulated seconds per real second

// The run, in measurement seconds.
constexpr double kHeatOff = 400;  // the heater runs from the start until here
constexpr double kDropAt = 2000;  // the sample falls in here
constexpr double kEnd = 2600;

struct Sent {
  double MTIME, T, T_OUT, TC, UOUT;
};

// Data blocks the simulator logged, as sent (the texts the program read).
std::vector<Sent> SentBlocks(const QString& log) {
  std::vector<Sent> blocks;
  QFile f(log);
  if (!f.open(QIODevice::ReadOnly)) return blocks;
  QTextStream in(&f);
  while (!in.atEnd()) {
    const QStringList w = in.readLine().split(' ', Qt::SkipEmptyParts);
    // "data N UOUT_SET UOUT T_TARGET TC T T_OUT POWER MTIME | ..."
    if (w.size() < 10 || w[0] != "data") continue;
    blocks.push_back(
        {w[9].toDouble(), w[6].toDouble(), w[7].toDouble(), w[5].toDouble(), w[3].toDouble()});
  }
  return blocks;
}

}  // namespace

class ExperimentsTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir work;
  QProcess sim;
  QString savePath;
  QStringList messages;

  // Drives the acquisition cycle by hand, faster than the 250 ms timer, until
  // the measurement time reaches t (the simulator runs kSpeed times faster than
  // real time, so a poll every 10 ms real is one record per simulated second).
  void RecordUntil(double t) {
    using namespace mainunit;
    while (CurData.MTIME < t) {
      main->TimerTimer();
      QCoreApplication::processEvents();
      QThread::usleep(2500);
    }
  }

  // Second click of an analysis button with the markers at t0 and t1.
  void Analyse(QPushButton* button, void (mainunit::TMain::*click)(), double t0, double t1) {
    auto* w = mainunit::main;
    (w->*click)();  // first stage: markers shown
    QCOMPARE(button->text(), QString("Select interval"));
    tempchart::SetMarkerPosition(0, t0);
    tempchart::SetMarkerPosition(1, t1);
    (w->*click)();  // second stage: computes
  }

 private slots:
  void initTestCase() {
    if (geteuid() != 0) QSKIP("linking /dev/ttyACM0 needs root");
    for (const char* p : {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3"})
      if (QFile::exists(p)) QSKIP("a serial device node exists; a real instrument is not touched");

    QVERIFY(work.isValid());
    QDir::setCurrent(work.path());
    QDir().mkpath("measures");
    QDir().mkpath("prints");
    QFile param("param.dat");
    QVERIFY(param.open(QIODevice::WriteOnly));
    param.write("4.6\n");
    param.close();

    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(SIM_PATH, {"--link",       "/dev/ttyACM0",
                         "--speed",      QString::number(kSpeed),
                         "--c",          QString::number(kC),
                         "--alpha",      QString::number(kAlpha),
                         "--resistance", QString::number(kR),
                         "--outside",    QString::number(kOutside),
                         "--noise",      "0.002",
                         "--seed",       "7",
                         "--drop-at",    QString::number(kDropAt),
                         "--drop-c",     QString::number(kDropC),
                         "--log",        work.filePath("sim.log")});
    QVERIFY(sim.waitForStarted());
    QString banner;
    QElapsedTimer started;
    started.start();
    while (!banner.contains("serving on") && started.elapsed() < 30000) {
      sim.waitForReadyRead(100);
      banner += sim.readAll();
    }
    QVERIFY2(banner.contains("linked as /dev/ttyACM0"), qPrintable(banner));

    using namespace mainunit;
    EndProcess = [](int) {};
    AskYesNo = [](const QString&, const QString&) { return false; };
    AskSaveFileName = [this] { return savePath; };
    AskOpenFileName = [this] { return savePath; };
    ShowMessage = [this](MessageKind, const QString& text) { messages << text; };
    ShowNotice = [this](const QString& text) { messages << text; };

    new TMain;  // searches the ports and identifies the simulator
    QVERIFY(Connected);
    main->Timer->stop();  // the test drives the cycle itself
  }

  void cleanupTestCase() {
    if (sim.state() != QProcess::NotRunning) {
      sim.terminate();
      sim.waitForFinished(5000);
    }
    delete mainunit::main;
  }

  void recordsHeatingCoolingAndDrop() {
    using namespace mainunit;
    // The heater block holds the sample that will be dropped: bring it to 38.
    main->TempheaterEdit->setValue(38);
    main->TempheaterEditKeyPress(QChar('\r'));

    main->StartButtonClick();
    QCOMPARE(main->StartButton->text(), QString("Stop"));
    main->UEdit->setValue(3.2);
    main->UoutButtonClick();  // "UOUT 3.200", "UOUTSTART 1"
    QCOMPARE(Face(main->UoutButton), Red);
    RecordUntil(kHeatOff);
    main->UoutButtonClick();  // "UOUTSTART 0": the calorimeter cools
    RecordUntil(kEnd);
    main->StartButtonClick();
    QCOMPARE(main->StartButton->text(), QString("Start"));
    std::printf("figure: %d records over %.0f s of measurement\n", int(DataNum), kEnd);
    QVERIFY(DataNum > 500);

    savePath = work.filePath("measures/run.txt");
    main->SaveButtonClick();
    QVERIFY(!SaveRequest);
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join("; ")));

    // The file holds exactly the records, one per block the simulator sent
    // after the start, in order, nothing lost and nothing doubled.
    static DATA_T loaded[DATASIZE + 1];
    const measfile::LoadResult lr = measfile::LoadRecords(savePath.toStdString(), loaded);
    QCOMPARE(lr.status, measfile::LoadResult::Ok);
    QCOMPARE(lr.count, DataNum);
    // Two requests within one simulated second (this test polls every few
    // milliseconds of a 100-times-faster clock, and a busy machine bunches
    // them) get the same block twice; the program keeps the first and drops
    // the repeat, so the comparison does too.
    std::vector<Sent> sent;
    int repeats = 0;
    for (const Sent& s : SentBlocks(work.filePath("sim.log"))) {
      if (!(s.MTIME > 0)) continue;
      if (!sent.empty() && s.MTIME == sent.back().MTIME)
        ++repeats;
      else
        sent.push_back(s);
    }
    std::printf("figure: %d blocks repeated within a simulated second\n", repeats);
    size_t first = 0;
    while (first < sent.size() && sent[first].MTIME != loaded[1].MTIME) ++first;
    QVERIFY2(first < sent.size(), "the first record is no block the simulator sent");
    QVERIFY(first + DataNum <= sent.size());
    for (int i = 1; i <= DataNum; ++i) {
      const Sent& s = sent[first + i - 1];
      const DATA_T& r = loaded[i];
      if (r.MTIME != s.MTIME || r.T != s.T || r.T_OUT != s.T_OUT || r.TC != s.TC ||
          r.UOUT != s.UOUT)
        QFAIL(qPrintable(QString("record %1 (t = %2 s, T = %3) differs from block %4 (t = %5 s, "
                                 "T = %6); %7 blocks repeated")
                             .arg(i)
                             .arg(r.MTIME)
                             .arg(r.T)
                             .arg(first + i)
                             .arg(s.MTIME)
                             .arg(s.T)
                             .arg(repeats)));
    }
  }

  void analysesComeCloseToTheSimulatedCalorimeter() {
    using namespace mainunit;
    using namespace analysis;
    // Heating rate just after switching on, while the losses are still small.
    Analyse(main->FitlinButton, &TMain::FitlinButtonClick, 2, 32);
    QVERIFY2(LinFitB, qPrintable(messages.join("; ")));
    const double cp = C_P;  // the repaint derived it
    // Cooling, from shortly after the heater went off until the drop.
    Analyse(main->FitexpButton, &TMain::FitexpButtonClick, kHeatOff + 50, kDropAt - 10);
    QVERIFY2(ExpFitB, qPrintable(messages.join("; ")));
    const double alpha = ALPHA;
    // The drop: from just before the sample falls in to the end.
    Analyse(main->IntButton, &TMain::IntButtonClick, kDropAt - 10, kEnd - 5);
    QVERIFY(IntB);
    const double cSample = Q / (T_CHAM - T_INFT);

    std::printf("figure: C_P %.4g J/C (simulated %.4g, %+.2f %%)\n", cp, kC, 100 * (cp / kC - 1));
    std::printf("figure: ALPHA %.4g W/C (simulated %.4g, %+.2f %%)\n", alpha, kAlpha,
                100 * (alpha / kAlpha - 1));
    std::printf("figure: BETA %.5g 1/s (simulated alpha/C %.5g, %+.2f %%)\n", BETA, kAlpha / kC,
                100 * (BETA / (kAlpha / kC) - 1));
    std::printf("figure: C_sample %.4g J/C (simulated %.4g, %+.2f %%)\n", cSample, kDropC,
                100 * (cSample / kDropC - 1));
    // The straight line through a heating that already loses heat reads the
    // rate a little low, so C_P a little high; ALPHA inherits C_P's error.
    QVERIFY(std::fabs(cp / kC - 1) < 0.03);
    QVERIFY(std::fabs(BETA / (kAlpha / kC) - 1) < 0.02);
    QVERIFY(std::fabs(alpha / kAlpha - 1) < 0.04);
    QVERIFY(std::fabs(cSample / kDropC - 1) < 0.05);

    // The command-line tool gives the window's numbers to the last digit.
    QProcess cli;
    cli.start(ANALYZE_PATH, {savePath, "--lin", "2", "32", "--exp", QString::number(kHeatOff + 50),
                             QString::number(kDropAt - 10), "--int", QString::number(kDropAt - 10),
                             QString::number(kEnd - 5), "--json"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QString json = cli.readAllStandardOutput();
    auto value = [&](const char* key) {
      const QString k = QString("\"%1\":").arg(key);
      const int at = json.indexOf(k);
      if (at < 0) return std::nan("");
      const int end = json.indexOf(QRegularExpression("[,}]"), at + k.size());
      return json.mid(at + k.size(), end - at - k.size()).trimmed().toDouble();
    };
    QCOMPARE(value("C_P"), cp);
    QCOMPARE(value("ALPHA"), alpha);
    QCOMPARE(value("Q"), Q);
    QCOMPARE(value("C_SAMPLE"), cSample);
  }

  // The heating with its heat loss fitted gives the simulated calorimeter
  // where the straight line over the same records does not.
  void heatingFitFindsTheSimulatedCalorimeter() {
    QProcess cli;
    const QString to = QString::number(kHeatOff - 5);
    cli.start(ANALYZE_PATH, {savePath, "--heating", "2", to, "--lin", "2", to, "--json"});
    QVERIFY(cli.waitForFinished(60000));
    QCOMPARE(cli.exitCode(), 0);
    const QString json = cli.readAllStandardOutput();
    auto value = [&](const char* key) {
      const QString k = QString("\"%1\":").arg(key);
      const int at = json.indexOf(k);
      if (at < 0) return std::nan("");
      const int end = json.indexOf(QRegularExpression("[,}]"), at + k.size());
      return json.mid(at + k.size(), end - at - k.size()).trimmed().toDouble();
    };
    const double c = value("C_HEAT"), seC = value("SE_C_HEAT");
    const double alpha = value("ALPHA_HEAT"), seAlpha = value("SE_ALPHA_HEAT");
    const double cp = value("C_P"), seCp = value("SE_C_P");
    std::printf(
        "figure: heating 2..%s s from the outside temperature: C_HEAT %.5g +- %.2g J/C "
        "(%+.3f %%), ALPHA_HEAT %.4g +- %.2g W/C (%+.2f %%); linear C_P %.5g +- %.2g "
        "J/C (%+.2f %%); simulated %g J/C, %g W/C\n",
        qPrintable(to), c, seC, 100 * (c / kC - 1), alpha, seAlpha, 100 * (alpha / kAlpha - 1), cp,
        seCp, 100 * (cp / kC - 1), kC, kAlpha);
    QCOMPARE(value("HEAT_CODE"), 0.0);
    QVERIFY(std::fabs(c / kC - 1) < 0.005);
    QVERIFY(std::fabs(c - kC) < 4 * seC);
    QVERIFY(std::fabs(alpha - kAlpha) < 4 * seAlpha);
    QVERIFY(cp / kC - 1 > 0.05);  // the line's loss-blind heat capacity
    QVERIFY(std::fabs(value("T_OUT_HEAT") - kOutside) < 0.001);
    QVERIFY(std::fabs(value("U_HEAT") - 3.2) < 0.001);
  }

  // "Fit heating" in the window on the recorded heating gives the tool's
  // figures, and "Save report" writes them into a PDF that reads back.
  void heatingFitAndReportInTheWindow() {
    using namespace mainunit;
    auto* w = main;
    const double to = kHeatOff - 5;
    Analyse(w->FitheatButton, &TMain::FitheatButtonClick, 2, to);
    QTRY_VERIFY_WITH_TIMEOUT(w->FitheatButton->isEnabled(), 20000);
    QVERIFY(tempchart::HeatFuncActive());
    const analysis::FileRun run = CurrentRun();
    QVERIFY(run.heat.outcome.ok);
    QVERIFY(std::fabs(run.heat.C / kC - 1) < 0.005);
    // The window as the operator sees it, for the record of a run.
    if (const QByteArray shot = qgetenv("CALORIMETRY_SHOT"); !shot.isEmpty())
      w->grab().save(QString::fromLocal8Bit(shot));

    QProcess cli;
    cli.start(ANALYZE_PATH, {savePath, "--heating", "2", QString::number(to), "--json"});
    QVERIFY(cli.waitForFinished(60000));
    const QString json = cli.readAllStandardOutput();
    const QRegularExpression c("\"C_HEAT\": ([^,]+)"), se("\"SE_C_HEAT\": ([^,]+)");
    QCOMPARE(run.heat.C, c.match(json).captured(1).toDouble());
    QCOMPARE(run.heat.SE_C, se.match(json).captured(1).toDouble());

    const qsizetype told = messages.size();
    w->SavereportButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(messages.size() > told, 20000);
    const QRegularExpression saved("saved as \"(.*_report\\.pdf)\"");
    const QRegularExpressionMatch name = saved.match(messages.last());
    QVERIFY2(name.hasMatch(), qPrintable(messages.last()));
    QProcess text;
    text.start("pdftotext", {name.captured(1), "-"});
    if (!text.waitForStarted()) QSKIP("pdftotext is not installed");
    QVERIFY(text.waitForFinished(30000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput()).simplified();
    const QString heat =
        QString::fromStdString(analysis::FormatWithError(run.heat.C, run.heat.SE_C));
    QVERIFY2(page.contains(heat), qPrintable(page));
    QVERIFY(page.contains("Heating fit: C dT/dt"));
  }

  // The recorded run drawn by the tool, with no display to be had.
  void analysisImagesOfTheRecordedRun() {
    const QString chart = work.filePath("chart.png"), residuals = work.filePath("residuals.jpg");
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    cli.setProcessEnvironment(env);
    cli.start(ANALYZE_PATH,
              {savePath, "--lin", "2", "32", "--exp", QString::number(kHeatOff + 50),
               QString::number(kDropAt - 10), "--plot", chart, "--residuals", residuals});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const struct {
      QString file;
      QSize size;
    } images[] = {{chart, QSize(655, 448)}, {residuals, QSize(655, 2 * 260)}};
    for (const auto& image : images) {
      const QImage read(image.file);
      QCOMPARE(read.size(), image.size);
      bool varied = false;
      for (int y = 0; y < read.height() && !varied; ++y)
        for (int x = 0; x < read.width() && !varied; ++x)
          varied = read.pixel(x, y) != read.pixel(0, 0);
      QVERIFY2(varied, qPrintable(image.file + " is all one colour"));
    }
  }
};

QTEST_MAIN(ExperimentsTest)
#include "experiments_test.moc"
