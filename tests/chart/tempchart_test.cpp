// The temperature chart as the window drives it: set-up state, the point
// feed, the fitted curves, marker dragging, the result overlay, the point
// drawing against painting every point, and the JPEG export.
#include "tempchart.h"

#include <gtest/gtest.h>
#include <qcustomplot.h>

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <cmath>
#include <limits>
#include <random>

#include "anastate.h"
#include "linfit.h"
#include "overlay.h"

namespace {

constexpr int Width = 655, Height = 448;

class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace analysis;
    A = T_ZERO = U_H = 0;
    R = 4.6;
    C_P = ALPHA = 1.0;
    BETA = T_0 = T_OUT = 0;
    INT = DELTAT = T1 = T_INFT = T_CHAM = Q = 0;
    LinFitB = ExpFitB = IntB = false;
    C_P_CurrentB = ALPHA_CurrentB = Q_CurrentB = false;
    // Shown, so that the chart is laid out at its size as in the window.
    plot_.resize(Width, Height);
    plot_.show();
    tempchart::Setup(&plot_);
    // The marks are laid out from the size of the previous layout.
    tempchart::Repaint();
  }

  QImage Render() {
    return plot_.toPixmap(Width, Height).toImage().convertToFormat(QImage::Format_RGB32);
  }

  static DATA_T Record(double time, double t) {
    DATA_T r;
    r.MTIME = time;
    r.T = t;
    return r;
  }

  QCustomPlot plot_;
};

// The overlay writes blue text; the chart has no other blue.
bool IsBlue(QRgb c) {
  return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 60;
}

