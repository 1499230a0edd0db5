// The status line below the window's designed area: on the left what the
// program is doing (waiting, recording, instrument lost, without the
// instrument), on the right the last thing that happened. It only informs:
// every message the program shows stays as it is.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <ctime>

#include "linkhealth.h"

namespace mainunit {

QString StatusNow;
QString StatusEvent;

namespace {

// When the running measurement started (wall clock); invalid while none runs.
QDateTime RecordingSince;

QString Elapsed(qint64 seconds) {
  return QString("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

// The label shows what fits; the whole text is its tooltip.
void ShowIn(QLabel* label, const QString& text) {
  label->setText(label->fontMetrics().elidedText(text, Qt::ElideMiddle, label->width() - 8));
  label->setToolTip(text);
}

}  // namespace

void TMain::BuildStatusLine() {
  const QString look = "QLabel { border-top: 1px solid rgb(160, 160, 160); padding-left: 4px; }";
  StatusNowLabel = new QLabel(this);
  StatusNowLabel->setGeometry(0, 734, 440, 26);
  StatusNowLabel->setStyleSheet(look);
  StatusEventLabel = new QLabel(this);
  StatusEventLabel->setGeometry(440, 734, 588, 26);
  StatusEventLabel->setStyleSheet(look + " QLabel { color: rgb(0, 0, 128); }");
  // After each button's own handler (connected earlier), the line catches up.
  for (QPushButton* button : findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly))
    connect(button, &QPushButton::clicked, this, [] { UpdateStatus(); });
  // Once the start-up (FormCreate) has found the instrument or not.
  QTimer::singleShot(0, this, [] { UpdateStatus(); });
}

void UpdateStatus() {
  if (!main) return;
  if (Running && !RecordingSince.isValid()) RecordingSince = QDateTime::currentDateTime();
  if (!Running) RecordingSince = QDateTime();

  QString now;
  if (const QString loading = LoadProgress(); !loading.isEmpty()) {
    now = loading;
  } else if (Offline) {
    now = "Working without the instrument: files only";
  } else if (!Connected) {
    now = "No instrument";
  } else if (linkhealth::Now != linkhealth::State::Connected) {
    now = QString("Instrument lost since %1; looking for it").arg(ClockTime(linkhealth::LostSince));
    if (DataNum > 0) now += QString(" (%1 records kept)").arg(DataNum);
  } else if (Running) {
    const qint64 seconds = RecordingSince.secsTo(QDateTime::currentDateTime());
    now = QString("Recording since %1 (%2, %3 records)")
              .arg(RecordingSince.toString("HH:mm:ss"), Elapsed(seconds))
              .arg(DataNum);
  } else if (StopPending) {
    now = QString("Stopped; taking the instrument's last block (%1 records)").arg(DataNum);
  } else {
    now = "Waiting for Start";
  }
  if (now == StatusNow) return;
  StatusNow = now;
  ShowIn(main->StatusNowLabel, StatusNow);
}

void TellStatus(const QString& text) {
  StatusEvent = text;
  if (!main) return;
  const QString stamped = QDateTime::currentDateTime().toString("HH:mm:ss") + "  " + text;
  ShowIn(main->StatusEventLabel, stamped);
}

}  // namespace mainunit
