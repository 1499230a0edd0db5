// The temperature chart on a QCustomPlot: axes with at most 100 px between
// marks, the measured points (their series and layerable in chartpoints.cpp),
// the two interval markers, the two fitted curves, the result overlay (TempChartAfterDraw) and
// the marker drag tool. The window drives it through tempchart.h.
#include "tempchart.h"

#include <qcustomplot.h>

#include <QAbstractTextDocumentLayout>
#include <QImageWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "anastate.h"
#include "chartpoints.h"
#include "drop.h"
#include "expfit.h"
#include "heatcapacity.h"
#include "heatfit.h"
#include "imagewrite.h"
#include "linfit.h"
#include "overlay.h"

namespace tempchart {

namespace {

class TempChartOverlay;

// Module state for the whole run; Setup fills it.
QCPItemStraightLine* ChartConstantLine1 = nullptr;
QCPItemStraightLine* ChartConstantLine2 = nullptr;
QCPLayerable* TempChartLineSeries = nullptr;
QCPGraph* LinFuncSeries = nullptr;
QCPGraph* ExpFuncSeries = nullptr;
QCPGraph* HeatFuncSeries = nullptr;
QCPGraph* DropFuncSeries = nullptr;
TempChartOverlay* TempChartAfterDrawLayer = nullptr;

// Marker positions (s) and shown flags, index 0 lime, 1 red.
double MarkerPos[2] = {10, 200};
bool MarkerShown[2] = {false, false};

// The axis ranges as the window set them; QCustomPlot refuses an empty range
// (the time edit allows 0 to 0), so the range it is given may differ.
double AxisLo[2] = {25, 0};
double AxisHi[2] = {30, TimeAxisStart};

bool LinActive = false;
bool ExpActive = false;

// The heating fit drawn, and the time of the last record it fitted (s).
bool HeatActive = false;
analysis::HeatResult HeatShown;
double HeatEnd = 0;

// The drop model drawn.
bool DropActive = false;
analysis::DropResult DropShown;

// Rows below the overlay's own.
std::vector<analysis::OverlayRow> ExtraRows;

// Marker being dragged, -1 when none.
int DragMarker = -1;
// Where the left button went down, for telling a click from a drag.
QPointF PressAt;
bool Pressed = false;
// Set while the module itself hands a range to QCustomPlot: a range change
// at any other time comes from the mouse.
bool ApplyingRange = false;

constexpr double MaxMarkSpacing = 100;  // px between neighbouring axis marks
constexpr int FuncSamples = 1001;       // samples of a fitted curve across the time axis
// A press closer than this to a shown marker (horizontally) grabs it, px.
constexpr double GrabRadius = 8;

const QColor Lime(0, 255, 0);
const QColor Red(255, 0, 0);
const QColor Blue(0, 0, 255);
// The heating fit's curve: apart from the markers' lime and red and the
// points' green.
const QColor Purple(160, 0, 200);
// The drop model's curve: apart from the heating fit's purple.
const QColor Orange(230, 120, 0);

QCPAxis* Axis(int axis) {
  return axis == 0 ? TempChart->yAxis : TempChart->xAxis;
}

QCPItemStraightLine* Marker(int marker) {
  return marker == 0 ? ChartConstantLine1 : ChartConstantLine2;
}

// Largest step of 1, 2 or 5 times a power of ten that keeps neighbouring marks
// at most MaxMarkSpacing apart on the axis as it is laid out.
class TempChartTicker : public QCPAxisTicker {
 public:
  explicit TempChartTicker(QCPAxis* axis) : mAxis(axis) {}

 protected:
  double getTickStep(const QCPRange& range) override {
    // The axis rect gets its new size only after the marks are made, so take
    // the length from the widget, less the margins of the last layout.
    QCustomPlot* plot = mAxis->parentPlot();
    QMargins m = mAxis->axisRect()->margins();
    double length = mAxis->orientation() == Qt::Horizontal
                        ? plot->viewport().width() - m.left() - m.right()
                        : plot->viewport().height() - m.top() - m.bottom();
    double maxStep = range.size() * MaxMarkSpacing / length;
    if (!(length > 0) || !(maxStep > 0) || !std::isfinite(maxStep))
      return QCPAxisTicker::getTickStep(range);
    double magnitude = std::pow(10.0, std::floor(std::log10(maxStep)));
    double mantissa = maxStep / magnitude;
    if (mantissa >= 5) return 5 * magnitude;
    if (mantissa >= 2) return 2 * magnitude;
    // log10 may round a mantissa just below 1 up to the next decade.
    if (mantissa >= 1) return magnitude;
    return 0.5 * magnitude;
  }

