// The results of TMain's analyses kept as one run (analysis::FileRun): the
// latest result of each analysis of the measurement in the list, also after
// a first stage has taken it off the chart; the "Results" panel that shows
// it with standard errors and warnings; and "Save report", which writes it as
// a PDF into prints/ off the GUI thread.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>

#include <QDateTime>
#include <QDialog>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <memory>

#include "anastate.h"
#include "imagefile.h"
#include "missing.h"
#include "recordmask.h"
#include "report.h"
#include "resulttable.h"

namespace mainunit {

namespace {

// What the analyses of the measurement in the list gave; the values of the
// fits live in the analysis state until the next fit of their kind.
analysis::FileRun Latest;
QString MeasuredAt;
// The measurement's file, and whether it was loaded from it (then its time
// is the file's).
QString MeasurementFile;

QDialog* ResultsPanel = nullptr;
QTextBrowser* ResultsText = nullptr;

QString Html(const std::string& s) {
  return Text(s).toHtmlEscaped();
}

std::string Stamp(const QDateTime& at) {
  return at.toString("yyyy-MM-dd hh:mm").toStdString();
}

}  // namespace

// The values with their standard errors, then what went wrong or needs care.
QString ResultsHtml(const analysis::FileRun& run) {
  QString html = "<h3>Results</h3>";
  const std::vector<analysis::ResultLine> lines = analysis::ResultLines(run);
  if (lines.empty()) {
    html += "<p>No analysis of this measurement has given a result yet.</p>";
  } else {
    html += "<table cellspacing=0 cellpadding=3>";
    html +=
        "<tr><th align=left>Quantity</th><th align=left>Value &plusmn; SE</th>"
        "<th align=left>Unit</th><th align=left>From</th></tr>";
    for (const analysis::ResultLine& line : lines)
      html += "<tr><td>" + Html(line.name) + "</td><td>" + Html(line.Text()) + "</td><td>" +
              Html(line.unit) + "</td><td>" + Html(line.source) + "</td></tr>";
    html += "</table>";
  }
  auto list = [&](const char* title, const std::vector<std::string>& items, const char* colour) {
    if (items.empty()) return;
    html += QString("<p><b style=\"color:%1\">%2</b></p><ul>").arg(colour, title);
    for (const std::string& item : items) html += "<li>" + Html(item) + "</li>";
    html += "</ul>";
  };
  list("Failed", run.failures, "#c00000");
  list("Warnings", run.warnings, "#c06000");
  list("Notes", run.notes, "#000000");
  return html;
}

void NewResults(const QString& measuredAt) {
  Latest = {};
  // The notes, the drop's mark and the masked records belong to the
  // measurement that goes.
  MeasurementNotes.clear();
  Annotations.clear();
  DropMark.reset();
  recordmask::Clear();
  ShowAnnotations();
  MeasuredAt = measuredAt;
  MeasurementFile.clear();
  ForgetAnswer(true);
  HideHeating();
  ShowResults();
}

void NoteMeasurementFile(const QString& name, bool loaded) {
  MeasurementFile = name;
  if (loaded) MeasuredAt = "file saved " + Text(Stamp(QFileInfo(name).lastModified()));
}

void KeepResult(analysis::FitRun analysis::FileRun::*which, const analysis::FitOutcome& outcome) {
  analysis::FitRun& fit = Latest.*which;
  fit.requested = true;
  fit.outcome = outcome;
  fit.N0 = analysis::N0;
  fit.N1 = analysis::N1;
  ShowResults();
}

void KeepDropResult(const analysis::DropResult& drop) {
  Latest.drop = drop;
  ShowResults();
}

void KeepHeatResult(const analysis::HeatResult& heat) {
  Latest.heatRequested = true;
  Latest.heat = heat;
  ShowResults();
}

analysis::FileRun CurrentRun() {
  analysis::FileRun run = Latest;
  run.file = LocalPath(MeasurementFile);
  // The analyses ran on the records that are not masked; their record
  // numbers count those.
  int count = 0;
  FitList(count);
  run.DataNum = count;
  for (const int k : recordmask::Masked)
    if (k <= DataNum) run.masked.push_back(k);
  run.timeMax = TIMEMAX;
  run.mass = SampleMass();
  // In the window's order, as calorimetry-analyze reports them.
  for (const analysis::FitOutcome* out : {&run.lin.outcome, &run.exp.outcome, &run.heat.outcome}) {
    if (!out->ok && !out->reason.empty()) run.failures.push_back(out->reason);
    run.warnings.insert(run.warnings.end(), out->warnings.begin(), out->warnings.end());
  }
  analysis::SnapshotState(run);
  run.request.mass = SampleMass();
  run.student = Student.toStdString();
  run.group = Group.toStdString();
  run.remarks = MeasurementNotes.toStdString();
  for (const settingsfile::Annotation& a : Annotations) run.annotations.push_back({a.time, a.text});
  run.masked = recordmask::Masked;
  analysis::Have have;
  have.cp = run.derived.C_P.has_value();
  have.expFit = have.alpha = run.ExpFitB;
  have.integral = run.IntB;
  have.q = run.derived.Q.has_value();
  have.heatSample = run.heatDerived.C_SAMPLE.has_value();
  have.mass = run.mass.has_value();
  have.specific = run.C_SPECIFIC || run.C_SPECIFIC_HEAT;
  for (const analysis::Wanted q :
       {analysis::Wanted::ALPHA, analysis::Wanted::Q, analysis::Wanted::C_SPECIFIC})
    if (std::string why = analysis::MissingFor(q, have, analysis::Reader::WindowNote); !why.empty())
      run.notes.push_back(std::move(why));
  return run;
}

void ShowResults() {
  if (!ResultsPanel || !ResultsPanel->isVisible()) return;
  ResultsText->setHtml(ResultsHtml(CurrentRun()));
}

void TMain::ResultsButtonClick() {
  if (!ResultsPanel) {
    // Beside the window and blocking nothing: the acquisition and the
    // analyses go on while it is open, and it follows them.
    ResultsPanel = new QDialog(this);
    ResultsPanel->setWindowTitle("Results");
    ResultsPanel->setModal(false);
    ResultsPanel->resize(560, 440);
    ResultsText = new QTextBrowser(ResultsPanel);
    auto* layout = new QVBoxLayout(ResultsPanel);
    layout->addWidget(ResultsText);
    connect(ResultsPanel, &QObject::destroyed, [] {
      ResultsPanel = nullptr;
      ResultsText = nullptr;
    });
  }
  ResultsPanel->show();
  ResultsPanel->raise();
  ShowResults();
}

namespace {

bool ReportWaiting = false;  // a report waits for the running heating fit

void SaveReport();

}  // namespace

void TMain::SavereportButtonClick() {
  // A heating fit still running would be missing from the report without a
  // word: the report waits for it and is written as soon as it is done.
  // So does one for the drop analysis that follows the heating fit or the
  // integral (the answer row).
  if (ReportWaiting) return;
  ReportWaiting = true;
  AfterHeatFit([] {
    AfterDrop([] {
      ReportWaiting = false;
      SaveReport();
    });
  });
  if (ReportWaiting)
    TellStatus("The report is written as soon as the heating fit and the drop analysis are done");
}

namespace {

void SaveReport() {
  const QDateTime now = QDateTime::currentDateTime();
  const QString name = NextPrintName(imagefile::ReportFile, now);

  int count = 0;
  const DATA_T* list = FitList(count);
  auto content = std::make_shared<report::Content>(report::Assemble(
      CurrentRun(), list,
      {LocalPath(MeasurementFile), MeasuredAt.isEmpty() ? "not known" : MeasuredAt.toStdString(),
       Stamp(now),
       QFileInfo::exists(ParamSaveFile) ? "from " + ParamSaveFile.toStdString()
                                        : "built in: there is no " + ParamSaveFile.toStdString()}));
  // The widgets are drawn here, into pictures; the page is laid out and
  // written on a worker thread.
  auto pictures = std::make_shared<report::Pictures>(
      report::Record(main->TempChart, report::Panels(content->run, list)));
  RunOffThread([content, pictures, name] {
    QString reason;
    const bool ok = report::Write(*content, *pictures, name, false, &reason);
    QMetaObject::invokeMethod(
        main,
        [ok, name, reason] {
          if (ok)
            ShowNotice(QString("The report was saved as \"%1\".").arg(name));
          else
            ShowMessage(MessageKind::Error,
                        QString("The report could not be written to \"%1\": %2").arg(name, reason));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

}  // namespace mainunit
