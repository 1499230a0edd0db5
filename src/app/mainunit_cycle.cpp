// The acquisition cycle of TMain: the 250 ms tick, the four-phase polling of
// the instrument that fills the read-outs and the measurement list, and what
// happens when the instrument is lost and comes back. Nothing here waits on
// the instrument; the search for a lost one runs on linkhealth's thread, and
// portowner hands the port between the link, the search and the close.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "portowner.h"
#include "portreport.h"
#include "portwatch.h"
#include "recordgate.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// What showed that the instrument restarted, for the notice.
QString Restart;

void ShowReadouts() {
  main->Tempheater->setText(Readout("T heater=", CurData.TC, " C"));
  main->Uout->setText(Readout("U=", CurData.UOUT, " V"));
  main->T->setText(Readout("T=", CurData.T, " C"));
  main->T0Edit->setText(Readout("T_out=", CurData.T_OUT, " C"));
  // The instrument reports the heater power in volts.
  main->poweredit->setText(Readout("Power=", CurData.POWER, " V"));
}

// A data block was read into CurData: shown, and kept for the next append.
// A running measurement whose time goes back has lost its instrument to a
// restart.
void BlockArrived() {
  recordgate::BlockRead();
  CurDataFresh = true;
  ShowReadouts();
  if (Running && DataNum > 0 &&
      recordgate::Judge(CurData, &DATA_LIST[DataNum]) == recordgate::Verdict::Backwards) {
    Restart = QString("its measurement time went back from %1 s to %2 s")
                  .arg(DATA_LIST[DataNum].MTIME)
                  .arg(CurData.MTIME);
    linkhealth::Lose(linkhealth::Cause::Restarted);
  }
}

// The instrument is lost: let go of its port, stop the measurement (the
// instrument's measurement time starts over once it is back and reset), keep
// every record, tell the operator once, and start looking for it.
void InstrumentLost() {
  // Not watched any more: the port is closed off this thread, since a stuck
  // device can hold close() for many seconds.
  portwatch::Stop();
  portowner::Drop();
  CurDataFresh = false;
  const bool wasRunning = Running;
  Running = false;
  recordgate::Ended();
  main->StartButton->setText("Start");

  QString text =
      QString("The instrument is lost since %1 (%2).")
          .arg(ClockTime(linkhealth::LostSince), Text(linkhealth::Describe(linkhealth::LostBy)));
  if (wasRunning) text += " The measurement has stopped.";
  if (DataNum > 0) {
    text += QString(" Its %1 records are kept in the list and on the chart").arg(DataNum);
    text += SaveRequest ? "; they are not saved yet." : ".";
  } else {
    text += " The measurement's records are kept.";
  }
  text += " The program is looking for the instrument and carries on by itself when it answers.";
  ShowNotice(text);
}

// The instrument was reset (by the search's identification, or by itself)
// and its port is the link's again: set it up as at start-up and poll it from
// the start of the cycle.
void SetUpAgain() {
  // The reset put the instrument into remote operation with its output off;
  // the controls say so again.
  ManualB = false;
  main->ManualButton->setText("Remote");
  UOutRunning = false;
  SetFace(main->UoutButton, Silver);
  // Whatever measurement ran, the instrument has forgotten it.
  Running = false;
  recordgate::Ended();
  main->StartButton->setText("Start");
  comusb::SendUSB(instrument::MANUAL_0);
  comusb::SendUSB(instrument::UOUT_0);
  comusb::SendUSB(instrument::TTARGET_18);
  TimePointer = 0;
  CurDataFresh = false;
}

// The instrument restarted while the program polled it: its banner came, or
// the measurement time went back (Restart holds what was seen). The port
// still works, so nothing is searched: the measurement stops with every
// record kept, and the instrument is set up again as at start-up.
void InstrumentRestarted() {
  const bool wasRunning = Running;
  const std::time_t when = linkhealth::LostSince;
  portowner::KeepAfterRestart();
  SetUpAgain();
  QString text = QString("The instrument restarted at %1 (%2).").arg(ClockTime(when), Restart);
  if (wasRunning) text += " The measurement has stopped.";
  if (DataNum > 0) {
    text += QString(" Its %1 records are kept in the list, on the chart and in the journal")
                .arg(DataNum);
    text += SaveRequest ? "; they are not saved yet." : ".";
  }
  text +=
      " The instrument is back in remote operation with the output off and the heater target at "
      "18 C. Press Start for a new measurement.";
  ShowNotice(text);
}

// The search found the instrument on path, already reset by its
// identification, and its port fd is the link's: set it up as at start-up
// and poll it again.
void InstrumentBack(int fd, const std::string& path, std::time_t lostSince) {
  portwatch::Watch(fd);
  SetUpAgain();
  ShowNotice(QString("The instrument answers again on %1 (lost since %2). It was reset: remote "
                     "operation, output off, heater target 18 C. Press Start for a new "
                     "measurement.")
                 .arg(Text(path), ClockTime(lostSince)));
}

}  // namespace