 private:
  QCPAxis* mAxis;
};

// "&beta" ends at the end of the piece; the HTML parser wants the ';'. Runs
// of blanks would collapse in HTML, and the integral rows rely on three.
QString PieceHtml(const std::string& piece) {
  static const QRegularExpression entity(QStringLiteral("&([A-Za-z]+)(?![A-Za-z;])"));
  QString html = QString::fromStdString(piece);
  html.replace(entity, QStringLiteral("&\\1;"));
  html.replace(QLatin1Char(' '), QStringLiteral("&nbsp;"));
  return html;
}

// The result overlay, drawn on the "overlay" layer at the end of every
// repaint and into the exported image alike. It keeps the pieces laid out:
// the rows change only with an analysis, while a measurement repaints every
// second, and laying out rich text is most of the cost of a repaint.
class TempChartOverlay : public QCPLayerable {
 public:
  explicit TempChartOverlay(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("overlay")) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(true);
  }
  void draw(QCPPainter* painter) override { TempChartAfterDraw(painter); }

 private:
  void TempChartAfterDraw(QCPPainter* painter) {
    if (!analysis::LinFitB && !analysis::ExpFitB && !analysis::IntB && ExtraRows.empty()) return;
    // The pitch comes from the chart's font before the overlay font is chosen.
    const int DY = analysis::RowPitch(Piece(TempChart->font(), "A").size().height());
    // The overlay is written in the (hidden) title's font: default size, blue.
    const QFont font = TempChart->font();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, Blue);

    // C_P and ALPHA follow the fits at every repaint, before their rows.
    analysis::DeriveHeatCapacity();
    std::vector<analysis::OverlayRow> rows = analysis::OverlayRows();
    rows.insert(rows.end(), ExtraRows.begin(), ExtraRows.end());
    // The rows go to the top left corner unless the points lie there and
    // another corner of the plot has fewer of them.
    double width = 0;
    for (const analysis::OverlayRow& row : rows) {
      double w = 0;
      for (const std::string& piece : row) w += Piece(font, piece).idealWidth();
      width = std::max(width, w);
    }
    const QRect area = TempChart->axisRect()->rect();
    // The legend of overlaid runs is covered ground too, every pixel of it.
    std::vector<std::pair<int, int>> covered = points::CoveredPixels();
    if (TempChart->legend != nullptr && TempChart->legend->visible()) {
      const QRect legend = TempChart->legend->outerRect();
      for (int y = legend.top(); y <= legend.bottom(); ++y)
        for (int x = legend.left(); x <= legend.right(); ++x) covered.emplace_back(x, y);
    }
    const analysis::Corner at = analysis::OverlayCornerOf(
        covered, {area.left(), area.top(), area.right(), area.bottom()},
        static_cast<int>(std::ceil(width)), static_cast<int>(rows.size()) * DY);
    int y = at.y;
    for (const analysis::OverlayRow& row : rows) {
      double x = at.x;
      for (size_t i = 0; i < row.size(); ++i) {
        QTextDocument& doc = Piece(font, row[i]);
        painter->save();
        painter->translate(x, y);
        doc.documentLayout()->draw(painter, context);
        painter->restore();
        if (i + 1 < row.size()) x += doc.idealWidth();
      }
      y += DY;
    }
  }

  // The piece laid out in font. A few dozen pieces are in use at a time; the
  // numbers of earlier analyses are dropped now and then.
  QTextDocument& Piece(const QFont& font, const std::string& piece) {
    auto key = std::pair(font.key(), piece);
    if (mPieces.size() > 256) mPieces.clear();
    std::unique_ptr<QTextDocument>& doc = mPieces[key];
    if (!doc) {
      doc = std::make_unique<QTextDocument>();
      doc->setDocumentMargin(0);
      doc->setDefaultFont(font);
      doc->setHtml(PieceHtml(piece));
    }
    return *doc;
  }

