// Window-level tests of what the window shows about its link: the start-up
// search's progress window with a port that never answers, the one notice
// window that later notices join, a restarted instrument, and a lost port
// whose close() hangs without stalling the event loop. Qt's offscreen
// platform, fake instruments on pseudo-terminals.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "comusb.h"
#include "fakeinstrument.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "noticewindow.h"
#include "searchwindow.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using windowfixture::prompts;
using windowfixture::WindowTest;

namespace {

// The window's own notice window, kept before the tests replace the hook.
std::function<void(const QString&)> RealNotice;

DATA_T Record(double time, double t) {
  return windowfixture::Record(time, t, 21, 30, 1.25);
}

}  // namespace

class LinkWindowTest : public WindowTest {
  Q_OBJECT

  // A window without a port search, not shown; the link gets the fake's port.
  void OpenAttached() {
    Create({});
    windowstate::Attach(fake->OpenRawSlave());
  }
  // A running measurement with records at 1, 2 and 3 s; the block at 4 s is
  // read and not yet stored.
  void Record4() {
    w->StartButtonClick();
    for (int t = 1; t <= 4; ++t) {
      fake->SetData(Record(t, 25 + t));
      Tick(4);
    }
    QCOMPARE(DataNum, 3);
    QVERIFY(CurDataFresh);
  }

 private slots:
  void initTestCase() { RealNotice = ShowNotice; }
  void init() { Begin(); }
  void cleanup() {
    End();
    searchwindow::ShowAfterMs = -1;
  }

