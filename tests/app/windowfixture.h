// The window tests' station: a temporary working folder with measures/ and
// prints/, the run state as at start-up, the operator's prompts answered from
// queues the test fills, a fake instrument on a pseudo-terminal, and the main
// window opened and driven as the program's timer would drive it. A window
// test class derives from WindowTest; before each test the window is open
// and attached to the fake instrument, unless the class's own init() sets
// the station up otherwise (with Begin()).
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comusb.h"
#include "fakeinstrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "measfile.h"
#include "windowstate.h"

namespace windowfixture {

using Commands = std::vector<std::string>;

// What the replaced prompts were asked and what they answer.
struct Prompts {
  std::deque<mainunit::SaveAnswer> answers;  // to "not saved", No when empty
  std::deque<QString> saveNames;             // file names chosen, cancel when empty
  std::deque<QString> openNames;
  bool offline = false;  // the answer to "Cannot connect to USB": work on files
  int questions = 0;
  int saveDialogs = 0;
  int openDialogs = 0;
  QStringList messages;
  QStringList notices;
  std::vector<int> endCodes;  // the process would have ended with these
};
inline Prompts prompts;

// The prompts, dialogs and the end of the process, replaced by ones that
// answer from prompts and keep what they were told.
inline void AnswerPrompts() {
  using namespace mainunit;
  using windowstate::Take;
  prompts = {};
  EndProcess = [](int code) { prompts.endCodes.push_back(code); };
  AskYesNo = [](const QString&, const QString&) {
    ++prompts.questions;
    return Take(prompts.answers, SaveAnswer(SaveAnswer::No));
  };
  AskSaveFileName = [] {
    ++prompts.saveDialogs;
    return Take(prompts.saveNames, QString());
  };
  AskOpenFileName = [] {
    ++prompts.openDialogs;
    return Take(prompts.openNames, QString());
  };
  ShowMessage = [](MessageKind, const QString& text) { prompts.messages << text; };
  ShowNotice = [](const QString& text) { prompts.notices << text; };
  AskNoLink = [](const QString& text) {
    prompts.messages << text;
    return prompts.offline;
  };
}

// A record of the instrument: room at 25 C, the chamber at 30 C, 1.5 V out.
inline DATA_T Record(double time, double t, double tOut = 25, double tc = 30, double u = 1.5) {
  DATA_T d;
  d.MTIME = time;
  d.T = t;
  d.T_OUT = tOut;
  d.TC = tc;
  d.UOUT = u;
  return d;
}

inline void WriteFile(const QString& name, const QByteArray& text) {
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

// The whole file; null when it cannot be read.
inline QByteArray ReadFile(const QString& name) {
  QFile f(name);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

// A measurement file of the records, as "Save" writes it.
inline void WriteMeasurement(const QString& name, const std::vector<DATA_T>& records) {
  std::vector<DATA_T> list(records.size() + 1);
  std::copy(records.begin(), records.end(), list.begin() + 1);
  QVERIFY(
      measfile::SaveRecords(name.toStdString(), list.data(), static_cast<int>(records.size())).ok);
}

inline const QString JournalFile = "measures/.recording.dat";

// The measurement file of DATA_LIST[1..count], as a save writes it.
inline QByteArray ListText(int count) {
  std::string text = std::string(measfile::Header) + "\n";
  for (int I = 1; I <= count; ++I) text += measfile::FormatRecord(mainunit::DATA_LIST[I]) + "\n";
  return QByteArray::fromStdString(text);
}

// The journal once every write asked for is done; null when there is none.
inline QByteArray JournalText() {
  journal::Wait();
  if (!QFile::exists(JournalFile)) return {};
  return ReadFile(JournalFile);
}

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    Begin();
    OpenAttached();
  }
  void cleanup() { End(); }

 protected:
  std::unique_ptr<QTemporaryDir> dir;
  QString oldDir;
  std::unique_ptr<FakeInstrument> fake;
  mainunit::TMain* w = nullptr;
  bool timerStarted = false;  // the window started its timer itself
  int marks = 0;

  // The run state as at start-up, with the prompts answered from prompts.
  static void ResetState() {
    windowstate::ResetRunState();
    AnswerPrompts();
  }

  // For init(): the working folder as the program expects it (measurements
  // and their journal in measures/, images and reports in prints/), a fresh
  // state, and a fake instrument that answers at once.
  void Begin() {
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    oldDir = QDir::currentPath();
    QDir::setCurrent(dir->path());
    QDir().mkdir("measures");
    QDir().mkdir("prints");
    ResetState();
    fake = std::make_unique<FakeInstrument>();
    comusb::SettleMs = 5;
    comusb::IdentTimeout = 3000;
  }
  // For cleanup(): the window, the port, the journal and the folder go.
  void End() {
    Close();
    journal::Abandon();
    fake.reset();
    QDir::setCurrent(oldDir);
    dir.reset();
  }

  // Creates the window as the program does, searching these ports; the real
  // timer is stopped at once and the tests drive TimerTimer themselves.
  void Create(const std::vector<std::string>& ports) {
    comusb::PortPaths = ports;
    w = new mainunit::TMain;
    timerStarted = w->Timer->isActive();
    w->Timer->stop();
  }
  // ... and shows it.
  void Open(const std::vector<std::string>& ports = {}) {
    Create(ports);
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
      if (mainunit::TimePointer == 1 && linkhealth::Now == linkhealth::State::Connected)
        AwaitReply();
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
  // Both clicks of an analysis button, the markers typed in between.
  void Analyse(QPushButton* button, double t0, double t1) {
    windowstate::Analyse(w, button, t0, t1);
  }
};

}  // namespace windowfixture
