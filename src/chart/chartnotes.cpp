// The annotations on the chart: items of the chart library, named so that
// the next call finds and removes them.
#include "chartnotes.h"

#include <qcustomplot.h>

namespace chartnotes {

namespace {

const QString ItemName = QStringLiteral("annotation");

}  // namespace

void SetNotes(QCustomPlot* plot, const std::vector<std::pair<double, QString>>& notes) {
  for (int i = plot->itemCount() - 1; i >= 0; --i)
    if (plot->item(i)->objectName() == ItemName) plot->removeItem(i);
  QFont font = plot->font();
  font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8);
  // Notes close in time are written one below the other, not over each other.
  int row = 0;
  double lastPixel = -1e9;
  for (const auto& [time, text] : notes) {
    auto* line = new QCPItemStraightLine(plot);
    line->setObjectName(ItemName);
    line->setPen(QPen(QColor(110, 110, 110), 1, Qt::DashLine));
    line->setSelectable(false);
    line->point1->setCoords(time, 0);
    line->point2->setCoords(time, 1);

    auto* label = new QCPItemText(plot);
    label->setObjectName(ItemName);
    label->setSelectable(false);
    label->setClipToAxisRect(true);
    label->setFont(font);
    label->setColor(QColor(60, 60, 60));
    label->setBrush(QColor(255, 255, 255, 200));
    label->setPadding(QMargins(2, 1, 2, 1));
    label->setText(text);
    // At the foot of the chart, clear of the result rows at the top.
    label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
    const double pixel = plot->xAxis->coordToPixel(time);
    row = pixel - lastPixel < 120 ? (row + 1) % 4 : 0;
    lastPixel = pixel;
    label->position->setTypeX(QCPItemPosition::ptPlotCoords);
    label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    label->position->setCoords(time, 0.99 - 0.05 * row);
  }
  plot->replot();
}

}  // namespace chartnotes
