// The "Runs" panel of TMain: the measurements of measures/ (or files the
// operator adds) with each one's answer, from the settings saved beside it;
// the ticked runs drawn on the chart from their own first record, each in a
// colour of its own, and their mean ± SD and standard error of the mean of
// C, α and c; and "Save set report", one page for the set.
//
// The runs are analysed by calorimetry-analyze in a process of its own: the
// fits share the analysis state with the window's chart, which must keep
// showing the measurement in the list, and a set of long heatings takes
// longer than the window may wait. The records for the chart are read on a
// worker thread.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>
#include <map>
#include <memory>

#include "chartruns.h"
#include "imagefile.h"
#include "measfile.h"
#include "report.h"
#include "resulttable.h"
#include "setreport.h"
#include "tempchart.h"

namespace mainunit {

// When not empty, Program() uses this path as it stands, before looking beside the executable or
// on the PATH.
QString AnalyzerProgram;

namespace {

// One measurement of the panel and what its analysis gave.
struct RunRow {
  // Path relative to the current directory; TakeResult matches the analyser's FILE value against
  // it exactly.
  QString file;
  report::SetRun run;
  // False until a JSON line, the end of the process or GiveUp settles the row; FillTable shows
  // "analysing ..." while it is false.
  bool analysed = false;
};

// These widget pointers are set by BuildPanel and set back to null when the panel is destroyed, so
// a null RunsPanel means no panel exists.
QDialog* RunsPanel = nullptr;
QTableWidget* RunsTable = nullptr;
QLabel* RunsSummary = nullptr;
QLabel* RunsStatus = nullptr;
// The one analyser process; Analyse kills any earlier one before it starts another, so results of
// two runs never mix.
QProcess* Analyzer = nullptr;
std::vector<RunRow> Rows;
// The records of the runs drawn, by file; read once.
std::map<QString, chartruns::RunCurve> Curves;
// Counts the changes of the ticked runs: a read that ends after a newer one
// started is not drawn.
int CurveGeneration = 0;

// Column order matches the header labels in BuildPanel; ColCount is the number of columns.
enum Column { ColFile, ColStudent, ColMass, ColMethod, ColC, ColAlpha, ColSpecific, ColCount };

// Looks up the analyser in order: the set path, an executable beside this program, then the PATH;
// an empty result means none was found.
QString Program() {
  if (!AnalyzerProgram.isEmpty()) return AnalyzerProgram;
  const QString beside = QCoreApplication::applicationDirPath() + "/calorimetry-analyze";
  if (QFileInfo(beside).isExecutable()) return beside;
  return QStandardPaths::findExecutable("calorimetry-analyze");
}

// An absent estimate gives an empty cell rather than a zero.
QString Estimate(const std::optional<analysis::Estimate>& e) {
  return e ? Text(analysis::FormatWithError(e->value, e->se)) : QString();
}

// Needs the value and its error as numbers: "C_USED" is read with "SE_C_USED", and if either is
// missing or not a number there is no estimate at all.
std::optional<analysis::Estimate> EstimateOf(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(key), se = o.value(QString("SE_") + key);
  if (!v.isDouble() || !se.isDouble()) return std::nullopt;
  return analysis::Estimate{v.toDouble(), se.toDouble()};
}

// A JSON line of calorimetry-analyze into the row of its file.
void TakeResult(const QJsonObject& o) {
  // Every row whose file equals FILE is updated, and a line naming no listed file changes nothing.
  // MASS only overwrites when it is a number, and only the count of warnings is kept.
  const QString file = o.value("FILE").toString();
  for (RunRow& row : Rows) {
    if (row.file != file) continue;
    report::SetRun& r = row.run;
    r.error = o.value("ERROR").toString().toStdString();
    r.student = o.value("STUDENT").toString().toStdString();
    r.group = o.value("GROUP").toString().toStdString();
    r.answer.method = o.value("METHOD").toString().toStdString();
    r.answer.C = EstimateOf(o, "C_USED");
    r.answer.ALPHA = EstimateOf(o, "ALPHA_USED");
    r.answer.c = EstimateOf(o, "C_SPECIFIC_USED");
    if (o.value("MASS").isDouble()) r.answer.mass = o.value("MASS").toDouble();
    r.warnings = static_cast<int>(o.value("WARNINGS").toArray().size());
    row.analysed = true;
  }
}

// Pairs table rows with Rows by index, up to the shorter of the two. It relies on FillTable having
// made a file item for each row. The pointers last only until Rows changes.
std::vector<const RunRow*> Ticked() {
  std::vector<const RunRow*> ticked;
  for (int i = 0; i < RunsTable->rowCount() && i < static_cast<int>(Rows.size()); ++i)
    if (RunsTable->item(i, ColFile)->checkState() == Qt::Checked) ticked.push_back(&Rows[i]);
  return ticked;
}

// Only ticked runs that were analysed without error enter the mean. The label is set only when its
// text differs.
void ShowSummary() {
  std::vector<analysis::Answer> answers;
  for (const RunRow* row : Ticked())
    if (row->analysed && row->run.error.empty()) answers.push_back(row->run.answer);
  QString text;
  if (answers.empty()) {
    text = "Tick runs to see them on the chart and their mean.";
  } else {
    text = QString("%1 runs ticked; mean \u00b1 standard error of the mean (SD, n):")
               .arg(answers.size());
    for (const std::string& line : report::SummaryLines(analysis::Summarize(answers)))
      text += "\n" + Text(line);
  }
  if (RunsSummary->text() != text) RunsSummary->setText(text);
}

// Signals are blocked so that setting texts and check states here does not emit itemChanged, which
// would redraw the chart. Items are made once per cell and then reused, so a tick stays with its
// row index across refills.
void FillTable() {
  const QSignalBlocker block(RunsTable);
  RunsTable->setRowCount(static_cast<int>(Rows.size()));
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    const RunRow& row = Rows[i];
    const report::SetRun& r = row.run;
    auto set = [&](int col, const QString& text) {
      QTableWidgetItem* item = RunsTable->item(i, col);
      if (!item) {
        item = new QTableWidgetItem;
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (col == ColFile) {
          item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
          item->setCheckState(Qt::Unchecked);
        }
        RunsTable->setItem(i, col, item);
      }
      item->setText(text);
    };
    set(ColFile, QDir::current().relativeFilePath(row.file));
    set(ColStudent, Text(r.student) + (r.group.empty() ? "" : " (" + Text(r.group) + ")"));
    set(ColMass, r.answer.mass ? Text(analysis::FormatNumber(*r.answer.mass)) : QString());
    // Precedence: still running, then the error, then no method (no heat capacity), else the
    // method the analyser used.
    QString method = !row.analysed             ? QStringLiteral("analysing ...")
                     : !r.error.empty()        ? "not analysed: " + Text(r.error)
                     : r.answer.method.empty() ? QStringLiteral("no heat capacity")
                                               : Text(r.answer.method);
    // Only the count of warnings shows; the tooltip carries the full text for narrow columns.
    if (r.warnings > 0) method += QString(" (%1 warnings)").arg(r.warnings);
    set(ColMethod, method);
    set(ColC, Estimate(r.answer.C));
    set(ColAlpha, Estimate(r.answer.ALPHA));
    set(ColSpecific, Estimate(r.answer.c));
    RunsTable->item(i, ColMethod)->setToolTip(method);
  }
  RunsTable->resizeColumnsToContents();
  ShowSummary();
}

// The runs stay without answers, and the panel says why.
void GiveUp(const QString& why) {
  // Only unsettled rows are marked; rows that already have results keep them.
  for (RunRow& row : Rows)
    if (!row.analysed) row.analysed = true, row.run.error = "not analysed";
  FillTable();
  RunsStatus->setText(why);
}

void Analyse() {
  if (Analyzer) {
    // Disconnecting before the kill keeps the old process's finished and errorOccurred handlers
    // from touching the rows.
    Analyzer->disconnect();
    Analyzer->kill();
    Analyzer->deleteLater();
    Analyzer = nullptr;
  }
  QStringList files;
  for (const RunRow& row : Rows) files << row.file;
  // No process is started when there is nothing to analyse, and the rows stay as they are.
  if (files.isEmpty()) {
    RunsStatus->setText("No measurements in measures/; add files.");
    return;
  }
  const QString program = Program();
  if (program.isEmpty()) {
    GiveUp(
        "calorimetry-analyze is not installed beside the program: the runs cannot be "
        "analysed.");
    return;
  }
  // Owned by the panel, so it goes when the panel is destroyed.
  Analyzer = new QProcess(RunsPanel);
  QProcess* process = Analyzer;
  RunsStatus->setText(QString("Analysing %1 measurements ...").arg(files.size()));
  QObject::connect(
      process, &QProcess::finished, RunsPanel, [process](int code, QProcess::ExitStatus) {
        // Output is read only once the process ends; each line that parses as a JSON object is one
        // result, and any other line is skipped.
        for (const QByteArray& line : process->readAllStandardOutput().split('\n')) {
          const QJsonDocument doc = QJsonDocument::fromJson(line);
          if (doc.isObject()) TakeResult(doc.object());
        }
        // A file the analyser gave no line for is settled as "no result", so no row is left at
        // "analysing ...".
        for (RunRow& row : Rows)
          if (!row.analysed) row.analysed = true, row.run.error = "no result";
        QString status =
            QString("%1 measurements analysed with their own settings").arg(Rows.size());
        // With exit code 2 and no rows, the analyser's standard error replaces the count as the
        // status.
        if (code == 2 && Rows.empty()) status = Text(process->readAllStandardError().toStdString());
        RunsStatus->setText(status);
        FillTable();
        process->deleteLater();
        // Clears the pointer only if no newer Analyse has replaced this process meanwhile.
        if (Analyzer == process) Analyzer = nullptr;
      });
  QObject::connect(process, &QProcess::errorOccurred, RunsPanel, [process](QProcess::ProcessError) {
    // Errors while the process is still running are left to finished; only a process that is not
    // running, for example one that failed to start, makes the runs give up.
    if (process->state() != QProcess::NotRunning) return;
    GiveUp("calorimetry-analyze could not be run: " + process->errorString());
  });
  // Command line: "--json" followed by every listed file.
  process->start(program, QStringList{"--json"} + files);
}

// The measurements of measures/, by name.
void ListFolder() {
  Rows.clear();
  Curves.clear();
  // Uses SaveDirectory when it is set, else measures/ under the current directory; the files are
  // taken in name order.
  const QDir dir(SaveDirectory.isEmpty() ? QStringLiteral("measures") : SaveDirectory);
  for (const QFileInfo& f : dir.entryInfoList({"*.dat", "*.txt"}, QDir::Files, QDir::Name)) {
    // Journal files are not measurements and are left out.
    if (IsJournal(f.filePath())) continue;
    Rows.push_back({QDir::current().relativeFilePath(f.absoluteFilePath()), {}, false});
    Rows.back().run.file = Rows.back().file.toStdString();
  }
  FillTable();
  Analyse();
}

// The ticked runs on the chart; their records are read on a worker.
void DrawTicked() {
  // Each call takes a new generation; the worker gets a copy of the cache, so the GUI thread's map
  // is never touched off-thread.
  const int generation = ++CurveGeneration;
  std::vector<QString> files;
  for (const RunRow* row : Ticked()) files.push_back(row->file);
  auto known = std::make_shared<std::map<QString, chartruns::RunCurve>>(Curves);
  RunOffThread([files, known, generation] {
    auto curves = std::make_shared<std::vector<chartruns::RunCurve>>();
    for (const QString& file : files) {
      auto at = known->find(file);
      if (at == known->end()) {
        // The whole run, however long, as "Redrow" loads it.
        RecordList list;
        const measfile::LoadResult load = measfile::LoadRecords(LocalPath(file), list);
        chartruns::RunCurve curve;
        curve.name = QFileInfo(file).completeBaseName();
        // Records are indexed from 1; time counts from the first record, so MTIME 100, 101, 103
        // becomes 0, 1, 3.
        for (int i = 1; i <= load.count; ++i) {
          curve.time.push_back(list[i].MTIME - list[1].MTIME);
          curve.temp.push_back(list[i].T);
        }
        at = known->emplace(file, std::move(curve)).first;
      }
      curves->push_back(at->second);
    }
    QMetaObject::invokeMethod(
        main,
        [curves, known, generation] {
          // The cache takes the newly read curves even from a stale read, so they are not read
          // again.
          Curves = *known;
          // A read overtaken by a newer tick change, or one that ends after the panel is gone, is
          // not drawn.
          if (generation != CurveGeneration || !RunsPanel) return;
          const chartruns::Span span = chartruns::SetRuns(main->TempChart, *curves);
          if (span.any) {
            // Axes are padded by 5 % of the span, at least 0.1, and rounded outward to tenths:
            // 20.0 to 30.0 gives 19.5 to 30.5, while 20.0 to 20.4 gives 19.9 to 20.5; a longest
            // run of 600 s gives 630.
            const double pad = std::max(0.1, 0.05 * (span.hi - span.lo));
            main->TempmaxEdit->setValue(std::ceil((span.hi + pad) * 10) / 10);
            main->TempminEdit->setValue(std::floor((span.lo - pad) * 10) / 10);
            main->TimeEdit->setValue(std::ceil(span.tMax * 1.05));
            SetTMax();
            SetTimeMax();
          }
        },
        Qt::QueuedConnection);
  });
  // The mean follows the ticks at once, without waiting for the records.
  ShowSummary();
}

void AddFiles() {
  auto* dialog = new QFileDialog(RunsPanel, "Add measurements", SaveDirectory);
  // Non-native, freed on close and opened with open(), so no modal loop stops the recording.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Opened without a loop of its own: the window goes on recording.
  QObject::connect(dialog, &QFileDialog::filesSelected, RunsPanel, [](const QStringList& files) {
    for (const QString& f : files) {
      // Names are compared relative to the current directory, so a file already listed or a
      // journal is not added twice.
      const QString name = QDir::current().relativeFilePath(f);
      bool there = false;
      for (const RunRow& row : Rows) there = there || row.file == name;
      if (there || IsJournal(f)) continue;
      Rows.push_back({name, {}, false});
      Rows.back().run.file = name.toStdString();
    }
    FillTable();
    // Analyses every listed file again, not only the new ones.
    Analyse();
  });
  dialog->open();
}

void SaveSetReport() {
  std::vector<const RunRow*> ticked = Ticked();
  if (ticked.empty()) {
    RunsStatus->setText("Tick the runs that belong to the set first.");
    return;
  }
  auto content = std::make_shared<report::SetContent>();
  // The runs are copied, so later changes to Rows do not reach the worker.
  for (const RunRow* row : ticked) content->runs.push_back(row->run);
  const QDateTime now = QDateTime::currentDateTime();
  content->reportedAt = now.toString("yyyy-MM-dd hh:mm").toStdString();
  content->version = CALORIMETRY_VERSION;
  content->chartSize = main->TempChart->size();
  {
    // The chart is painted on the GUI thread; the painter's scope ends before the content goes to
    // the worker.
    QCPPainter painter(&content->chart);
    main->TempChart->toPainter(&painter, content->chartSize.width(), content->chartSize.height());
  }
  // The file name is chosen on the GUI thread before the work leaves it.
  const QString name = NextPrintName(imagefile::ReportFile, now);
  RunOffThread([content, name] {
    QString reason;
    const bool ok = report::WriteSet(*content, name, &reason);
    QMetaObject::invokeMethod(
        main,
        [ok, name, reason] {
          const QString text =
              ok ? QString("The report of the runs was saved as \"%1\".").arg(name)
                 : QString("The report of the runs could not be written: %1").arg(reason);
          // The panel may have been destroyed while the report was written; the main status still
          // gets the text.
          if (RunsStatus) RunsStatus->setText(text);
          TellStatus(text);
        },
        Qt::QueuedConnection);
  });
}

void BuildPanel(TMain* window) {
  RunsPanel = new QDialog(window);
  RunsPanel->setObjectName("RunsPanel");
  RunsPanel->setWindowTitle("Runs");
  RunsPanel->setModal(false);
  RunsPanel->resize(820, 420);
  RunsTable = new QTableWidget(0, ColCount, RunsPanel);
  RunsTable->setObjectName("RunsTable");
  RunsTable->setHorizontalHeaderLabels({"File", "Student", "Mass [g]", "Method", "C [J/C]",
                                        QString::fromUtf8("\u03b1 [W/C]"),
                                        QString::fromUtf8("c [J/(g\u00b7K)]")});
  RunsTable->verticalHeader()->setVisible(false);
  RunsTable->horizontalHeader()->setStretchLastSection(true);
  RunsSummary = new QLabel(RunsPanel);
  RunsSummary->setObjectName("RunsSummary");
  RunsSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
  RunsStatus = new QLabel(RunsPanel);
  RunsStatus->setObjectName("RunsStatus");
  RunsStatus->setWordWrap(true);
  auto* reload = new QPushButton("Reload measures/", RunsPanel);
  reload->setObjectName("ReloadRunsButton");
  auto* add = new QPushButton("Add files ...", RunsPanel);
  add->setObjectName("AddRunsButton");
  auto* save = new QPushButton("Save set report", RunsPanel);
  save->setObjectName("SaveSetReportButton");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(reload);
  buttons->addWidget(add);
  buttons->addStretch(1);
  buttons->addWidget(save);
  auto* layout = new QVBoxLayout(RunsPanel);
  layout->addWidget(RunsTable, 1);
  layout->addWidget(RunsSummary);
  layout->addWidget(RunsStatus);
  layout->addLayout(buttons);
  QObject::connect(reload, &QPushButton::clicked, [] { ListFolder(); });
  QObject::connect(add, &QPushButton::clicked, [] { AddFiles(); });
  QObject::connect(save, &QPushButton::clicked, [] { SaveSetReport(); });
  // Only a change in the file column, which holds the tick box, redraws; FillTable's own changes
  // are blocked.
  QObject::connect(RunsTable, &QTableWidget::itemChanged, [](QTableWidgetItem* item) {
    if (item->column() == ColFile) DrawTicked();
  });
  // Closing the panel takes the runs off the chart.
  QObject::connect(RunsPanel, &QDialog::finished, [] {
    // Raising the generation stops reads still running from drawing after the panel closes.
    ++CurveGeneration;
    chartruns::SetRuns(main->TempChart, {});
  });
  // Without autoDefault, Enter in the panel presses none of its buttons.
  for (QPushButton* b : RunsPanel->findChildren<QPushButton*>()) b->setAutoDefault(false);
  QObject::connect(RunsPanel, &QObject::destroyed, [] {
    RunsPanel = nullptr;
    RunsTable = nullptr;
    RunsSummary = nullptr;
    RunsStatus = nullptr;
    // The analyser is a child of the panel and goes with it, so its pointer is cleared too.
    Analyzer = nullptr;
  });
}

}  // namespace

void TMain::RunsButtonClick() {
  const bool fresh = !RunsPanel;
  if (fresh) {
    BuildPanel(this);
    PlaceBeside(RunsPanel, this);
  }
  RunsPanel->show();
  RunsPanel->raise();
  // A new panel, or one with no rows, lists the folder; otherwise the ticked runs are drawn again,
  // since closing the panel took them off the chart.
  if (fresh || Rows.empty())
    ListFolder();
  else
    DrawTicked();
}

}  // namespace mainunit
