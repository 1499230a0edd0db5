// The drop model on the window's chart: after "Fit heating" and an
// "Integral" over a drop, the fitted curve of the vessel before and after the
// sample fell in is drawn over the marked records, and it goes and comes
// back with the other results. The window's analyses of such a measurement
// give the values that the analysis run gives.
#include <qcustomplot.h>
#include <QPushButton>
#include <bit>
#include <cstdint>
#include <optional>
#include <random>

#include "analysisrun.h"
#include "anastate.h"
#include "drop.h"
#include "dropstation.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;

namespace {

// The drop curve among the chart's graphs: the visible one drawn through
// the drop model's records.
QCPGraph* DropGraph(QCustomPlot* plot, const analysis::DropResult& drop) {
  for (int g = 0; g < plot->graphCount(); ++g) {
    QCPGraph* graph = plot->graph(g);
    if (graph->visible() && graph->dataCount() == static_cast<int>(drop.TIMES.size()) &&
        graph->dataCount() > 0)
      return graph;
  }
  return nullptr;
}

// The curve's value at a record's time t.
double At(QCPGraph* graph, double t) {
  auto it = graph->data()->findBegin(t, false);
  return it != graph->data()->constEnd() && it->key == t ? it->value : NAN;
}

}  // namespace

class DropChartTest : public windowfixture::WindowTest {
  Q_OBJECT

  mc::DropMeasurement m;

