// The main window against a fake instrument on a pseudo-terminal: start-up and
// closing, the acquisition cycle, the operator's controls and what they send,
// the axis edits, Save/Redrow, the analysis buttons and "Save image". Prompts,
// dialogs and the end of the process are replaced, and every test runs in a
// temporary working folder.
#include "mainunit.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "anastate.h"
#include "comusb.h"
#include "fakeinstrument.h"
#include "imagefile.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "measfile.h"
#include "overlay.h"
#include "resulttable.h"
#include "settingsfile.h"
#include "tempchart.h"
#include "windowstate.h"

using namespace mainunit;

namespace {

// What the replaced prompts were asked and what they answer.
struct Prompts {
  std::deque<bool> yesNo;         // answers, No when empty
  std::deque<QString> saveNames;  // file names chosen, cancel when empty
  std::deque<QString> openNames;
  int questions = 0;
  int saveDialogs = 0;
  QStringList messages;
  QStringList notices;
  std::vector<int> endCodes;
};
Prompts prompts;

using windowstate::Take;

void ResetState() {
  windowstate::ResetRunState();
  prompts = {};
  EndProcess = [](int code) { prompts.endCodes.push_back(code); };
  AskYesNo = [](const QString&, const QString&) {
    ++prompts.questions;
    return Take(prompts.yesNo, false);
  };
  AskSaveFileName = [] {
    ++prompts.saveDialogs;
    return Take(prompts.saveNames, QString());
  };
  AskOpenFileName = [] { return Take(prompts.openNames, QString()); };
  ShowMessage = [](MessageKind, const QString& text) { prompts.messages << text; };
  // The not-connected message, answered with OK.
  AskNoLink = [](const QString& text) {
    prompts.messages << text;
    return false;
  };
  ShowNotice = [](const QString& text) { prompts.notices << text; };
}

DATA_T Record(double time, double t, double tOut = 25, double tc = 30, double u = 1.5) {
  DATA_T d;
  d.MTIME = time;
  d.T = t;
  d.T_OUT = tOut;
  d.TC = tc;
  d.UOUT = u;
  return d;
}

void WriteFile(const QString& name, const QByteArray& text) {
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

using Commands = std::vector<std::string>;

const QString JournalFile = "measures/.recording.dat";

// The measurement file of DATA_LIST[1..count], as a save writes it.
QByteArray ListText(int count) {
  std::string text = std::string(measfile::Header) + "\n";
  for (int I = 1; I <= count; ++I) text += measfile::FormatRecord(DATA_LIST[I]) + "\n";
  return QByteArray::fromStdString(text);
}

QByteArray ReadFile(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// The journal once every write asked for is done; null when there is none.
QByteArray JournalText() {
  journal::Wait();
  if (!QFile::exists(JournalFile)) return {};
  return ReadFile(JournalFile);
}

// Operator actions on the heater-target and output-voltage controls.
enum Action {
  EnterHeater,
  LetterHeater,
  TypeThenEnterHeater,
  KeyOnButton,
  EnterOnButton,
  ClickButton,
  MouseUpHeater,
  ChangeU,
  EnterU,
  LetterU,
  MouseUpU,
  ArrowU
};

// Mouse gestures on a spin field.
enum Gestures { ArrowThenText, TextClick, TwoTextClicks, RightOnText, MiddleOnArrow };

}  // namespace

class MainUnitTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir;
  QString oldDir;
  std::unique_ptr<FakeInstrument> fake;
  TMain* w = nullptr;
  bool timerStarted = false;
  int marks = 0;

  // Creates the window as the program does; the real timer is stopped at
  // once and the tests drive TimerTimer themselves.
  void Open(const std::vector<std::string>& ports) {
    comusb::PortPaths = ports;
    w = new TMain;
    timerStarted = w->Timer->isActive();
    w->Timer->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
  }
  // The port search drains stale input for a second on every port it opens;
  // tests other than the start-up ones skip it: the window is created
  // without a port, then the link gets the fake instrument's port as if the
  // search had found it.
  void OpenAttached() {
    Open({});
    windowstate::Attach(fake->OpenRawSlave());
  }
  void Close() { windowstate::Close(w); }
  // Every command the program sent since the last call.
  Commands Sent() {
    const std::string marker = "#" + std::to_string(++marks);
    comusb::SendUSB(marker);
    return fake->TakeUntil(marker);
  }
  // The cycle reads only what has arrived; a tick that reads a reply comes
  // once the fake instrument's reply is in (or half a second has passed), as
  // the timer's 250 ms leave the instrument time to answer.
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      if (TimePointer == 1 && linkhealth::Now == linkhealth::State::Connected) AwaitReply();
      w->TimerTimer();
    }
  }
  static void AwaitReply() {
    // Generous: returns as soon as the reply is in, even on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (comusb::Pending.find("End\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      if (!comusb::ReadPending()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::vector<SpinEdit*> Fields() const {
    return {w->TempheaterEdit, w->UEdit, w->TempmaxEdit, w->TempminEdit, w->TimeEdit};
  }
  // Mouse gestures on a spin field, delivered as the window system does: the
  // release goes to the widget that got the press, wherever the mouse is.
  void Gesture(SpinEdit* spin, int gesture) {
    auto* text = spin->findChild<QLineEdit*>();
    // The up arrow sits at the right end of the box, above the middle.
    const QPoint up(spin->width() - 4, spin->height() / 4);
    QVERIFY(!text->geometry().contains(up));
    const QPoint overText = text->geometry().center();
    switch (gesture) {
      case ArrowThenText:
        QTest::mousePress(spin, Qt::LeftButton, {}, up);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, overText);
        break;
      case TextClick:
        QTest::mouseClick(text, Qt::LeftButton);
        break;
      case TwoTextClicks:
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::mouseClick(text, Qt::LeftButton);
        break;
      case RightOnText:
        QTest::mouseClick(text, Qt::RightButton);
        break;
      case MiddleOnArrow:
        QTest::mouseClick(spin, Qt::MiddleButton, {}, up);
        break;
    }
  }
  void Fill(const std::vector<DATA_T>& records) {
    DATA_LIST.assign(1, DATA_T{});
    DATA_LIST.insert(DATA_LIST.end(), records.begin(), records.end());
    DataNum = static_cast<int>(records.size());
    tempchart::ClearPoints();
    for (const DATA_T& r : records) tempchart::Add_Draw(r);
  }

  // One cycle of the acquisition: the reply read in the cycle before is stored.
  void Cycle(double time) {
    fake->SetData(Record(time, 20 + time / 8, 21, 30, 1.25));
    Tick(4);
  }
  // What the operator does after a prompt that replaced nothing.
  enum Next { StartNext, RedrawNext, QuitNext };
  // Ticks as the timer would, without waiting for any reply, with the events
  // in between handled, until done() holds; false after ms.
  bool TickUntil(const std::function<bool()>& done, int ms = 15000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      w->TimerTimer();
      QCoreApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

 private slots:
  void init() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    oldDir = QDir::currentPath();
    QDir::setCurrent(dir->path());
    // The working folder as the program expects it: the measurements and
    // their journal go to measures/.
    QDir().mkdir("measures");
    ResetState();
    fake = std::make_unique<FakeInstrument>();
    comusb::SettleMs = 5;
    comusb::IdentTimeout = 3000;
    OpenAttached();
  }
  void cleanup() {
    Close();
    journal::Abandon();
    fake.reset();
    QDir::setCurrent(oldDir);
    dir.reset();
  }

  // ---- start-up, window, closing -----------------------------------------

  void startupPutsInstrumentIntoRemoteOperation() {
    Close();
    ResetState();
    Open({fake->path});
    QCOMPARE(Sent(), (Commands{"RESET", "MANUAL 0", "UOUT 0", "TTARGET 18"}));
    QVERIFY(Connected);
    QVERIFY(!ManualB);
    QVERIFY(timerStarted);
    QCOMPARE(w->Timer->interval(), 250);
    // The fields keep their designed values, whatever was just sent.
    QCOMPARE(w->ManualButton->text(), QString("Remote"));
    QCOMPARE(w->TempheaterEdit->value(), 20.0);
    QCOMPARE(w->UEdit->value(), 1.0);
  }

  void missingInstrumentReportsAndEnds() {
    Close();
    ResetState();
    Open({dir->path().toStdString() + "/no-port", dir->path().toStdString() + "/no-port-either"});
    QVERIFY(!Connected);
    QVERIFY(ManualB);
    QVERIFY(timerStarted);
    QVERIFY(prompts.messages.isEmpty());
    Tick();
    QCOMPARE(prompts.messages, QStringList{"Cannot connect to USB"});
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    // Ticks while the message is up (or after) show nothing more.
    Tick(3);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(fake->Commands().empty());
  }

  void portThatCannotBeOpenedIsNamedInTheMessage() {
    // As root no permission can be refused; a folder in the port list is a
    // port that exists and cannot be opened all the same.
    Close();
    ResetState();
    QDir().mkdir("ttyACM1");
    const QString folder = QDir::current().absoluteFilePath("ttyACM1");
    Open({dir->path().toStdString() + "/no-port", folder.toStdString()});
    QVERIFY(!Connected);
    QVERIFY(prompts.messages.isEmpty());
    Tick();
    QCOMPARE(prompts.messages.size(), 1);
    const QStringList lines = prompts.messages[0].split('\n');
    QCOMPARE(lines[0], QString("Cannot connect to USB"));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(folder + " exists but cannot be opened: "), qPrintable(lines[1]));
    QVERIFY(!prompts.messages[0].contains("no-port"));
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    QVERIFY(fake->Commands().empty());
  }

  void windowMatchesTheDesign() {
    QCOMPARE(w->windowTitle(), QString("Calorimetry"));
    // The designed area and the status line below it.
    QCOMPARE(w->size(), QSize(1028, 760));
    QCOMPARE(w->minimumSize(), QSize(1000, 650));

    struct Place {
      QWidget* control;
      QRect rect;
      QString text;
    };
    auto text = [](QWidget* c) {
      if (auto* b = qobject_cast<QPushButton*>(c)) return b->text();
      if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
      return QString();
    };
    const std::vector<Place> places = {
        {w->ManualButton, {696, 32, 120, 48}, "Remote"},
        {w->TempheaterButton, {696, 96, 120, 48}, "T heater [C]"},
        {w->UoutButton, {696, 160, 120, 48}, "U [V]"},
        {w->TempheaterEdit, {832, 104, 141, 36}, ""},
        {w->UEdit, {832, 168, 141, 36}, ""},
        {w->poweredit, {320, 104, 168, 36}, "power="},
        {w->Tempheater, {512, 104, 168, 36}, "T heater="},
        {w->Uout, {512, 168, 168, 36}, "U="},
        {w->T, {752, 232, 168, 36}, "T="},
        {w->T0Edit, {752, 280, 168, 36}, "T_out="},
        {w->StartButton, {696, 344, 120, 48}, "Start"},
        {w->SaveButton, {844, 344, 120, 48}, "Save"},
        {w->RedrawButton, {696, 408, 124, 46}, "Redrow"},
        {w->SaveimageButton, {840, 408, 124, 46}, "Save image"},
        {w->FitlinButton, {844, 472, 120, 48}, "Fit linear"},
        {w->FitexpButton, {844, 536, 120, 48}, "Fit exp."},
        {w->IntButton, {844, 600, 120, 48}, "Integral"},
        {w->QuitButton, {928, 672, 81, 43}, "Quit"},
        {w->TempmaxEdit, {8, 172, 128, 36}, ""},
        {w->TempminEdit, {8, 679, 128, 36}, ""},
        {w->TimeEdit, {616, 680, 128, 36}, ""},
        {w->TempChart, {24, 224, 655, 448}, ""},
    };
    for (const Place& p : places) {
      QCOMPARE(p.control->geometry(), p.rect);
      QCOMPARE(text(p.control), p.text);
      if (auto* b = qobject_cast<QPushButton*>(p.control))
        QCOMPARE(Face(b), b == w->QuitButton ? Olive : Silver);
      if (qobject_cast<QLineEdit*>(p.control) || qobject_cast<QDoubleSpinBox*>(p.control)) {
        QCOMPARE(p.control->font().family(), QString("Sans"));
        QCOMPARE(p.control->font().pixelSize(), 16);
      }
    }

    struct Range {
      SpinEdit* spin;
      double min, max, step, value;
      QString shown;
    };
    for (const Range& r : std::vector<Range>{{w->TempheaterEdit, 18, 38, 0.01, 20, "20.00"},
                                             {w->UEdit, 0, 3.2, 0.01, 1, "1.00"},
                                             {w->TempmaxEdit, 10, 40, 0.01, 30, "30.00"},
                                             {w->TempminEdit, 10, 35, 0.01, 25, "25.00"},
                                             {w->TimeEdit, 0, 100000, 0.1, 9000, "9000.00"}}) {
      QCOMPARE(r.spin->minimum(), r.min);
      QCOMPARE(r.spin->maximum(), r.max);
      QCOMPARE(r.spin->singleStep(), r.step);
      QCOMPARE(r.spin->value(), r.value);
      QCOMPARE(r.spin->text(), r.shown);
    }

    // Focus order, and the focus on "T heater [C]" when the window opens.
    const QList<QWidget*> order = {w->TempheaterButton,
                                   w->UoutButton,
                                   w->ManualButton,
                                   w->TempheaterEdit,
                                   w->UEdit,
                                   w->Tempheater,
                                   w->Uout,
                                   w->T,
                                   w->QuitButton,
                                   w->SaveimageButton,
                                   w->StartButton,
                                   w->SaveButton,
                                   w->poweredit,
                                   w->TempmaxEdit,
                                   w->TempminEdit,
                                   w->T0Edit,
                                   w->TimeEdit,
                                   w->FitlinButton,
                                   w->FitexpButton,
                                   w->IntButton,
                                   w->RedrawButton,
                                   w->FitheatButton,
                                   w->SavereportButton,
                                   w->ResultsButton};
    QList<QWidget*> chain;
    QWidget* c = w->TempheaterButton;
    do {
      if (order.contains(c) && !chain.contains(c)) chain << c;
      c = c->nextInFocusChain();
    } while (c != w->TempheaterButton);
    QCOMPARE(chain, order);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TempheaterButton));
  }

  void spinFieldKeepsTheDigitsItIsGiven() {
    w->TempmaxEdit->setValue(25.001);
    QCOMPARE(w->TempmaxEdit->text(), QString("25.00"));
    // Enter makes the box re-read its text; the value must survive it.
    QTest::keyClick(w->TempmaxEdit, Qt::Key_Return);
    QCOMPARE(w->TempmaxEdit->value(), 25.001);
    w->TempmaxEdit->clearFocus();
    QCOMPARE(w->TempmaxEdit->value(), 25.001);
  }

  void closingSendsResetAndEnds_data() {
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("saveDialogs");
    QTest::newRow("quit, saved") << true << false << false << false << 0 << 0;
    QTest::newRow("close, saved") << false << false << false << false << 0 << 0;
    QTest::newRow("close, unsaved, No") << false << true << false << false << 1 << 0;
    QTest::newRow("quit, unsaved, Yes, dialog cancelled")
        << true << true << true << false << 1 << 1;
    QTest::newRow("quit while running") << true << false << false << true << 0 << 0;
  }
  void closingSendsResetAndEnds() {
    QFETCH(bool, quit);
    QFETCH(bool, unsaved);
    QFETCH(bool, answerYes);
    QFETCH(bool, running);
    Sent();
    SaveRequest = unsaved;
    Running = running;
    prompts.yesNo = {answerYes};
    if (quit)
      QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    else
      w->close();
    QCOMPARE(Sent(), Commands{"RESET"});
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    QTEST(prompts.questions, "questions");
    QTEST(prompts.saveDialogs, "saveDialogs");
    QVERIFY(ManualB);
    QVERIFY(!SaveRequest);
    QVERIFY(QDir(".").entryList(QDir::Files).isEmpty());
  }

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

  // ---- operator controls -------------------------------------------------

  void startAndStop() {
    SaveRequest = false;
    analysis::LinFitB = analysis::ExpFitB = analysis::IntB = true;
    tempchart::SetMarkerActive(0, true);
    tempchart::SetLinFuncActive(true);
    tempchart::SetExpFuncActive(true);
    Fill({Record(1, 25), Record(2, 26)});
    Sent();
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"START 1"});
    QCOMPARE(prompts.questions, 0);
    QCOMPARE(w->StartButton->text(), QString("Stop"));
    QVERIFY(Running);
    QVERIFY(SaveRequest);
    QCOMPARE(DataNum, 0);
    QCOMPARE(tempchart::PointCount(), 0);
    QVERIFY(!tempchart::MarkerActive(0));
    QVERIFY(!tempchart::LinFuncActive());
    QVERIFY(!tempchart::ExpFuncActive());
    QVERIFY(!analysis::LinFitB);
    QVERIFY(!analysis::IntB);
    QVERIFY(!analysis::ExpFitB);

    UOutRunning = true;
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"START 0"});
    QCOMPARE(w->StartButton->text(), QString("Start"));
    QVERIFY(!Running);
    QVERIFY(UOutRunning);

    // Starting anew over an unsaved measurement asks first.
    prompts.yesNo = {false};
    w->StartButtonClick();
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(Sent(), Commands{"START 1"});
  }

  void manualAndRemote() {
    Sent();
    UOutRunning = true;
    SetFace(w->UoutButton, Red);
    QTest::mouseClick(w->ManualButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"MANUAL 1"});
    QCOMPARE(w->ManualButton->text(), QString("Manual"));
    QVERIFY(ManualB);
    QTest::mouseClick(w->ManualButton, Qt::LeftButton);
    QCOMPARE(Sent(), (Commands{"MANUAL 0", "UOUTSTART 0"}));
    QCOMPARE(w->ManualButton->text(), QString("Remote"));
    QVERIFY(!ManualB);
    // The output was switched off, and the button shows it: the next U click
    // during a measurement switches it on again.
    QVERIFY(!UOutRunning);
    QCOMPARE(Face(w->UoutButton), Silver);
    Running = true;
    ManualB = true;  // no value change goes out while the field is set up
    w->UEdit->setValue(1.5);
    ManualB = false;
    Sent();
    QTest::mouseClick(w->UoutButton, Qt::LeftButton);
    QCOMPARE(Sent(), (Commands{"UOUT 1.500", "UOUTSTART 1"}));
    QCOMPARE(Face(w->UoutButton), Red);
  }

  void uoutButton_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("outputOn");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("outputOnAfter");
    const QStringList none;
    QTest::newRow("remote, measuring, off: on")
        << false << true << false << QStringList{"UOUT 1.250", "UOUTSTART 1"} << true;
    QTest::newRow("remote, idle, off: nothing") << false << false << false << none << false;
    QTest::newRow("remote, idle, on: off")
        << false << false << true << QStringList{"UOUTSTART 0"} << false;
    QTest::newRow("remote, measuring, on: off")
        << false << true << true << QStringList{"UOUTSTART 0"} << false;
    QTest::newRow("manual, measuring, off: nothing") << true << true << false << none << false;
    QTest::newRow("manual, measuring, on: nothing") << true << true << true << none << true;
  }
  void uoutButton() {
    QFETCH(bool, manual);
    QFETCH(bool, running);
    QFETCH(bool, outputOn);
    QFETCH(QStringList, commands);
    QFETCH(bool, outputOnAfter);
    ManualB = true;  // no value change goes out while the field is set up
    w->UEdit->setValue(1.25);
    ManualB = manual;
    Running = running;
    UOutRunning = outputOn;
    const QColor before = outputOn ? Red : Silver;
    SetFace(w->UoutButton, before);
    Sent();
    QTest::mouseClick(w->UoutButton, Qt::LeftButton);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
    QCOMPARE(UOutRunning, outputOnAfter);
    QCOMPARE(Face(w->UoutButton), commands.isEmpty() ? before : outputOnAfter ? Red : Silver);
    QCOMPARE(Running, running);
  }

  // Target and output-voltage values: each operator action, in remote and in
  // manual operation.
  void valueControls_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    QTest::newRow("Enter in T heater field")
        << int(EnterHeater) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("Enter in T heater field, manual") << int(EnterHeater) << true << none;
    QTest::newRow("letter in T heater field") << int(LetterHeater) << false << none;
    QTest::newRow("typed 30 and Enter")
        << int(TypeThenEnterHeater) << false << QStringList{"TTARGET 30.000"};
    QTest::newRow("letter on T heater button")
        << int(KeyOnButton) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("Enter on T heater button")
        << int(EnterOnButton) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("letter on T heater button, manual") << int(KeyOnButton) << true << none;
    QTest::newRow("click on T heater button") << int(ClickButton) << false << none;
    QTest::newRow("mouse release on T heater field") << int(MouseUpHeater) << false << none;
    QTest::newRow("U value change") << int(ChangeU) << false << QStringList{"UOUT 2.000"};
    QTest::newRow("U value change, manual") << int(ChangeU) << true << none;
    QTest::newRow("Enter in U field") << int(EnterU) << false << QStringList{"UOUT 1.250"};
    QTest::newRow("Enter in U field, manual") << int(EnterU) << true << none;
    QTest::newRow("letter in U field") << int(LetterU) << false << none;
    QTest::newRow("mouse release on U field")
        << int(MouseUpU) << false << QStringList{"UOUT 1.250"};
    QTest::newRow("mouse release on U field, manual")
        << int(MouseUpU) << true << QStringList{"UOUT 1.250"};
    QTest::newRow("U arrow click")
        << int(ArrowU) << false << QStringList{"UOUT 1.260", "UOUT 1.260"};
    QTest::newRow("U arrow click, manual") << int(ArrowU) << true << QStringList{"UOUT 1.260"};
  }
  void valueControls() {
    QFETCH(int, action);
    QFETCH(bool, manual);
    QFETCH(QStringList, commands);
    ManualB = true;
    w->TempheaterEdit->setValue(25.5);
    w->UEdit->setValue(1.25);
    ManualB = manual;
    Sent();
    auto* heaterText = w->TempheaterEdit->findChild<QLineEdit*>();
    auto* uText = w->UEdit->findChild<QLineEdit*>();
    switch (action) {
      case EnterHeater:
        QTest::keyClick(w->TempheaterEdit, Qt::Key_Return);
        break;
      case LetterHeater:
        QTest::keyClick(w->TempheaterEdit, Qt::Key_A);
        break;
      case TypeThenEnterHeater:
        w->TempheaterEdit->selectAll();
        QTest::keyClicks(w->TempheaterEdit, "30");
        QTest::keyClick(w->TempheaterEdit, Qt::Key_Return);
        break;
      case KeyOnButton:
        QTest::keyClick(w->TempheaterButton, Qt::Key_X);
        break;
      case EnterOnButton:
        QTest::keyClick(w->TempheaterButton, Qt::Key_Enter);
        break;
      case ClickButton:
        QTest::mouseClick(w->TempheaterButton, Qt::LeftButton);
        break;
      case MouseUpHeater:
        QTest::mouseClick(heaterText, Qt::LeftButton);
        break;
      case ChangeU:
        w->UEdit->setValue(2);
        break;
      case EnterU:
        QTest::keyClick(w->UEdit, Qt::Key_Return);
        break;
      case LetterU:
        QTest::keyClick(w->UEdit, Qt::Key_Z);
        break;
      case MouseUpU:
        QTest::mouseClick(uText, Qt::LeftButton);
        break;
      case ArrowU: {
        // The up arrow sits at the right end of the box, above the middle.
        const QPoint up(w->UEdit->width() - 4, w->UEdit->height() / 4);
        QVERIFY(!uText->geometry().contains(up));
        QTest::mouseClick(w->UEdit, Qt::LeftButton, {}, up);
        break;
      }
    }
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
  }

  // A number typed outside a field's range shows as typed and is clamped on
  // Enter or when the field loses the focus.
  void typedValueOutsideRangeIsClamped_data() {
    QTest::addColumn<int>("field");  // index into Fields()
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");  // Enter, else the focus moves on with Tab
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    QTest::newRow("T heater 40, Enter")
        << 0 << "40" << true << 38.0 << "38.00" << QStringList{"TTARGET 38.000"};
    QTest::newRow("T heater 5, Enter")
        << 0 << "5" << true << 18.0 << "18.00" << QStringList{"TTARGET 18.000"};
    QTest::newRow("T heater 100, Tab") << 0 << "100" << false << 38.0 << "38.00" << none;
    QTest::newRow("T heater in range, Enter")
        << 0 << "37.5" << true << 37.5 << "37.50" << QStringList{"TTARGET 37.500"};
    QTest::newRow("U 4, Enter") << 1 << "4" << true << 3.2 << "3.20"
                                << QStringList{"UOUT 3.200", "UOUT 3.200"};
    QTest::newRow("U 7.5, Tab") << 1 << "7.5" << false << 3.2 << "3.20"
                                << QStringList{"UOUT 3.200"};
    QTest::newRow("T max 50, Enter") << 2 << "50" << true << 40.0 << "40.00" << none;
    QTest::newRow("T min 5, Enter") << 3 << "5" << true << 10.0 << "10.00" << none;
    QTest::newRow("time 200000, Enter") << 4 << "200000" << true << 100000.0 << "100000.00" << none;
  }
  void typedValueOutsideRangeIsClamped() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QStringList, commands);
    SpinEdit* spin = Fields()[field];
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    spin->setFocus();
    spin->selectAll();
    Sent();
    QTest::keyClicks(spin, typed);
    // Typing shows what was typed and sends nothing yet.
    QCOMPARE(spin->text(), typed);
    QCOMPARE(Sent(), Commands{});
    QTest::keyClick(spin, enter ? Qt::Key_Return : Qt::Key_Tab);
    QVERIFY(enter || !spin->hasFocus());
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), shown);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
    // Enter in an axis field applies the clamped value to the chart.
    if (enter && spin == w->TempmaxEdit) QCOMPARE(tempchart::AxisMax(0), value);
    if (enter && spin == w->TempminEdit) QCOMPARE(tempchart::AxisMin(0), value);
    if (enter && spin == w->TimeEdit) QCOMPARE(tempchart::AxisMax(1), value);
  }

  // A release of any mouse button over a spin field runs its handler once,
  // wherever the press was. In manual operation only the release sends the
  // output voltage, so each "UOUT" is one run of UEditMouseUp.
  void mouseReleaseOverSpinFieldRunsHandlerOnce_data() {
    QTest::addColumn<int>("gesture");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("press on arrow, release over text")
        << int(ArrowThenText) << QStringList{"UOUT 1.260"};
    QTest::newRow("click on text") << int(TextClick) << QStringList{"UOUT 1.250"};
    QTest::newRow("right click on text") << int(RightOnText) << QStringList{"UOUT 1.250"};
    QTest::newRow("middle click on arrow") << int(MiddleOnArrow) << QStringList{"UOUT 1.250"};
    QTest::newRow("two clicks on text")
        << int(TwoTextClicks) << QStringList{"UOUT 1.250", "UOUT 1.250"};
  }
  void mouseReleaseOverSpinFieldRunsHandlerOnce() {
    QFETCH(int, gesture);
    QFETCH(QStringList, commands);
    ManualB = true;
    w->UEdit->setValue(1.25);
    Sent();
    Gesture(w->UEdit, gesture);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
  }

  void mouseReleaseOverAxisFieldAppliesIt_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("gesture");
    QTest::addColumn<double>("value");  // set before the gesture
    QTest::addColumn<double>("axis");   // the axis end the field sets, afterwards
    QTest::newRow("T max, press on arrow, release over text")
        << 2 << int(ArrowThenText) << 30.0 << 30.01;
    QTest::newRow("T min, right click on text") << 3 << int(RightOnText) << 26.0 << 26.0;
    QTest::newRow("T min, press on arrow, release over text")
        << 3 << int(ArrowThenText) << 26.0 << 26.01;
    QTest::newRow("time, middle click on arrow") << 4 << int(MiddleOnArrow) << 500.0 << 500.0;
    QTest::newRow("time, press on arrow, release over text")
        << 4 << int(ArrowThenText) << 500.0 << 500.1;
  }
  void mouseReleaseOverAxisFieldAppliesIt() {
    QFETCH(int, field);
    QFETCH(int, gesture);
    QFETCH(double, value);
    QFETCH(double, axis);
    SpinEdit* spin = Fields()[field];
    spin->setValue(value);
    Gesture(spin, gesture);
    const double shown = spin == w->TempmaxEdit   ? tempchart::AxisMax(0)
                         : spin == w->TempminEdit ? tempchart::AxisMin(0)
                                                  : tempchart::AxisMax(1);
    QVERIFY(std::abs(shown - axis) < 1e-9);
  }

  // ---- axis edits --------------------------------------------------------

  void axisEdits_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("onMax");  // Enter in TempmaxEdit, else in TempminEdit
    QTest::addColumn<double>("minAfter");
    QTest::addColumn<double>("maxAfter");
    QTest::newRow("max below min, Enter in max") << 25.0 << 20.0 << true << 25.0 << 25.001;
    QTest::newRow("min above max, Enter in min") << 35.0 << 30.0 << false << 29.999 << 30.0;
    QTest::newRow("min above max, Enter in max") << 35.0 << 30.0 << true << 35.0 << 35.001;
    QTest::newRow("equal, Enter in max") << 30.0 << 30.0 << true << 30.0 << 30.001;
    QTest::newRow("equal, Enter in min") << 30.0 << 30.0 << false << 29.999 << 30.0;
    QTest::newRow("max at its limit, Enter in min") << 20.0 << 10.0 << false << 10.0 << 10.0;
    QTest::newRow("in order, Enter in min") << 26.0 << 28.5 << false << 26.0 << 28.5;
  }
  void axisEdits() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, onMax);
    QFETCH(double, minAfter);
    QFETCH(double, maxAfter);
    w->TempminEdit->setValue(min);
    w->TempmaxEdit->setValue(max);
    QTest::keyClick(onMax ? w->TempmaxEdit : w->TempminEdit, Qt::Key_Return);
    QCOMPARE(w->TempminEdit->value(), minAfter);
    QCOMPARE(w->TempmaxEdit->value(), maxAfter);
    QCOMPARE(tempchart::AxisMin(0), minAfter);
    QCOMPARE(tempchart::AxisMax(0), maxAfter);
  }

  void axisEditsApplyOnEnterOrMouseRelease() {
    // Typing alone leaves the axis.
    w->TempmaxEdit->setFocus();
    w->TempmaxEdit->selectAll();
    QTest::keyClicks(w->TempmaxEdit, "28");
    QCOMPARE(w->TempmaxEdit->value(), 28.0);
    QCOMPARE(tempchart::AxisMax(0), 30.0);
    QTest::keyClick(w->TempmaxEdit, Qt::Key_Return);
    QCOMPARE(tempchart::AxisMax(0), 28.0);

    w->TempminEdit->setValue(26);
    QTest::mouseClick(w->TempminEdit->findChild<QLineEdit*>(), Qt::LeftButton);
    QCOMPARE(tempchart::AxisMin(0), 26.0);

    w->TimeEdit->setValue(0);
    QTest::keyClick(w->TimeEdit, Qt::Key_Enter);
    QCOMPARE(tempchart::AxisMax(1), 0.0);
    w->TimeEdit->setValue(500);
    QTest::mouseClick(w->TimeEdit->findChild<QLineEdit*>(), Qt::LeftButton);
    QCOMPARE(tempchart::AxisMax(1), 500.0);
  }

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
    prompts.yesNo = {true, true};
    prompts.saveNames = {"nowhere/run.txt", "run.txt"};
    w->QuitButtonClick();
    QCOMPARE(prompts.questions, 2);
    QVERIFY(QFile::exists("run.txt"));
    QVERIFY(!SaveRequest);
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
  }

  // ---- analysis buttons --------------------------------------------------

  void analysisButtonsNeedRecords() {
    w->FitlinButtonClick();
    w->IntButtonClick();
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(w->IntButton->text(), QString("Integral"));
    QVERIFY(!tempchart::MarkerActive(0));
  }

  void linearFitInTwoStages() {
    Fill({Record(10, 25.0, 25, 30, 1), Record(20, 25.5), Record(30, 26.0),
          Record(40, 26.5, 25, 30, 2.5)});
    analysis::LinFitB = analysis::ExpFitB = analysis::IntB = true;
    tempchart::SetExpFuncActive(true);
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QCOMPARE(w->FitlinButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitlinButton), Red);
    QVERIFY(tempchart::MarkerActive(0) && tempchart::MarkerActive(1));
    QCOMPARE(tempchart::MarkerPosition(0), 900.0);
    QCOMPARE(tempchart::MarkerPosition(1), 8100.0);
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB && !analysis::IntB);
    QVERIFY(!tempchart::ExpFuncActive());

    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 40);
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(Face(w->FitlinButton), Silver);
    QVERIFY(prompts.messages.isEmpty());
    QVERIFY(analysis::LinFitB);
    QVERIFY(tempchart::LinFuncActive());
    QCOMPARE(analysis::N0, 1);
    QCOMPARE(analysis::N1, 4);
    QVERIFY(std::abs(analysis::A - 0.05) < 1e-9);
    QVERIFY(std::abs(analysis::T_ZERO - 24.5) < 1e-9);
    QCOMPARE(analysis::U_H, 2.5);
    // The markers stay where the operator left them.
    QCOMPARE(tempchart::MarkerPosition(1), 40.0);
  }

  void eachAnalysisButtonKeepsItsOwnStage() {
    Fill({Record(10, 25.0), Record(20, 25.5), Record(30, 26.0), Record(40, 26.5)});
    w->FitlinButtonClick();
    w->FitexpButtonClick();
    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 40);
    w->FitlinButtonClick();
    QVERIFY(analysis::LinFitB);
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(w->FitexpButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitexpButton), Red);
  }

  void failedFitIsNotShownAndSaysWhy_data() {
    QTest::addColumn<bool>("linear");
    QTest::newRow("linear") << true;
    QTest::newRow("exponential") << false;
  }
  void failedFitIsNotShownAndSaysWhy() {
    QFETCH(bool, linear);
    Fill({Record(10, 25), Record(20, 25.5), Record(30, 26)});
    analysis::A = 7;
    analysis::BETA = 7;
    QPushButton* button = linear ? w->FitlinButton : w->FitexpButton;
    QTest::mouseClick(button, Qt::LeftButton);
    // Both markers before the first record: no point to fit.
    tempchart::SetMarkerPosition(0, 1);
    tempchart::SetMarkerPosition(1, 2);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Face(button), Silver);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].contains("fit failed"));
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB);
    QVERIFY(!tempchart::LinFuncActive() && !tempchart::ExpFuncActive());
    QCOMPARE(linear ? analysis::A : analysis::BETA, 7.0);
  }

  void integralRepaintsWithoutMovingTheTemperatureAxis() {
    Fill({Record(0, 30, 25), Record(10, 29, 25), Record(20, 28, 25), Record(30, 27, 25)});
    analysis::C_P = analysis::ALPHA = 1.0;
    w->IntButtonClick();
    QCOMPARE(w->IntButton->text(), QString("Select interval"));
    tempchart::SetMarkerPosition(0, 0);
    tempchart::SetMarkerPosition(1, 30);
    w->IntButtonClick();
    QCOMPARE(w->IntButton->text(), QString("Integral"));
    QVERIFY(analysis::IntB);
    QCOMPARE(analysis::INT, 70.0);
    QCOMPARE(analysis::Q, 67.0);
    QCOMPARE(tempchart::AxisMax(0), 30.0);
    QCOMPARE(w->TempmaxEdit->value(), 30.0);
  }

  // Alpha needs a C_P, and Q and C_sample need C_P and alpha, derived on the
  // measurement now in the list; otherwise their rows are left out and a
  // notice says which fit is missing. A start or a load leaves none current.
  void derivedRowsOnlyFromThisMeasurement() {
    // A heating at 0.05 C/s, then a cooling 30 + 5 exp(-0.001 t).
    std::vector<DATA_T> records = {Record(10, 25.0, 25, 40, 1), Record(20, 25.5, 25, 40, 1),
                                   Record(30, 26.0, 25, 40, 1), Record(40, 26.5, 25, 40, 2)};
    for (int k = 0; k <= 30; ++k)
      records.push_back(
          Record(1000 + 100 * k, 30 + 5 * std::exp(-0.001 * (1000 + 100 * k)), 25, 40, 0));
    Fill(records);
    auto analyse = [&](QPushButton* button, double from, double to) {
      w->FitlinButton->setText("Fit linear");  // every button in its first stage
      w->FitexpButton->setText("Fit exp.");
      w->IntButton->setText("Integral");
      button->click();
      tempchart::SetMarkerPosition(0, from);
      tempchart::SetMarkerPosition(1, to);
      button->click();
    };
    auto rowStarts = [] {
      QStringList starts;
      for (const analysis::OverlayRow& row : analysis::OverlayRows())
        starts << QString::fromStdString(row[0]);
      return starts;
    };
    const QStringList expRows = {"&beta", "T<sub>0</sub>= 5 C", "T<sub>out</sub>= 30 C"};

    // No linear fit yet: beta, T_0, T_out, but no alpha.
    analyse(w->FitexpButton, 1000, 4000);
    QVERIFY(analysis::ExpFitB);
    QCOMPARE(rowStarts(), expRows);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY(prompts.notices[0].contains("linear fit"));
    // The integral then has neither.
    analyse(w->IntButton, 1000, 4000);
    QCOMPARE(rowStarts().size(), 3);  // Int, Delta T, temperatures; no Q
    QCOMPARE(prompts.notices.size(), 2);
    QVERIFY(prompts.notices[1].contains("linear fit (for C_p) and an exponential fit"));

    // Linear, exponential, integral in turn: every row, no notice.
    analyse(w->FitlinButton, 10, 40);
    analyse(w->FitexpButton, 1000, 4000);
    QCOMPARE(rowStarts(), expRows + QStringList{"&alpha"});
    analyse(w->IntButton, 1000, 4000);
    QCOMPARE(prompts.notices.size(), 2);
    QVERIFY(analysis::Q_CurrentB);
    QCOMPARE(rowStarts().last(), QString("Q="));
    QVERIFY(std::abs(analysis::ALPHA - 0.001 * 2 * 2 / 4.6 / 0.05) < 1e-9);

    // A new measurement: nothing derived before counts, the exponential
    // block goes too.
    analysis::ExpFitB = true;
    w->StartButtonClick();
    QVERIFY(!analysis::ExpFitB && !analysis::LinFitB && !analysis::IntB);
    QVERIFY(!analysis::C_P_CurrentB && !analysis::ALPHA_CurrentB && !analysis::Q_CurrentB);
    w->StartButtonClick();
    Fill(records);
    analyse(w->FitexpButton, 1000, 4000);
    QCOMPARE(rowStarts(), expRows);
    QCOMPARE(prompts.notices.size(), 3);

    // The same after a load.
    analyse(w->FitlinButton, 10, 40);
    analyse(w->FitexpButton, 1000, 4000);
    QVERIFY(analysis::ALPHA_CurrentB);
    QVERIFY(measfile::SaveRecords("run.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"run.txt"};
    w->RedrawButtonClick();
    QVERIFY(!analysis::ExpFitB && !analysis::C_P_CurrentB && !analysis::ALPHA_CurrentB);
    analyse(w->IntButton, 1000, 4000);
    QVERIFY(!analysis::Q_CurrentB);
    QCOMPARE(prompts.notices.size(), 4);
  }

  // A line whose last record has the output off is no heating: the overlay
  // leaves the C_p row out and a notice says why. Off only at that last
  // record, the line's own records were heated and give C_p.
  void heatCapacityRowNeedsTheHeaterOn() {
    auto fitLine = [&] {
      w->FitlinButton->setText("Fit linear");
      w->FitlinButton->click();
      tempchart::SetMarkerPosition(0, 10);
      tempchart::SetMarkerPosition(1, 40);
      w->FitlinButton->click();
    };
    Fill({Record(10, 25.0, 25, 40, 2), Record(20, 25.5, 25, 40, 2), Record(30, 26.0, 25, 40, 0),
          Record(40, 26.5, 25, 40, 0)});
    fitLine();
    QVERIFY(analysis::LinFitB);
    QCOMPARE(analysis::OverlayRows().size(), std::size_t(2));
    QVERIFY(!analysis::C_P_CurrentB);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY2(prompts.notices[0].contains("C_p is not shown"), qPrintable(prompts.notices[0]));

    Fill({Record(10, 25.0, 25, 40, 2), Record(20, 25.5, 25, 40, 2), Record(30, 26.0, 25, 40, 2),
          Record(40, 26.5, 25, 40, 0)});
    fitLine();
    QCOMPARE(analysis::OverlayRows().size(), std::size_t(3));
    QVERIFY(std::abs(analysis::C_P - 2 * 2 / 4.6 / 0.05) < 1e-9);
    QCOMPARE(prompts.notices.size(), 1);
  }

  // A parameter file without a number: R is 0 as before, and the operator is
  // told once, after the window is shown, without waiting for an answer.
  void unreadableParameterFileIsReportedOnceShown() {
    Close();
    ResetState();
    WriteFile("param.dat", "4,6 ohm\n");
    comusb::PortPaths = {};
    w = new TMain;
    w->Timer->stop();
    QCoreApplication::processEvents();
    QCOMPARE(analysis::R, 0.0);
    QVERIFY(prompts.notices.isEmpty());  // not before the window is up
    QVERIFY(prompts.messages.isEmpty());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    const QString& text = prompts.notices[0];
    QVERIFY2(text.contains("\"param.dat\""), qPrintable(text));
    QVERIFY2(text.contains("\"4,6\""), qPrintable(text));
    QVERIFY2(text.contains("heat capacities cannot be computed"), qPrintable(text));
    w->hide();
    w->show();
    QTest::qWait(20);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY(prompts.messages.isEmpty());

    // A file of blanks alone holds no resistance either.
    Close();
    ResetState();
    WriteFile("param.dat", "  \n\t\n");
    comusb::PortPaths = {};
    w = new TMain;
    w->Timer->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    QCOMPARE(analysis::R, 0.0);
    QVERIFY2(prompts.notices[0].contains("\"param.dat\""), qPrintable(prompts.notices[0]));
    QVERIFY2(prompts.notices[0].contains("heat capacities cannot be computed"),
             qPrintable(prompts.notices[0]));

    // A good file, or none, says nothing.
    Close();
    ResetState();
    WriteFile("param.dat", "5.2\n");
    Open({});
    QTest::qWait(20);
    QCOMPARE(analysis::R, 5.2);
    QVERIFY(prompts.notices.isEmpty());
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
    prompts.yesNo = {false};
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

    prompts.yesNo = {answerYes};
    prompts.openNames = {openName};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(prompts.saveDialogs, answerYes ? 1 : 0);
    QCOMPARE(ListText(DataNum), measurement);
    QCOMPARE(tempchart::PointCount(), 4);
    QVERIFY(SaveRequest);
    QCOMPARE(JournalText(), measurement);

    prompts.yesNo = {false};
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
    prompts.yesNo = {false};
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
    prompts.yesNo = {false};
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
    prompts.yesNo = {false};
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

  // ---- heating fit, results, report ---------------------------------------

  // A heating of C = 120 J/C and alpha = 0.08 W/C at u volts over 4.6 ohm,
  // one record a second with a little noise, saved and loaded back as the
  // operator would.
  void LoadHeating(int seconds, double u) {
    std::mt19937_64 gen(3);
    std::normal_distribution<double> noise(0, 0.002);
    std::vector<DATA_T> records;
    double t = 22;
    for (int s = 1; s <= seconds; ++s) {
      records.push_back(Record(s, t + noise(gen), 22 + noise(gen), 22, u + noise(gen)));
      const double teq = 22 + u * u / 4.6 / 0.08;
      t = teq + (t - teq) * std::exp(-0.08 / 120);
    }
    Fill(records);
    QVERIFY(measfile::SaveRecords("measures/heat.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"measures/heat.txt"};
    w->RedrawButtonClick();
    QCOMPARE(DataNum, seconds);
  }
  // Both stages of "Fit heating" between the times, and the wait for the
  // fit, which runs off the GUI thread.
  void FitHeating(double from, double to) {
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    QCOMPARE(w->FitheatButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitheatButton), Red);
    tempchart::SetMarkerPosition(0, from);
    tempchart::SetMarkerPosition(1, to);
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    QCOMPARE(w->FitheatButton->text(), QString("Fit heating"));
    QTRY_VERIFY_WITH_TIMEOUT(w->FitheatButton->isEnabled(), 30000);
  }

  void heatingFitInTwoStagesGivesTheToolsValues() {
    QCOMPARE(w->FitheatButton->geometry(), QRect(696, 472, 120, 48));
    QCOMPARE(w->SavereportButton->geometry(), QRect(696, 536, 120, 48));
    QCOMPARE(w->ResultsButton->geometry(), QRect(696, 600, 120, 48));
    LoadHeating(600, 3.2);
    w->FitlinButtonClick();  // a first stage of another button clears the row too
    w->FitlinButton->setText("Fit linear");
    FitHeating(100, 500);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QVERIFY(tempchart::HeatFuncActive());

    QProcess tool;
    tool.start(ANALYZE_BIN,
               {"--resistance", "4.6", "--heating", "100", "500", "--json", "measures/heat.txt"});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    auto value = [&](const char* key) {
      const QRegularExpression field(QString("\"%1\": ([^,}]+)").arg(key));
      return field.match(json).captured(1).toDouble();
    };
    const analysis::HeatResult heat = CurrentRun().heat;
    // The same code on the same records: the same numbers, to the last bit.
    QCOMPARE(heat.C, value("C_HEAT"));
    QCOMPARE(heat.SE_C, value("SE_C_HEAT"));
    QCOMPARE(heat.ALPHA, value("ALPHA_HEAT"));
    QCOMPARE(heat.SE_ALPHA, value("SE_ALPHA_HEAT"));
    QVERIFY(std::abs(heat.C - 120) < 1);
    // The row below the overlay's own, with what the tool printed.
    const auto rows = tempchart::ExtraRowsShown();
    QCOMPARE(rows.size(), size_t(1));
    const std::string row = analysis::PlainText(rows[0]);
    QVERIFY2(row.find("C_heat= " + analysis::FormatWithError(value("C_HEAT"), value("SE_C_HEAT")) +
                      " J/C") != std::string::npos,
             row.c_str());
    QVERIFY2(row.find("α_heat= " +
                      analysis::FormatWithError(value("ALPHA_HEAT"), value("SE_ALPHA_HEAT")) +
                      " W/C") != std::string::npos,
             row.c_str());

    // A first stage takes it off the chart, but the result is kept.
    w->FitlinButtonClick();
    QVERIFY(!tempchart::HeatFuncActive());
    QVERIFY(tempchart::ExtraRowsShown().empty());
    QVERIFY(CurrentRun().heat.outcome.ok);
    // A load clears both.
    prompts.openNames = {"measures/heat.txt"};
    w->RedrawButtonClick();
    QVERIFY(!CurrentRun().heatRequested);
  }

  // A heating (3.2 V, 0..600 s), then a sample of 50 J/C at 60 C dropped in
  // at 700.5 s, as the physics gives them with 2 mK noise.
  static std::vector<DATA_T> DropSession() {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0, 0.002);
    constexpr double kC = 120, kAlpha = 0.08, kCs = 50;
    std::vector<DATA_T> records;
    double t = 22;
    for (int s = 0; s <= 1500; ++s) {
      const double u = s < 600 ? 3.2 : 0;
      records.push_back(
          Record(s, t + noise(gen), 22 + noise(gen), 60 + noise(gen), u > 0 ? u + noise(gen) : 0));
      auto step = [&](double h, double c) {
        const double teq = 22 + u * u / 4.6 / kAlpha;
        t = teq + (t - teq) * std::exp(-kAlpha * h / c);
      };
      if (s == 700) {
        step(0.5, kC);
        t = (kC * t + kCs * 60) / (kC + kCs);
        step(0.5, kC + kCs);
      } else {
        step(1, s > 700 ? kC + kCs : kC);
      }
    }
    return records;
  }
  // The drop session saved and loaded, "Fit heating" over the heating,
  // 50 g, and "Integral" over the drop, its analysis done.
  void AnalyseDropSession() {
    Fill(DropSession());
    QVERIFY(measfile::SaveRecords("measures/drop.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"measures/drop.txt"};
    w->RedrawButtonClick();
    FitHeating(1, 590);
    w->MassEdit->setText("50");
    QTest::mouseClick(w->IntButton, Qt::LeftButton);
    tempchart::SetMarkerPosition(0, 650);
    tempchart::SetMarkerPosition(1, 1500);
    QTest::mouseClick(w->IntButton, Qt::LeftButton);
    QTRY_VERIFY(!DropBusy());
  }
  // The tool's --json value of key.
  static double JsonValue(const QString& json, const char* key) {
    const QRegularExpression field(QString("\"%1\": ([^,}]+)").arg(key));
    return field.match(json).captured(1).toDouble();
  }

  // The answer: "Fit heating" over the heating, "Integral" over a drop and
  // the sample's mass give one loss-corrected specific heat, the same in
  // the chart's answer row, below the mass field, in Results and in the
  // tool's --json. The records follow the simulator's physics: 3.2 V over
  // 4.6 ohm until 600 s, then a sample of 50 J/C at the chamber's 60 C falls
  // in at 700.5 s and mixes at once.
  void heatingIntegralAndMassGiveTheToolsSpecificHeat() {
    constexpr double kCs = 50, kMass = 50;
    AnalyseDropSession();
    if (QTest::currentTestFailed()) return;
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));

    QProcess tool;
    tool.start(ANALYZE_BIN, {"--resistance", "4.6", "--heating", "1", "590", "--int", "650", "1500",
                             "--mass", "50", "--json", "measures/drop.txt"});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    const double c = JsonValue(json, "C_SPECIFIC_HEAT"), se = JsonValue(json, "SE_C_SPECIFIC_HEAT");
    // Near the truth, and the same figure in every view of the window.
    QVERIFY2(std::abs(c - kCs / kMass) < 3 * se && se < 0.01, qPrintable(json));
    const analysis::FileRun run = CurrentRun();
    QVERIFY(run.C_SPECIFIC_HEAT);
    QCOMPARE(run.C_SPECIFIC_HEAT->value, c);
    QCOMPARE(run.C_SPECIFIC_HEAT->se, se);
    const std::string answer = "c = " + analysis::FormatWithError(c, se);
    bool shown = false;
    for (const auto& row : tempchart::ExtraRowsShown())
      shown = shown || analysis::PlainText(row) == answer + " J/(g\u00b7K) (loss-corrected)";
    QVERIFY(shown);
    QVERIFY2(w->MassResult->text().startsWith(QString::fromStdString(answer)),
             qPrintable(w->MassResult->text()));
    bool listed = false;
    for (const analysis::ResultLine& line : analysis::ResultLines(run))
      listed = listed || (line.name == "c (loss-corrected)" && line.value == c);
    QVERIFY(listed);
  }

  // The operator marks the drop in the notes panel: the drop analysis takes
  // it instead of the jump it finds, the answer follows, "Save" keeps the
  // mark beside the measurement, and the tool on the saved file gives the
  // window's figure without being told.
  void markedDropGivesTheAnswerTheToolGivesFromTheSettings() {
    AnalyseDropSession();
    if (QTest::currentTestFailed()) return;
    const analysis::FileRun found = CurrentRun();
    QVERIFY(found.drop.found && !found.drop.marked);
    QVERIFY(found.C_SPECIFIC_HEAT);

    w->NotesButtonClick();
    auto* time = w->findChild<QDoubleSpinBox*>("AnnotationTime");
    auto* mark = w->findChild<QPushButton*>("MarkDropButton");
    QVERIFY(time && mark);
    time->setValue(700.2);
    QTest::mouseClick(mark, Qt::LeftButton);
    QCOMPARE(DropMark, std::optional(700.2));
    QTRY_VERIFY(!DropBusy());
    const analysis::FileRun marked = CurrentRun();
    QVERIFY(marked.drop.marked);
    QCOMPARE(marked.drop.TD, 700.2);
    QVERIFY(marked.C_SPECIFIC_HEAT);
    QVERIFY(marked.C_SPECIFIC_HEAT->value != found.C_SPECIFIC_HEAT->value);

    prompts.saveNames = {"measures/marked.txt"};
    w->SaveButtonClick();
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QCOMPARE(settingsfile::Read("measures/marked.settings.ini").settings.drop,
             std::optional(700.2));
    QProcess tool;
    tool.start(ANALYZE_BIN, {"--json", "measures/marked.txt"});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    QCOMPARE(JsonValue(json, "T_DROP"), 700.2);
    QCOMPARE(JsonValue(json, "C_SPECIFIC_HEAT"), marked.C_SPECIFIC_HEAT->value);

    // "Let it be found" goes back to the jump in the records.
    SetDropMark(std::nullopt);
    QTRY_VERIFY(!DropBusy());
    QCOMPARE(CurrentRun().C_SPECIFIC_HEAT->value, found.C_SPECIFIC_HEAT->value);
  }

  void failedHeatingFitSaysWhyAndDrawsNothing() {
    LoadHeating(300, 0);  // the output is off
    FitHeating(10, 290);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains("heating fit failed") &&
                 prompts.messages[0].contains("output voltage is off"),
             qPrintable(prompts.messages[0]));
    QVERIFY(!tempchart::HeatFuncActive());
    QVERIFY(tempchart::ExtraRowsShown().empty());
    QCOMPARE(CurrentRun().failures.size(), size_t(1));
  }

  void saveReportIsNumberedWithTheImagesAndNeverReplaces() {
    LoadHeating(300, 3.2);
    FitHeating(10, 290);
    QDir().mkdir("prints");
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int later = 0; later < 10; ++later)
      for (int number : {1, 2}) {
        const QDateTime at = now.addSecs(later);
        const QString name = QString::fromStdString(imagefile::ReportFile(
            "prints/", at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
            at.time().minute(), at.time().second(), number));
        WriteFile(name, "earlier run");
        earlier << name;
      }
    QTest::mouseClick(w->SavereportButton, Qt::LeftButton);
    QCOMPARE(ImageNum, 3);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    QVERIFY2(prompts.notices[0].contains("_3_report.pdf"), qPrintable(prompts.notices[0]));
    const QStringList made = QDir("prints").entryList({"*_3_report.pdf"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QVERIFY(ReadFile("prints/" + made[0]).startsWith("%PDF"));
    for (const QString& name : earlier) QCOMPARE(ReadFile(name), QByteArray("earlier run"));
    // No temporary file is left beside it.
    QCOMPARE(QDir("prints").entryList(QDir::Files | QDir::Hidden).size(), earlier.size() + 1);
    // "Save image" goes on with the next number.
    w->SaveimageButtonClick();
    QCOMPARE(ImageNum, 4);

    // Without the folder the operator is told which file failed.
    QDir("prints").removeRecursively();
    w->SavereportButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages.size(), 1, 30000);
    QVERIFY(prompts.messages[0].contains("_5_report.pdf"));
  }

  // "Save report" clicked while the heating fit still runs: the report
  // waits for the fit and holds its result.
  void saveReportWaitsForTheRunningHeatingFit() {
    LoadHeating(300, 3.2);
    QDir().mkdir("prints");
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 290);
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    // The fit ends on the event loop at the earliest: it runs now.
    QVERIFY(!w->FitheatButton->isEnabled());
    QTest::mouseClick(w->SavereportButton, Qt::LeftButton);
    QTRY_COMPARE(prompts.notices.size(), 1);
    QVERIFY(w->FitheatButton->isEnabled());
    const QStringList made = QDir("prints").entryList({"*_report.pdf"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QProcess text;
    text.start("pdftotext", {"prints/" + made[0], "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains("Heating fit: records"), qPrintable(page.left(2000)));
    QVERIFY2(page.contains("C_heat"), qPrintable(page.left(2000)));
  }
};

QTEST_MAIN(MainUnitTest)
#include "mainunit_test.moc"
