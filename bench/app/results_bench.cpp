// What the window's "Fit heating" and "Save report" cost the GUI thread on a
// measurement of 20 000 records (a heating at 3.2 V, one record a second):
// the time each click keeps the window from its event loop, and the time
// until the fit is shown and the report written, which happens on a worker
// thread. The heating fit run on the GUI thread is timed too: it is why the
// fit runs off it. Goal: no click keeps the window longer than 50 ms.
// Given two file names, it saves pictures of the window after the heating
// fit and of its results panel there.
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "anastate.h"
#include "comusb.h"
#include "heatfit.h"
#include "mainunit.h"
#include "markers.h"
#include "report.h"
#include "tempchart.h"

using namespace mainunit;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Records = 20000;
constexpr double GoalMs = 50;

std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

double Ms(Clock::time_point from) {
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Both stages of an analysis button with the markers at t0 and t1; the time
// the second click takes.
double Analyse(QPushButton* button, double t0, double t1) {
  button->click();
  tempchart::SetMarkerPosition(0, t0);
  tempchart::SetMarkerPosition(1, t1);
  const auto start = Clock::now();
  button->click();
  return Ms(start);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  QDir().mkdir("measures");
  QDir().mkdir("prints");

  QString told;
  ShowNotice = [&](const QString& text) { told = text; };
  ShowMessage = [&](MessageKind, const QString& text) { told = text; };
  EndProcess = [](int) {};
  comusb::PortPaths = {};
  auto* w = new TMain;
  w->Timer->stop();
  w->show();
  app.processEvents();

  // C = 120 J/C, alpha = 0.08 W/C, 4.6 ohm, outside 22 C, noise 2 mK / 2 mV.
  std::mt19937_64 gen(1);
  std::normal_distribution<double> noise(0, 0.002);
  double T = 22;
  DATA_LIST.assign(Records + 1, DATA_T{});
  for (int s = 1; s <= Records; ++s) {
    DATA_T& r = DATA_LIST[s];
    r = {};
    r.MTIME = s;
    r.T = T + noise(gen);
    r.T_OUT = 22 + noise(gen);
    r.TC = 22;
    r.UOUT = 3.2 + noise(gen);
    r.T_TARGET = 20;
    const double teq = 22 + 3.2 * 3.2 / 4.6 / 0.08;
    T = teq + (T - teq) * std::exp(-0.08 / 120);
  }
  analysis::R = 4.6;
  ShowMeasurement(Records, Records * 1.05);
  w->TempminEdit->setValue(20);
  w->TempmaxEdit->setValue(40);  // the edit's limit; the heating ends near 50
  SetTMax();
  app.processEvents();

  // On the GUI thread, as it would stall the window.
  analysis::GetInterval(DATA_LIST.data(), DataNum, 1, Records);
  auto start = Clock::now();
  const analysis::HeatResult direct =
      analysis::HeatFit(DATA_LIST.data(), {analysis::N0, analysis::N1}, analysis::R);
  const double directMs = Ms(start);

  const double linMs = Analyse(w->FitlinButton, 1, 300);
  const double intMs = Analyse(w->IntButton, 1, Records);
  start = Clock::now();
  const double heatClickMs = Analyse(w->FitheatButton, 1, Records);
  while (!w->FitheatButton->isEnabled()) app.processEvents(QEventLoop::WaitForMoreEvents);
  const double heatMs = Ms(start);
  const bool shown = tempchart::HeatFuncActive();
  // Pictures of the window and the results panel, when asked for:
  // bench-results WINDOW.png PANEL.png
  if (argc > 2) {
    w->ResultsButtonClick();
    app.processEvents();
    w->grab().save(argv[1]);
    for (QDialog* panel : w->findChildren<QDialog*>())
      if (panel->windowTitle() == "Results") panel->grab().save(argv[2]);
  }

  // The parts of the GUI thread's share: the chart into a picture, the
  // residual panels built and recorded.
  const analysis::FileRun run = CurrentRun();
  start = Clock::now();
  report::Record(w->TempChart, {});
  const double chartMs = Ms(start);
  const auto panels = report::Panels(run, DATA_LIST.data());
  start = Clock::now();
  report::Record(w->TempChart, panels);
  const double bothMs = Ms(start);

  told.clear();
  start = Clock::now();
  w->SavereportButtonClick();
  const double reportClickMs = Ms(start);
  while (told.isEmpty()) app.processEvents(QEventLoop::WaitForMoreEvents);
  const double reportMs = Ms(start);

  std::printf("processor: %s\n", CpuModel().c_str());
  std::printf("records: %d; heating fit on the GUI thread %.1f ms (C %.2f J/C, ok %d)\n", Records,
              directMs, direct.C, direct.outcome.ok);
  std::printf(
      "second click, GUI thread: linear fit %.1f ms, integral %.1f ms, heating fit %.1f "
      "ms (goal < %.0f ms)\n",
      linMs, intMs, heatClickMs, GoalMs);
  std::printf("heating fit until shown: %.1f ms (shown %d)\n", heatMs, shown);
  std::printf("\"Save report\", GUI thread: %.1f ms (goal < %.0f ms); until written: %.1f ms\n",
              reportClickMs, GoalMs, reportMs);
  std::printf("  of which the chart %.1f ms, chart and %zu residual panels %.1f ms\n", chartMs,
              panels.size(), bothMs);
  std::printf("%s\n", qPrintable(told));
  delete w;
  return 0;
}
