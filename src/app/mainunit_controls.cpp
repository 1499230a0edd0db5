// The operator's controls of TMain: Start/Stop, remote or manual operation,
// the output voltage and the heater target, and the three axis fields.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QPushButton>
#include <QTimer>
#include <algorithm>

#include "anastate.h"
#include "comusb.h"
#include "instrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "recordgate.h"
#include "recordmask.h"
#include "tempchart.h"

namespace mainunit {

void TMain::StartButtonClick() {
  if (Running) {
    Running = false;
    StartButton->setText("Start");
    comusb::SendUSB(instrument::START_0);
    recordgate::Stopped();
    // The last block is kept, now or when it comes; then the journal goes
    // when the measurement was saved while it ran.
    StopPending = true;
    KeepLastBlock();
    UpdateStatus();
    return;
  }
  // Without the instrument nothing would be recorded: the measurement in the
  // list stays as it is, saved or not, until the instrument answers again.
  if (linkhealth::Now != linkhealth::State::Connected) {
    ShowMessage(MessageKind::Warning,
                QString("The instrument is lost since %1; a measurement can start once it "
                        "answers again. The list is left as it is.")
                    .arg(ClockTime(linkhealth::LostSince)));
    return;
  }
  if (LoadBusy()) {
    TellStatus("A file is being loaded; start when it is in the list");
    return;
  }
  if (!SaveQuestion()) return;
  Running = true;
  StartButton->setText("Stop");
  tempchart::SetPointsActive(true);
  tempchart::ClearPoints();
  tempchart::SetMarkerActive(0, false);
  tempchart::SetMarkerActive(1, false);
  tempchart::SetLinFuncActive(false);
  tempchart::SetExpFuncActive(false);
  DataNum = 0;
  RecordList(1).swap(DATA_LIST);
  ListFullReported = false;
  // A new measurement: nothing masked, and the axes follow its records.
  recordmask::Clear();
  MaskChanged();
  AxesSetByOperator = false;
  // Replaces the journal of the measurement just given up or saved.
  journal::Begin();
  comusb::SendUSB(instrument::START_1);
  // The block in flight answers a request from before the start.
  recordgate::Started();
  StopPending = false;
  SaveRequest = true;
  // No result of the previous measurement stays on the chart over the new
  // one, the exponential fit's included.
  analysis::NewMeasurement();
  NewResults("started " + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm"));
}

void TMain::ManualButtonClick() {
  if (ManualB) {
    // Back in remote operation the output is off; the button says so, and the
    // next U click switches it on again.
    ManualB = false;
    ManualButton->setText("Remote");
    comusb::SendUSB(instrument::MANUAL_0);
    comusb::SendUSB(instrument::UOUTSTART_0);
    UOutRunning = false;
    SetFace(UoutButton, Silver);
  } else {
    ManualB = true;
    ManualButton->setText("Manual");
    comusb::SendUSB(instrument::MANUAL_1);
  }
}

void TMain::UoutButtonClick() {
  if (ManualB) {
    TellStatus("In manual operation the output is switched at the instrument");
    return;
  }
  if (UOutRunning) {
    UOutRunning = false;
    comusb::SendUSB(instrument::UOUTSTART_0);
    SetFace(UoutButton, Silver);
  } else if (Running) {
    // The output is switched on only during a measurement.
    comusb::SendUSB(instrument::UOut(UEdit->value()));
    UOutRunning = true;
    comusb::SendUSB(instrument::UOUTSTART_1);
    SetFace(UoutButton, Red);
  } else {
    TellStatus("The output can be switched only while a measurement runs");
  }
}

void TMain::SendTarget() {
  // The heater never gets a target above the field's maximum, 38 degC.
  if (TempheaterEdit->value() > TempheaterEdit->maximum())
    TempheaterEdit->setValue(TempheaterEdit->maximum());
  comusb::SendUSB(instrument::TTarget(TempheaterEdit->value()));
}

void TMain::TempheaterEditKeyPress(QChar Key) {
  if (!ManualB && Key == QChar('\r')) SendTarget();
}

void TMain::TempheaterEditMouseUp() {}

void TMain::TempheaterButtonKeyPress(QChar) {
  if (!ManualB) SendTarget();
}

void TMain::UEditChange() {
  if (!ManualB) comusb::SendUSB(instrument::UOut(UEdit->value()));
}

void TMain::UEditKeyPress(QChar Key) {
  if (!ManualB && Key == QChar('\r')) comusb::SendUSB(instrument::UOut(UEdit->value()));
}

void TMain::UEditMouseUp() {
  // Sends in manual operation too.
  comusb::SendUSB(instrument::UOut(UEdit->value()));
}

// A value the field cannot take is kept at the nearest one it can; the
// status line says so, in the terms of what the field sets.
void TMain::SetClampMessages() {
  UEdit->Clamped = [](double typed, double kept) {
    TellStatus(kept < typed
                   ? QString("U limited to %1 V (the most the heater takes)").arg(kept, 0, 'f', 2)
                   : QString("U raised to %1 V (it cannot be negative)").arg(kept, 0, 'f', 2));
  };
  TempheaterEdit->Clamped = [](double typed, double kept) {
    TellStatus(kept < typed
                   ? QString("T heater limited to %1 C (the highest target the heater takes)")
                         .arg(kept, 0, 'f', 2)
                   : QString("T heater raised to %1 C (the lowest target the heater takes)")
                         .arg(kept, 0, 'f', 2));
  };
  struct Axis {
    SpinEdit* field;
    const char* name;
    const char* unit;
  };
  for (const Axis& a : {Axis{TempmaxEdit, "Top of the temperature axis", "C"},
                        Axis{TempminEdit, "Bottom of the temperature axis", "C"},
                        Axis{TimeEdit, "End of the time axis", "s"}}) {
    SpinEdit* field = a.field;
    const QString name = a.name, unit = a.unit;
    field->Clamped = [field, name, unit](double, double kept) {
      TellStatus(QString("%1 kept at %2 %3 (the field takes %4 to %5)")
                     .arg(name)
                     .arg(kept, 0, 'f', 2)
                     .arg(unit)
                     .arg(field->minimum())
                     .arg(field->maximum()));
    };
  }
}

// ---- axis edits -----------------------------------------------------------

// The minimum goes to the axis before the maximum, both from the edits after
// the correction.
void SetTMax() {
  if (main->TempminEdit->value() >= main->TempmaxEdit->value())
    main->TempmaxEdit->setValue(main->TempminEdit->value() + 0.001);
  tempchart::SetAxisMin(0, main->TempminEdit->value());
  tempchart::SetAxisMax(0, main->TempmaxEdit->value());
}

void SetTMin() {
  if (main->TempmaxEdit->value() <= main->TempminEdit->value())
    main->TempminEdit->setValue(main->TempmaxEdit->value() - 0.001);
  tempchart::SetAxisMin(0, main->TempminEdit->value());
  tempchart::SetAxisMax(0, main->TempmaxEdit->value());
}

void SetTimeMax() {
  tempchart::SetAxisMax(1, main->TimeEdit->value());
}

// An axis the operator sets stays as set: the axes stop following the records.
void TMain::TempmaxEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) AxesSetByOperator = true, SetTMax();
}
void TMain::TempmaxEditMouseUp() {
  AxesSetByOperator = true;
  SetTMax();
}
void TMain::TempminEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) AxesSetByOperator = true, SetTMin();
}
void TMain::TempminEditMouseUp() {
  AxesSetByOperator = true;
  SetTMin();
}
void TMain::TimeEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) AxesSetByOperator = true, SetTimeMax();
}
void TMain::TimeEditMouseUp() {
  AxesSetByOperator = true;
  SetTimeMax();
}

}  // namespace mainunit
