// The window in a class: a measurement saved keeps its analysis (markers,
// mass, notes, masked records) in the settings file beside it and gets it
// back on "Redrow"; the "Runs" panel lists the measurements of measures/ with
// their answers, draws the ticked ones and gives their mean; the report's
// first page has the answer box. Offline, on Qt's offscreen platform, in a
// temporary working folder, with the build's calorimetry-analyze.
#include <qcustomplot.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cmath>

#include "anastate.h"
#include "mainunit.h"
#include "measfile.h"
#include "recordmask.h"
#include "resulttable.h"
#include "settingsfile.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using windowfixture::prompts;
using windowfixture::WindowTest;
using windowfixture::WriteMeasurement;
using windowstate::Type;

namespace {

DATA_T Record(double time, double t, double u = 0) {
  return windowfixture::Record(time, t, 25, 40, u);
}

// Heating at 0.05 C/s with 2 V at its last record (10..40 s), cooling
// towards 30 C (1000..4000 s), then flat: the linear fit, the exponential fit
// and the integral each have their stretch. scale changes the heating's slope.
std::vector<DATA_T> Session(double scale = 1) {
  std::vector<DATA_T> records;
  for (int i = 0; i < 4; ++i)
    records.push_back(Record(10 + 10 * i, 25 + 0.5 * scale * i, i == 3 ? 2 : 1));
  for (int k = 0; k <= 30; ++k) {
    const double t = 1000 + 100 * k;
    records.push_back(Record(t, 30 + 5 * std::exp(-0.001 * t) + 0.002 * ((k * 7) % 5 - 2)));
  }
  for (int k = 0; k < 5; ++k) records.push_back(Record(5000 + 100 * k, 30));
  return records;
}

// calorimetry-analyze --json on files, one object per file.
std::vector<QJsonObject> AnalyzeJson(const QStringList& args) {
  QProcess p;
  p.start(ANALYZE_BIN, QStringList{"--json"} + args);
  p.waitForFinished(60000);
  std::vector<QJsonObject> out;
  for (const QByteArray& line : p.readAllStandardOutput().split('\n'))
    if (!line.isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
  return out;
}

}  // namespace

class ClassworkTest : public WindowTest {
  Q_OBJECT

  template <typename T>
  T* Find(const char* name) {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (T* found = top->findChild<T*>(name)) return found;
    return nullptr;
  }

 private slots:
  // Offline, as a class works on its files.
  void init() {
    Begin();
    prompts.offline = true;
    AnalyzerProgram = ANALYZE_BIN;
    Student.clear();
    Group.clear();
    OfflineStart = true;
    Open();
  }

  void savedMeasurementKeepsItsAnalysisAndRedrowRestoresIt() {
    WriteMeasurement("measures/raw.dat", Session());
    QVERIFY(LoadDraw("measures/raw.dat"));
    // A record masked first: the fits after it leave it out.
    recordmask::Assign({20});
    Analyse(w->FitlinButton, 10, 40);
    Analyse(w->FitexpButton, 1000, 4000);
    Analyse(w->IntButton, 10, 40);
    Type(w->MassEdit, "2.5");
    Student = "Ana Novak";
    Group = "B2";
    MeasurementNotes = "lid open";
    AddAnnotation(1500, "sample dropped");
    const QString shown = w->MassResult->text();
    QVERIFY2(shown.startsWith("c = "), qPrintable(shown));

    prompts.saveNames = {"measures/run A.dat"};
    QCOMPARE(SaveFileP(), SaveOutcome::Saved);
    QVERIFY(prompts.messages.isEmpty());
    const settingsfile::ReadResult saved = settingsfile::Read("measures/run A.settings.ini");
    QCOMPARE(saved.status, settingsfile::ReadResult::Ok);
    QCOMPARE(saved.settings.mass, std::optional(2.5));
    QCOMPARE(saved.settings.lin->t0, 10.0);
    QCOMPARE(saved.settings.exp->t1, 4000.0);
    QCOMPARE(saved.settings.integral->t1, 40.0);
    QVERIFY(!saved.settings.heating);
    QCOMPARE(saved.settings.student, std::string("Ana Novak"));
    QCOMPARE(saved.settings.notes, std::string("lid open"));
    QCOMPARE(saved.settings.masked, std::vector<int>{20});
    QCOMPARE(saved.settings.annotations.size(), size_t(1));
    // The table itself is as before: five numbers a record.
    QCOMPARE(QFile("measures/run A.dat").size(), QFile("measures/raw.dat").size());

    // Another measurement without settings: nothing of the first stays.
    WriteMeasurement("measures/bare.dat", Session(2));
    QVERIFY(LoadDraw("measures/bare.dat"));
    QCOMPARE(w->MassEdit->text(), QString());
    QVERIFY(MeasurementNotes.isEmpty());
    QVERIFY(Annotations.empty());
    QVERIFY(recordmask::Masked.empty());
    QVERIFY(!analysis::LinFitB && !analysis::ExpFitB && !analysis::IntB);

    // "Redrow" of the saved one: the same analyses at the same markers,
    // the same answer, the notes and the mask.
    QVERIFY(LoadDraw("measures/run A.dat"));
    QCOMPARE(w->MassEdit->text(), QString("2.5"));
    QVERIFY(analysis::LinFitB && analysis::ExpFitB && analysis::IntB);
    QCOMPARE(w->MassResult->text(), shown);
    QCOMPARE(MeasurementNotes, QString("lid open"));
    QCOMPARE(Annotations.front().text, std::string("sample dropped"));
    QCOMPARE(recordmask::Masked, std::vector<int>{20});
    QCOMPARE(Student, QString("Ana Novak"));
    // The chart shows the note where it was taken.
    int notes = 0;
    for (int i = 0; i < w->TempChart->itemCount(); ++i)
      if (auto* text = qobject_cast<QCPItemText*>(w->TempChart->item(i)))
        notes += text->text() == "sample dropped";
    QCOMPARE(notes, 1);

    // The command-line tool reads the same settings and gives the same answer.
    const std::vector<QJsonObject> tool = AnalyzeJson({"measures/run A.dat"});
    QCOMPARE(tool.size(), size_t(1));
    QCOMPARE(tool[0].value("MASS").toDouble(), 2.5);
    const analysis::FileRun run = CurrentRun();
    QVERIFY(run.derived.C_SAMPLE.has_value());
    QCOMPARE(run.derived.C_SAMPLE->value, tool[0].value("C_SAMPLE").toDouble());
  }

