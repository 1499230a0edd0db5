// The cost of one measured point: Add_Draw appends it and repaints the whole
// chart, result overlay included. Goal: 5 ms or less with 604 800 points (a
// week at one record a second). Beside it, a change of the time axis (zoom or
// pan: every point is mapped anew), goal 50 ms or less, and the memory a
// record costs in the list and on the chart as they grow one record at a time,
// goal 100 bytes or less.
// Beside it, the same with every point painted one by one, and plain QPainter
// squares for every point into an image of the chart's size; and whether the
// chart's image equals the one with every point painted.
#include <qcustomplot.h>

#include <malloc.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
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

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

std::size_t HeapBytes() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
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
  std::printf("processor: %s\n", CpuModel().c_str());
  std::printf("%8s %10s %12s %12s %12s %10s %10s\n", "points", "Add_Draw", "+ on screen",
              "every point", "QPainter", "identical", "time axis");
  for (int n : {1000, 20000, 100000, 604800}) {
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

    // Zoom and pan: the time axis changes and every point is mapped again.
    bool wide = false;
    const double axis = MedianMs([&] {
      wide = !wide;
      tempchart::SetAxisMax(1, wide ? 9500 : 9000);
    });
    tempchart::SetAxisMax(1, 9000);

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
    std::printf("%8d %10.3f %12.3f %12.3f %12.3f %10s %10.3f\n", n, addDraw, onScreen, everyPoint,
                painter, identical ? "yes" : "NO", axis);
  }
  std::printf("Goal: Add_Draw at 604800 points <= %.0f ms, a time axis change <= 50 ms\n", GoalMs);

  // The list and the chart's points grown one record at a time as a
  // measurement grows them: the heap they take per record.
  {
    QCustomPlot plot;
    plot.resize(655, 448);
    tempchart::Setup(&plot);
    tempchart::ClearPoints();  // the room of the charts before goes
    const int n = 604800;
    const std::vector<DATA_T> records = Records(n);
    const std::size_t before = HeapBytes();
    RecordList list(1);
    for (const DATA_T& r : records) {
      AppendGrowing(list, r);
      tempchart::AppendPoint(r);
    }
    const std::size_t after = HeapBytes();
    std::printf(
        "memory per record at %d records, list and chart: %.1f bytes (the record 64, its point "
        "16, the rest spare room); goal <= 100\n",
        n, double(after - before) / n);
  }
  return 0;
}
