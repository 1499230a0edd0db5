// The runs on the chart: graphs of the chart library named so that the next
// call finds and removes them; the chart's own series stay as they are.
#include "chartruns.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace chartruns {

namespace {

const QString GraphName = QStringLiteral("run overlay");

}  // namespace

QColor RunColour(int k) {
  // Tableau's ten: told apart on screen and in print.
  static const QColor colours[] = {
      {31, 119, 180}, {255, 127, 14},  {44, 160, 44},   {214, 39, 40},  {148, 103, 189},
      {140, 86, 75},  {227, 119, 194}, {127, 127, 127}, {188, 189, 34}, {23, 190, 207}};
  return colours[k % 10];
}

Span SetRuns(QCustomPlot* plot, const std::vector<RunCurve>& runs) {
  for (int i = plot->graphCount() - 1; i >= 0; --i)
    if (plot->graph(i)->objectName() == GraphName) plot->removeGraph(i);
  // Only the runs are in the legend.
  for (int i = 0; i < plot->graphCount(); ++i) plot->graph(i)->removeFromLegend();
  plot->legend->setVisible(!runs.empty());
  double tMax = 0, lo = INFINITY, hi = -INFINITY;
  for (size_t k = 0; k < runs.size(); ++k) {
    const RunCurve& run = runs[k];
    QCPGraph* graph = plot->addGraph();
    graph->setObjectName(GraphName);
    graph->setName(run.name);
    graph->setLineStyle(QCPGraph::lsLine);
    graph->setPen(QPen(RunColour(static_cast<int>(k)), 1.5));
    graph->setData(run.time, run.temp, true);
    graph->setSelectable(QCP::stNone);
    for (int i = 0; i < run.time.size(); ++i) {
      if (!std::isfinite(run.time[i]) || !std::isfinite(run.temp[i])) continue;
      tMax = std::max(tMax, run.time[i]);
      lo = std::min(lo, run.temp[i]);
      hi = std::max(hi, run.temp[i]);
    }
  }
  plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignRight | Qt::AlignBottom);
  plot->replot();
  Span span;
  span.any = hi >= lo;
  if (span.any) span.tMax = tMax, span.lo = lo, span.hi = hi;
  return span;
}

}  // namespace chartruns