  std::map<std::pair<QString, std::string>, std::unique_ptr<QTextDocument>> mPieces;
};

// Samples a fitted curve across the visible time range. Infinite values are
// left out: the line to an infinitely distant point cannot be drawn.
void CalculateFuncSeries(QCPGraph* series, double (*func)(double)) {
  const QCPRange range = TempChart->xAxis->range();
  QVector<double> keys(FuncSamples), values(FuncSamples);
  for (int i = 0; i < FuncSamples; ++i) {
    double x = range.lower + range.size() * i / (FuncSamples - 1);
    double y = func(x);
    keys[i] = x;
    values[i] = std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
  }
  series->setData(keys, values, true);
}

// The heating curve over the records it fitted only: before the heater was
// switched on, or after it was off, the model does not hold.
void CalculateHeatSeries() {
  QVector<double> keys(FuncSamples), values(FuncSamples);
  const double t0 = HeatShown.TS, t1 = HeatEnd;
  for (int i = 0; i < FuncSamples; ++i) {
    const double x = t0 + (t1 - t0) * i / (FuncSamples - 1);
    const double y = analysis::HeatFunc(HeatShown, x);
    keys[i] = x;
    values[i] = std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
  }
  HeatFuncSeries->setData(keys, values, true);
}

// The drop model over the records it fitted, drawn through every record so
// that the step of the drop stays a step.
void CalculateDropSeries() {
  const std::vector<double>& t = DropShown.TIMES;
  QVector<double> keys(t.begin(), t.end()), values(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double y = analysis::DropFunc(DropShown, t[i]);
    values[i] = std::isfinite(y) ? y : std::numeric_limits<double>::quiet_NaN();
  }
  DropFuncSeries->setData(keys, values, true);
}

void UpdateFuncSeries() {
  if (LinActive) CalculateFuncSeries(LinFuncSeries, analysis::LinFunc);
  if (ExpActive) CalculateFuncSeries(ExpFuncSeries, analysis::ExpFunc);
}

// Hands the range the window set to QCustomPlot, widened by a hair when it
// is empty (or upside down), which QCustomPlot would refuse.
void ApplyAxisRange(int axis) {
  double lo = AxisLo[axis], hi = AxisHi[axis];
  if (!(hi > lo)) hi = lo + std::max(1e-9, std::fabs(lo) * 1e-9);
  ApplyingRange = true;
  Axis(axis)->setRange(lo, hi);
  ApplyingRange = false;
}

// A wheel or a drag has moved an axis: the range as the chart shows it now
// is the one set.
void RangeMovedByMouse(int axis, const QCPRange& range) {
  if (ApplyingRange) return;
  AxisLo[axis] = range.lower;
  AxisHi[axis] = range.upper;
  if (RangeChangedByMouse) RangeChangedByMouse();
}

void ChartToolsetDataPointDragToolMouseDown(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  PressAt = event->position();
  Pressed = true;
  DragMarker = -1;
  double best = GrabRadius;
  const double x = event->position().x();
  for (int m = 0; m < 2; ++m) {
    if (!MarkerShown[m]) continue;
    double d = std::fabs(TempChart->xAxis->coordToPixel(MarkerPos[m]) - x);
    if (d <= best) {
      best = d;
      DragMarker = m;
    }
  }
  // A press on a marker moves the marker, not the axes.
  TempChart->axisRect()->setRangeDrag(DragMarker >= 0 ? Qt::Orientations()
                                                      : Qt::Horizontal | Qt::Vertical);
}

void ChartToolsetDataPointDragToolDrag(QMouseEvent* event) {
  if (DragMarker < 0) return;
  SetMarkerPosition(DragMarker, TempChart->xAxis->pixelToCoord(event->position().x()));
}

void ChartToolsetDataPointDragToolAfterMouseUp(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const bool wasMarker = DragMarker >= 0;
  DragMarker = -1;
  TempChart->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
  if (!Pressed) return;
  Pressed = false;
  // A click, not a drag: the point under the mouse, if any.
  const QPointF moved = event->position() - PressAt;
  if (wasMarker || std::fabs(moved.x()) > 3 || std::fabs(moved.y()) > 3) return;
  const int point = PointAt(event->position().x(), event->position().y(), 6);
  if (point >= 0 && PointClicked) PointClicked(point);
}

