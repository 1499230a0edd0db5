// The measurement files of TMain: "Save", the journal that keeps a recording
// safe until it is saved, and "Save image" ("Redrow": mainunit_load.cpp).
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "anastate.h"
#include "imagefile.h"
#include "journal.h"
#include "measfile.h"
#include "overlay.h"
#include "recordgate.h"
#include "recordmask.h"
#include "tempchart.h"

namespace mainunit {

void ShowMeasurement(int count, double timeMax) {
  // The list holds other records now: the old results no longer belong to it.
  tempchart::SetLinFuncActive(false);
  tempchart::SetExpFuncActive(false);
  tempchart::SetMarkerActive(0, false);
  tempchart::SetMarkerActive(1, false);
  analysis::NewMeasurement();
  NewResults("");
  // The mask belonged to the records replaced.
  recordmask::Clear();

  DataNum = count;
  // A block still owed to the measurement that was in the list belongs to
  // none of these records.
  recordgate::Ended();
  StopPending = false;
  TIMEMAX = timeMax;
  // The edit keeps the time within 0..TimeAxisLimit; the axis follows the edit.
  main->TimeEdit->setValue(TIMEMAX);
  tempchart::SetAxisMax(1, main->TimeEdit->value());
  tempchart::ClearPoints();
  // One repaint for the whole file, not one per point.
  tempchart::AddPoints(DATA_LIST.data() + 1, DataNum);
  MaskChanged();
}

bool IsJournal(const QString& name) {
  const QString journalFile = QFileInfo(Text(journal::Path)).absoluteFilePath();
  return QFileInfo(name).absoluteFilePath() == journalFile ||
         (QFileInfo::exists(name) &&
          QFileInfo(name).canonicalFilePath() == QFileInfo(journalFile).canonicalFilePath());
}

void RecoverJournal() {
  const journal::Recovery found = journal::Recover(DATA_LIST);
  QString text;
  if (found.count > 0) {
    ShowMeasurement(found.count, found.timeMax);
    SaveRequest = true;
    // The file keeps no clock time: the newest record was written when the
    // journal was last changed, the first one as much measurement time earlier.
    const double span = DATA_LIST[found.count].MTIME - DATA_LIST[1].MTIME;
    const QDateTime last = QDateTime::fromSecsSinceEpoch(found.lastWrite);
    const QDateTime first =
        std::isfinite(span) && span >= 0 ? last.addSecs(-static_cast<qint64>(span)) : last;
    text = QString(
               "A measurement that was not saved has been recovered from \"%1\": %2 records, "
               "recorded from %3 to %4 (measurement time %5 s to %6 s). It is in the list "
               "and on the chart; save it with \"Save\".")
               .arg(Text(journal::Path))
               .arg(found.count)
               .arg(first.toString("yyyy-MM-dd hh:mm"), last.toString("yyyy-MM-dd hh:mm"))
               .arg(DATA_LIST[1].MTIME)
               .arg(DATA_LIST[found.count].MTIME);
    if (!found.reason.empty()) text += " Not every line could be read: " + Text(found.reason);
  } else if (!found.reason.empty()) {
    text = QString("The journal of an earlier measurement could not be read: %1")
               .arg(Text(found.reason));
  }
  // Told once the window is up, in a notice that blocks nothing.
  if (!text.isEmpty()) QTimer::singleShot(0, main, [text] { ShowNotice(text); });
}

void ReportJournalFailure() {
  bool earlier = false;
  const std::string reason = journal::TakeFailure(&earlier);
  if (reason.empty()) return;
  if (earlier) {
    ShowNotice(QString("The journal of the previous measurement could not be written: %1. The "
                       "measurement being recorded now has a journal of its own and is not "
                       "affected.")
                   .arg(Text(reason)));
    return;
  }
  ShowNotice(QString("The measurement can no longer be written to its journal: %1. Recording "
                     "goes on, but if the program ends unexpectedly the records that are not "
                     "saved are lost; save the measurement to keep them.")
                 .arg(Text(reason)));
}

SaveOutcome SaveFileP() {
  const QString name = AskSaveFileName();
  if (name.isEmpty()) return SaveOutcome::Cancelled;
  if (IsJournal(name)) {
    ShowMessage(MessageKind::Error, QString("\"%1\" is the journal of the measurement; choose "
                                            "another name.")
                                        .arg(name));
    return SaveOutcome::Failed;
  }
  SaveFile = name;
  const measfile::SaveResult result =
      measfile::SaveRecords(LocalPath(name), DATA_LIST.data(), DataNum);
  if (!result.ok) {
    ShowMessage(
        MessageKind::Error,
        QString("The measurement could not be saved to \"%1\": %2").arg(name, Text(result.reason)));
    return SaveOutcome::Failed;
  }
  SaveRequest = false;
  NoteMeasurementFile(name, false);
  // The analysis goes with the measurement, in a file of its own beside it.
  const std::string settingsPath = settingsfile::PathFor(LocalPath(name));
  const settingsfile::WriteResult settings = settingsfile::Write(settingsPath, CurrentSettings());
  if (!settings.ok)
    ShowMessage(MessageKind::Warning,
                QString("The measurement was saved, but its analysis settings (markers, mass, "
                        "notes) could not be written to \"%1\": %2")
                    .arg(QFile::decodeName(settingsPath.c_str()), Text(settings.reason)));
  // A running measurement goes on growing: its journal stays until it stops
  // and its last block is in. Without the instrument the journal is not ours
  // to remove. It is gone before the status says "Saved", so that a process
  // killed after that recovers nothing a second time; the removal is one
  // unlink and a flush of the folder, no longer than the save itself.
  if (!Running && !StopPending && !Offline) {
    journal::Remove();
    journal::Wait();
  }
  TellStatus("Saved " + QDir::current().relativeFilePath(name));
  return SaveOutcome::Saved;
}

void TMain::SaveButtonClick() {
  // The measurement counts as saved only once a file has been written.
  SaveFileP();
}

// ---- chart images ---------------------------------------------------------

QString NextPrintName(PrintNamer namer, const QDateTime& now) {
  const QDate date = now.date();
  const QTime time = now.time();
  // A failed write uses up its number too, and a number whose file is there
  // (from an earlier run, or put there by hand) is skipped: an image or a
  // report is never replaced. Images and reports share the numbers.
  QString name;
  do {
    ImageNum = ImageNum + 1;
    name = Text(namer(ImageDirectory.toStdString(), date.year(), date.month(), date.day(),
                      time.hour(), time.minute(), time.second(), ImageNum));
  } while (QFileInfo::exists(name));
  return name;
}

void TMain::SaveimageButtonClick() {
  const QString name = NextPrintName(imagefile::ImageFile, QDateTime::currentDateTime());
  QString reason;
  if (!tempchart::SaveImage(name, &reason)) {
    ShowMessage(MessageKind::Error,
                QString("The chart image could not be written to \"%1\": %2").arg(name, reason));
    TellStatus("Image not written: " + name);
    return;
  }
  TellStatus("Image " + QDir::current().relativeFilePath(name));
}

}  // namespace mainunit
