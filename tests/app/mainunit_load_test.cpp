// "Redrow": a measurement file loaded back into the list and onto the chart,
// the files it refuses and says why, a long file read off the GUI thread
// while the window goes on, and no load while a measurement runs. Prompts
// and dialogs are replaced, and every test runs in a temporary working
// folder.
#include <QDir>
#include <QPushButton>
#include <QTest>

#include "anastate.h"
#include "measfile.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitLoadTest : public WindowTest {
  Q_OBJECT

 private slots:
  // ---- measurement files -------------------------------------------------

  void saveAndLoadBackKeepsEveryRecord() {
    QDir().mkdir("measures");
    Fill({Record(10, 25, 20, 30, 1), Record(20, 25.5, 20.1, 30.5, 1.1),
          Record(30, 26, -0.5, 31, 1.2), Record(40, 26.5, 20.3, 31.5, 1.3),
          Record(50, 27.25, 20.4, 32, 1.4)});
    const std::vector<DATA_T> saved(DATA_LIST.begin() + 1, DATA_LIST.begin() + 6);
    SaveRequest = true;
    prompts.saveNames = {"measures/run.txt"};
    QTest::mouseClick(w->SaveButton, Qt::LeftButton);
    QVERIFY(!SaveRequest);
    QCOMPARE(SaveFile, QString("measures/run.txt"));
    QVERIFY(prompts.messages.isEmpty());

    for (int i = 1; i <= 5; ++i) DATA_LIST[i] = {};
    DataNum = 0;
    tempchart::ClearPoints();
    analysis::LinFitB = analysis::ExpFitB = analysis::IntB = true;
    tempchart::SetMarkerActive(1, true);
    tempchart::SetLinFuncActive(true);
    prompts.openNames = {"measures/run.txt"};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QVERIFY(prompts.messages.isEmpty());
    QCOMPARE(DataNum, 5);
    for (int i = 1; i <= 5; ++i) {
      QCOMPARE(DATA_LIST[i].MTIME, saved[i - 1].MTIME);
      QCOMPARE(DATA_LIST[i].T, saved[i - 1].T);
      QCOMPARE(DATA_LIST[i].T_OUT, saved[i - 1].T_OUT);
      QCOMPARE(DATA_LIST[i].TC, saved[i - 1].TC);
      QCOMPARE(DATA_LIST[i].UOUT, saved[i - 1].UOUT);
    }
    QCOMPARE(tempchart::PointCount(), 5);
    QCOMPARE(w->TimeEdit->value(), 50 * 1.05);
    QCOMPARE(tempchart::AxisMax(1), 50 * 1.05);
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB && !analysis::IntB);
    QVERIFY(!tempchart::MarkerActive(1));
    QVERIFY(!tempchart::LinFuncActive());
  }

  void loadKeepsTimeEditWithinItsLimit() {
    WriteFile("late.txt", "header\n 200000.0 25 20 30 1\n");
    prompts.openNames = {"late.txt"};
    w->RedrawButtonClick();
    QCOMPARE(DataNum, 1);
    QCOMPARE(w->TimeEdit->value(), 100000.0);
    QCOMPARE(tempchart::AxisMax(1), 100000.0);
  }

  void failedLoadChangesNothingAndSaysSo_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // null: no such file
    QTest::newRow("missing file") << "gone.txt" << QByteArray();
    QTest::newRow("empty file") << "empty.txt" << QByteArray("");
    QTest::newRow("header alone") << "header.txt" << QByteArray("Time T T_out T_c U_out\n");
  }
  void failedLoadChangesNothingAndSaysSo() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    if (!content.isNull()) WriteFile(file, content);
    Fill({Record(1, 25), Record(2, 26), Record(3, 27)});
    analysis::LinFitB = true;
    tempchart::SetMarkerActive(0, true);
    tempchart::SetMarkerActive(1, true);
    tempchart::SetLinFuncActive(true);
    prompts.openNames = {file};
    w->RedrawButtonClick();
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains(file), qPrintable(prompts.messages[0]));
    QCOMPARE(DataNum, 3);
    QCOMPARE(DATA_LIST[3].MTIME, 3.0);
    QCOMPARE(tempchart::PointCount(), 3);
    QVERIFY(analysis::LinFitB);
    QVERIFY(tempchart::MarkerActive(0) && tempchart::MarkerActive(1));
    QVERIFY(tempchart::LinFuncActive());
    QCOMPARE(w->TimeEdit->value(), 9000.0);
  }

  void loadStopsAtUnreadableLineAndNamesIt() {
    WriteFile("bad.txt", "header\n1 25 20 30 1\n2 26 20 30 1\n3 2x7 20 30 1\n4 28 20 30 1\n");
    prompts.openNames = {"bad.txt"};
    w->RedrawButtonClick();
    QCOMPARE(DataNum, 2);
    QCOMPARE(tempchart::PointCount(), 2);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].contains("bad.txt"));
    QVERIFY2(prompts.messages[0].contains("Line 4"), qPrintable(prompts.messages[0]));
  }

  // A file of a few days is read off the GUI thread: the window goes on
  // (Start and another Redrow are refused meanwhile) until the whole file is
  // in the list and on the chart.
  void longFileLoadsWholeWhileTheWindowGoesOn() {
    const int records = 300000;  // about 21 MB
    std::string text = std::string(measfile::Header) + "\n";
    for (int i = 1; i <= records; ++i)
      text += measfile::FormatRecord(Record(i, 25 + (i % 1000) * 0.001, 20, 30, 1)) + "\n";
    WriteFile("long.txt", QByteArray::fromStdString(text));
    Fill({Record(1, 25), Record(2, 26)});
    prompts.openNames = {"long.txt"};
    w->RedrawButtonClick();
    QVERIFY(LoadBusy());
    // The list stays as it was until the file is complete.
    QCOMPARE(DataNum, 2);
    w->StartButtonClick();
    QVERIFY(!Running);
    prompts.openNames = {"other.txt"};
    w->RedrawButtonClick();
    QCOMPARE(prompts.openNames.size(), size_t(1));
    QTRY_VERIFY_WITH_TIMEOUT(!LoadBusy(), 60000);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join('\n')));
    QCOMPARE(DataNum, records);
    QCOMPARE(DATA_LIST[records].MTIME, double(records));
    QCOMPARE(tempchart::PointCount(), records);
    QCOMPARE(w->TimeEdit->value(), 100000.0);
    QVERIFY(!SaveRequest);
  }

  // Lines no measurement holds are refused with their number and their
  // beginning, not the whole line, and the list stays as it was.
  void oddFileIsRefusedBriefly_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("says");
    QTest::newRow("20 MB line") << "header\n" + QByteArray(20 << 20, 'x') + "\n"
                                << "Line 2 is longer";
    QTest::newRow("blank lines only") << "header\n" + QByteArray(3 << 20, '\n') << "blank lines";
  }
  void oddFileIsRefusedBriefly() {
    QFETCH(QByteArray, content);
    QFETCH(QString, says);
    WriteFile("odd.txt", content);
    Fill({Record(1, 25), Record(2, 26), Record(3, 27)});
    prompts.openNames = {"odd.txt"};
    w->RedrawButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(!LoadBusy(), 60000);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains(says), qPrintable(prompts.messages[0]));
    QVERIFY2(prompts.messages[0].size() < 400, qPrintable(prompts.messages[0].left(400)));
    QCOMPARE(DataNum, 3);
    QCOMPARE(tempchart::PointCount(), 3);
  }

  void redrawDoesNothingWhileMeasuring() {
    Running = true;
    SaveRequest = true;
    prompts.openNames = {"x.txt"};
    w->RedrawButtonClick();
    QCOMPARE(prompts.questions, 0);
    QCOMPARE(prompts.openNames.size(), size_t(1));
  }
};

QTEST_MAIN(MainUnitLoadTest)
#include "mainunit_load_test.moc"
