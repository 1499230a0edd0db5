// What the window-level tests share: the window module's run state put back
// as the program starts, so that every test begins at the same station
// whatever the test before it left behind.
#pragma once

#include <deque>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "recordgate.h"
#include "recordmask.h"

namespace windowstate {

// The run flags, the list, the link's buffers and search, the journal and the
// analysis state as at start-up; the prompt hooks are each test's own.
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

}  // namespace windowstate
