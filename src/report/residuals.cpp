// The fits' residuals and their chart, one panel per fit.
#include "residuals.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

#include "expfit.h"
#include "linfit.h"
#include "overlay.h"

namespace residuals {

namespace {

// Colour of the residual points; the zero line is drawn in the fitted curves' red.
const QColor ResidualColour(0, 0, 255);
const QColor ZeroLineColour(255, 0, 0);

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

ResidualPanel LinResiduals(const DATA_T* list, const analysis::FileRun& run) {
  ResidualPanel panel;
  const int N0 = run.lin.N0, N1 = run.lin.N1;
  for (int k = N0; k <= N1 - 1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T - analysis::LinFunc(list[k].MTIME, run.A, run.T_ZERO));
  }
  panel.title = PanelTitle("linear fit", N0, N1 - 1, panel.residuals);
  return panel;
}

ResidualPanel ExpResiduals(const DATA_T* list, const analysis::FileRun& run) {
  ResidualPanel panel;
  const int N0 = run.exp.N0, N1 = run.exp.N1;
  for (int k = N0 + 1; k <= N1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T -
                              analysis::ExpFunc(list[k].MTIME, run.T_0, run.BETA, run.T_OUT));
  }
  panel.title = PanelTitle("exponential fit", N0 + 1, N1, panel.residuals);
  return panel;
}

ResidualPanel HeatResiduals(const DATA_T* list, const analysis::FileRun& run) {
  ResidualPanel panel;
  const analysis::HeatResult& fit = run.heat;
  const int N0 = fit.N0, N1 = fit.N1;
  for (int k = N0; k <= N1; ++k) {
    panel.times.push_back(list[k].MTIME);
    panel.residuals.push_back(list[k].T - analysis::HeatFunc(fit, list[k].MTIME));
  }
  panel.title = PanelTitle("heating fit", N0, N1, panel.residuals);
  return panel;
}

ResidualPanel Thinned(const ResidualPanel& panel, size_t most) {
  if (most == 0 || panel.times.size() <= most) return panel;
  // Every k-th point: the spread of the points and any drift stay as they
  // are, where keeping each stretch's extremes would draw a band of outliers.
  const size_t k = (panel.times.size() + most - 1) / most;
  ResidualPanel out;
  out.title = panel.title + ", one point in " + std::to_string(k) + " drawn";
  for (size_t i = 0; i < panel.times.size(); i += k) {
    out.times.push_back(panel.times[i]);
    out.residuals.push_back(panel.residuals[i]);
  }
  return out;
}

void BuildResiduals(QCustomPlot& plot, const std::vector<ResidualPanel>& panels) {
  plot.plotLayout()->clear();
  auto* margins = new QCPMarginGroup(&plot);
  for (size_t i = 0; i < panels.size(); ++i)
    AddPanel(plot, margins, static_cast<int>(i), panels[i]);
}

}  // namespace residuals
