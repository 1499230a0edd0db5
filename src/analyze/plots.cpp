// The images of calorimetry-analyze. The chart goes through the window's
// chart module (tempchart), so it shows what the window would: points,
// markers, fitted curves and the result overlay. The residuals image is a
// chart of its own, a panel per fit stacked top to bottom.
#include "plots.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QImageWriter>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "anastate.h"
#include "expfit.h"
#include "imagewrite.h"
#include "linfit.h"
#include "markers.h"
#include "overlay.h"
#include "tempchart.h"

namespace plots {

namespace {

// The chart's size in the window.
constexpr int ChartWidth = 655;
constexpr int ChartHeight = 448;
// The time edit keeps the time axis within these limits.
constexpr double TimeEditMax = 100000;
// Colour of the residual points; the zero line is drawn in the fitted curves' red.
const QColor ResidualColour(0, 0, 255);
const QColor ZeroLineColour(255, 0, 0);

// Temperature axis over the plotted records: the operator would set the two
// edits so that the curve fills the chart. A little room above and below,
// rounded outwards to a step that suits the span.
std::pair<double, double> TempRange(const DATA_T* list, int DataNum) {
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 1; i <= DataNum; ++i)
    if (std::isfinite(list[i].T)) {
      lo = std::min(lo, list[i].T);
      hi = std::max(hi, list[i].T);
    }
  if (!(lo <= hi)) return {25, 30};  // nothing to show: the window's range at start
  const double span = hi - lo;
  const double step = span > 5 ? 1 : span > 1 ? 0.5 : 0.1;
  const double pad = std::max(0.05 * span, 0.05);
  return {std::floor((lo - pad) / step) * step, std::ceil((hi + pad) / step) * step};
}

bool WriteImage(const QImage& image, const std::string& file, std::string* reason) {
  const bool png = ImageFormat(file) == "png";
  QString why;
  if (imagewrite::WriteImage(image, QString::fromStdString(file), png ? "png" : "jpg",
                             png ? -1 : 90, &why))
    return true;
  if (reason) *reason = why.toStdString();
  return false;
}

// Title of a panel: which fit, which records, and the rms residual, which
// is the noise of the readings when the model fits.
std::string PanelTitle(const std::string& fit, int first, int last,
                       const std::vector<double>& residuals) {
  double sum = 0;
  for (double r : residuals) sum += r * r;
  const double rms = residuals.empty() ? NAN : std::sqrt(sum / residuals.size());
  return "Residuals of the " + fit + " (records " + std::to_string(first) + " to " +
         std::to_string(last) + "), rms " + analysis::FormatNumber(rms) + " C";
}

// Lower and upper end of the values, finite ones only; (0, 0) when none.
std::pair<double, double> Extent(const std::vector<double>& values) {
  double lo = INFINITY, hi = -INFINITY;
  for (double v : values)
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (!(lo <= hi)) return {0, 0};
  return {lo, hi};
}

void AddPanel(QCustomPlot& plot, QCPMarginGroup* margins, int row, const ResidualPanel& panel) {
  auto* title = new QCPTextElement(&plot, QString::fromStdString(panel.title));
  plot.plotLayout()->addElement(2 * row, 0, title);
  auto* rect = new QCPAxisRect(&plot);
  plot.plotLayout()->addElement(2 * row + 1, 0, rect);
  // The title takes its own height; the axis rect the rest.
  plot.plotLayout()->setRowStretchFactor(2 * row, 0.001);
  // The panels' time axes start at the same x, whatever their labels' widths.
  rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);

  QCPAxis* time = rect->axis(QCPAxis::atBottom);
  QCPAxis* resid = rect->axis(QCPAxis::atLeft);
  time->setLabel(QStringLiteral("Time [s]"));
  resid->setLabel(QStringLiteral("Measured - fitted [C]"));
  for (QCPAxis* axis : {time, resid}) axis->grid()->setVisible(false);

