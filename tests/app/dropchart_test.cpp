// The drop model on the window's chart: after "Fit heating" and an
// "Integral" over a drop, the fitted curve of the vessel before and after the
// sample fell in is drawn over the marked records, and it goes and comes
// back with the other results.
#include <qcustomplot.h>
#include <QPushButton>
#include <random>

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
};

QTEST_MAIN(DropChartTest)
#include "dropchart_test.moc"
