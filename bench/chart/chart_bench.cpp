// The cost of one measured point: Add_Draw appends it and repaints the whole
// chart, result overlay included. Goal: 5 ms or less with 100 000 points.
// Beside it, the same with every point painted one by one, and plain QPainter
// squares for every point into an image of the chart's size; and whether the
// chart's image equals the one with every point painted.
#include <qcustomplot.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "anastate.h"
#include "tempchart.h"

namespace {

constexpr int Repetitions = 31;
constexpr double GoalMs = 5;

using Clock = std::chrono::steady_clock;

template <typename F>
double MedianMs(F&& step) {
  std::vector<double> ms;
  for (int i = 0; i < Repetitions; ++i) {
    auto start = Clock::now();
    step();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::nth_element(ms.begin(), ms.begin() + ms.size() / 2, ms.end());
  return ms[ms.size() / 2];
}

// A cooling curve with sensor noise over the whole time axis, about 150
// points per pixel column at 100 000 points.
std::vector<DATA_T> Records(int n) {
  std::mt19937 gen(1);
  std::normal_distribution<double> noise(0, 0.01);
  std::vector<DATA_T> records(n);
  for (int i = 0; i < n; ++i) {
    records[i].MTIME = 9000.0 * i / n;
    records[i].T = 26 + 3 * std::exp(-records[i].MTIME / 3000) + noise(gen);
  }
  return records;
}

void ShowAllResults() {
  using namespace analysis;
  A = 0.0005, T_ZERO = 25.5, U_H = 2, LinFitB = true;
  BETA = 0.0003, T_0 = 4, T_OUT = 26, ExpFitB = true;
  INT = 1234.5, DELTAT = -1.5, T1 = 29, T_INFT = 27.5, T_CHAM = 30, Q = 67, IntB = true;
  Q_CurrentB = true;  // every row, as after a linear fit, an exponential fit and an integral
}

QImage Render(QCustomPlot& plot) {
  return plot.toPixmap(plot.width(), plot.height()).toImage();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ShowAllResults();

  std::printf("One point appended plus a full repaint (overlay showing), median of %d, ms\n",
              Repetitions);
  std::printf("%8s %10s %12s %12s %12s %10s\n", "points", "Add_Draw", "+ on screen", "every point",
              "QPainter", "identical");
  for (int n : {1000, 20000, 100000}) {
    // A chart of its own for each size, as the window sets up one.
    QCustomPlot plot;
    plot.resize(655, 448);
    plot.show();
    tempchart::Setup(&plot);
    tempchart::SetMarkerActive(0, true);
    tempchart::SetMarkerActive(1, true);
    tempchart::SetLinFuncActive(true);
    tempchart::SetExpFuncActive(true);
    std::vector<DATA_T> records = Records(n);
    tempchart::AddPoints(records.data(), n - 1);
    const DATA_T last = records.back();
    // Each repetition appends the same last point again: the count stays n
    // within one, which is what matters here.
    const double addDraw = MedianMs([&] { tempchart::Add_Draw(last); });
    const double onScreen = MedianMs([&] {
      tempchart::Add_Draw(last);
      plot.repaint();
    });

    const QImage fast = Render(plot);
    tempchart::SetNaivePointDrawing(true);
    const double everyPoint = MedianMs([&] { tempchart::Add_Draw(last); });
    const bool identical = Render(plot) == fast;
    tempchart::SetNaivePointDrawing(false);

    QImage image(plot.size(), QImage::Format_ARGB32_Premultiplied);
    const int count = tempchart::PointCount();
    const double painter = MedianMs([&] {
      image.fill(Qt::white);
      QPainter p(&image);
      p.setClipRect(plot.axisRect()->rect());
      for (int i = 0; i < count; ++i) {
        const DATA_T& r = records[std::min(i, n - 1)];
        int x = static_cast<int>(std::floor(plot.xAxis->coordToPixel(r.MTIME) + 0.5));
        int y = static_cast<int>(std::floor(plot.yAxis->coordToPixel(r.T) + 0.5));
        p.fillRect(QRect(x - 1, y - 1, 3, 3), QColor(0, 128, 0));
      }
    });
    std::printf("%8d %10.3f %12.3f %12.3f %12.3f %10s\n", n, addDraw, onScreen, everyPoint, painter,
                identical ? "yes" : "NO");
  }
  std::printf("Goal: Add_Draw at 100000 points <= %.0f ms\n", GoalMs);
  return 0;
}
