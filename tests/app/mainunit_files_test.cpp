// The main window's files: "Save" and when a measurement counts as saved,
// the journal that keeps every unsaved record and its recovery at start-up,
// the unsaved-measurement prompt, and "Save image" into prints/. A fake
// instrument on a pseudo-terminal records; prompts and dialogs are replaced,
// and every test runs in a temporary working folder.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>

#include "imagefile.h"
#include "journal.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitFilesTest : public WindowTest {
  Q_OBJECT

  // One cycle of the acquisition: the reply read in the cycle before is stored.
  void Cycle(double time) {
    fake->SetData(Record(time, 20 + time / 8, 21, 30, 1.25));
    Tick(4);
  }
  // What the operator does after a prompt that replaced nothing.
  enum Next { StartNext, RedrawNext, QuitNext };

 private slots:
  void measurementCountsAsSavedOnlyWhenWritten() {
    Fill({Record(1, 25), Record(2, 26)});
    SaveRequest = true;
    // Cancelled dialog.
    w->SaveButtonClick();
    QCOMPARE(prompts.saveDialogs, 1);
    QVERIFY(SaveRequest);
    QVERIFY(prompts.messages.isEmpty());
    // A folder that does not exist.
    prompts.saveNames = {"nowhere/run.txt"};
    w->SaveButtonClick();
    QVERIFY(SaveRequest);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].contains("nowhere/run.txt"));
    // Asked on closing: the failed save is asked again, the second one works.
    prompts.answers = {true, true};
    prompts.saveNames = {"nowhere/run.txt", "run.txt"};
    w->QuitButtonClick();
    QCOMPARE(prompts.questions, 2);
    QVERIFY(QFile::exists("run.txt"));
    QVERIFY(!SaveRequest);
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
  }

  // ---- journal and the unsaved-measurement prompt -------------------------

  void journalHoldsEveryUnsavedRecord() {
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(JournalText(), ListText(0));
    for (double time : {10, 11, 12, 13}) Cycle(time);
    QCOMPARE(DataNum, 3);
    QCOMPARE(JournalText(), ListText(3));

    // Saved while it runs: the records that follow still go to the journal.
    prompts.saveNames = {"measures/a.txt"};
    w->SaveButtonClick();
    QVERIFY(!SaveRequest);
    QCOMPARE(ReadFile("measures/a.txt"), ListText(3));
    Cycle(14);
    QCOMPARE(DataNum, 4);
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), ListText(4));

    // Stopped unsaved: the block read before Stop (14 s) is the last record,
    // in the journal too; kept, also when a save fails. Saved once stopped:
    // gone.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(DataNum, 5);
    QCOMPARE(JournalText(), ListText(5));
    prompts.saveNames = {"nowhere/a.txt"};
    w->SaveButtonClick();
    QCOMPARE(prompts.messages.size(), 1);
    prompts.messages.clear();
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), ListText(5));
    prompts.saveNames = {"measures/b.txt"};
    w->SaveButtonClick();
    QCOMPARE(ReadFile("measures/b.txt"), ListText(5));
    QVERIFY(JournalText().isNull());

    // Saved while it runs, then stopped with a new block read: the block is
    // stored, so the measurement is unsaved again and its journal stays.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    Cycle(1);  // the reply in flight at Start is left out
    Cycle(2);
    QCOMPARE(JournalText(), ListText(1));
    prompts.saveNames = {"measures/c.txt"};
    w->SaveButtonClick();
    QVERIFY(!SaveRequest);
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(DataNum, 2);
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), ListText(2));

    // Saved while it runs and stopped with nothing after (the instrument's
    // time stood still): gone at the stop.
    prompts.answers = {false};
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    Cycle(1);
    Cycle(2);
    Cycle(2);
    QCOMPARE(JournalText(), ListText(2));
    prompts.saveNames = {"measures/d.txt"};
    w->SaveButtonClick();
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QVERIFY(JournalText().isNull());
    // Asked once: at the Start over the measurement made unsaved by its last block.
    QCOMPARE(prompts.questions, 1);
    QVERIFY(prompts.messages.isEmpty() && prompts.notices.isEmpty());
  }

  void journalCannotBeSavedOver() {
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    Cycle(9);
    Cycle(10);
    Cycle(11);
    prompts.saveNames = {JournalFile, dir->path() + "/" + JournalFile};
    w->SaveButtonClick();
    w->SaveButtonClick();
    QCOMPARE(prompts.messages.size(), 2);
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), ListText(2));
  }

  void promptAnsweredWithoutReplacingAsksAgain_data() {
    QTest::addColumn<bool>("answerYes");    // Yes, then the save dialog is cancelled
    QTest::addColumn<QString>("openName");  // empty: the open dialog is cancelled
    QTest::addColumn<int>("next");
    QTest::newRow("No, open cancelled, Start") << false << "" << int(StartNext);
    QTest::newRow("No, load fails, Redrow") << false << "gone.txt" << int(RedrawNext);
    QTest::newRow("No, open cancelled, Quit") << false << "" << int(QuitNext);
    QTest::newRow("Yes and cancel, open cancelled, Quit") << true << "" << int(QuitNext);
    QTest::newRow("Yes and cancel, load fails, Start") << true << "gone.txt" << int(StartNext);
  }
  void promptAnsweredWithoutReplacingAsksAgain() {
    QFETCH(bool, answerYes);
    QFETCH(QString, openName);
    QFETCH(int, next);
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    for (double time : {9, 10, 11, 12}) Cycle(time);
    // The block at 12 s, read before Stop, is the last record.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(DataNum, 4);
    const QByteArray measurement = ListText(4);

    prompts.answers = {answerYes};
    prompts.openNames = {openName};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(prompts.saveDialogs, answerYes ? 1 : 0);
    QCOMPARE(ListText(DataNum), measurement);
    QCOMPARE(tempchart::PointCount(), 4);
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), measurement);

    prompts.answers = {false};
    switch (next) {
      case StartNext:
        QTest::mouseClick(w->StartButton, Qt::LeftButton);
        // Replaced: the old journal is given up, the new one begins.
        QCOMPARE(JournalText(), ListText(0));
        break;
      case RedrawNext:
        QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
        QCOMPARE(JournalText(), measurement);
        break;
      case QuitNext:
        QTest::mouseClick(w->QuitButton, Qt::LeftButton);
        QCOMPARE(prompts.endCodes, std::vector<int>{0});
        QVERIFY(JournalText().isNull());
        break;
    }
    QCOMPARE(prompts.questions, 2);
  }

  void loadAfterTheAnswerReplacesTheMeasurementAndItsJournal() {
    WriteFile("measures/old.txt", "header\n1 25 20 30 1\n2 26 20 30 1\n");
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    Cycle(10);
    Cycle(11);
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    prompts.answers = {false};
    prompts.openNames = {"measures/old.txt"};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QCOMPARE(DataNum, 2);
    QCOMPARE(DATA_LIST[2].T, 26.0);
    QVERIFY(!SaveRequest);
    QVERIFY(JournalText().isNull());
    QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    QCOMPARE(prompts.questions, 1);
  }

  void startUpRecoversTheJournalAsAnUnsavedMeasurement() {
    Close();
    ResetState();
    DATA_LIST.resize(4);
    DATA_LIST[1] = Record(5, 24.5);
    DATA_LIST[2] = Record(6, 24.75);
    DATA_LIST[3] = Record(3605, 30.125);
    const QByteArray records = ListText(3);
    // The process died in the middle of the fourth line.
    WriteFile(JournalFile, records + "  3606.000000     30.1");
    for (int I = 1; I <= 3; ++I) DATA_LIST[I] = {};
    // Read before the start-up: the recovery may write the journal anew, and
    // on a busy machine that can fall into the next minute.
    const QDateTime last = QFileInfo(JournalFile).lastModified();

    Open({fake->path});
    QCOMPARE(Sent(), (Commands{"RESET", "MANUAL 0", "UOUT 0", "TTARGET 18"}));
    QCOMPARE(DataNum, 3);
    QCOMPARE(ListText(3), records);
    QCOMPARE(tempchart::PointCount(), 3);
    QVERIFY(SaveRequest);
    QVERIFY(!Running);
    // Told once the window is up, without blocking it.
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    const QString notice = prompts.notices[0];
    QVERIFY2(notice.contains("3 records") && notice.contains(".recording.dat") &&
                 notice.contains("5 s to 3605 s"),
             qPrintable(notice));
    // One hour of measurement time before the journal was last written.
    QVERIFY2(notice.contains(last.addSecs(-3600).toString("yyyy-MM-dd hh:mm")), qPrintable(notice));
    QCOMPARE(JournalText(), records);

    // Nothing is given up without the operator knowing.
    prompts.answers = {false};
    QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    QCOMPARE(prompts.questions, 1);
    QVERIFY(JournalText().isNull());
  }

  void withoutInstrumentTheJournalIsLeftAsItWas() {
    Close();
    ResetState();
    const QByteArray text =
        "Time T\n     1.000000     25.000000     20.000000     30.000000"
        "     1.000000\n     2.000";
    WriteFile(JournalFile, text);
    Open({});
    QVERIFY(!Connected);
    Tick();
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    QCOMPARE(DataNum, 0);
    QVERIFY(!SaveRequest);
    QCOMPARE(JournalText(), text);
  }

  void journalThatCannotBeWrittenIsToldOnce() {
    QDir("measures").removeRecursively();
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    for (double time : {9, 10, 11, 12, 13}) Cycle(time);
    Tick(4);
    QCOMPARE(DataNum, 5);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY2(prompts.notices[0].contains("measures/.recording.dat"),
             qPrintable(prompts.notices[0]));
    QVERIFY(!QDir("measures").exists());
    // The next measurement tries again.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QDir().mkdir("measures");
    prompts.answers = {false};
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    Cycle(1);  // the reply in flight at Start is left out
    Cycle(2);
    QCOMPARE(DataNum, 1);
    QCOMPARE(JournalText(), ListText(1));
    QCOMPARE(prompts.notices.size(), 1);
  }

  // ---- chart image -------------------------------------------------------

  void saveImageWritesIntoPrints() {
    QDir().mkdir("prints");
    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QCOMPARE(ImageNum, 1);
    const QStringList images = QDir("prints").entryList({"*_1_image.jpg"}, QDir::Files);
    QCOMPARE(images.size(), 1);
    QVERIFY(QFileInfo("prints/" + images[0]).size() > 0);

    // Without the folder the operator is told, and the number is used up.
    QDir("prints").removeRecursively();
    w->SaveimageButtonClick();
    QCOMPARE(ImageNum, 2);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].contains("prints/"));
    QVERIFY(prompts.messages[0].contains("_2_image.jpg"));
  }

  void saveImageNeverReplacesAFile() {
    QDir().mkdir("prints");
    // Images of an earlier run, numbers 1, 2 and 4, in this second and the
    // next ones (the click may fall into any).
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int later = 0; later < 10; ++later)
      for (int number : {1, 2, 4}) {
        const QDateTime at = now.addSecs(later);
        const QString name = QString::fromStdString(
            imagefile::ImageFile("prints/", at.date().year(), at.date().month(), at.date().day(),
                                 at.time().hour(), at.time().minute(), at.time().second(), number));
        WriteFile(name, "earlier run");
        earlier << name;
      }
    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    QCOMPARE(ImageNum, 3);
    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    QCOMPARE(ImageNum, 5);
    QVERIFY(prompts.messages.isEmpty());
    for (const QString& name : earlier) QCOMPARE(ReadFile(name), QByteArray("earlier run"));
    for (const char* number : {"_3_image.jpg", "_5_image.jpg"}) {
      const QStringList made = QDir("prints").entryList({QString("*") + number}, QDir::Files);
      QCOMPARE(made.size(), 1);
      QVERIFY(ReadFile("prints/" + made[0]).startsWith("\xff\xd8"));  // a JPEG
    }
  }
};

QTEST_MAIN(MainUnitFilesTest)
#include "mainunit_files_test.moc"
