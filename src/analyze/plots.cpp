// The images of calorimetry-analyze. The chart goes through the window's
// chart module (tempchart), so it shows what the window would: points,
// markers, fitted curves and the result overlay. The residuals image is a
// chart of its own, a panel per fit stacked top to bottom.
#include "plots.h"

#include <qcustomplot.h>

#include <QApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QImageWriter>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

#include "anastate.h"
#include "chartnotes.h"
#include "expfit.h"
#include "imagewrite.h"
#include "linfit.h"
#include "markers.h"
#include "overlay.h"
#include "report.h"
#include "resulttable.h"
#include "tempchart.h"

namespace plots {

namespace {

using tempchart::ChartHeight;
using tempchart::ChartWidth;
using tempchart::TimeAxisLimit;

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

namespace {

// Sets plot up as the window's chart after the analyses: the records, the
// axes after the load, the markers, the curves of the fits that succeeded
// and the overlay.
void ShowChart(QCustomPlot& plot, const ChartView& view) {
  plot.resize(ChartWidth, ChartHeight);
  plot.show();
  tempchart::Setup(&plot);
  // As a load leaves it: the time axis follows the time edit, which keeps
  // the file's span within its limits.
  const double timeMax = view.timeMax > 0 ? std::min(view.timeMax, TimeAxisLimit) : 0;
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
  if (view.heat && view.heat->outcome.ok) {
    const double tEnd = view.list[std::clamp(view.heat->N1, 1, view.DataNum)].MTIME;
    tempchart::SetHeatFunc(view.heat, tEnd);
    tempchart::SetExtraRows({analysis::HeatRow(*view.heat)});
  }
  if (view.run && view.run->IntB && view.run->drop.ok) tempchart::SetDropFunc(&view.run->drop);
  if (view.run) {
    std::vector<std::pair<double, QString>> notes;
    for (const analysis::FileRun::Annotation& a : view.run->annotations)
      notes.emplace_back(a.time, QString::fromStdString(a.text));
    chartnotes::SetNotes(&plot, notes);
  }
  // The axis marks are laid out from the size of the previous layout.
  tempchart::Repaint();
}

}  // namespace

bool SaveChart(const std::string& file, const ChartView& view, std::string* reason) {
  QCustomPlot plot;
  ShowChart(plot, view);

  const QString name = QString::fromStdString(file);
  QString why;
  const bool ok = ImageFormat(file) == "png" ? tempchart::SavePngImage(name, &why)
                                             : tempchart::SaveImage(name, &why);
  tempchart::TempChart = nullptr;  // the widget ends here
  if (!ok && reason) *reason = why.toStdString();
  return ok;
}

bool SaveReport(const std::string& file, const ChartView& view, const analysis::FileRun& run,
                const std::string& resistanceSource, std::string* reason) {
  const QFileInfo info(QString::fromStdString(run.file));
  const report::Content content = report::Assemble(
      run, view.list,
      {run.file, "file saved " + info.lastModified().toString("yyyy-MM-dd hh:mm").toStdString(),
       QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm").toStdString(), resistanceSource});
  QCustomPlot plot;
  ShowChart(plot, view);
  const report::Pictures pictures = report::Record(&plot, report::Panels(run, view.list));
  tempchart::TempChart = nullptr;  // the widget ends here
  QString why;
  if (report::Write(content, pictures, QString::fromStdString(file), true, &why)) return true;
  if (reason) *reason = why.toStdString();
  return false;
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
  residuals::BuildResiduals(plot, panels);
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

  ChartView view;
  view.list = request.list;
  view.DataNum = request.DataNum;
  view.timeMax = request.timeMax;
  // The markers stay where the last analysis placed them.
  view.markers = request.integral  ? request.integral
                 : request.heating ? request.heating
                 : request.exp     ? request.exp
                                   : request.lin;
  view.heat = request.heat;
  view.run = request.run;
  if (!request.chartFile.empty()) {
    std::string why;
    if (!SaveChart(request.chartFile, view, &why)) fail(why);
  }
  if (!request.reportFile.empty() && request.run) {
    std::string why;
    if (!SaveReport(request.reportFile, view, *request.run, request.resistanceSource, &why))
      fail(why);
  }

  if (!request.residualsFile.empty()) {
    // Each fit's panel from the records and values the run kept of it.
    std::vector<ResidualPanel> panels;
    if (const analysis::FileRun* run = request.run) {
      if (run->lin.outcome.ok) panels.push_back(LinResiduals(request.list, *run));
      if (run->exp.outcome.ok) panels.push_back(ExpResiduals(request.list, *run));
      if (run->heat.outcome.ok) panels.push_back(HeatResiduals(request.list, *run));
    }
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