  // Two ports that open and never answer: the window names each with its
  // time, "Skip this port" moves on, "Give up" ends as a missing instrument.
  void searchWindowShowsThePortAndItsButtonsWork() {
    FakeInstrument silent2;
    fake->SetSilent(true);
    silent2.SetSilent(true);
    comusb::IdentTimeout = 100000;
    comusb::SettleMs = 10;
    searchwindow::ShowAfterMs = 100;
    comusb::PortPaths = {fake->path, silent2.path};
    QStringList texts;
    QElapsedTimer clock;
    clock.start();
    int step = 0;
    QTimer driver;
    // Runs inside the search's own event loop, while the window is created.
    connect(&driver, &QTimer::timeout, [&] {
      QDialog* d = searchwindow::Current;
      if (!d || !d->isVisible()) return;
      const QString text = d->findChild<QLabel*>("SearchText")->text();
      // Wait until the window has counted a second on the first port: on a
      // busy machine the search may reach it well after the clock started.
      if (step == 0 && text.contains(QString::fromStdString(fake->path)) &&
          !text.contains(": 0 s of")) {
        texts << text;
        ++step;
        d->findChild<QPushButton*>("SkipButton")->click();
      } else if (step == 1 && text.contains(QString::fromStdString(silent2.path))) {
        texts << text;
        ++step;
        d->findChild<QPushButton*>("GiveUpButton")->click();
      }
    });
    driver.start(20);
    w = new TMain;
    driver.stop();
    w->Timer->stop();
    QCOMPARE(step, 2);
    QVERIFY(searchwindow::Current == nullptr);
    const QRegularExpression shape("^Looking for the instrument on (.+): (\\d+) s of 102 s$");
    const auto first = shape.match(texts[0]);
    QVERIFY2(first.hasMatch(), qPrintable(texts[0]));
    QCOMPARE(first.captured(1), QString::fromStdString(fake->path));
    QVERIFY2(first.captured(2).toInt() >= 1, qPrintable(texts[0]));
    QVERIFY2(shape.match(texts[1]).hasMatch(), qPrintable(texts[1]));
    // Skip and Give up end the search at once, not after the port's 102 s.
    QVERIFY(clock.elapsed() < 60000);
    // Given up: the first tick says "Cannot connect to USB" and ends.
    QVERIFY(!Connected);
    w->TimerTimer();
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].startsWith("Cannot connect to USB"));
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
  }

  // An answering instrument on the first port: no search window at all.
  void answeringInstrumentShowsNoSearchWindow() {
    comusb::PortPaths = {fake->path};
    bool seen = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] { seen = seen || searchwindow::Current; });
    watch.start(10);
    w = new TMain;
    watch.stop();
    w->Timer->stop();
    QVERIFY(Connected);
    QVERIFY(!seen);
  }

  // Notices share one window: the newest on top, the earlier ones beneath,
  // the count in the title; once closed, the next opens a fresh one.
  void noticesShareOneWindow() {
    OpenAttached();
    ShowNotice = RealNotice;
    ShowNotice("first");
    ShowNotice("second");
    ShowNotice("third");
    QMessageBox* box = noticewindow::Current();
    QVERIFY(box && box->isVisible());
    int boxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QMessageBox*>(top) && top->isVisible()) ++boxes;
    QCOMPARE(boxes, 1);
    QCOMPARE(noticewindow::Count(), 3);
    QCOMPARE(box->text(), QString("third"));
    const QString earlier = box->informativeText();
    QVERIFY2(earlier.indexOf("second") >= 0 && earlier.indexOf("second") < earlier.indexOf("first"),
             qPrintable(earlier));
    QVERIFY2(box->windowTitle().contains("3 notices"), qPrintable(box->windowTitle()));
    box->close();
    QTRY_VERIFY_WITH_TIMEOUT(noticewindow::Current() == nullptr, 30000);
    ShowNotice("fourth");
    QCOMPARE(noticewindow::Count(), 1);
    QCOMPARE(noticewindow::Current()->text(), QString("fourth"));
    noticewindow::Current()->close();
  }

  // A restart (its banner, or its time going back) stops the measurement,
  // keeps every record (the block read last included), sets the instrument
  // up as at start-up on the same port and says so once.
  void restartedInstrumentIsNoticed_data() {
    QTest::addColumn<bool>("banner");
    QTest::newRow("banner") << true;
    QTest::newRow("time goes back") << false;
  }
  void restartedInstrumentIsNoticed() {
    QFETCH(bool, banner);
    OpenAttached();
    Record4();
    fake->TakeUntil("GETDATA");
    if (banner) {
      fake->WriteRaw("Starting Vessomat\r\n");
      QTRY_VERIFY_WITH_TIMEOUT(comusb::ReadPending() && comusb::HoldsBanner(comusb::Pending),
                               30000);
      Tick();
    } else {
      fake->SetData(Record(0, 22));
      for (int i = 0; i < 8 && prompts.notices.isEmpty(); ++i) Tick();
    }
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY2(prompts.notices[0].contains("restarted") && prompts.notices[0].contains("stopped") &&
                 prompts.notices[0].contains(QRegularExpression("\\d\\d:\\d\\d:\\d\\d")),
             qPrintable(prompts.notices[0]));
    QVERIFY(!Running);
    QCOMPARE(w->StartButton->text(), QString("Start"));
    QCOMPARE(DataNum, 4);
    QCOMPARE(DATA_LIST[4].MTIME, 4.0);
    QVERIFY(SaveRequest);
    QCOMPARE(linkhealth::Now, linkhealth::State::Connected);
    QVERIFY(comusb::SerialHandler >= 0);
    comusb::SendUSB("#mark");
    const std::vector<std::string> sent = fake->TakeUntil("#mark");
    const std::vector<std::string> setup = {"MANUAL 0", "UOUT 0", "TTARGET 18"};
    QVERIFY(sent.size() >= 3);
    QVERIFY(std::vector<std::string>(sent.end() - 3, sent.end()) == setup);
    QVERIFY(std::find(sent.begin(), sent.end(), "RESET") == sent.end());
    // Polling goes on; nothing more is recorded or told.
    Tick(8);
    QCOMPARE(DataNum, 4);
    QCOMPARE(prompts.notices.size(), 1);
  }

  // The port of a lost instrument is closed off the window's thread: a
  // close() that hangs for seconds does not hold up the event loop (the
  // longest stall is bench-linkstall's figure).
  void slowCloseDoesNotStallTheEventLoop() {
    OpenAttached();
    Record4();
    // The close hangs until the test lets it go (or a minute has passed).
    std::atomic<bool> closed{false};
    std::atomic<bool> letGo{false};
    comusb::CloseDescriptor = [&closed, &letGo](int fd) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!letGo && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      closed = true;
      return ::close(fd);
    };
    fake->HangUp();
    Tick();
    // The tick that noticed the loss is back long before the close is done.
    QVERIFY(!closed);
    QCOMPARE(prompts.notices.size(), 1);
    QCOMPARE(DataNum, 4);  // the block read last is kept
    // The loop keeps turning, and the cycle with it, while the close hangs.
    int beats = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, [&] {
      if (!closed) ++beats;
      w->TimerTimer();
    });
    beat.start(10);
    QTRY_VERIFY_WITH_TIMEOUT(beats >= 20, 30000);
    beat.stop();
    QVERIFY(!closed);
    letGo = true;
    QTRY_VERIFY_WITH_TIMEOUT(closed, 30000);
    comusb::CloseDescriptor = [](int fd) { return ::close(fd); };
  }
};

QTEST_MAIN(LinkWindowTest)
#include "linkwindow_test.moc"