void ReadUSB() {
  // Whatever arrived since the last tick; a hang-up, a read error or the
  // instrument's start-up banner shows here.
  switch (portowner::Collect()) {
    case portowner::Port::Working:
      break;
    case portowner::Port::Restarted:
      Restart = "it sent its start-up banner";
      return;
    case portowner::Port::Lost:
      return;
  }
  switch (TimePointer) {
    case 0:
      instrument::RequestData();
      recordgate::Requested();
      break;
    case 1:
      switch (instrument::TakeData(CurData)) {
        case instrument::Answer::Block:
          BlockArrived();
          break;
        case instrument::Answer::NotYet:
          // Read again on the next tick, without a new request.
          return;
        case instrument::Answer::Missed:
          // No data block answered the request: the next tick asks again.
          TimePointer = 0;
          return;
      }
      break;
    default:
      break;
  }
  TimePointer = TimePointer + 1;
  if (TimePointer > 3) TimePointer = 0;
}

void TMain::TimerTimer() {
  // Whatever the tick does, the status line follows it.
  struct StatusAfterTick {
    ~StatusAfterTick() { UpdateStatus(); }
  } statusAfterTick;
  if (!Connected) {
    if (Offline || NoLinkReported) return;
    NoLinkReported = true;
    // A port that exists but refused us gets a line or two on why and what
    // to do; a missing instrument alone says just the first line.
    const std::string details = portreport::NoLinkDetails(comusb::OpenFailures);
    // OK ends the program; the operator may instead work on files.
    if (AskNoLink(details.empty() ? QString("Cannot connect to USB")
                                  : "Cannot connect to USB\n" + Text(details).trimmed())) {
      GoOffline();
      return;
    }
    EndProcess(0);
    return;
  }
  ReportJournalFailure();
  if (linkhealth::Now == linkhealth::State::Searching) {
    // Taken before the port is adopted, which forgets it.
    const std::time_t lostSince = linkhealth::LostSince;
    std::string path;
    const int fd = portowner::AdoptFound(path);
    if (fd < 0) return;
    // Polled at once: the operator has waited long enough.
    InstrumentBack(fd, path, lostSince);
  }
  // A failed command write of a button handler may have lost it already.
  if (linkhealth::Now == linkhealth::State::Connected) ReadUSB();
  if (linkhealth::Now == linkhealth::State::Lost) {
    // A reply that came whole before the device went is still the
    // instrument's last word; it is stored first.
    if (TimePointer == 1 &&
        instrument::TakeReply(comusb::Pending, CurData, false) == instrument::Reply::Block)
      BlockArrived();
    // Running, or stopped with this block still owed to the measurement.
    if (CurDataFresh && recordgate::AnswersRun()) AppendRecord();
    if (linkhealth::LostBy == linkhealth::Cause::Restarted)
      InstrumentRestarted();
    else
      InstrumentLost();
    return;
  }
  if (Running && TimePointer == 1 && CurDataFresh) AppendRecord();
  if (!Running) KeepLastBlock();
}

void KeepLastBlock() {
  // The block that answers the last request sent before "START 0" is the
  // measurement's last record; it may have been read already, or come on a
  // later tick.
  if (CurDataFresh && recordgate::AnswersRun()) AppendRecord();
  if (!StopPending || recordgate::LastBlockOwed()) return;
  // Stored, or given up because no block came for it.
  StopPending = false;
  // Saved while it ran and nothing came after: the journal is not needed.
  if (!SaveRequest && !Offline) journal::Remove();
}

void AppendRecord() {
  CurDataFresh = false;
  // Only blocks asked for after this measurement's "START 1", with times
  // that grow; MTIME > 0 is false for NaN too, which keeps such a record out.
  if (recordgate::Judge(CurData, DataNum > 0 ? &DATA_LIST[DataNum] : nullptr) !=
      recordgate::Verdict::Store)
    return;
  if (DataNum >= MaxRecords) {
    // Over three years at one record a second: nothing is overwritten, the
    // newer records are not stored.
    if (!ListFullReported) {
      ListFullReported = true;
      ShowNotice(QString("The measurement holds %1 records, the most the program keeps; newer "
                         "records are not stored. Save the measurement and start a new one.")
                     .arg(MaxRecords));
    }
    return;
  }
  DataNum = DataNum + 1;
  // The list grows by an eighth when it is full: a week's list is copied
  // once a day or so, in a few milliseconds.
  if (static_cast<int>(DATA_LIST.size()) > DataNum)
    DATA_LIST[DataNum] = CurData;
  else
    AppendGrowing(DATA_LIST, CurData);
  SaveRequest = true;
  journal::Store(DATA_LIST.data(), DataNum);
  tempchart::Add_Draw(DATA_LIST[DataNum]);
  FollowRecords();
}

}  // namespace mainunit