 private slots:
  void integralOverADropDrawsTheFittedModel() {
    // A sample of 30 J/C at 60 C falls in at 700.3 s, after a heating that
    // ended at 600 s; 2 mK of noise.
    mc::DropStation s;
    std::mt19937_64 gen(11);
    m = mc::MakeDrop(s, gen);
    windowstate::Fill(std::vector<DATA_T>(m.list.begin() + 1, m.list.begin() + m.n + 1));
    windowstate::Analyse(w, w->FitheatButton, 0, 590);
    QTRY_VERIFY_WITH_TIMEOUT(w->FitheatButton->isEnabled(), 30000);
    QVERIFY(CurrentRun().heat.outcome.ok);
    QVERIFY(!tempchart::DropFuncActive());

    windowstate::Analyse(w, w->IntButton, 650, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(!DropBusy(), 30000);
    const analysis::FileRun run = CurrentRun();
    QVERIFY(run.drop.ok);
    QVERIFY(tempchart::DropFuncActive());
    QCPGraph* curve = DropGraph(w->TempChart, run.drop);
    QVERIFY(curve);
    QCOMPARE(curve->data()->constBegin()->key, 650.0);
    QCOMPARE((curve->data()->constEnd() - 1)->key, 1500.0);
    // The model's values, and through them the records: before the drop, at
    // the step and on the cooling after it the curve lies within a few mK
    // of the mean of the five readings about it.
    for (const double t : {660.0, 695.0, 706.0, 720.0, 1000.0, 1495.0}) {
      QCOMPARE(At(curve, t), analysis::DropFunc(run.drop, t));
      double mean = 0;
      for (int k = -2; k <= 2; ++k) mean += m.list[static_cast<int>(t) + 1 + k].T / 5;
      QVERIFY2(
          std::fabs(At(curve, t) - mean) < 0.004,
          qPrintable(QString("t = %1: curve %2, readings %3").arg(t).arg(At(curve, t)).arg(mean)));
    }
    // The drop is a step on the curve, not a slope across the chart.
    QVERIFY(At(curve, 701) - At(curve, 700) > 0.5 * (At(curve, 1000) - At(curve, 699)));

    // A first stage takes it off with the other results; Escape brings it
    // back.
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QVERIFY(!tempchart::DropFuncActive());
    QVERIFY(!curve->visible());
    QTest::keyClick(w, Qt::Key_Escape);
    QVERIFY(tempchart::DropFuncActive());
    QVERIFY(curve->visible());
  }

  // The window's buttons in their two stages and the analysis run that
  // calorimetry-analyze, the report and the Results panel rest on give the
  // same values, to the bit, from the same records and markers.
  void theWindowAndTheRunGiveTheSameValues() {
    mc::DropStation s;
    s.tau = 16;
    std::mt19937_64 gen(12);
    m = mc::MakeDrop(s, gen);
    windowstate::Fill(std::vector<DATA_T>(m.list.begin() + 1, m.list.begin() + m.n + 1));
    analysis::RunRequest request;
    request.lin = analysis::MarkerTimes{50, 550};
    request.exp = analysis::MarkerTimes{605, 698};
    request.heating = analysis::MarkerTimes{0, 590};
    request.integral = analysis::MarkerTimes{650, 1500};
    windowstate::Analyse(w, w->FitlinButton, 50, 550);
    windowstate::Analyse(w, w->FitexpButton, 605, 698);
    windowstate::Analyse(w, w->FitheatButton, 0, 590);
    QTRY_VERIFY_WITH_TIMEOUT(w->FitheatButton->isEnabled(), 30000);
    windowstate::Analyse(w, w->IntButton, 650, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(!DropBusy(), 30000);
    const analysis::FileRun window = CurrentRun();

    analysis::FileRun run;
    run.DataNum = m.n;
    analysis::RunAnalyses(request, m.list.data(), run);

    QVERIFY(run.lin.outcome.ok && run.exp.outcome.ok && run.heat.outcome.ok && run.drop.ok);
    for (const auto fit :
         {&analysis::FileRun::lin, &analysis::FileRun::exp, &analysis::FileRun::integral}) {
      QCOMPARE((window.*fit).outcome.ok, (run.*fit).outcome.ok);
      QCOMPARE((window.*fit).N0, (run.*fit).N0);
      QCOMPARE((window.*fit).N1, (run.*fit).N1);
    }
    auto same = [](double a, double b) {
      return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    };
    const std::pair<const char*, double analysis::FileRun::*> values[] = {
        {"A", &analysis::FileRun::A},
        {"SE_A", &analysis::FileRun::SE_A},
        {"U_H", &analysis::FileRun::U_H},
        {"BETA", &analysis::FileRun::BETA},
        {"SE_BETA", &analysis::FileRun::SE_BETA},
        {"T_OUT", &analysis::FileRun::T_OUT},
        {"INT", &analysis::FileRun::INT},
        {"DELTAT", &analysis::FileRun::DELTAT},
        {"T_CHAM", &analysis::FileRun::T_CHAM},
        {"T_INFT", &analysis::FileRun::T_INFT},
    };
    for (const auto& [name, field] : values)
      QVERIFY2(same(window.*field, run.*field), qPrintable(QString("%1: window %2, run %3")
                                                               .arg(name)
                                                               .arg(window.*field, 0, 'g', 17)
                                                               .arg(run.*field, 0, 'g', 17)));
    using Estimate = std::optional<analysis::Estimate>;
    const std::pair<const char*, std::pair<Estimate, Estimate>> estimates[] = {
        {"C_P", {window.derived.C_P, run.derived.C_P}},
        {"ALPHA", {window.derived.ALPHA, run.derived.ALPHA}},
        {"Q", {window.derived.Q, run.derived.Q}},
        {"C_SAMPLE", {window.derived.C_SAMPLE, run.derived.C_SAMPLE}},
        {"C_SAMPLE_HEAT", {window.heatDerived.C_SAMPLE, run.heatDerived.C_SAMPLE}},
    };
    for (const auto& [name, pair] : estimates) {
      const auto& [a, b] = pair;
      QVERIFY2(a.has_value() == b.has_value(), name);
      if (a) QVERIFY2(same(a->value, b->value) && same(a->se, b->se), name);
    }
    QVERIFY(same(window.heat.C, run.heat.C));
    QVERIFY(same(window.drop.C_SAMPLE, run.drop.C_SAMPLE));
  }
};

QTEST_MAIN(DropChartTest)
#include "dropchart_test.moc"
