// The window's acquisition cycle against a fake instrument on a
// pseudo-terminal: the poll, the reply read and shown, one record a cycle
// while a measurement runs, replies that are not stored, long measurements,
// an instrument that goes away and comes back, and garbage on the line.
// Prompts are replaced, and every test runs in a temporary working folder.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <atomic>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "measfile.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitCycleTest : public WindowTest {
  Q_OBJECT

 private slots:
  // ---- acquisition cycle -------------------------------------------------

  void cyclePollsReadsAndShowsWhileIdle() {
    DATA_T d{0.5, 1.25, 30, 25.5, 26.125, -3, 2.5, 100};
    fake->SetData(d);
    Sent();
    Tick();
    QCOMPARE(Sent(), Commands{"GETDATA"});
    QCOMPARE(TimePointer, 1);
    Tick();
    QCOMPARE(TimePointer, 2);
    QCOMPARE(w->Tempheater->text(), QString("T heater=25.500 C"));
    QCOMPARE(w->Uout->text(), QString("U=1.250 V"));
    QCOMPARE(w->T->text(), QString("T=26.125 C"));
    QCOMPARE(w->T0Edit->text(), QString("T_out=-3.000 C"));
    QCOMPARE(w->poweredit->text(), QString("Power=2.500 V"));
    QCOMPARE(CurData.UOUT_SET, 0.5);
    QCOMPARE(CurData.T_TARGET, 30.0);
    QCOMPARE(CurData.MTIME, 100.0);
    Tick(2);
    QCOMPARE(TimePointer, 0);
    QCOMPARE(Sent(), Commands{});
    Tick();
    QCOMPARE(Sent(), Commands{"GETDATA"});
    // Not running: nothing is recorded.
    QCOMPARE(DataNum, 0);
    QCOMPARE(tempchart::PointCount(), 0);
  }

  void runningMeasurementAppendsOneRecordPerCycle() {
    fake->SetData(Record(10, 25.5));
    Tick(2);  // a reply read before Start belongs to no measurement
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(Sent(), (Commands{"GETDATA", "START 1"}));
    Tick(2);
    QCOMPARE(DataNum, 0);
    fake->SetData(Record(1, 25.6));
    Tick();  // phase 0: the request goes out; the reply read before Start is left out
    QCOMPARE(DataNum, 0);
    QCOMPARE(tempchart::PointCount(), 0);
    Tick(4);  // the first reply to a request after START 1 is the first record
    QCOMPARE(DataNum, 1);
    QCOMPARE(DATA_LIST[1].MTIME, 1.0);
    QCOMPARE(DATA_LIST[1].T, 25.6);
    QCOMPARE(tempchart::PointCount(), 1);
    QVERIFY(SaveRequest);
    // A block with the time of the last record adds nothing; a later one
    // is the next record.
    fake->SetData(Record(11, 25.6));
    Tick(8);
    QCOMPARE(DataNum, 2);
    QCOMPARE(DATA_LIST[2].MTIME, 11.0);

    // A save makes it saved; the next stored record makes it unsaved again.
    QDir().mkdir("measures");
    prompts.saveNames = {"measures/a.txt"};
    w->SaveButtonClick();
    QVERIFY(!SaveRequest);
    fake->SetData(Record(12, 25.6));
    Tick(8);
    QCOMPARE(DataNum, 3);
    QVERIFY(SaveRequest);

    // Stopped while the last request's block is still on its way: it is the
    // measurement's last record once it arrives, and the status line says
    // that it is awaited. Blocks asked for after Stop are not stored.
    // Every request so far answered before the instrument's data change.
    Sent();
    fake->SetData(Record(13, 25.6));
    // A request sent after the new data, and not yet answered.
    for (int i = 0; i < 4 && (i == 0 || TimePointer != 1); ++i) Tick();
    QCOMPARE(TimePointer, 1);
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QVERIFY2(StatusNow.startsWith("Stopped; taking the instrument's last block"),
             qPrintable(StatusNow));
    QCOMPARE(DataNum, 3);
    // The instrument has taken the request and "START 0" (and answered the
    // request with 13 s) before its data change.
    const Commands sent = Sent();
    QVERIFY(sent.size() >= 2 && sent.back() == "START 0" && sent[sent.size() - 2] == "GETDATA");
    fake->SetData(Record(14, 25.6));
    Tick(8);
    QCOMPARE(DataNum, 4);
    QCOMPARE(DATA_LIST[4].MTIME, 13.0);
    QCOMPARE(tempchart::PointCount(), 4);
    QCOMPARE(StatusNow, QString("Waiting for Start"));
  }

  void replyWithoutPositiveTimeIsShownButNotStored_data() {
    QTest::addColumn<double>("time");
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative") << -5.0;
  }
  void replyWithoutPositiveTimeIsShownButNotStored() {
    QFETCH(double, time);
    w->StartButtonClick();
    fake->SetData(Record(time, 27));
    Tick(5);
    QCOMPARE(w->T->text(), QString("T=27.000 C"));
    QCOMPARE(DataNum, 0);
  }

  void timeThatIsNotANumberIsNotStored() {
    // The link turns unreadable numbers into 0, so NaN can only come from
    // the arithmetic of a record; "greater than 0" must still say no.
    w->StartButtonClick();
    CurData = Record(std::nan(""), 25);
    CurDataFresh = true;
    Tick();
    QCOMPARE(TimePointer, 1);
    QCOMPARE(DataNum, 0);
  }

  void drainedReplyStoresNothing() {
    w->StartButtonClick();
    fake->SetData(Record(10, 25));
    Tick(2);  // block A read
    fake->SetNextReply("Hello\nEnd\n");
    Tick(3);  // block A stored; the request is answered with a non-data reply
    QCOMPARE(DataNum, 1);
    Tick();  // drained: the phase stays, and no copy of A is stored
    QCOMPARE(TimePointer, 1);
    QCOMPARE(DataNum, 1);
    fake->SetData(Record(11, 26));
    fake->PushBlock();
    Tick();  // read again without a new request
    QCOMPARE(TimePointer, 2);
    Tick(3);
    QCOMPARE(DataNum, 2);
    QCOMPARE(DATA_LIST[2].MTIME, 11.0);
  }

  // A measurement goes on past the 20 000 records of a short list and past
  // 100 000: every record is in the list, the journal, the saved file and the
  // file loaded back, and nothing is overwritten or announced.
  void longMeasurementKeepsEveryRecord_data() {
    QTest::addColumn<int>("before");
    QTest::newRow("past 20000") << 19998;
    QTest::newRow("past 100000") << 99998;
  }
  void longMeasurementKeepsEveryRecord() {
    QFETCH(int, before);
    QDir().mkdir("measures");
    w->StartButtonClick();
    // The records of the hours before, as the acquisition stored them.
    for (int i = 1; i <= before; ++i)
      AppendGrowing(DATA_LIST, Record(i * 0.5, 25 + i % 100 * 0.25));
    DataNum = before;
    journal::Rewrite(DATA_LIST.data(), DataNum);
    // Each cycle of four ticks stores the block read in the cycle before.
    for (int k = 1; k <= 4; ++k) {
      fake->SetData(Record(before + k, 26));
      Tick(4);
    }
    QCOMPARE(DataNum, before + 3);
    QCOMPARE(DATA_LIST[before + 3].MTIME, double(before + 3));
    QCOMPARE(DATA_LIST[before].MTIME, before * 0.5);
    QCOMPARE(tempchart::PointCount(), 3);
    QVERIFY(prompts.notices.isEmpty());
    QCOMPARE(JournalText(), ListText(DataNum));

    w->StartButtonClick();  // Stop
    // The block asked for before Stop is the measurement's last record.
    for (int i = 0; i < 8 && StopPending; ++i) Tick();
    QVERIFY(!StopPending);
    QCOMPARE(DataNum, before + 4);
    QCOMPARE(DATA_LIST[before + 4].MTIME, double(before + 4));
    const QByteArray text = ListText(DataNum);
    prompts.saveNames = {"measures/long.txt"};
    w->SaveButtonClick();
    QCOMPARE(ReadFile("measures/long.txt"), text);
    const int kept = DataNum;
    prompts.openNames = {"measures/long.txt"};
    w->RedrawButtonClick();
    QTRY_VERIFY_WITH_TIMEOUT(!LoadBusy(), 60000);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join('\n')));
    QCOMPARE(DataNum, kept);
    QCOMPARE(ListText(DataNum), text);
    QCOMPARE(tempchart::PointCount(), kept);
  }

  // ---- a lost instrument ------------------------------------------------

  void lostInstrumentKeepsRecordsAndComesBack_data() {
    QTest::addColumn<int>("how");
    QTest::addColumn<QString>("cause");
    QTest::newRow("hang-up") << 0 << "went away";
    QTest::newRow("silence") << 1 << "stopped answering";
    QTest::newRow("failed write") << 2 << "could not be sent";
  }
  void lostInstrumentKeepsRecordsAndComesBack() {
    QFETCH(int, how);
    QFETCH(QString, cause);
    instrument::ReplyTimeoutMs = 50;
    // The search looks where a replugged device appears, under any number.
    const std::string acm0 = dir->filePath("ttyACM0").toStdString();
    const std::string acm1 = dir->filePath("ttyACM1").toStdString();
    comusb::PortPaths = {acm0, acm1};

    w->StartButtonClick();
    w->UEdit->setValue(2);
    w->UoutButtonClick();
    w->ManualButtonClick();
    for (int i = 1; i <= 3; ++i) {
      fake->SetData(Record(i, 25 + i));
      Tick(4);
    }
    QCOMPARE(DataNum, 2);
    // The third block is read and waits for the next request to be stored;
    // whatever loses the instrument, it is stored first.
    const int kept = 3;

    std::unique_ptr<FakeInstrument> old = std::move(fake);
    if (how == 0) old->HangUp();
    if (how == 1) old->SetSilent(true);
    if (how == 2) {
      // A port that takes no writes: the next command fails.
      ::close(comusb::SerialHandler);
      comusb::SerialHandler = ::open(old->path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      w->UEditMouseUp();
    }
    QVERIFY(TickUntil([] { return !prompts.notices.isEmpty(); }));
    QCOMPARE(prompts.notices.size(), 1);
    const QString lost = prompts.notices[0];
    QVERIFY2(lost.contains("lost") && lost.contains(cause) && lost.contains("kept") &&
                 lost.contains(QRegularExpression("\\d\\d:\\d\\d:\\d\\d")),
             qPrintable(lost));
    QVERIFY(prompts.messages.isEmpty());
    QCOMPARE(linkhealth::Now, linkhealth::State::Searching);
    QCOMPARE(comusb::SerialHandler, -1);
    // The records stay, unsaved; the measurement has stopped.
    QVERIFY(!Running);
    QCOMPARE(w->StartButton->text(), QString("Start"));
    QCOMPARE(DataNum, kept);
    QCOMPARE(DATA_LIST[1].MTIME, 1.0);
    QCOMPARE(DATA_LIST[2].MTIME, 2.0);
    QCOMPARE(DATA_LIST[kept].MTIME, double(kept));
    QCOMPARE(tempchart::PointCount(), kept);
    QVERIFY(SaveRequest);

    // Nothing answers for a while: the operator is told only once.
    TickUntil([] { return false; }, 300);
    QCOMPARE(prompts.notices.size(), 1);

    // The kept records can be saved while the instrument is away; a Start
    // meanwhile is refused and leaves the list as it is.
    QDir().mkdir("measures");
    w->StartButtonClick();
    QVERIFY(!Running);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains("lost"), qPrintable(prompts.messages[0]));
    prompts.messages.clear();
    QCOMPARE(DataNum, kept);
    QCOMPARE(tempchart::PointCount(), kept);
    QVERIFY(SaveRequest);
    prompts.saveNames = {"measures/lost.txt"};
    w->SaveButtonClick();
    QVERIFY(!SaveRequest);
    static DATA_T saved[DATASIZE + 1];
    const measfile::LoadResult lr = measfile::LoadRecords("measures/lost.txt", saved);
    QCOMPARE(lr.count, kept);
    for (int i = 1; i <= kept; ++i) QCOMPARE(saved[i].MTIME, double(i));

    // The device comes back under another number.
    fake = std::make_unique<FakeInstrument>();
    QVERIFY(QFile::link(QString::fromStdString(fake->path), QString::fromStdString(acm1)));
    QVERIFY(TickUntil([] { return prompts.notices.size() == 2; }));
    QVERIFY2(prompts.notices[1].contains("answers again") && prompts.notices[1].contains("ttyACM1"),
             qPrintable(prompts.notices[1]));
    QCOMPARE(linkhealth::Now, linkhealth::State::Connected);
    // Set up as at start-up, and polled at once.
    QCOMPARE(Sent(), (Commands{"RESET", "MANUAL 0", "UOUT 0", "TTARGET 18", "GETDATA"}));
    QVERIFY(!ManualB);
    QCOMPARE(w->ManualButton->text(), QString("Remote"));
    QVERIFY(!UOutRunning);
    QCOMPARE(Face(w->UoutButton), Silver);
    QVERIFY(!Running);
    QCOMPARE(w->StartButton->text(), QString("Start"));

    // Polled about once a second again, and a new measurement records.
    Tick(4);
    QCOMPARE(Sent(), Commands{"GETDATA"});
    w->StartButtonClick();
    fake->SetData(Record(1, 30));
    Tick(8);
    QCOMPARE(DataNum, 1);
    QCOMPARE(DATA_LIST[1].T, 30.0);
  }

  void garbageFromTheInstrumentStoresNothing_data() {
    QTest::addColumn<QByteArray>("garbage");
    QByteArray random(200000, 0);
    std::mt19937 gen(8);
    for (char& c : random) c = static_cast<char>(gen());
    QByteArray ends;
    for (int i = 0; i < 50000; ++i) ends += "End\n";
    QTest::newRow("random bytes") << random;
    QTest::newRow("NUL bytes") << QByteArray(100000, '\0');
    QTest::newRow("long lines") << (QByteArray(5000, '7') + "\n").repeated(20);
    QTest::newRow("a megabyte without a line feed") << QByteArray(1 << 20, 'x');
    QTest::newRow("a flood of End") << ends;
    QTest::newRow("Data then garbage") << QByteArray("Data\n\x01\x02\n1e999999\n--5\nnan\n");
  }
  void garbageFromTheInstrumentStoresNothing() {
    QFETCH(QByteArray, garbage);
    w->StartButtonClick();
    std::atomic<bool> written{false};
    std::thread instrument([&] {
      fake->WriteRaw(garbage.toStdString());
      written = true;
    });
    // The window keeps ticking and handling events while the garbage comes.
    const bool done = TickUntil([&] { return written.load(); }, 60000);
    instrument.join();
    QVERIFY(done);
    TickUntil([] { return false; }, 200);
    QCOMPARE(DataNum, 0);
    QCOMPARE(tempchart::PointCount(), 0);
    // Garbage is no lost instrument as long as data blocks come through, and
    // the next block after it is stored.
    fake->SetData(Record(7, 25));
    QVERIFY(TickUntil([] { return DataNum > 0; }, 10000));
    QCOMPARE(DATA_LIST[1].MTIME, 7.0);
    QVERIFY2(prompts.notices.isEmpty(), qPrintable(prompts.notices.join("; ")));
  }
};

QTEST_MAIN(MainUnitCycleTest)
#include "mainunit_cycle_test.moc"
