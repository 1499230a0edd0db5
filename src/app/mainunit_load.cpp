// "Redrow": loading a measurement file into the list and the chart. A small
// file is read at once; a larger one is read on a worker thread into a list
// of its own, which takes the measurement list's place when it is complete,
// while the window goes on and the status line shows how far the reading is.
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <memory>

#include "journal.h"
#include "mainunit.h"
#include "mainunit_parts.h"
#include "measfile.h"

namespace mainunit {

namespace {

// A file up to this size is read on the GUI thread: a few milliseconds.
constexpr qint64 InstantLoadBytes = 1 << 20;
// The status line shows the progress of a load that takes longer than this.
constexpr int ShowProgressAfterMs = 500;

struct LoadJob {
  QString name;
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> cancel{false};
  QElapsedTimer since;
};

// The load under way, or null.
std::shared_ptr<LoadJob> Current;
// Owned by the window: gone with it.
QPointer<QTimer> ProgressTimer;

// The loaded records take the list's place, or the operator is told why
// nothing was loaded.
void Install(const QString& FileName, const measfile::LoadResult& result, RecordList& list) {
  if (result.status == measfile::LoadResult::Failed) {
    TellStatus("Nothing loaded from " + QDir::current().relativeFilePath(FileName));
    ShowMessage(MessageKind::Warning,
                QString("Nothing was loaded from \"%1\": %2").arg(FileName, Text(result.reason)));
    return;
  }

  DATA_LIST.swap(list);
  ShowMeasurement(result.count, result.timeMax);
  NoteMeasurementFile(FileName, true);
  if (IsJournal(FileName)) {
    // The unsaved measurement itself, read back: still unsaved.
    SaveRequest = true;
  } else {
    // The measurement in the list was saved or given up at the prompt.
    SaveRequest = false;
    if (!Offline) journal::Remove();
  }
  TellStatus(QString("Loaded %1: %2 records")
                 .arg(QDir::current().relativeFilePath(FileName))
                 .arg(result.count));
  // The analysis kept beside the file: mass, notes, mask, markers.
  RestoreSettings(FileName);

  if (result.staleLeftOut) ShowNotice(Text(measfile::StaleNotice(result, LocalPath(FileName))));
  if (result.status == measfile::LoadResult::Partial) {
    QString text = QString("%1 records were loaded from \"%2\".").arg(result.count).arg(FileName);
    if (result.badLine > 0)
      text += QString(" Line %1 could not be read (%2); the load stopped there.")
                  .arg(result.badLine)
                  .arg(Text(result.reason));
    if (result.leftOut > 0)
      text += QString(" %1 more records did not fit into the list and were left out.")
                  .arg(result.leftOut);
    ShowMessage(MessageKind::Warning, text);
  }
}

void LoadFinished(const std::shared_ptr<LoadJob>& job, const measfile::LoadResult& result,
                  const std::shared_ptr<RecordList>& list) {
  if (job != Current) return;  // given up meanwhile
  Current.reset();
  if (ProgressTimer) ProgressTimer->stop();
  UpdateStatus();
  Install(job->name, result, *list);
}

}  // namespace

bool LoadBusy() {
  return Current != nullptr;
}

QString LoadProgress() {
  if (!Current || Current->since.elapsed() < ShowProgressAfterMs) return {};
  const std::uint64_t total = Current->total;
  const int percent = total > 0 ? static_cast<int>(100.0 * Current->done / total) : 0;
  return QString("Loading %1: %2 %")
      .arg(QDir::current().relativeFilePath(Current->name))
      .arg(std::min(percent, 100));
}

void CancelLoad() {
  if (!Current) return;
  Current->cancel = true;
  Current.reset();
  if (ProgressTimer) ProgressTimer->stop();
  UpdateStatus();
}

bool LoadDraw(const QString& FileName) {
  const QFileInfo info(FileName);
  if (!info.isFile() || info.size() <= InstantLoadBytes) {
    RecordList list;
    const measfile::LoadResult result = measfile::LoadRecords(LocalPath(FileName), list);
    Install(FileName, result, list);
    return result.status != measfile::LoadResult::Failed;
  }

  auto job = std::make_shared<LoadJob>();
  job->name = FileName;
  job->total = static_cast<std::uint64_t>(info.size());
  job->since.start();
  Current = job;
  if (!ProgressTimer) {
    ProgressTimer = new QTimer(main);
    ProgressTimer->setInterval(100);
    QObject::connect(ProgressTimer, &QTimer::timeout, main, [] { UpdateStatus(); });
  }
  ProgressTimer->start();
  TellStatus("Loading " + QDir::current().relativeFilePath(FileName));

  const std::string path = LocalPath(FileName);
  RunOffThread([job, path] {
    auto list = std::make_shared<RecordList>();
    const measfile::LoadResult result = measfile::LoadRecords(
        path, *list, MaxRecords, [job](std::uint64_t done, std::uint64_t total) {
          job->done = done;
          if (total > 0) job->total = total;
          return !job->cancel;
        });
    if (job->cancel) return;
    QMetaObject::invokeMethod(
        main, [job, result, list] { LoadFinished(job, result, list); }, Qt::QueuedConnection);
  });
  return true;
}

void TMain::RedrawButtonClick() {
  // Loading into a list that the running measurement fills is refused.
  if (Running) return;
  if (LoadBusy()) {
    TellStatus("A file is being loaded; wait until it is in the list");
    return;
  }
  if (!SaveQuestion()) return;
  OpenDialog->setDirectory(SaveDirectory);
  const QString name = AskOpenFileName();
  if (name.isEmpty()) return;
  LoadDraw(name);
}

}  // namespace mainunit
