// The temperature chart: axes, the measured points, the two interval markers,
// the two fitted curves, the result overlay, dragging the markers and the
// chart image. The window sets it up once and drives it through these calls;
// every change repaints the chart, and every repaint ends with the overlay.
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "chartgeometry.h"
#include "datat.h"

class QCustomPlot;
namespace analysis {
struct HeatResult;
struct DropResult;
}  // namespace analysis

namespace tempchart {

// The chart widget the module drives (set by Setup).
extern QCustomPlot* TempChart;

// Axes: 0 is the left temperature axis, 1 the bottom time axis.
// Markers: 0 is ChartConstantLine1 (lime), 1 is ChartConstantLine2 (red).

// Configures plot: axes "Temp [C]" 25..30 and "Time [s]" 0..9000, no grid,
// the mouse wheel zooms and a drag pans (a press on a marker drags the
// marker instead), markers inactive at 10 and 200, the point series
// (TempChartLineSeries) active and empty, LinFuncSeries and ExpFuncSeries
// inactive, the overlay and the marker drag tool.
void Setup(QCustomPlot* plot);

// Appends the point (X.MTIME, X.T) to TempChartLineSeries.
void Add_Draw(const DATA_T& X);
// Appends the point as Add_Draw does, without the repaint (the caller
// repaints).
void AppendPoint(const DATA_T& X);
// Appends the points of count records as Add_Draw does, with one repaint at
// the end instead of one per point (refilling the chart from a file).
void AddPoints(const DATA_T* records, int count);
// Removes every point of TempChartLineSeries.
void ClearPoints();
int PointCount();
void SetPointsActive(bool active);
// Paints every point one by one instead of skipping points that land on a
// pixel already painted: the slow reference whose image the chart must equal
// (tests and benchmark).
void SetNaivePointDrawing(bool naive);

// Points drawn grey over their green square: the masked records, as indices
// into the point series (the point of record k is index k - 1).
void SetGreyPoints(std::vector<int> indices);
// A ring round one point of the series (-1: none), the record picked in the
// table.
void SetSelectedPoint(int index);
int SelectedPoint();
// The point of the series nearest to the widget position (x, y) within
// radius pixels, or -1.
int PointAt(double x, double y, double radius);
// Told when the operator clicks on a point without dragging (its index).
extern std::function<void(int)> PointClicked;
// Told after the operator has zoomed with the wheel or panned with a drag;
// AxisMin/AxisMax give the new ranges.
extern std::function<void()> RangeChangedByMouse;

void SetMarkerActive(int marker, bool active);
bool MarkerActive(int marker);
void SetMarkerPosition(int marker, double time);
double MarkerPosition(int marker);

// The fitted curves, computed from analysis::LinFunc / analysis::ExpFunc across
// the visible time range whenever it changes.
void SetLinFuncActive(bool active);
void SetExpFuncActive(bool active);
bool LinFuncActive();
bool ExpFuncActive();

// The heating fit's curve, in a colour of its own, from the first to the
// last record it fitted (time tEnd, s); nullptr hides it. The fit is copied.
void SetHeatFunc(const analysis::HeatResult* fit, double tEnd = 0);
bool HeatFuncActive();
// The heating fit drawn and the time it is drawn to; false when none is.
bool HeatFuncShown(analysis::HeatResult* fit, double* tEnd);

// The drop model's curve, in a colour of its own, over the integral's
// records that it fitted: the vessel before the sample fell in, and vessel
// and sample after. nullptr hides it. The result is copied.
void SetDropFunc(const analysis::DropResult* drop);
bool DropFuncActive();
// The drop model drawn; false when none is.
bool DropFuncShown(analysis::DropResult* drop);

// Rows written below the result overlay's own rows, in its font, pitch and
// rich text (the heating fit's row); empty for none.
void SetExtraRows(const std::vector<std::vector<std::string>>& rows);
std::vector<std::vector<std::string>> ExtraRowsShown();

double AxisMin(int axis);
double AxisMax(int axis);
void SetAxisMin(int axis, double value);
void SetAxisMax(int axis, double value);

// Repaints now (C_P and ALPHA are derived again before the overlay is drawn).
void Repaint();

// Renders the chart as on screen, overlay included, at its current size into
// a JPEG file (quality 75, baseline). False with a reason when not written.
bool SaveImage(const QString& file, QString* reason);
// The same picture as a PNG file: lossless, for reports and for comparing
// pixels. False with a reason when not written.
bool SavePngImage(const QString& file, QString* reason);

}  // namespace tempchart
