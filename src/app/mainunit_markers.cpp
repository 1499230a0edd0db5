// The markers' times below the chart: two fields that show where the lime and
// the red marker stand, follow a drag, and move their marker on Enter, and a
// line with the records between them. The analysis buttons still place the
// markers at 10 % and 90 % of the time axis on their first click.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <cmath>

#include "markers.h"
#include "tempchart.h"

namespace mainunit {

namespace {

QLineEdit* MarkerEdit(int marker) {
  return marker == 0 ? main->Marker1Edit : main->Marker2Edit;
}

QString Seconds(double t) {
  // A marker typed or dragged far out (1e308 s) would give hundreds of digits
  // in fixed notation: beyond any measurement, an exponent says it.
  if (!(std::fabs(t) < 1e9)) return QString::number(t, 'g', 4);
  return QString::number(t, 'f', 1);
}

// A time as typed: a dot or a comma as the decimal point.
bool ReadSeconds(QString text, double& value) {
  text = text.trimmed();
  text.replace(',', '.');
  bool ok = false;
  value = QLocale::c().toDouble(text, &ok);
  return ok && std::isfinite(value);
}

}  // namespace

void TMain::BuildMarkerFields() {
  QFont sans("Sans");
  sans.setPixelSize(16);
  const char* names[] = {"Marker1Edit", "Marker2Edit"};
  const char* borders[] = {"rgb(0, 200, 0)", "rgb(255, 0, 0)"};
  const char* holders[] = {"lime [s]", "red [s]"};
  for (int m = 0; m < 2; ++m) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(names[m]);
    edit->setGeometry(144 + 100 * m, 680, 96, 36);
    edit->setFont(sans);
    edit->setPlaceholderText(holders[m]);
    edit->setStyleSheet(QString("QLineEdit { border: 2px solid %1; }").arg(borders[m]));
    connect(edit, &QLineEdit::returnPressed, this, [this, m] { MarkerEditReturn(m); });
    (m == 0 ? Marker1Edit : Marker2Edit) = edit;
  }
  MarkerLabel = new QLabel(this);
  MarkerLabel->setGeometry(348, 676, 262, 44);
  MarkerLabel->setWordWrap(true);
  // Every move of a marker, and every new record, repaints the chart.
  connect(TempChart, &QCustomPlot::afterReplot, this, [this] {
    UpdateMarkerTimes();
    if (MassEdit) UpdateSpecificHeat();
  });
  UpdateMarkerTimes();
}

void TMain::MarkerEditReturn(int marker) {
  QLineEdit* edit = MarkerEdit(marker);
  double time = 0;
  if (!ReadSeconds(edit->text(), time)) {
    TellStatus(QString("\"%1\" is not a time in seconds").arg(edit->text()));
    edit->setModified(false);
    UpdateMarkerTimes();
    return;
  }
  edit->setModified(false);
  tempchart::SetMarkerPosition(marker, time);
  // Both are shown once there are records to mark, as an analysis click shows them.
  if (DataNum > 0) {
    tempchart::SetMarkerActive(0, true);
    tempchart::SetMarkerActive(1, true);
  }
  UpdateMarkerTimes();
}

void TMain::UpdateMarkerTimes() {
  for (int m = 0; m < 2; ++m) {
    QLineEdit* edit = MarkerEdit(m);
    // What the operator is typing stays until Enter.
    if (edit->hasFocus() && edit->isModified()) continue;
    const QString text =
        tempchart::MarkerActive(m) ? Seconds(tempchart::MarkerPosition(m)) : QString();
    if (edit->text() != text) edit->setText(text);
  }
  QString line;
  if (DataNum == 0) {
    line = "No records to mark";
  } else if (!tempchart::MarkerActive(0) || !tempchart::MarkerActive(1)) {
    line = "Markers: click an analysis button, or type their times";
  } else {
    const double t0 = tempchart::MarkerPosition(0), t1 = tempchart::MarkerPosition(1);
    const analysis::Interval in = analysis::IntervalOf(DATA_LIST.data(), DataNum, t0, t1);
    const int count = in.N1 - in.N0 + 1;
    line = QString(count == 1 ? "%1 record between (no. %2 to %3), %4 s apart"
                              : "%1 records between (no. %2 to %3), %4 s apart")
               .arg(count)
               .arg(in.N0)
               .arg(in.N1)
               .arg(Seconds(std::fabs(t1 - t0)));
  }
  if (MarkerLabel->text() != line) MarkerLabel->setText(line);
}

}  // namespace mainunit
