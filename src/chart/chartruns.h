// Several runs side by side on the temperature chart: each run's sample
// temperature against the time from its own first record, in a colour of its
// own, with a legend. The "Runs" panel puts the selected runs there.
#pragma once

#include <QColor>
#include <QString>
#include <QVector>
#include <vector>

class QCustomPlot;

namespace chartruns {

struct RunCurve {
  QString name;
  QVector<double> time;  // s from the run's first record
  QVector<double> temp;  // sample temperature, C
};

// The colour of the k-th run, distinct for the first ten.
QColor RunColour(int k);

// What the runs span: the longest run's time and the temperatures.
struct Span {
  double tMax = 0, lo = 0, hi = 0;
  bool any = false;
};

// Replaces the runs on plot with these (none removes them and the legend)
// and tells what they span; the axes are the caller's. Repaints the chart.
Span SetRuns(QCustomPlot* plot, const std::vector<RunCurve>& runs);

}  // namespace chartruns
