// The chart's measured points (chartpoints.h): the series, the pixels its
// squares cover, and its layerable.
#include "chartpoints.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace tempchart::points {

namespace {

// The point series: x is MTIME (s), y the sample temperature T (degC).
std::vector<double> PointTime;
std::vector<double> PointTemp;
bool NaivePoints = false;

// Masked points (indices into the series, sorted) and the picked one.
std::vector<int> GreyPoints;
int SelectedIndex = -1;

// The pixels that hold a point square, for the axis ranges and plot area
// they were found with. A measurement appends a point per second and
// repaints: only the new points need mapping, the rest is known, so a repaint
// costs one square per distinct pixel whatever the number of points.
struct PointPixels {
  QCPRange keyRange, valueRange;
  QRect axisRect, clip;
  bool valid = false;                  // false: map every point again
  size_t mapped = 0;                   // points 0..mapped-1 are in pixels
  std::vector<unsigned char> covered;  // a flag per pixel of clip plus a 1 px border
  std::vector<QPoint> pixels;          // each covered pixel once
  QImage image;                        // the squares within clip, transparent elsewhere
};
PointPixels Pixels;

const QColor Green(0, 128, 0);
const QColor Blue(0, 0, 255);
const QColor Grey(170, 170, 170);

// Nearest pixel; the callers have already kept the value within the plot,
// so the conversion cannot overflow.
int ToPixel(double p) {
  return static_cast<int>(std::floor(p + 0.5));
}

// The 3x3 square centred on pixel (x, y) of image, as much of it as lies
// inside.
void PaintSquare(QImage& image, int x, int y) {
  const QRgb colour = qPremultiply(Green.rgba());
  for (int row = std::max(y - 1, 0); row <= std::min(y + 1, image.height() - 1); ++row) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
    for (int col = std::max(x - 1, 0); col <= std::min(x + 1, image.width() - 1); ++col)
      line[col] = colour;
  }
}

// TempChartLineSeries: every point as a 3x3 px square. A time series puts
// hundreds of points on the same pixel; a point whose pixel already holds a
// square would paint the very same nine pixels again, so each pixel is
// painted once. The image is identical to painting every point.
class TempChartPoints : public QCPLayerable {
 public:
  explicit TempChartPoints(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("main")) {}

 protected:
  QRect clipRect() const override { return mParentPlot->axisRect()->rect(); }

