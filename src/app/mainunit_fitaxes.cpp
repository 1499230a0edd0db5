// "Fit axes": the three axis fields set to the records' extent with a small
// margin in one click, then applied as Enter in each field applies them.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

namespace mainunit {

void TMain::BuildFitaxes() {
  FitaxesButton = new QPushButton("Fit axes", this);
  FitaxesButton->setGeometry(144, 172, 90, 36);
  SetFace(FitaxesButton, Silver);
  connect(FitaxesButton, &QPushButton::clicked, this, &TMain::FitaxesButtonClick);
  setTabOrder(Marker2Edit, FitaxesButton);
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
