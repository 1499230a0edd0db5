// The residuals of the fits: measured minus fitted temperature at the times
// of the records each fit used, and a chart of them, one panel per fit
// stacked top to bottom. calorimetry-analyze writes it as an image
// (--residuals), the report draws it as vectors beneath the chart.
#pragma once

#include <string>
#include <vector>

#include "datat.h"
#include "heatfit.h"

class QCustomPlot;

namespace residuals {

// One panel: measured minus fitted temperature (degC) at the times (s) of
// the records that the fit used.
struct ResidualPanel {
  std::string title;
  std::vector<double> times;
  std::vector<double> residuals;
};

// The linear fit's residuals over records N0..N1-1 (the records it fitted),
// against A and T_ZERO of the analysis state.
ResidualPanel LinResiduals(const DATA_T* list, int N0, int N1);
// The exponential fit's residuals over records N0+1..N1, against T_0, BETA
// and T_OUT of the analysis state.
ResidualPanel ExpResiduals(const DATA_T* list, int N0, int N1);
// The heating fit's residuals over records N0..N1 (all of them), against the
// fitted curve.
ResidualPanel HeatResiduals(const DATA_T* list, int N0, int N1, const analysis::HeatResult& fit);

// The panel with at most most points, every k-th one: drawn a few hundred
// points wide it looks the same, and a report of 20 000 records stays small
// and quick to draw. The title keeps the rms of all points and says so.
ResidualPanel Thinned(const ResidualPanel& panel, size_t most);

// Lays the panels out on plot (emptied first), top to bottom; drawing it
// (replot, toPainter) lays out the axes.
// Needs a QApplication; plot is a widget, so the GUI thread only.
void BuildResiduals(QCustomPlot& plot, const std::vector<ResidualPanel>& panels);

}  // namespace residuals