  void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
    painter->setAntialiasing(false);
  }

  void draw(QCPPainter* painter) override {
    if (NaivePoints) {
      DrawEveryPoint(painter);
      DrawMarks(painter);
      return;
    }
    QCPAxis* keyAxis = mParentPlot->xAxis;
    QCPAxis* valueAxis = mParentPlot->yAxis;
    const QRect clip = painter->clipRegion().boundingRect();
    if (clip.isEmpty()) return;
    PointPixels& p = Pixels;
    if (!p.valid || p.keyRange != keyAxis->range() || p.valueRange != valueAxis->range() ||
        p.axisRect != mParentPlot->axisRect()->rect() || p.clip != clip) {
      p.keyRange = keyAxis->range();
      p.valueRange = valueAxis->range();
      p.axisRect = mParentPlot->axisRect()->rect();
      p.clip = clip;
      p.valid = true;
      p.mapped = 0;
      p.covered.assign(static_cast<size_t>(clip.width() + 2) * (clip.height() + 2), 0);
      p.pixels.clear();
      p.image = QImage(clip.size(), QImage::Format_ARGB32_Premultiplied);
      p.image.fill(Qt::transparent);
    }
    // A square whose centre lies outside the clip by more than 1 px cannot
    // touch it.
    const int left = clip.left() - 1, top = clip.top() - 1;
    const int width = clip.width() + 2, height = clip.height() + 2;
    const double xlo = left - 0.5, xhi = left + width - 0.5;
    const double ylo = top - 0.5, yhi = top + height - 0.5;
    for (size_t i = p.mapped; i < PointTime.size(); ++i) {
      double px = keyAxis->coordToPixel(PointTime[i]);
      double py = valueAxis->coordToPixel(PointTemp[i]);
      // Written so that NaN (comparing false) is left out as well.
      if (!(px >= xlo && px < xhi && py >= ylo && py < yhi)) continue;
      int ix = ToPixel(px), iy = ToPixel(py);
      unsigned char& seen = p.covered[static_cast<size_t>(iy - top) * width + (ix - left)];
      if (seen) continue;
      seen = 1;
      p.pixels.emplace_back(ix, iy);
      PaintSquare(p.image, ix - clip.left(), iy - clip.top());
    }
    p.mapped = PointTime.size();
    // Opaque squares over transparency: drawn 1:1 the image gives the very
    // pixels the squares would. Scaled (a high-resolution screen, an image
    // exported at another scale) it would not, so then each square is drawn;
    // so it is into a picture or a PDF, which keep vectors.
    const int device = painter->device()->devType();
    const bool raster =
        device == QInternal::Widget || device == QInternal::Pixmap || device == QInternal::Image;
    if (raster && painter->transform().isIdentity() &&
        painter->device()->devicePixelRatioF() == 1) {
      painter->drawImage(clip.topLeft(), p.image);
    } else {
      const QBrush brush(Green);
      for (const QPoint& c : p.pixels) painter->fillRect(QRect(c.x() - 1, c.y() - 1, 3, 3), brush);
    }
    DrawMarks(painter);
  }

  // The masked points grey over their green, and the picked one ringed.
  void DrawMarks(QCPPainter* painter) {
    QCPAxis* keyAxis = mParentPlot->xAxis;
    QCPAxis* valueAxis = mParentPlot->yAxis;
    for (const int i : GreyPoints) {
      if (i < 0 || i >= static_cast<int>(PointTime.size())) continue;
      const double px = keyAxis->coordToPixel(PointTime[i]);
      const double py = valueAxis->coordToPixel(PointTemp[i]);
      if (!(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) continue;
      painter->fillRect(QRect(ToPixel(px) - 2, ToPixel(py) - 2, 5, 5), Grey);
    }
    if (SelectedIndex >= 0 && SelectedIndex < static_cast<int>(PointTime.size())) {
      const double px = keyAxis->coordToPixel(PointTime[SelectedIndex]);
      const double py = valueAxis->coordToPixel(PointTemp[SelectedIndex]);
      if (std::fabs(px) < 1e6 && std::fabs(py) < 1e6) {
        painter->save();
        painter->setAntialiasing(true);
        painter->setPen(QPen(Blue, 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(QPointF(px, py), 6, 6);
        painter->restore();
      }
    }
  }

 private:
  void DrawEveryPoint(QCPPainter* painter) {
    for (size_t i = 0; i < PointTime.size(); ++i) {
      double px = mParentPlot->xAxis->coordToPixel(PointTime[i]);
      double py = mParentPlot->yAxis->coordToPixel(PointTemp[i]);
      if (!(std::fabs(px) < 1e6 && std::fabs(py) < 1e6)) continue;  // far off, or NaN
      painter->fillRect(QRect(ToPixel(px) - 1, ToPixel(py) - 1, 3, 3), Green);
    }
  }
};

}  // namespace

void Reset() {
  PointTime.clear();
  PointTemp.clear();
  Pixels.valid = false;
  NaivePoints = false;
  GreyPoints.clear();
  SelectedIndex = -1;
}

QCPLayerable* Make(QCustomPlot* plot) {
  return new TempChartPoints(plot);
}

void Append(const DATA_T& X) {
  // Grown by an eighth at a time, as the measurement list: a week's points
  // keep little spare room.
  AppendGrowing(PointTime, X.MTIME);
  AppendGrowing(PointTemp, X.T);
}

void Add(const DATA_T* records, int count) {
  PointTime.reserve(PointTime.size() + std::max(count, 0));
  PointTemp.reserve(PointTemp.size() + std::max(count, 0));
  for (int i = 0; i < count; ++i) {
    PointTime.push_back(records[i].MTIME);
    PointTemp.push_back(records[i].T);
  }
}

void Clear() {
  // The room of a long measurement goes with it.
  std::vector<double>().swap(PointTime);
  std::vector<double>().swap(PointTemp);
  GreyPoints.clear();
  SelectedIndex = -1;
  Pixels.valid = false;
}

int Count() {
  return static_cast<int>(PointTime.size());
}

void SetNaive(bool naive) {
  NaivePoints = naive;
}

void SetGrey(std::vector<int> indices) {
  std::sort(indices.begin(), indices.end());
  GreyPoints = std::move(indices);
}

void SetSelected(int index) {
  SelectedIndex = index;
}

int Selected() {
  return SelectedIndex;
}

int At(const QCustomPlot& plot, double x, double y, double radius) {
  int best = -1;
  double bestD = radius * radius;
  for (size_t i = 0; i < PointTime.size(); ++i) {
    const double dx = plot.xAxis->coordToPixel(PointTime[i]) - x;
    const double dy = plot.yAxis->coordToPixel(PointTemp[i]) - y;
    const double d = dx * dx + dy * dy;
    if (d <= bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

// The pixels that hold a point square as the last repaint found them.
std::vector<std::pair<int, int>> CoveredPixels() {
  std::vector<std::pair<int, int>> out;
  if (!Pixels.valid) return out;
  out.reserve(Pixels.pixels.size());
  for (const QPoint& p : Pixels.pixels) out.emplace_back(p.x(), p.y());
  return out;
}

}  // namespace tempchart::points
