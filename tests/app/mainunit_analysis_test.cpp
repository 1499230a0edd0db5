// The analysis buttons of the main window: each in its two stages, a failed
// fit that says why, the integral's raised axis, and the overlay's derived
// rows, which only the measurement now in the list may give. Prompts and
// dialogs are replaced, and every test runs in a temporary working folder.
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "anastate.h"
#include "measfile.h"
#include "overlay.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitAnalysisTest : public WindowTest {
  Q_OBJECT

 private slots:
  // ---- analysis buttons --------------------------------------------------

  void analysisButtonsNeedRecords() {
    w->FitlinButtonClick();
    w->IntButtonClick();
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(w->IntButton->text(), QString("Integral"));
    QVERIFY(!tempchart::MarkerActive(0));
  }

  void linearFitInTwoStages() {
    Fill({Record(10, 25.0, 25, 30, 1), Record(20, 25.5), Record(30, 26.0),
          Record(40, 26.5, 25, 30, 2.5)});
    analysis::LinFitB = analysis::ExpFitB = analysis::IntB = true;
    tempchart::SetExpFuncActive(true);
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QCOMPARE(w->FitlinButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitlinButton), Red);
    QVERIFY(tempchart::MarkerActive(0) && tempchart::MarkerActive(1));
    QCOMPARE(tempchart::MarkerPosition(0), 900.0);
    QCOMPARE(tempchart::MarkerPosition(1), 8100.0);
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB && !analysis::IntB);
    QVERIFY(!tempchart::ExpFuncActive());

    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 40);
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(Face(w->FitlinButton), Silver);
    QVERIFY(prompts.messages.isEmpty());
    QVERIFY(analysis::LinFitB);
    QVERIFY(tempchart::LinFuncActive());
    QCOMPARE(analysis::N0, 1);
    QCOMPARE(analysis::N1, 4);
    QVERIFY(std::abs(analysis::A - 0.05) < 1e-9);
    QVERIFY(std::abs(analysis::T_ZERO - 24.5) < 1e-9);
    QCOMPARE(analysis::U_H, 2.5);
    // The markers stay where the operator left them.
    QCOMPARE(tempchart::MarkerPosition(1), 40.0);
  }

  void eachAnalysisButtonKeepsItsOwnStage() {
    Fill({Record(10, 25.0), Record(20, 25.5), Record(30, 26.0), Record(40, 26.5)});
    w->FitlinButtonClick();
    w->FitexpButtonClick();
    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 40);
    w->FitlinButtonClick();
    QVERIFY(analysis::LinFitB);
    QCOMPARE(w->FitlinButton->text(), QString("Fit linear"));
    QCOMPARE(w->FitexpButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitexpButton), Red);
  }

  void failedFitIsNotShownAndSaysWhy_data() {
    QTest::addColumn<bool>("linear");
    QTest::newRow("linear") << true;
    QTest::newRow("exponential") << false;
  }
  void failedFitIsNotShownAndSaysWhy() {
    QFETCH(bool, linear);
    Fill({Record(10, 25), Record(20, 25.5), Record(30, 26)});
    analysis::A = 7;
    analysis::BETA = 7;
    QPushButton* button = linear ? w->FitlinButton : w->FitexpButton;
    QTest::mouseClick(button, Qt::LeftButton);
    // Both markers before the first record: no point to fit.
    tempchart::SetMarkerPosition(0, 1);
    tempchart::SetMarkerPosition(1, 2);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(Face(button), Silver);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(prompts.messages[0].contains("fit failed"));
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB);
    QVERIFY(!tempchart::LinFuncActive() && !tempchart::ExpFuncActive());
    QCOMPARE(linear ? analysis::A : analysis::BETA, 7.0);
  }

  void integralRepaintsWithoutMovingTheTemperatureAxis() {
    Fill({Record(0, 30, 25), Record(10, 29, 25), Record(20, 28, 25), Record(30, 27, 25)});
    analysis::C_P = analysis::ALPHA = 1.0;
    w->IntButtonClick();
    QCOMPARE(w->IntButton->text(), QString("Select interval"));
    tempchart::SetMarkerPosition(0, 0);
    tempchart::SetMarkerPosition(1, 30);
    w->IntButtonClick();
    QCOMPARE(w->IntButton->text(), QString("Integral"));
    QVERIFY(analysis::IntB);
    QCOMPARE(analysis::INT, 70.0);
    QCOMPARE(analysis::Q, 67.0);
    QCOMPARE(tempchart::AxisMax(0), 30.0);
    QCOMPARE(w->TempmaxEdit->value(), 30.0);
  }

  // Alpha needs a C_P, and Q and C_sample need C_P and alpha, derived on the
  // measurement now in the list; otherwise their rows are left out and a
  // notice says which fit is missing. A start or a load leaves none current.
  void derivedRowsOnlyFromThisMeasurement() {
    // A heating at 0.05 C/s, then a cooling 30 + 5 exp(-0.001 t).
    std::vector<DATA_T> records = {Record(10, 25.0, 25, 40, 1), Record(20, 25.5, 25, 40, 1),
                                   Record(30, 26.0, 25, 40, 1), Record(40, 26.5, 25, 40, 2)};
    for (int k = 0; k <= 30; ++k)
      records.push_back(
          Record(1000 + 100 * k, 30 + 5 * std::exp(-0.001 * (1000 + 100 * k)), 25, 40, 0));
    Fill(records);
    auto analyse = [&](QPushButton* button, double from, double to) {
      w->FitlinButton->setText("Fit linear");  // every button in its first stage
      w->FitexpButton->setText("Fit exp.");
      w->IntButton->setText("Integral");
      button->click();
      tempchart::SetMarkerPosition(0, from);
      tempchart::SetMarkerPosition(1, to);
      button->click();
    };
    auto rowStarts = [] {
      QStringList starts;
      for (const analysis::OverlayRow& row : analysis::OverlayRows())
        starts << QString::fromStdString(row[0]);
      return starts;
    };
    const QStringList expRows = {"&beta", "T<sub>0</sub>= 5 C", "T<sub>out</sub>= 30 C"};

    // No linear fit yet: beta, T_0, T_out, but no alpha.
    analyse(w->FitexpButton, 1000, 4000);
    QVERIFY(analysis::ExpFitB);
    QCOMPARE(rowStarts(), expRows);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY(prompts.notices[0].contains("linear fit"));
    // The integral then has neither.
    analyse(w->IntButton, 1000, 4000);
    QCOMPARE(rowStarts().size(), 3);  // Int, Delta T, temperatures; no Q
    QCOMPARE(prompts.notices.size(), 2);
    QVERIFY(prompts.notices[1].contains("linear fit (for C_p) and an exponential fit"));

    // Linear, exponential, integral in turn: every row, no notice.
    analyse(w->FitlinButton, 10, 40);
    analyse(w->FitexpButton, 1000, 4000);
    QCOMPARE(rowStarts(), expRows + QStringList{"&alpha"});
    analyse(w->IntButton, 1000, 4000);
    QCOMPARE(prompts.notices.size(), 2);
    QVERIFY(analysis::Q_CurrentB);
    QCOMPARE(rowStarts().last(), QString("Q="));
    QVERIFY(std::abs(analysis::ALPHA - 0.001 * 2 * 2 / 4.6 / 0.05) < 1e-9);

    // A new measurement: nothing derived before counts, the exponential
    // block goes too.
    analysis::ExpFitB = true;
    w->StartButtonClick();
    QVERIFY(!analysis::ExpFitB && !analysis::LinFitB && !analysis::IntB);
    QVERIFY(!analysis::C_P_CurrentB && !analysis::ALPHA_CurrentB && !analysis::Q_CurrentB);
    w->StartButtonClick();
    Fill(records);
    analyse(w->FitexpButton, 1000, 4000);
    QCOMPARE(rowStarts(), expRows);
    QCOMPARE(prompts.notices.size(), 3);

    // The same after a load.
    analyse(w->FitlinButton, 10, 40);
    analyse(w->FitexpButton, 1000, 4000);
    QVERIFY(analysis::ALPHA_CurrentB);
    QVERIFY(measfile::SaveRecords("run.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"run.txt"};
    w->RedrawButtonClick();
    QVERIFY(!analysis::ExpFitB && !analysis::C_P_CurrentB && !analysis::ALPHA_CurrentB);
    analyse(w->IntButton, 1000, 4000);
    QVERIFY(!analysis::Q_CurrentB);
    QCOMPARE(prompts.notices.size(), 4);
  }

  // A line whose last record has the output off is no heating: the overlay
  // leaves the C_p row out and a notice says why. Off only at that last
  // record, the line's own records were heated and give C_p.
  void heatCapacityRowNeedsTheHeaterOn() {
    auto fitLine = [&] {
      w->FitlinButton->setText("Fit linear");
      w->FitlinButton->click();
      tempchart::SetMarkerPosition(0, 10);
      tempchart::SetMarkerPosition(1, 40);
      w->FitlinButton->click();
    };
    Fill({Record(10, 25.0, 25, 40, 2), Record(20, 25.5, 25, 40, 2), Record(30, 26.0, 25, 40, 0),
          Record(40, 26.5, 25, 40, 0)});
    fitLine();
    QVERIFY(analysis::LinFitB);
    QCOMPARE(analysis::OverlayRows().size(), std::size_t(2));
    QVERIFY(!analysis::C_P_CurrentB);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY2(prompts.notices[0].contains("C_p is not shown"), qPrintable(prompts.notices[0]));

    Fill({Record(10, 25.0, 25, 40, 2), Record(20, 25.5, 25, 40, 2), Record(30, 26.0, 25, 40, 2),
          Record(40, 26.5, 25, 40, 0)});
    fitLine();
    QCOMPARE(analysis::OverlayRows().size(), std::size_t(3));
    QVERIFY(std::abs(analysis::C_P - 2 * 2 / 4.6 / 0.05) < 1e-9);
    QCOMPARE(prompts.notices.size(), 1);
  }
};

QTEST_MAIN(MainUnitAnalysisTest)
#include "mainunit_analysis_test.moc"
