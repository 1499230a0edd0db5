// The acquisition cycle of TMain: the 250 ms tick, the four-phase polling of
// the instrument that fills the read-outs and the measurement list, and what
// happens when the instrument is lost and comes back. Nothing here waits on
// the instrument; the search for a lost one runs on linkhealth's thread.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QPushButton>
#include <QLineEdit>
#include <QTimer>
#include <chrono>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "portreport.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// When the last "GETDATA" went out: its reply is awaited until
// instrument::ReplyTimeoutMs after it.
std::chrono::steady_clock::time_point RequestTime;

// The instrument is lost: let go of its port, stop the measurement (the
// instrument's measurement time starts over once it is back and reset), keep
// every record, tell the operator once, and start looking for it.
void InstrumentLost() {
  if (comusb::SerialHandler >= 0) comusb::CloseUSB();
  comusb::SerialHandler = -1;
  comusb::Pending.clear();
  CurDataFresh = false;
  const bool wasRunning = Running;
  Running = false;
  main->StartButton->setText("Start");
  linkhealth::StartSearch(comusb::PortPaths);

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

// The search found the instrument on path, already reset by its
// identification: set it up as at start-up and poll it again.
void InstrumentBack(int fd, const std::string& path) {
  comusb::SerialHandler = fd;
  comusb::SetNonBlocking(fd);
  comusb::Pending.clear();
  const std::time_t lostSince = linkhealth::LostSince;
  linkhealth::Connect();
  // The reset put the instrument into remote operation with its output off;
  // the controls say so again.
  ManualB = false;
  main->ManualButton->setText("Remote");
  UOutRunning = false;
  SetFace(main->UoutButton, Silver);
  // A Start pressed while the instrument was lost never reached it.
  Running = false;
  main->StartButton->setText("Start");
  comusb::SendUSB(instrument::MANUAL_0);
  comusb::SendUSB(instrument::UOUT_0);
  comusb::SendUSB(instrument::TTARGET_18);
  TimePointer = 0;
  CurDataFresh = false;
  ShowNotice(QString("The instrument answers again on %1 (lost since %2). It was reset: remote "
                     "operation, output off, heater target 18 C. Press Start for a new "
                     "measurement.")
                 .arg(Text(path), ClockTime(lostSince)));
}

}  // namespace

void ReadUSB() {
  // Whatever arrived since the last tick; a hang-up or read error shows here.
  if (!comusb::ReadPending()) return;
  switch (TimePointer) {
    case 0:
      comusb::SendUSB(instrument::GETDATA);
      RequestTime = std::chrono::steady_clock::now();
      break;
    case 1: {
      // Nothing here waits: a reply not yet complete is looked at again on
      // the next tick, until its time is up.
      const bool late = std::chrono::steady_clock::now() - RequestTime >=
                        std::chrono::milliseconds(instrument::ReplyTimeoutMs);
      instrument::Reply reply = instrument::TakeReply(comusb::Pending, CurData, late);
      // Whatever came before the block is skipped at once, however much it
      // is: a chattering device must not push the data blocks back.
      for (int n = 0; reply == instrument::Reply::Drained && n < 1000; ++n)
        reply = instrument::TakeReply(comusb::Pending, CurData, late);
      if (reply != instrument::Reply::Block) {
        // A reply that was not a data block has been drained, or none is
        // complete yet; read again on the next tick without a new request.
        if (!late) return;
        // No data block answered the request: the next tick asks again.
        linkhealth::NoteMissedReply();
        TimePointer = 0;
        return;
      }
      linkhealth::NoteReply();
      CurDataFresh = true;
      main->Tempheater->setText(Readout("T heater=", CurData.TC, " C"));
      main->Uout->setText(Readout("U=", CurData.UOUT, " V"));
      main->T->setText(Readout("T=", CurData.T, " C"));
      main->T0Edit->setText(Readout("T_out=", CurData.T_OUT, " C"));
      // The instrument reports the heater power in volts.
      main->poweredit->setText(Readout("Power=", CurData.POWER, " V"));
      break;
    }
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
    std::string path;
    const int fd = linkhealth::TakeFound(path);
    if (fd < 0) return;
    // Polled at once: the operator has waited long enough.
    InstrumentBack(fd, path);
  }
  // A failed command write of a button handler may have lost it already.
  if (linkhealth::Now == linkhealth::State::Connected) ReadUSB();
  if (linkhealth::Now == linkhealth::State::Lost) {
    InstrumentLost();
    return;
  }
  // MTIME > 0 is false for NaN too, which keeps such a record out.
  if (Running && CurData.MTIME > 0 && TimePointer == 1 && CurDataFresh) {
    CurDataFresh = false;
    DataNum = DataNum + 1;
    if (DataNum >= DATASIZE) {
      DataNum = DATASIZE - 1;
      if (!ListFullReported) {
        ListFullReported = true;
        ShowNotice(QString("The measurement list is full (%1 records). From now on every new "
                           "record replaces the last one in the list; the chart still shows "
                           "every point. Save the measurement and start a new one to keep "
                           "the newer records.")
                       .arg(DATASIZE - 1));
      }
    }
    DATA_LIST[DataNum] = CurData;
    SaveRequest = true;
    journal::Store(DATA_LIST, DataNum);
    tempchart::Add_Draw(DATA_LIST[DataNum]);
  }
}

// ---- operator controls ----------------------------------------------------

}  // namespace mainunit