  auto [t0, t1] = Extent(panel.times);
  const double tpad = t1 > t0 ? 0.02 * (t1 - t0) : 1;
  time->setRange(t0 - tpad, t1 + tpad);
  // Symmetric about zero, so that the zero line runs through the middle and
  // a drift to one side shows at a glance.
  auto [r0, r1] = Extent(panel.residuals);
  double half = 1.15 * std::max(std::fabs(r0), std::fabs(r1));
  if (!(half > 0)) half = 1e-3;
  resid->setRange(-half, half);

  auto* zero = new QCPItemStraightLine(&plot);
  zero->setClipAxisRect(rect);
  zero->point1->setAxes(time, resid);
  zero->point2->setAxes(time, resid);
  zero->point1->setCoords(0, 0);
  zero->point2->setCoords(1, 0);
  zero->setPen(QPen(ZeroLineColour));
  zero->setAntialiased(false);  // one sharp row of pixels, not two pale ones
  // Over the points, which hide it where the noise is dense.
  zero->setLayer(QStringLiteral("axes"));

  QCPGraph* points = plot.addGraph(time, resid);
  points->setLineStyle(QCPGraph::lsNone);
  points->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, ResidualColour, 3));
  points->setData(QVector<double>(panel.times.begin(), panel.times.end()),
                  QVector<double>(panel.residuals.begin(), panel.residuals.end()), true);
}

}  // namespace

std::string ImageFormat(const std::string& file) {
  const size_t dot = file.find_last_of('.');
  if (dot == std::string::npos || file.find('/', dot) != std::string::npos) return "";
  std::string ext = file.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "png") return "png";
  if (ext == "jpg" || ext == "jpeg") return "jpg";
  return "";
}

ResidualPanel LinResiduals(const DATA_T* list, int N0, int N1) {
  ResidualPanel panel;
  for (int k = N0; k <= N1 - 1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T - analysis::LinFunc(list[k].MTIME));
  }
  panel.title = PanelTitle("linear fit", N0, N1 - 1, panel.residuals);
  return panel;
}

ResidualPanel ExpResiduals(const DATA_T* list, int N0, int N1) {
  ResidualPanel panel;
  for (int k = N0 + 1; k <= N1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T - analysis::ExpFunc(list[k].MTIME));
  }
  panel.title = PanelTitle("exponential fit", N0 + 1, N1, panel.residuals);
  return panel;
}

ResidualPanel HeatResiduals(const DATA_T* list, int N0, int N1, const analysis::HeatResult& fit) {
  ResidualPanel panel;
  for (int k = N0; k <= N1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T - analysis::HeatFunc(fit, list[k].MTIME));
  }
  panel.title = PanelTitle("heating fit", N0, N1, panel.residuals);
  return panel;
}

bool SaveChart(const std::string& file, const ChartView& view, std::string* reason) {
  QCustomPlot plot;
  plot.resize(ChartWidth, ChartHeight);
  plot.show();
  tempchart::Setup(&plot);
  // As a load leaves it: the time axis follows the time edit, which keeps
  // the file's span within its limits.
  const double timeMax = view.timeMax > 0 ? std::min(view.timeMax, TimeEditMax) : 0;
  tempchart::SetAxisMax(1, timeMax);
  const auto [lo, hi] = TempRange(view.list, view.DataNum);
  tempchart::SetAxisMin(0, lo);
  tempchart::SetAxisMax(0, hi);
  tempchart::AddPoints(view.list + 1, view.DataNum);
  if (view.markers) {
    tempchart::SetMarkerPosition(0, view.markers->first);
    tempchart::SetMarkerPosition(1, view.markers->second);
    tempchart::SetMarkerActive(0, true);
    tempchart::SetMarkerActive(1, true);
  }
  tempchart::SetLinFuncActive(analysis::LinFitB);
  tempchart::SetExpFuncActive(analysis::ExpFitB);
  // The axis marks are laid out from the size of the previous layout.
  tempchart::Repaint();

  const QString name = QString::fromStdString(file);
  QString why;
  const bool ok = ImageFormat(file) == "png" ? tempchart::SavePngImage(name, &why)
                                             : tempchart::SaveImage(name, &why);
  tempchart::TempChart = nullptr;  // the widget ends here
  if (!ok && reason) *reason = why.toStdString();
  return ok;
}