  void runsPanelOverlaysTheTickedRunsAndGivesTheirMean() {
    const double masses[] = {2.0, 2.5, 4.0};
    QStringList files;
    for (int k = 0; k < 3; ++k) {
      const QString name = QString("measures/run%1.dat").arg(k + 1);
      WriteMeasurement(name, Session(1 + 0.1 * k));
      settingsfile::Settings s;
      s.mass = masses[k];
      s.student = "student " + std::to_string(k + 1);
      s.lin = {10, 40};
      s.exp = {1000, 4000};
      s.integral = {10, 40};
      QVERIFY(settingsfile::Write(settingsfile::PathFor(name.toStdString()), s).ok);
      files << name;
    }
    QTest::mouseClick(w->RunsButton, Qt::LeftButton);
    auto* table = Find<QTableWidget>("RunsTable");
    auto* status = Find<QLabel>("RunsStatus");
    auto* summary = Find<QLabel>("RunsSummary");
    QVERIFY(table && status && summary);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("analysed"), 30000);
    QCOMPARE(table->rowCount(), 3);
    for (int k = 0; k < 3; ++k) table->item(k, 0)->setCheckState(Qt::Checked);

    // The mean and spread by hand from the tool's answers.
    std::vector<double> c;
    for (const QJsonObject& o : AnalyzeJson(files))
      c.push_back(o.value("C_SPECIFIC_USED").toDouble());
    QCOMPARE(c.size(), size_t(3));
    const double mean = (c[0] + c[1] + c[2]) / 3;
    double squares = 0;
    for (const double v : c) squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / 2), sem = sd / std::sqrt(3.0);
    const std::string sdText = analysis::FormatWithError(sd, sem);
    const QString want =
        QString::fromStdString("c = " + analysis::FormatWithError(mean, sem) + " (SD " +
                               sdText.substr(0, sdText.find(" \u00b1")) + ", n = 3)");
    QTRY_VERIFY2(summary->text().contains(want), qPrintable(summary->text() + " / " + want));
    QVERIFY(summary->text().startsWith("3 runs ticked"));

    // On the chart: three runs with a legend, from their own start.
    auto overlays = [&] {
      int n = 0;
      for (int i = 0; i < w->TempChart->graphCount(); ++i)
        n += w->TempChart->graph(i)->objectName() == "run overlay";
      return n;
    };
    QTRY_COMPARE(overlays(), 3);
    QVERIFY(w->TempChart->legend->visible());

    // One page for the set, off the window's thread.
    QTest::mouseClick(Find<QPushButton>("SaveSetReportButton"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(status->text().contains("saved as"), 30000);
    QCOMPARE(QDir("prints").entryList({"*.pdf"}, QDir::Files).size(), 1);

    // Closing the panel takes the runs off the chart.
    Find<QDialog>("RunsPanel")->close();
    QCOMPARE(overlays(), 0);
  }
};

QTEST_MAIN(ClassworkTest)
#include "classwork_test.moc"
