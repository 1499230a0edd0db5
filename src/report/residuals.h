// The residuals of the fits: measured minus fitted temperature at the times
// of the records each fit used, and a chart of them, one panel per fit
// stacked top to bottom. calorimetry-analyze writes it as an image
// (--residuals), the report draws it as vectors beneath the chart.
#pragma once

#include <string>
#include <vector>

#include "analysisrun.h"
#include "datat.h"

class QCustomPlot;

namespace residuals {

// One panel: measured minus fitted temperature (degC) at the times (s) of
// the records that the fit used.
struct ResidualPanel {
  std::string title;
  std::vector<double> times;
  std::vector<double> residuals;
};

// The residuals of run's fits, each over the records it fitted and against
// the values run holds: the linear fit's over run.lin's N0..N1-1 (A,
// T_ZERO), the exponential fit's over run.exp's N0+1..N1 (T_0, BETA,
// T_OUT), the heating fit's over all of run.heat's N0..N1.
ResidualPanel LinResiduals(const DATA_T* list, const analysis::FileRun& run);
ResidualPanel ExpResiduals(const DATA_T* list, const analysis::FileRun& run);
ResidualPanel HeatResiduals(const DATA_T* list, const analysis::FileRun& run);

// The panel with at most most points, every k-th one: drawn a few hundred
// points wide it looks the same, and a report of 20 000 records stays small
// and quick to draw. The title keeps the rms of all points and says so.
ResidualPanel Thinned(const ResidualPanel& panel, size_t most);

// Lays the panels out on plot (emptied first), top to bottom; drawing it
// (replot, toPainter) lays out the axes.
// Needs a QApplication; plot is a widget, so the GUI thread only.
void BuildResiduals(QCustomPlot& plot, const std::vector<ResidualPanel>& panels);

}  // namespace residuals