QCPItemStraightLine* MakeMarker(const QColor& colour) {
  auto* line = new QCPItemStraightLine(TempChart);
  line->setPen(QPen(colour));
  line->setSelectable(false);
  return line;
}

QCPGraph* MakeFuncSeries(const QColor& colour = Red, double width = 1) {
  QCPGraph* series = TempChart->addGraph(TempChart->xAxis, TempChart->yAxis);
  QPen pen(colour, width, Qt::DashDotLine, Qt::FlatCap);
  pen.setCosmetic(false);
  series->setPen(pen);
  series->setLineStyle(QCPGraph::lsLine);
  series->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
  series->setSelectable(QCP::stNone);
  series->setVisible(false);
  return series;
}

}  // namespace

QCustomPlot* TempChart = nullptr;
std::function<void(int)> PointClicked;
std::function<void()> RangeChangedByMouse;

void Setup(QCustomPlot* plot) {
  TempChart = plot;
  points::Reset();
  MarkerPos[0] = 10;
  MarkerPos[1] = 200;
  MarkerShown[0] = MarkerShown[1] = false;
  AxisLo[0] = 25;
  AxisHi[0] = 30;
  AxisLo[1] = 0;
  AxisHi[1] = TimeAxisStart;
  LinActive = ExpActive = false;
  HeatActive = false;
  DropActive = false;
  ExtraRows.clear();
  DragMarker = -1;
  Pressed = false;

  // Wheel zooms, drag pans; both axes, about the mouse position.
  plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot->axisRect()->setRangeDrag(Qt::Horizontal | Qt::Vertical);
  plot->axisRect()->setRangeZoom(Qt::Horizontal | Qt::Vertical);
  plot->xAxis2->setVisible(false);
  plot->yAxis2->setVisible(false);
  plot->yAxis->setLabel(QStringLiteral("Temp [C]"));
  plot->xAxis->setLabel(QStringLiteral("Time [s]"));
  for (QCPAxis* axis : {plot->yAxis, plot->xAxis}) {
    axis->grid()->setVisible(false);
    axis->grid()->setSubGridVisible(false);
    axis->setSubTicks(false);
    axis->setTicker(QSharedPointer<QCPAxisTicker>(new TempChartTicker(axis)));
  }
  ApplyAxisRange(0);
  ApplyAxisRange(1);

  // Drawn in this order, so the points lie over the markers and the curves
  // over the points.
  plot->setCurrentLayer(QStringLiteral("main"));
  ChartConstantLine1 = MakeMarker(Lime);
  ChartConstantLine2 = MakeMarker(Red);
  for (int m = 0; m < 2; ++m) {
    Marker(m)->point1->setCoords(MarkerPos[m], 0);
    Marker(m)->point2->setCoords(MarkerPos[m], 1);
    Marker(m)->setVisible(false);
  }
  TempChartLineSeries = points::Make(plot);
  LinFuncSeries = MakeFuncSeries();
  ExpFuncSeries = MakeFuncSeries();
  HeatFuncSeries = MakeFuncSeries(Purple, 2);
  DropFuncSeries = MakeFuncSeries(Orange, 2);
  TempChartAfterDrawLayer = new TempChartOverlay(plot);

  QObject::connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot,
                   [](const QCPRange& range) {
                     UpdateFuncSeries();
                     RangeMovedByMouse(1, range);
                   });
  QObject::connect(plot->yAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), plot,
                   [](const QCPRange& range) { RangeMovedByMouse(0, range); });
  QObject::connect(plot, &QCustomPlot::mousePress, plot, ChartToolsetDataPointDragToolMouseDown);
  QObject::connect(plot, &QCustomPlot::mouseMove, plot, ChartToolsetDataPointDragToolDrag);
  QObject::connect(plot, &QCustomPlot::mouseRelease, plot,
                   ChartToolsetDataPointDragToolAfterMouseUp);
  Repaint();
}

void Add_Draw(const DATA_T& X) {
  AppendPoint(X);
  Repaint();
}

void AppendPoint(const DATA_T& X) {
  points::Append(X);
}

void AddPoints(const DATA_T* records, int count) {
  points::Add(records, count);
  Repaint();
}

