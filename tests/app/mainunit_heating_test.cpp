// "Fit heating" in the main window, the loss-corrected answer from a drop
// and the sample's mass, the drop marked by the operator, and "Save report":
// the window gives what calorimetry-analyze gives for the same records.
// Prompts and dialogs are replaced, and every test runs in a temporary
// working folder.
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <optional>
#include <random>

#include "anastate.h"
#include "imagefile.h"
#include "measfile.h"
#include "overlay.h"
#include "resulttable.h"
#include "settingsfile.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitHeatingTest : public WindowTest {
  Q_OBJECT

 private slots:
  // ---- heating fit, results, report ---------------------------------------

  // A heating of C = 120 J/C and alpha = 0.08 W/C at u volts over 4.6 ohm,
  // one record a second with a little noise, saved and loaded back as the
  // operator would.
  void LoadHeating(int seconds, double u) {
    std::mt19937_64 gen(3);
    std::normal_distribution<double> noise(0, 0.002);
    std::vector<DATA_T> records;
    double t = 22;
    for (int s = 1; s <= seconds; ++s) {
      records.push_back(Record(s, t + noise(gen), 22 + noise(gen), 22, u + noise(gen)));
      const double teq = 22 + u * u / 4.6 / 0.08;
      t = teq + (t - teq) * std::exp(-0.08 / 120);
    }
    Fill(records);
    QVERIFY(measfile::SaveRecords("measures/heat.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"measures/heat.txt"};
    w->RedrawButtonClick();
    QCOMPARE(DataNum, seconds);
  }
  // Both stages of "Fit heating" between the times, and the wait for the
  // fit, which runs off the GUI thread.
  void FitHeating(double from, double to) {
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    QCOMPARE(w->FitheatButton->text(), QString("Select interval"));
    QCOMPARE(Face(w->FitheatButton), Red);
    tempchart::SetMarkerPosition(0, from);
    tempchart::SetMarkerPosition(1, to);
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    QCOMPARE(w->FitheatButton->text(), QString("Fit heating"));
    QTRY_VERIFY_WITH_TIMEOUT(w->FitheatButton->isEnabled(), 30000);
  }

  void heatingFitInTwoStagesGivesTheToolsValues() {
    QCOMPARE(w->FitheatButton->geometry(), QRect(696, 472, 120, 48));
    QCOMPARE(w->SavereportButton->geometry(), QRect(696, 536, 120, 48));
    QCOMPARE(w->ResultsButton->geometry(), QRect(696, 600, 120, 48));
    LoadHeating(600, 3.2);
    w->FitlinButtonClick();  // a first stage of another button clears the row too
    w->FitlinButton->setText("Fit linear");
    FitHeating(100, 500);
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QVERIFY(tempchart::HeatFuncActive());

    QProcess tool;
    tool.start(ANALYZE_BIN,
               {"--resistance", "4.6", "--heating", "100", "500", "--json", "measures/heat.txt"});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    auto value = [&](const char* key) {
      const QRegularExpression field(QString("\"%1\": ([^,}]+)").arg(key));
      return field.match(json).captured(1).toDouble();
    };
    const analysis::HeatResult heat = CurrentRun().heat;
    // The same code on the same records: the same numbers, to the last bit.
    QCOMPARE(heat.C, value("C_HEAT"));
    QCOMPARE(heat.SE_C, value("SE_C_HEAT"));
    QCOMPARE(heat.ALPHA, value("ALPHA_HEAT"));
    QCOMPARE(heat.SE_ALPHA, value("SE_ALPHA_HEAT"));
    QVERIFY(std::abs(heat.C - 120) < 1);
    // The row below the overlay's own, with what the tool printed.
    const auto rows = tempchart::ExtraRowsShown();
    QCOMPARE(rows.size(), size_t(1));
    const std::string row = analysis::PlainText(rows[0]);
    QVERIFY2(row.find("C_heat= " + analysis::FormatWithError(value("C_HEAT"), value("SE_C_HEAT")) +
                      " J/C") != std::string::npos,
             row.c_str());
    QVERIFY2(row.find("α_heat= " +
                      analysis::FormatWithError(value("ALPHA_HEAT"), value("SE_ALPHA_HEAT")) +
                      " W/C") != std::string::npos,
             row.c_str());

    // A first stage takes it off the chart, but the result is kept.
    w->FitlinButtonClick();
    QVERIFY(!tempchart::HeatFuncActive());
    QVERIFY(tempchart::ExtraRowsShown().empty());
    QVERIFY(CurrentRun().heat.outcome.ok);
    // A load clears both.
    prompts.openNames = {"measures/heat.txt"};
    w->RedrawButtonClick();
    QVERIFY(!CurrentRun().heatRequested);
  }

  // A heating (3.2 V, 0..600 s), then a sample of 50 J/C at 60 C dropped in
  // at 700.5 s, as the physics gives them with 2 mK noise.
  static std::vector<DATA_T> DropSession() {
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0, 0.002);
    constexpr double kC = 120, kAlpha = 0.08, kCs = 50;
    std::vector<DATA_T> records;
    double t = 22;
    for (int s = 0; s <= 1500; ++s) {
      const double u = s < 600 ? 3.2 : 0;
      records.push_back(
          Record(s, t + noise(gen), 22 + noise(gen), 60 + noise(gen), u > 0 ? u + noise(gen) : 0));
      auto step = [&](double h, double c) {
        const double teq = 22 + u * u / 4.6 / kAlpha;
        t = teq + (t - teq) * std::exp(-kAlpha * h / c);
      };
      if (s == 700) {
        step(0.5, kC);
        t = (kC * t + kCs * 60) / (kC + kCs);
        step(0.5, kC + kCs);
      } else {
        step(1, s > 700 ? kC + kCs : kC);
      }
    }
    return records;
  }
  // The drop session saved and loaded, "Fit heating" over the heating,
  // 50 g, and "Integral" over the drop, its analysis done.
  void AnalyseDropSession() {
    Fill(DropSession());
    QVERIFY(measfile::SaveRecords("measures/drop.txt", DATA_LIST.data(), DataNum).ok);
    prompts.openNames = {"measures/drop.txt"};
    w->RedrawButtonClick();
    FitHeating(1, 590);
    w->MassEdit->setText("50");
    QTest::mouseClick(w->IntButton, Qt::LeftButton);
    tempchart::SetMarkerPosition(0, 650);
    tempchart::SetMarkerPosition(1, 1500);
    QTest::mouseClick(w->IntButton, Qt::LeftButton);
    QTRY_VERIFY(!DropBusy());
  }
  // The tool's --json value of key.
  static double JsonValue(const QString& json, const char* key) {
    const QRegularExpression field(QString("\"%1\": ([^,}]+)").arg(key));
    return field.match(json).captured(1).toDouble();
  }

  // The answer: "Fit heating" over the heating, "Integral" over a drop and
  // the sample's mass give one loss-corrected specific heat, the same in
  // the chart's answer row, below the mass field, in Results and in the
  // tool's --json. The records follow the simulator's physics: 3.2 V over
  // 4.6 ohm until 600 s, then a sample of 50 J/C at the chamber's 60 C falls
  // in at 700.5 s and mixes at once.
  void heatingIntegralAndMassGiveTheToolsSpecificHeat() {
    constexpr double kCs = 50, kMass = 50;
    AnalyseDropSession();
    if (QTest::currentTestFailed()) return;
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));

    QProcess tool;
    tool.start(ANALYZE_BIN, {"--resistance", "4.6", "--heating", "1", "590", "--int", "650", "1500",
                             "--mass", "50", "--json", "measures/drop.txt"});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    const double c = JsonValue(json, "C_SPECIFIC_HEAT"), se = JsonValue(json, "SE_C_SPECIFIC_HEAT");
    // Near the truth, and the same figure in every view of the window.
    QVERIFY2(std::abs(c - kCs / kMass) < 3 * se && se < 0.01, qPrintable(json));
    const analysis::FileRun run = CurrentRun();
    QVERIFY(run.C_SPECIFIC_HEAT);
    QCOMPARE(run.C_SPECIFIC_HEAT->value, c);
    QCOMPARE(run.C_SPECIFIC_HEAT->se, se);
    const std::string answer = "c = " + analysis::FormatWithError(c, se);
    bool shown = false;
    for (const auto& row : tempchart::ExtraRowsShown())
      shown = shown || analysis::PlainText(row) == answer + " J/(g\u00b7K) (loss-corrected)";
    QVERIFY(shown);
    QVERIFY2(w->MassResult->text().startsWith(QString::fromStdString(answer)),
             qPrintable(w->MassResult->text()));
    bool listed = false;
    for (const analysis::ResultLine& line : analysis::ResultLines(run))
      listed = listed || (line.name == "c (loss-corrected)" && line.value == c);
    QVERIFY(listed);
  }

  // The operator marks the drop in the notes panel: the drop analysis takes
  // it instead of the jump it finds, the answer follows, "Save" keeps the
  // mark beside the measurement, and the tool on the saved file gives the
  // window's figure without being told.
  void markedDropGivesTheAnswerTheToolGivesFromTheSettings() {
    AnalyseDropSession();
    if (QTest::currentTestFailed()) return;
    const analysis::FileRun found = CurrentRun();
    QVERIFY(found.drop.found && !found.drop.marked);
    QVERIFY(found.C_SPECIFIC_HEAT);

    w->NotesButtonClick();
    auto* time = w->findChild<QDoubleSpinBox*>("AnnotationTime");
    auto* mark = w->findChild<QPushButton*>("MarkDropButton");
    QVERIFY(time && mark);
    time->setValue(700.2);
    QTest::mouseClick(mark, Qt::LeftButton);
    QCOMPARE(DropMark, std::optional(700.2));
    QTRY_VERIFY(!DropBusy());
    const analysis::FileRun marked = CurrentRun();
    QVERIFY(marked.drop.marked);
    QCOMPARE(marked.drop.TD, 700.2);
    QVERIFY(marked.C_SPECIFIC_HEAT);
    QVERIFY(marked.C_SPECIFIC_HEAT->value != found.C_SPECIFIC_HEAT->value);

    prompts.saveNames = {"measures/marked.txt"};
    w->SaveButtonClick();
    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QCOMPARE(settingsfile::Read("measures/marked.settings.ini").settings.drop,
             std::optional(700.2));
    QProcess tool;
    tool.start(ANALYZE_BIN, {"--json", "measures/marked.txt"});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);
    const QString json = QString::fromUtf8(tool.readAllStandardOutput());
    QCOMPARE(JsonValue(json, "T_DROP"), 700.2);
    QCOMPARE(JsonValue(json, "C_SPECIFIC_HEAT"), marked.C_SPECIFIC_HEAT->value);

    // "Let it be found" goes back to the jump in the records.
    SetDropMark(std::nullopt);
    QTRY_VERIFY(!DropBusy());
    QCOMPARE(CurrentRun().C_SPECIFIC_HEAT->value, found.C_SPECIFIC_HEAT->value);
  }

  void failedHeatingFitSaysWhyAndDrawsNothing() {
    LoadHeating(300, 0);  // the output is off
    FitHeating(10, 290);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY2(prompts.messages[0].contains("heating fit failed") &&
                 prompts.messages[0].contains("output voltage is off"),
             qPrintable(prompts.messages[0]));
    QVERIFY(!tempchart::HeatFuncActive());
    QVERIFY(tempchart::ExtraRowsShown().empty());
    QCOMPARE(CurrentRun().failures.size(), size_t(1));
  }

  void saveReportIsNumberedWithTheImagesAndNeverReplaces() {
    LoadHeating(300, 3.2);
    FitHeating(10, 290);
    QDir().mkdir("prints");
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    for (int later = 0; later < 10; ++later)
      for (int number : {1, 2}) {
        const QDateTime at = now.addSecs(later);
        const QString name = QString::fromStdString(imagefile::ReportFile(
            "prints/", at.date().year(), at.date().month(), at.date().day(), at.time().hour(),
            at.time().minute(), at.time().second(), number));
        WriteFile(name, "earlier run");
        earlier << name;
      }
    QTest::mouseClick(w->SavereportButton, Qt::LeftButton);
    QCOMPARE(ImageNum, 3);
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    QVERIFY2(prompts.notices[0].contains("_3_report.pdf"), qPrintable(prompts.notices[0]));
    const QStringList made = QDir("prints").entryList({"*_3_report.pdf"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QVERIFY(ReadFile("prints/" + made[0]).startsWith("%PDF"));
    for (const QString& name : earlier) QCOMPARE(ReadFile(name), QByteArray("earlier run"));
    // No temporary file is left beside it.
    QCOMPARE(QDir("prints").entryList(QDir::Files | QDir::Hidden).size(), earlier.size() + 1);
    // "Save image" goes on with the next number.
    w->SaveimageButtonClick();
    QCOMPARE(ImageNum, 4);

    // Without the folder the operator is told which file failed.
    QDir("prints").removeRecursively();
    w->SavereportButtonClick();
    QTRY_COMPARE_WITH_TIMEOUT(prompts.messages.size(), 1, 30000);
    QVERIFY(prompts.messages[0].contains("_5_report.pdf"));
  }

  // "Save report" clicked while the heating fit still runs: the report
  // waits for the fit and holds its result.
  void saveReportWaitsForTheRunningHeatingFit() {
    LoadHeating(300, 3.2);
    QDir().mkdir("prints");
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    tempchart::SetMarkerPosition(0, 10);
    tempchart::SetMarkerPosition(1, 290);
    QTest::mouseClick(w->FitheatButton, Qt::LeftButton);
    // The fit ends on the event loop at the earliest: it runs now.
    QVERIFY(!w->FitheatButton->isEnabled());
    QTest::mouseClick(w->SavereportButton, Qt::LeftButton);
    QTRY_COMPARE(prompts.notices.size(), 1);
    QVERIFY(w->FitheatButton->isEnabled());
    const QStringList made = QDir("prints").entryList({"*_report.pdf"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QProcess text;
    text.start("pdftotext", {"prints/" + made[0], "-"});
    QVERIFY(text.waitForFinished(60000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY2(page.contains("Heating fit: records"), qPrintable(page.left(2000)));
    QVERIFY2(page.contains("C_heat"), qPrintable(page.left(2000)));
  }
};

QTEST_MAIN(MainUnitHeatingTest)
#include "mainunit_heating_test.moc"
