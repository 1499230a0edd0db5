// The report of a set of runs (a measurement repeated, a class's runs): one
// A4 page with the runs overlaid on the chart, a table of each run's answer
// and the mean ± standard deviation and standard error of the mean of C, α
// and c. The "Runs" panel writes it.
#pragma once

#include <QPicture>
#include <QSize>
#include <QString>
#include <string>
#include <vector>

#include "runanswer.h"

namespace report {

struct SetRun {
  std::string file, student, group;
  analysis::Answer answer;
  int warnings = 0;   // how many warnings and failures the run has
  std::string error;  // why it has no answer
};

// Plain data that may go to another thread.
struct SetContent {
  std::vector<SetRun> runs;
  std::string reportedAt, version;
  QPicture chart;  // the runs overlaid, as the window draws them
  QSize chartSize;
};

// The summary's lines as the panel and the report show them: "C = ... J/C",
// "α = ... W/C", "c = ... J/(g·K)" with mean ± SE of the mean, SD and n.
std::vector<std::string> SummaryLines(const analysis::Summary& summary);

// Writes the page to file through a temporary file renamed once complete;
// never replaces an existing file. Paints no widget: may run on any thread.
bool WriteSet(const SetContent& content, const QString& file, QString* reason);

}  // namespace report