QRect BlueBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (IsBlue(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
  return box;
}

int PitchOfFont(const QFont& font) {
  QTextDocument doc;
  doc.setDocumentMargin(0);
  doc.setDefaultFont(font);
  doc.setHtml(QStringLiteral("A"));
  return analysis::RowPitch(doc.size().height());
}

TEST_F(ChartTest, StartsWithFixedAxesHiddenMarkersAndNoCurves) {
  EXPECT_EQ(tempchart::TempChart, &plot_);
  EXPECT_EQ(tempchart::AxisMin(0), 25);
  EXPECT_EQ(tempchart::AxisMax(0), 30);
  EXPECT_EQ(tempchart::AxisMin(1), 0);
  EXPECT_EQ(tempchart::AxisMax(1), 9000);
  EXPECT_EQ(plot_.yAxis->range(), QCPRange(25, 30));
  EXPECT_EQ(plot_.xAxis->range(), QCPRange(0, 9000));
  EXPECT_EQ(plot_.yAxis->label(), "Temp [C]");
  EXPECT_EQ(plot_.xAxis->label(), "Time [s]");
  EXPECT_FALSE(tempchart::MarkerActive(0));
  EXPECT_FALSE(tempchart::MarkerActive(1));
  EXPECT_EQ(tempchart::MarkerPosition(0), 10);
  EXPECT_EQ(tempchart::MarkerPosition(1), 200);
  EXPECT_FALSE(tempchart::LinFuncActive());
  EXPECT_FALSE(tempchart::ExpFuncActive());
  EXPECT_EQ(tempchart::PointCount(), 0);
  EXPECT_EQ(plot_.interactions(), QCP::iRangeDrag | QCP::iRangeZoom);
  EXPECT_FALSE(plot_.xAxis2->visible());
  EXPECT_FALSE(plot_.yAxis2->visible());
  for (QCPAxis* axis : {plot_.xAxis, plot_.yAxis}) {
    SCOPED_TRACE(axis->label().toStdString());
    EXPECT_FALSE(axis->grid()->visible());
    EXPECT_FALSE(axis->subTicks());
    const QVector<double> ticks = axis->tickVector();
    ASSERT_GE(ticks.size(), 3);
    for (int i = 1; i < ticks.size(); ++i)
      EXPECT_LE(std::fabs(axis->coordToPixel(ticks[i]) - axis->coordToPixel(ticks[i - 1])), 100.5);
  }
}

TEST_F(ChartTest, AddDrawAppendsAPointAndChangesNothingElse) {
  tempchart::SetMarkerActive(0, true);
  tempchart::Add_Draw(Record(5, 26));
  // Beyond the time axis: kept, and the axis does not grow.
  tempchart::Add_Draw(Record(20000, 45));
  EXPECT_EQ(tempchart::PointCount(), 2);
  EXPECT_EQ(plot_.xAxis->range(), QCPRange(0, 9000));
  EXPECT_EQ(plot_.yAxis->range(), QCPRange(25, 30));
  EXPECT_TRUE(tempchart::MarkerActive(0));
  EXPECT_FALSE(tempchart::MarkerActive(1));
  EXPECT_EQ(tempchart::MarkerPosition(0), 10);
  EXPECT_FALSE(tempchart::LinFuncActive());
  tempchart::ClearPoints();
  EXPECT_EQ(tempchart::PointCount(), 0);
}

TEST_F(ChartTest, EmptyAxisRangeIsKeptAsSet) {
  tempchart::SetAxisMax(1, 0);
  EXPECT_EQ(tempchart::AxisMin(1), 0);
  EXPECT_EQ(tempchart::AxisMax(1), 0);
  tempchart::SetAxisMax(0, 30.001);
  EXPECT_EQ(tempchart::AxisMax(0), 30.001);
  EXPECT_DOUBLE_EQ(plot_.yAxis->range().upper, 30.001);
  Render();  // an empty range must still draw
}

// LinFuncSeries and ExpFuncSeries are the chart's first two graphs.
TEST_F(ChartTest, FittedLineFollowsTheVisibleTimeRange) {
  analysis::A = 0.001;
  analysis::T_ZERO = 25;
  tempchart::SetLinFuncActive(true);
  QCPGraph* line = plot_.graph(0);
  ASSERT_TRUE(line->visible());
  auto ends = [&] {
    const auto data = line->data();
    return std::pair(data->constBegin()->key, (data->constEnd() - 1)->key);
  };
  EXPECT_EQ(ends(), std::pair(0.0, 9000.0));
  EXPECT_DOUBLE_EQ(line->data()->at(line->dataCount() / 2)->value, analysis::LinFunc(4500));

  tempchart::SetAxisMax(1, 3000);
  EXPECT_EQ(ends(), std::pair(0.0, 3000.0));
  EXPECT_DOUBLE_EQ((line->data()->constEnd() - 1)->value, 28);

  tempchart::SetLinFuncActive(false);
  EXPECT_FALSE(line->visible());
  EXPECT_FALSE(tempchart::LinFuncActive());
}

TEST_F(ChartTest, ExponentialCurveLeavesOutInfiniteValues) {
  // exp(0.5 t) overflows beyond t of about 1420 s.
  analysis::T_0 = 1;
  analysis::BETA = -0.5;
  analysis::T_OUT = 25;
  tempchart::SetExpFuncActive(true);
  QCPGraph* curve = plot_.graph(1);
  ASSERT_TRUE(curve->visible());
  EXPECT_DOUBLE_EQ(curve->data()->constBegin()->value, 26);
  EXPECT_TRUE(std::isnan((curve->data()->constEnd() - 1)->value));
  Render();
}

// Moves the mouse with the left button held from one x to another, mid-height.
void Drag(QWidget* w, int fromX, int toX) {
  const int y = Height / 2;
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
  QTest::mouseMove(w, QPoint((fromX + toX) / 2, y));
  QTest::mouseMove(w, QPoint(toX, y));
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
}

TEST_F(ChartTest, DraggingMovesTheNearestShownMarker) {
  tempchart::SetMarkerPosition(0, 3000);
  tempchart::SetMarkerPosition(1, 3600);
  tempchart::SetMarkerActive(0, true);
  tempchart::SetMarkerActive(1, true);
  auto px = [&](double t) { return static_cast<int>(std::lround(plot_.xAxis->coordToPixel(t))); };

  // Closer to the red marker than to the lime one.
  Drag(&plot_, px(3600) - 3, px(6000));
  EXPECT_EQ(tempchart::MarkerPosition(0), 3000);
  EXPECT_DOUBLE_EQ(tempchart::MarkerPosition(1), plot_.xAxis->pixelToCoord(px(6000)));

  Drag(&plot_, px(3000) + 2, px(1000));
  EXPECT_DOUBLE_EQ(tempchart::MarkerPosition(0), plot_.xAxis->pixelToCoord(px(1000)));

  // After the release, moving the mouse moves nothing.
  const double released = tempchart::MarkerPosition(0);
  QTest::mouseMove(&plot_, QPoint(px(2000), Height / 2));
  EXPECT_EQ(tempchart::MarkerPosition(0), released);

  // A hidden marker is not grabbed, nor is any marker from far away.
  tempchart::SetMarkerActive(0, false);
  Drag(&plot_, px(released), px(4000));
  EXPECT_EQ(tempchart::MarkerPosition(0), released);
  tempchart::SetMarkerActive(0, true);
  Drag(&plot_, px(8000), px(4000));
  EXPECT_EQ(tempchart::MarkerPosition(0), released);
  EXPECT_DOUBLE_EQ(tempchart::MarkerPosition(1), plot_.xAxis->pixelToCoord(px(6000)));

  // Two markers within grabbing distance: the nearer one goes.
  tempchart::SetMarkerPosition(0, 3000);
  tempchart::SetMarkerPosition(1, 3090);
  const int gapPx = px(3090) - px(3000);
  ASSERT_GE(gapPx, 4);
  ASSERT_LE(gapPx, 7);
  Drag(&plot_, px(3000) + 1, px(5000));
  EXPECT_DOUBLE_EQ(tempchart::MarkerPosition(0), plot_.xAxis->pixelToCoord(px(5000)));
  EXPECT_EQ(tempchart::MarkerPosition(1), 3090);
  tempchart::SetMarkerPosition(0, 3000);
  Drag(&plot_, px(3090) - 1, px(7000));
  EXPECT_EQ(tempchart::MarkerPosition(0), 3000);
  EXPECT_DOUBLE_EQ(tempchart::MarkerPosition(1), plot_.xAxis->pixelToCoord(px(7000)));

  // The right button drags nothing.
  QTest::mousePress(&plot_, Qt::RightButton, Qt::NoModifier, QPoint(px(3000), Height / 2));
  QTest::mouseMove(&plot_, QPoint(px(4000), Height / 2));
  QTest::mouseRelease(&plot_, Qt::RightButton, Qt::NoModifier, QPoint(px(4000), Height / 2));
  EXPECT_EQ(tempchart::MarkerPosition(0), 3000);
}

TEST_F(ChartTest, OverlayIsAbsentWithoutResultsAndLeavesCpAlone) {
  analysis::A = 0.05;
  analysis::U_H = 2;
  tempchart::Repaint();
  EXPECT_TRUE(BlueBox(Render()).isNull());
  EXPECT_EQ(analysis::C_P, 1.0);
}

TEST_F(ChartTest, OverlayRowsStartAtTheTopLeftCornerOneRowPitchApart) {
  analysis::A = 0.05;
  analysis::T_ZERO = 24.5;
  analysis::U_H = 2;
  analysis::LinFitB = true;
  tempchart::Repaint();
  // Computed by the repaint itself, before anything is rendered.
  EXPECT_NEAR(analysis::C_P, 17.3913, 1e-4);

  const int DY = PitchOfFont(plot_.font());
  ASSERT_GT(DY, 5);
  const QRect linear = BlueBox(Render());
  ASSERT_FALSE(linear.isNull());
  EXPECT_GE(linear.left(), analysis::X0);
  EXPECT_LE(linear.left(), analysis::X0 + 2);
  EXPECT_GE(linear.top(), analysis::Y0);
  EXPECT_LE(linear.top(), analysis::Y0 + DY / 2);
  // Three rows end in the third pitch.
  EXPECT_GT(linear.bottom(), analysis::Y0 + 2 * DY);
  EXPECT_LT(linear.bottom(), analysis::Y0 + 3 * DY + 2);

  analysis::ExpFitB = true;
  analysis::IntB = true;
  analysis::Q_CurrentB = true;  // as an integral after both fits leaves it
  analysis::BETA = 0.001;
  tempchart::Repaint();
  EXPECT_NEAR(analysis::ALPHA, 0.0173913, 1e-7);
  const QRect all = BlueBox(Render());
  EXPECT_EQ(all.topLeft(), linear.topLeft());
  // Eleven rows, the last at Y0 + 10 DY.
  EXPECT_GT(all.bottom(), analysis::Y0 + 10 * DY);
  EXPECT_LT(all.bottom(), analysis::Y0 + 11 * DY + 2);
}

TEST_F(ChartTest, OverlayMovesOffTheCurveToAFreeCorner) {
  analysis::A = 0.05;
  analysis::T_ZERO = 24.5;
  analysis::U_H = 2;
  analysis::LinFitB = true;
  // The curve where the rows would go: hot from the start, then cooling
  // to the bottom right; the top right and the bottom left are free.
  const struct {
    const char* name;
    double (*temp)(double t);
    bool moves;
  } cases[] = {
      {"cooling from the top left", [](double t) { return t < 4000 ? 29.8 : 25.5; }, true},
      {"flat in the middle", [](double) { return 27.5; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tempchart::ClearPoints();
    for (int k = 0; k <= 900; ++k) tempchart::Add_Draw(Record(10.0 * k, c.temp(10.0 * k)));
    const QImage image = Render();
    const QRect text = BlueBox(image);
    ASSERT_FALSE(text.isNull());
    EXPECT_EQ(text.left() > analysis::X0 + 20 || text.top() > analysis::Y0 + 20, c.moves)
        << text.left() << "," << text.top();
    // No point of the curve (green) under the rows.
    int green = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
      for (int x = text.left(); x <= text.right(); ++x) {
        const QRgb px = image.pixel(x, y);
        green += qGreen(px) > 100 && qRed(px) < 60 && qBlue(px) < 60;
      }
    EXPECT_EQ(green, 0);
  }
}

// Widest run of blank columns between inked columns of one overlay row, and
// the last inked column.
std::pair<int, int> WidestGapAndEnd(const QImage& image, int row, int DY) {
  int lastInk = -1, widestGap = 0;
  const int top = analysis::Y0 + row * DY;
  for (int x = analysis::X0; x < image.width(); ++x) {
    bool ink = false;
    for (int y = top; y < top + DY; ++y) ink = ink || IsBlue(image.pixel(x, y));
    if (!ink) continue;
    if (lastInk >= 0) widestGap = std::max(widestGap, x - lastInk - 1);
    lastInk = x;
  }
  return {widestGap, lastInk};
}

// Pieces follow one another with no gap ("a" then "=" then the number), and
// the three blanks after each comma of the integral rows stay three.
TEST_F(ChartTest, OverlayPiecesFollowOneAnotherAndKeepTheirBlanks) {
  const int DY = PitchOfFont(plot_.font());
  const int blank = QFontMetrics(plot_.font()).horizontalAdvance(QLatin1Char(' '));
  analysis::LinFitB = true;
  tempchart::Repaint();
  auto [gap, end] = WidestGapAndEnd(Render(), 0, DY);
  EXPECT_GT(end, analysis::X0 + 30);  // "a=0 C/s" drawn
  EXPECT_LT(gap, 2 * blank);

  analysis::LinFitB = false;
  analysis::IntB = true;
  tempchart::Repaint();
  std::tie(gap, end) = WidestGapAndEnd(Render(), 2, DY);  // "T1=..., T2=..., Tchamber=..."
  EXPECT_GE(gap, 3 * blank - 1);
}

// Many points per pixel, some beyond the axes and at the clip border, some NaN.
void AddNoisyPoints(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0, 0.05);
  std::uniform_real_distribution<double> anywhere(-500, 9500);
  std::vector<DATA_T> records;
  for (int i = 0; i < n; ++i) {
    DATA_T r;
    r.MTIME = 9000.0 * i / n + noise(gen);
    r.T = 27.5 + 2.6 * std::sin(i * 6.0 / n) + noise(gen) * 20;
    if (i % 97 == 0) r.MTIME = anywhere(gen);
    if (i % 1001 == 0) r.T = std::numeric_limits<double>::quiet_NaN();
    if (i % 1003 == 0) r.MTIME = std::numeric_limits<double>::infinity();
    records.push_back(r);
  }
  tempchart::AddPoints(records.data(), n);
}

// Points on and around the edges of the plot area, a fraction of a pixel
// apart, where a square is partly cut off or just misses.
void AddEdgePoints(QCustomPlot& plot) {
  const QRect r = plot.axisRect()->rect();
  std::vector<DATA_T> records;
  auto add = [&](double px, double py) {
    DATA_T d;
    d.MTIME = plot.xAxis->pixelToCoord(px);
    d.T = plot.yAxis->pixelToCoord(py);
    records.push_back(d);
  };
  // Sparse along the edge and shifted with the offset, so that no square
  // hides another.
  for (double off = -3; off <= 3; off += 0.25) {
    for (double along = r.left() - 4 + 8 * off; along <= r.right() + 4; along += 17.3) {
      add(along, r.top() + off);
      add(along, r.bottom() + off);
    }
    for (double along = r.top() - 4 + 8 * off; along <= r.bottom() + 4; along += 17.3) {
      add(r.left() + off, along);
      add(r.right() + off, along);
    }
  }
  tempchart::AddPoints(records.data(), static_cast<int>(records.size()));
}

TEST_F(ChartTest, PointsLookExactlyAsWhenEveryPointIsPainted) {
  auto expectSameAsEveryPoint = [&](const char* what) {
    SCOPED_TRACE(what);
    const QImage fast = Render();
    tempchart::SetNaivePointDrawing(true);
    const QImage naive = Render();
    tempchart::SetNaivePointDrawing(false);
    EXPECT_TRUE(fast == naive);
  };
  struct Range {
    double tmin, tmax, timemax;
  };
  for (Range r : {Range{25, 30, 9000}, Range{27, 28.5, 3000}, Range{10, 40, 100000}}) {
    SCOPED_TRACE(r.timemax);
    tempchart::ClearPoints();
    tempchart::SetAxisMin(0, r.tmin);
    tempchart::SetAxisMax(0, r.tmax);
    tempchart::SetAxisMax(1, r.timemax);
    AddNoisyPoints(100000, 7);
    AddEdgePoints(plot_);
    expectSameAsEveryPoint("filled");
  }
  // Points appended one at a time after a repaint, as during a measurement,
  // in a part of the chart still empty.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> t(36, 39);
  for (int i = 0; i < 300; ++i) tempchart::Add_Draw(Record(3000 * i / 300.0, t(gen)));
  expectSameAsEveryPoint("appended");
  tempchart::SetAxisMin(0, 20);
  expectSameAsEveryPoint("temperature axis moved");
  tempchart::SetAxisMax(1, 50000);
  expectSameAsEveryPoint("time axis moved");

  // Rendered at another scale, as on a high-resolution screen.
  const QImage fast = plot_.toPixmap(Width, Height, 1.5).toImage();
  tempchart::SetNaivePointDrawing(true);
  EXPECT_TRUE(fast == plot_.toPixmap(Width, Height, 1.5).toImage());
}

TEST_F(ChartTest, HiddenPointSeriesDrawsNoPoints) {
  const QImage empty = Render();
  tempchart::Add_Draw(Record(4500, 27.5));
  const QImage one = Render();
  EXPECT_FALSE(one == empty);
  tempchart::SetPointsActive(false);
  EXPECT_TRUE(Render() == empty);
  EXPECT_EQ(tempchart::PointCount(), 1);

  // Emptied and refilled while hidden: shown again, only the new point.
  tempchart::ClearPoints();
  tempchart::Add_Draw(Record(1000, 26));
  tempchart::SetPointsActive(true);
  const QImage refilled = Render();
  tempchart::SetNaivePointDrawing(true);
  EXPECT_TRUE(refilled == Render());
  EXPECT_FALSE(refilled == one);
}

bool IsBaselineJpeg(const QByteArray& bytes) {
  // Start-of-frame markers: C0 baseline, C2 progressive.
  for (int i = 2; i + 1 < bytes.size(); ++i)
    if (static_cast<unsigned char>(bytes[i]) == 0xFF) {
      const unsigned char m = bytes[i + 1];
      if (m == 0xC0) return true;
      if (m == 0xC2) return false;
    }
  return false;
}

TEST_F(ChartTest, SaveImageWritesTheChartWithItsOverlay) {
  QTemporaryDir dir;
  analysis::A = 0.05;
  analysis::U_H = 2;
  analysis::LinFitB = true;
  tempchart::Add_Draw(Record(4500, 27.5));
  const QString file = dir.filePath("2024_3_5:9_7_1_image.jpg");
  QString reason;
  ASSERT_TRUE(tempchart::SaveImage(file, &reason)) << reason.toStdString();

  QImageReader reader(file);
  EXPECT_EQ(reader.format(), "jpeg");
  const QImage image = reader.read();
  EXPECT_EQ(image.size(), QSize(Width, Height));
  EXPECT_FALSE(image.isGrayscale());
  const QRect text = BlueBox(image);
  ASSERT_FALSE(text.isNull());
  EXPECT_NEAR(text.left(), analysis::X0, 3);
  EXPECT_NEAR(text.top(), analysis::Y0, 10);

  QFile raw(file);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  EXPECT_TRUE(IsBaselineJpeg(raw.readAll()));
}

TEST_F(ChartTest, SaveImageIntoAMissingFolderSaysWhy) {
  QTemporaryDir dir;
  const QString file = dir.filePath("prints/1_image.jpg");
  QString reason;
  EXPECT_FALSE(tempchart::SaveImage(file, &reason));
  EXPECT_TRUE(reason.contains(file)) << reason.toStdString();
  EXPECT_FALSE(QFile::exists(file));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
