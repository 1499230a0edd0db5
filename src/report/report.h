// The measurement report: one PDF on A4 with the settings, the chart with its
// markers and fitted curves and the fits' residuals beneath it (both as
// vector graphics), a table of every value computed on the measurement with
// its standard error and unit, what each method assumes, and every warning.
// The window's "Save report" and calorimetry-analyze --report write it from
// the same analysis run (analysis::FileRun).
#pragma once

#include <QPicture>
#include <QString>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "datat.h"
#include "residuals.h"

class QCustomPlot;

namespace report {

// What the report says besides the run's values; plain data that may go to
// another thread.
struct Content {
  analysis::FileRun run;
  std::string measurementFile;   // the file's name, or "" for one not saved
  std::string measuredAt;        // when the measurement was made, as text
  std::string reportedAt;        // when the report is written, as text
  std::string resistanceSource;  // where R came from: "param.dat", "--resistance", ...
  std::string version;           // the program's version
  // Records and time span of the measurement.
  int records = 0;
  double firstTime = 0, lastTime = 0;
  // The settings during each analysis's marked records, one line each.
  std::vector<std::string> intervals;
};

// Fills the record count, the time span and the interval lines from the
// records list[1..run.DataNum] and the intervals of run's analyses.
void Describe(Content& content, const DATA_T* list);

// What only the caller knows of a report: where the measurement came from,
// when it was made and reported, and where R came from.
struct Source {
  std::string measurementFile, measuredAt, reportedAt, resistanceSource;
};
// The report's content of run over the records list[1..run.DataNum]: the
// source as given, this program's version, and what Describe fills. The
// window's "Save report" and the tool's --report both assemble it here.
Content Assemble(const analysis::FileRun& run, const DATA_T* list, Source source);

// The residual panels of the fits that succeeded in run, from the records
// and values run holds of them.
std::vector<residuals::ResidualPanel> Panels(const analysis::FileRun& run, const DATA_T* list);

// The pictures of the report, recorded as vector drawing commands.
struct Pictures {
  QPicture chart;
  QSize chartSize;
  // One picture per residual panel, so that a page break falls between
  // panels; their time axes start at the same x.
  std::vector<QPicture> residuals;
  QSize residualSize;
};

// Records the chart as it is drawn now (markers, curves, overlay) and each
// residual panel. Widgets: the GUI thread only; quick.
Pictures Record(QCustomPlot* chart, const std::vector<residuals::ResidualPanel>& panels);

// Writes the report to file: laid out in memory, then written whole
// (atomicfile), flushed and renamed into place. With replace false an
// existing file is never replaced (the write then fails). Paints no widget:
// may run on any thread. False with the reason when nothing was written.
bool Write(const Content& content, const Pictures& pictures, const QString& file, bool replace,
           QString* reason);

}  // namespace report
