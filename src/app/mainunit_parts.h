// What the files of the window TMain share among themselves and nobody else
// uses: the window's captions and the conversions between the window's text
// and the Qt-free libraries' strings.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "instrument.h"

namespace mainunit {

inline const QString Caption = "Calorimetry";
inline const QString SelectInterval = "Select interval";
inline const QString FitlinCaption = "Fit linear";
inline const QString FitexpCaption = "Fit exp.";
inline const QString IntCaption = "Integral";
inline const QString FitheatCaption = "Fit heating";

// Names handed to the Qt-free file layer are bytes in the file system's
// encoding, not UTF-8 by assumption.
inline std::string LocalPath(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

inline QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

// A read-out: label, the value in the instrument's number format, unit.
inline QString Readout(const char* label, double x, const char* unit) {
  return label + Text(instrument::F(x)) + unit;
}

// A text broken into lines of about width characters at blanks, for tooltips.
inline QString Wrapped(const QString& text, int width = 72) {
  QString out;
  int lineStart = 0;
  for (const QString& word : text.split(' ')) {
    if (!out.isEmpty()) {
      if (out.size() - lineStart + 1 + word.size() > width) {
        out += '\n';
        lineStart = out.size();
      } else {
        out += ' ';
      }
    }
    out += word;
    if (word.contains('\n')) lineStart = out.lastIndexOf('\n') + 1;
  }
  return out;
}

// Local time of day, as notices give it.
inline QString ClockTime(std::time_t t) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString("HH:mm:ss");
}

// The latest result of each analysis of the measurement in the list, kept
// after a first stage takes it off the chart (mainunit_results.cpp).
// A second stage of the linear or exponential fit or the integral keeps what
// it gave; which is &analysis::FileRun::lin, ::exp or ::integral.
void KeepResult(analysis::FitRun analysis::FileRun::*which, const analysis::FitOutcome& outcome);
void KeepHeatResult(const analysis::HeatResult& heat);
// Another measurement is in the list (a start, a load): no result belongs to
// it. measuredAt says when it was made, as far as known.
void NewResults(const QString& measuredAt);
// The measurement is the file name (loaded from it or saved to it).
void NoteMeasurementFile(const QString& name, bool loaded);
// Redraws the results panel when it is open.
void ShowResults();
// The results panel's page for run: its table of quantities
// (analysis::ResultLines), then the failures, warnings and notes.
QString ResultsHtml(const analysis::FileRun& run);
// The window's worker pool (mainunit_workers.cpp). WaitWorkers waits for the
// heating fit and the reports being written off the GUI thread (the window is
// going).
void WaitWorkers();
// Runs work on a worker thread; it hands its result back to the window with
// QMetaObject::invokeMethod(main, ..., Qt::QueuedConnection).
void RunOffThread(std::function<void()> work);

// The drop analysis of the integral's interval with the heating fit
// (mainunit_answer.cpp): KeepDropResult (mainunit_results.cpp) keeps it with
// the latest results;
// UpdateDrop runs it off the GUI thread when both analyses exist, after an
// integral or a heating fit; RefreshAnswer redraws the heating fit's rows
// (ShowHeatRows) and the answer row below them (DropBusy in mainunit.h). ForgetAnswer takes the
// heating fit's rows away, and with a new measurement any drop analysis
// still running.
void KeepDropResult(const analysis::DropResult& drop);
void UpdateDrop();
void RefreshAnswer();
void ShowHeatRows(const std::vector<analysis::OverlayRow>& rows);
void ForgetAnswer(bool newMeasurement);
// Runs then at once, or when the running drop analysis is done (true).
bool AfterDrop(std::function<void()> then);
// Puts a panel beside window when the screen has room there (below it
// otherwise, or where the window system puts it); mainunit_notes.cpp.
void PlaceBeside(QWidget* panel, QWidget* window);

// The heating fit's curve and row leave the chart (a first stage, a new
// measurement); a fit still running is not shown when it ends
// (mainunit_heating.cpp).
void HideHeating();

// Runs then once the running heating fit is done and its result kept, or at
// once when none runs. True when it has to wait.
bool AfterHeatFit(std::function<void()> then);

// The next free name in ImageDirectory for an image or a report made now,
// by imagefile::ImageFile or imagefile::ReportFile; takes its number
// (mainunit_files.cpp).
using PrintNamer = std::string (*)(const std::string& dir, int year, int month, int day, int hour,
                                   int minute, int second, int number);
QString NextPrintName(PrintNamer namer, const QDateTime& now);

}  // namespace mainunit
