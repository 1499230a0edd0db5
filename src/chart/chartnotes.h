// Notes pinned to moments of the measurement, drawn on the temperature
// chart: a dashed grey line at the note's time and its text at the top of
// the chart. The window shows the measurement's annotations with it; the
// analysis tool's chart image and the report show them too.
#pragma once

#include <QString>
#include <utility>
#include <vector>

class QCustomPlot;

namespace chartnotes {

// Replaces the notes on plot with these (time in s, text); none removes
// them. Repaints the chart.
void SetNotes(QCustomPlot* plot, const std::vector<std::pair<double, QString>>& notes);

}  // namespace chartnotes
