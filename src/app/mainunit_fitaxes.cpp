// "Fit axes": the three axis fields set to the records' extent with a small
// margin in one click, then applied as Enter in each field applies them.
// While a measurement records, the axes follow its records in the same way
// until the operator sets them; "Fit axes" lets them follow again. The wheel
// and a drag on the chart set them too, and the fields show what they set.
#include "mainunit.h"
#include "mainunit_parts.h"

#include "tempchart.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mainunit {

bool AxesSetByOperator = false;

namespace {

// The sample temperatures of the recording so far, for following them.
double SeenLo = 0, SeenHi = 0;

}  // namespace

void FollowRecords() {
  if (DataNum < 1) return;
  const DATA_T& r = DATA_LIST[DataNum];
  if (DataNum == 1 || !(SeenHi >= SeenLo)) SeenLo = SeenHi = r.T;
  if (std::isfinite(r.T)) SeenLo = std::min(SeenLo, r.T), SeenHi = std::max(SeenHi, r.T);
  if (AxesSetByOperator || !Running) return;
  // The temperature axis moves only when a record falls outside it, the
  // time axis when the records reach 95 % of it; then by half as much again,
  // so that a long measurement rescales now and then, not every second.
  if (std::isfinite(r.T) &&
      (DataNum == 1 || r.T < tempchart::AxisMin(0) || r.T > tempchart::AxisMax(0))) {
    const double margin = std::max(0.1 * (SeenHi - SeenLo), 0.2);
    main->TempmaxEdit->setValue(std::ceil((SeenHi + margin) * 10) / 10);
    main->TempminEdit->setValue(std::floor((SeenLo - margin) * 10) / 10);
    SetTMax();
  }
  if (std::isfinite(r.MTIME) &&
      (DataNum == 1 || r.MTIME > 0.95 * tempchart::AxisMax(1) || tempchart::AxisMin(1) != 0)) {
    main->TimeEdit->setValue(std::max(60.0, std::ceil(r.MTIME * 1.5 / 60) * 60));
    if (tempchart::AxisMin(1) != 0) tempchart::SetAxisMin(1, 0);
    SetTimeMax();
  }
}

void TMain::BuildFitaxes() {
  FitaxesButton = new QPushButton("Fit axes", this);
  FitaxesButton->setGeometry(144, 172, 90, 36);
  SetFace(FitaxesButton, Silver);
  connect(FitaxesButton, &QPushButton::clicked, this, &TMain::FitaxesButtonClick);
  // A wheel or a drag on the chart: the fields show the ranges it set.
  tempchart::RangeChangedByMouse = [this] {
    AxesSetByOperator = true;
    TempmaxEdit->setValue(tempchart::AxisMax(0));
    TempminEdit->setValue(tempchart::AxisMin(0));
    TimeEdit->setValue(tempchart::AxisMax(1));
  };
}

void TMain::FitaxesButtonClick() {
  double tLo = std::numeric_limits<double>::infinity(), tHi = -tLo, timeHi = -tLo;
  for (int i = 1; i <= DataNum; ++i) {
    const DATA_T& r = DATA_LIST[i];
    if (std::isfinite(r.T)) tLo = std::min(tLo, r.T), tHi = std::max(tHi, r.T);
    if (std::isfinite(r.MTIME)) timeHi = std::max(timeHi, r.MTIME);
  }
  if (!(tHi >= tLo) || !(timeHi > 0)) {
    TellStatus("No records to fit the axes to");
    return;
  }
  // 5 % of the span on either side, at least 0.1 C, on tenths of a degree;
  // the time axis starts at 0 and ends 5 % after the last record.
  // The axes follow the records again, from 0 s on.
  AxesSetByOperator = false;
  if (tempchart::AxisMin(1) != 0) tempchart::SetAxisMin(1, 0);
  const double margin = std::max(0.05 * (tHi - tLo), 0.1);
  TempmaxEdit->setValue(std::ceil((tHi + margin) * 10) / 10);
  TempminEdit->setValue(std::floor((tLo - margin) * 10) / 10);
  TimeEdit->setValue(std::ceil(timeHi * 1.05));
  SetTMax();
  SetTimeMax();
  QString text = QString("Axes fitted to the records: %1 to %2 C, 0 to %3 s")
                     .arg(TempminEdit->value(), 0, 'f', 2)
                     .arg(TempmaxEdit->value(), 0, 'f', 2)
                     .arg(TimeEdit->value(), 0, 'f', 1);
  if (tLo < TempminEdit->minimum() || tHi > TempmaxEdit->maximum())
    text += " (some records lie outside what the fields take)";
  TellStatus(text);
}

}  // namespace mainunit
