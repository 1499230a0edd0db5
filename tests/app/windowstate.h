// What the window-level tests share: the window module's run state put back
// as the program starts, so that every test begins at the same station
// whatever the test before it left behind, and the ways they drive the window
// (records in the list, a port attached, markers typed, the window closed).
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QtTest>
#include <deque>
#include <vector>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "recordgate.h"
#include "recordmask.h"
#include "tempchart.h"

namespace windowstate {

// The run flags, the list, the link's buffers and search, the journal and the
// analysis state as at start-up; the prompt hooks are windowfixture.h's.
inline void ResetRunState() {
  using namespace mainunit;
  journal::Abandon();
  linkhealth::StopSearch();
  linkhealth::Connect();
  comusb::Pending.clear();
  instrument::ReplyTimeoutMs = 1000;
  Connected = false;
  ManualB = true;
  Running = UOutRunning = SaveRequest = false;
  Offline = OfflineStart = false;
  TimePointer = 0;
  CurData = {};
  CurDataFresh = false;
  CancelLoad();
  StopPending = false;
  recordgate::Ended();
  DataNum = 0;
  RecordList(1).swap(DATA_LIST);
  ListFullReported = false;
  SaveFile.clear();
  ImageNum = 0;
  StatusEvent.clear();
  analysis::LinFitB = analysis::ExpFitB = analysis::IntB = false;
  analysis::C_P_CurrentB = analysis::ALPHA_CurrentB = analysis::Q_CurrentB = false;
  analysis::R = 4.6;
  ParamProblem.clear();
  recordmask::Clear();
  AxesSetByOperator = false;
}

// The next queued answer of a replaced prompt, or otherwise.
template <typename T>
T Take(std::deque<T>& queue, T otherwise) {
  if (queue.empty()) return otherwise;
  T value = queue.front();
  queue.pop_front();
  return value;
}

// The list holds these records (1..n), and the chart shows them.
inline void Fill(const std::vector<DATA_T>& records) {
  using namespace mainunit;
  DATA_LIST.assign(1, DATA_T{});
  DATA_LIST.insert(DATA_LIST.end(), records.begin(), records.end());
  DataNum = static_cast<int>(records.size());
  tempchart::ClearPoints();
  tempchart::AddPoints(DATA_LIST.data() + 1, DataNum);
}

// The link takes this port as if the search had found the instrument there.
inline void Attach(int fd) {
  comusb::SerialHandler = fd;
  comusb::SetNonBlocking(fd);
  mainunit::Connected = true;
  mainunit::ManualB = false;
}

// The window goes, and the port with it.
inline void Close(mainunit::TMain*& w) {
  delete w;
  w = nullptr;
  if (comusb::SerialHandler >= 0) comusb::CloseUSB();
  comusb::SerialHandler = -1;
}

// Text typed into a field and Enter.
inline void Type(QLineEdit* edit, const QString& text) {
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Return);
}

// Both clicks of an analysis button, the markers typed in between.
inline void Analyse(mainunit::TMain* w, QPushButton* button, double t0, double t1) {
  QTest::mouseClick(button, Qt::LeftButton);
  Type(w->Marker1Edit, QString::number(t0));
  Type(w->Marker2Edit, QString::number(t1));
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace windowstate