void ClearPoints() {
  points::Clear();
  Repaint();
}

int PointCount() {
  return points::Count();
}

void SetPointsActive(bool active) {
  TempChartLineSeries->setVisible(active);
  Repaint();
}

void SetNaivePointDrawing(bool naive) {
  points::SetNaive(naive);
  Repaint();
}

void SetGreyPoints(std::vector<int> indices) {
  points::SetGrey(std::move(indices));
  Repaint();
}

void SetSelectedPoint(int index) {
  points::SetSelected(index);
  Repaint();
}

int SelectedPoint() {
  return points::Selected();
}

int PointAt(double x, double y, double radius) {
  return points::At(*TempChart, x, y, radius);
}

void SetMarkerActive(int marker, bool active) {
  MarkerShown[marker] = active;
  Marker(marker)->setVisible(active);
  Repaint();
}

bool MarkerActive(int marker) {
  return MarkerShown[marker];
}

void SetMarkerPosition(int marker, double time) {
  MarkerPos[marker] = time;
  Marker(marker)->point1->setCoords(time, 0);
  Marker(marker)->point2->setCoords(time, 1);
  Repaint();
}

double MarkerPosition(int marker) {
  return MarkerPos[marker];
}

void SetLinFuncActive(bool active) {
  LinActive = active;
  if (active) CalculateFuncSeries(LinFuncSeries, analysis::LinFunc);
  LinFuncSeries->setVisible(active);
  Repaint();
}

void SetExpFuncActive(bool active) {
  ExpActive = active;
  if (active) CalculateFuncSeries(ExpFuncSeries, analysis::ExpFunc);
  ExpFuncSeries->setVisible(active);
  Repaint();
}

bool LinFuncActive() {
  return LinActive;
}
bool ExpFuncActive() {
  return ExpActive;
}

void SetHeatFunc(const analysis::HeatResult* fit, double tEnd) {
  HeatActive = fit != nullptr;
  if (fit) {
    HeatShown = *fit;
    HeatEnd = tEnd;
    CalculateHeatSeries();
  }
  HeatFuncSeries->setVisible(HeatActive);
  Repaint();
}

bool HeatFuncActive() {
  return HeatActive;
}

bool HeatFuncShown(analysis::HeatResult* fit, double* tEnd) {
  if (HeatActive) *fit = HeatShown, *tEnd = HeatEnd;
  return HeatActive;
}

void SetDropFunc(const analysis::DropResult* drop) {
  DropActive = drop != nullptr;
  if (drop) {
    DropShown = *drop;
    CalculateDropSeries();
  }
  DropFuncSeries->setVisible(DropActive);
  Repaint();
}

bool DropFuncActive() {
  return DropActive;
}

bool DropFuncShown(analysis::DropResult* drop) {
  if (DropActive) *drop = DropShown;
  return DropActive;
}

void SetExtraRows(const std::vector<std::vector<std::string>>& rows) {
  ExtraRows = rows;
  Repaint();
}

std::vector<std::vector<std::string>> ExtraRowsShown() {
  return ExtraRows;
}

double AxisMin(int axis) {
  return AxisLo[axis];
}
double AxisMax(int axis) {
  return AxisHi[axis];
}

void SetAxisMin(int axis, double value) {
  AxisLo[axis] = value;
  ApplyAxisRange(axis);
  Repaint();
}

void SetAxisMax(int axis, double value) {
  AxisHi[axis] = value;
  ApplyAxisRange(axis);
  Repaint();
}

// The buffers are drawn now, overlay and its C_P/ALPHA included; the widget
// shows them at its next paint event.
void Repaint() {
  TempChart->replot(QCustomPlot::rpQueuedRefresh);
}

bool SaveImage(const QString& file, QString* reason) {
  QImage image = TempChart->toPixmap(TempChart->width(), TempChart->height())
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32);
  return imagewrite::WriteImage(image, file, "jpg", 75, reason);
}

bool SavePngImage(const QString& file, QString* reason) {
  QImage image = TempChart->toPixmap(TempChart->width(), TempChart->height())
                     .toImage()
                     .convertToFormat(QImage::Format_RGB32);
  return imagewrite::WriteImage(image, file, "png", -1, reason);
}

}  // namespace tempchart