bool SaveResiduals(const std::string& file, const std::vector<ResidualPanel>& panels,
                   std::string* reason) {
  if (panels.empty()) {
    if (reason) *reason = "No fit succeeded, so there are no residuals to draw in " + file + ".";
    return false;
  }
  QCustomPlot plot;
  const int height = PanelHeight * static_cast<int>(panels.size());
  plot.resize(ResidualsWidth, height);
  plot.plotLayout()->clear();
  auto* margins = new QCPMarginGroup(&plot);
  for (size_t i = 0; i < panels.size(); ++i)
    AddPanel(plot, margins, static_cast<int>(i), panels[i]);
  plot.replot();
  const QImage image =
      plot.toPixmap(ResidualsWidth, height).toImage().convertToFormat(QImage::Format_RGB32);
  return WriteImage(image, file, reason);
}

namespace {

// Qt's own notes on its environment (no XDG_RUNTIME_DIR on a server) say
// nothing about the analysis; stderr carries only what the user must know.
QtMessageHandler QtDefaultHandler = nullptr;
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("QStandardPaths:"))) return;
  if (QtDefaultHandler) QtDefaultHandler(type, context, text);
}

}  // namespace

bool WriteImages(const Request& request) {
  // No display is needed, whatever DISPLAY says; set before the application
  // object reads it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QtDefaultHandler = qInstallMessageHandler(QuietHandler);
  if (!QCoreApplication::instance()) {
    // One application for every file of a batch; it lives until the process
    // ends.
    static int argc = 1;
    static char name[] = "calorimetry-analyze";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
  }

  bool ok = true;
  auto fail = [&](const std::string& why) {
    std::cerr << "calorimetry-analyze: " << why << "\n";
    ok = false;
  };

  if (!request.chartFile.empty()) {
    ChartView view;
    view.list = request.list;
    view.DataNum = request.DataNum;
    view.timeMax = request.timeMax;
    // The markers stay where the last analysis placed them.
    view.markers = request.integral  ? request.integral
                   : request.heating ? request.heating
                   : request.exp     ? request.exp
                                     : request.lin;
    std::string why;
    if (!SaveChart(request.chartFile, view, &why)) fail(why);
  }

  if (!request.residualsFile.empty()) {
    // GetInterval works on the shared N0, N1: give them back afterwards.
    const int keepN0 = analysis::N0, keepN1 = analysis::N1;
    std::vector<ResidualPanel> panels;
    if (request.lin && analysis::LinFitB) {
      analysis::GetInterval(request.list, request.DataNum, request.lin->first, request.lin->second);
      panels.push_back(LinResiduals(request.list, analysis::N0, analysis::N1));
    }
    if (request.exp && analysis::ExpFitB) {
      analysis::GetInterval(request.list, request.DataNum, request.exp->first, request.exp->second);
      panels.push_back(ExpResiduals(request.list, analysis::N0, analysis::N1));
    }
    if (request.heating && request.heat && request.heat->outcome.ok) {
      analysis::GetInterval(request.list, request.DataNum, request.heating->first,
                            request.heating->second);
      panels.push_back(HeatResiduals(request.list, analysis::N0, analysis::N1, *request.heat));
    }
    analysis::N0 = keepN0;
    analysis::N1 = keepN1;
    // Every fit failed and has said why; that failure is the exit code.
    std::string why;
    if (panels.empty())
      std::cerr << "calorimetry-analyze: no fit succeeded; " << request.residualsFile
                << " is not written\n";
    else if (!SaveResiduals(request.residualsFile, panels, &why))
      fail(why);
  }
  qInstallMessageHandler(QtDefaultHandler);
  return ok;
}

}  // namespace plots
