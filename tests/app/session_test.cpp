// The window as a lab session uses it beside the designed controls: working
// without the instrument, the marker time fields, the status line, "Fit axes",
// the specific heat from the sample's mass, and the tooltips. A fake
// instrument on a pseudo-terminal stands in where one is needed; prompts,
// dialogs and the end of the process are replaced, and every test runs in a
// temporary working folder.
#include <qcustomplot.h>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "analysisrun.h"
#include "anastate.h"
#include "comusb.h"
#include "fakeinstrument.h"
#include "journal.h"
#include "linkhealth.h"
#include "mainunit.h"
#include "markers.h"
#include "measfile.h"
#include "overlay.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using windowfixture::Commands;
using windowfixture::prompts;
using windowfixture::ReadFile;
using windowfixture::WindowTest;
using windowfixture::WriteFile;
using windowfixture::WriteMeasurement;
using windowstate::Fill;
using windowstate::Type;

namespace {

DATA_T Record(double time, double t, double u = 0) {
  return windowfixture::Record(time, t, 25, 40, u);
}

// Heating at 0.05 C/s with 2 V at its last record (10..40 s), cooling as
// 30 + 5 exp(-0.001 t) (1000..4000 s), then flat at 30 C: the linear fit,
// the exponential fit and the integral each have their stretch.
std::vector<DATA_T> Session() {
  std::vector<DATA_T> records;
  for (int i = 0; i < 4; ++i) records.push_back(Record(10 + 10 * i, 25 + 0.5 * i, i == 3 ? 2 : 1));
  for (int k = 0; k <= 30; ++k) {
    const double t = 1000 + 100 * k;
    records.push_back(Record(t, 30 + 5 * std::exp(-0.001 * t)));
  }
  for (int k = 0; k < 5; ++k) records.push_back(Record(5000 + 100 * k, 30));
  return records;
}

}  // namespace

class SessionTest : public WindowTest {
  Q_OBJECT

  // The status line as the tick would show it for the attached instrument.
  void OpenAttached() {
    WindowTest::OpenAttached();
    UpdateStatus();
  }
  std::vector<QWidget*> InstrumentControls() const {
    return {w->ManualButton, w->TempheaterButton, w->UoutButton, w->TempheaterEdit, w->UEdit,
            w->StartButton,  w->poweredit,        w->Tempheater, w->Uout,           w->T,
            w->T0Edit};
  }

 private slots:
  void init() { Begin(); }

  // ---- without the instrument --------------------------------------------

  void offlineStartWorksOnFilesAndSendsNothing() {
    // A journal an earlier run left: neither recovered nor touched.
    WriteFile("measures/.recording.dat", "left by an earlier run\n");
    WriteMeasurement("measures/run1.dat", Session());
    OfflineStart = true;
    Open({fake->path});
    QVERIFY(Offline);
    QVERIFY(!Connected);
    QCOMPARE(StatusNow, QString("Working without the instrument: files only"));
    for (QWidget* control : InstrumentControls()) {
      QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
      QVERIFY(control->toolTip().contains("\n\nNot available: the program works without"));
    }
    for (QWidget* control :
         std::vector<QWidget*>{w->RedrawButton, w->SaveButton, w->SaveimageButton, w->FitlinButton,
                               w->FitaxesButton, w->QuitButton, w->MassEdit})
      QVERIFY(control->isEnabled());
    // Ticks come and go without a message or a command.
    for (int i = 0; i < 8; ++i) w->TimerTimer();

    prompts.openNames = {"measures/run1.dat"};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QCOMPARE(DataNum, 40);
    QCOMPARE(StatusEvent, QString("Loaded measures/run1.dat: 40 records"));
    Analyse(w->FitlinButton, 10, 40);
    QVERIFY(analysis::LinFitB);
    QTest::mouseClick(w->FitaxesButton, Qt::LeftButton);
    QCOMPARE(tempchart::AxisMax(1), std::ceil(5400 * 1.05));
    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    QCOMPARE(QDir("prints").entryList(QDir::Files).size(), 1);
    prompts.saveNames = {"measures/again.dat"};
    QTest::mouseClick(w->SaveButton, Qt::LeftButton);
    QVERIFY(QFile::exists("measures/again.dat"));
    QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    QCOMPARE(prompts.endCodes, std::vector<int>{0});

    QVERIFY2(prompts.messages.isEmpty(), qPrintable(prompts.messages.join("|")));
    QVERIFY(prompts.notices.isEmpty());
    QVERIFY(fake->Commands().empty());
    journal::Wait();
    QCOMPARE(ReadFile("measures/.recording.dat"), QByteArray("left by an earlier run\n"));
  }

  void notConnectedMessageOffersTheFilesOrEnds_data() {
    QTest::addColumn<bool>("offline");
    QTest::newRow("OK") << false;
    QTest::newRow("Open without instrument") << true;
  }
  void notConnectedMessageOffersTheFilesOrEnds() {
    QFETCH(bool, offline);
    prompts.offline = offline;
    Open({dir->path().toStdString() + "/no-port"});
    QVERIFY(!Connected && !Offline);
    w->TimerTimer();
    QCOMPARE(prompts.messages, QStringList{"Cannot connect to USB"});
    QCOMPARE(prompts.endCodes, offline ? std::vector<int>{} : std::vector<int>{0});
    QCOMPARE(Offline, offline);
    QCOMPARE(w->StartButton->isEnabled(), !offline);
    // Asked once only.
    w->TimerTimer();
    QCOMPARE(prompts.messages.size(), 1);
  }

  // ---- marker times ------------------------------------------------------

  void markerFieldsFollowTheMarkersAndMoveThem() {
    OpenAttached();
    QCOMPARE(w->Marker1Edit->text(), QString());
    Fill(Session());
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    // The first stage's placement stays: 10 % and 90 % of 9000 s.
    QCOMPARE(w->Marker1Edit->text(), QString("900.0"));
    QCOMPARE(w->Marker2Edit->text(), QString("8100.0"));
    QCOMPARE(w->MarkerLabel->text(), QString("36 records between (no. 5 to 40), 7200.0 s apart"));

    // A drag with the mouse: the field follows the marker.
    QCustomPlot* chart = w->TempChart;
    const QPointF from(chart->xAxis->coordToPixel(900), chart->height() / 2.0);
    const QPointF to(chart->xAxis->coordToPixel(3000), chart->height() / 2.0);
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, at, chart->mapToGlobal(at), Qt::LeftButton, buttons, {});
      QApplication::sendEvent(chart, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton);
    send(QEvent::MouseMove, to, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    const double dragged = tempchart::MarkerPosition(0);
    QVERIFY(std::fabs(dragged - 3000) < 20);
    QCOMPARE(w->Marker1Edit->text(), QString::number(dragged, 'f', 1));

    // Typed times move the markers, a comma for the point too; the line
    // counts the records GetInterval will take.
    Type(w->Marker1Edit, "1000");
    Type(w->Marker2Edit, "2050,5");
    QCOMPARE(tempchart::MarkerPosition(0), 1000.0);
    QCOMPARE(tempchart::MarkerPosition(1), 2050.5);
    QCOMPARE(w->Marker2Edit->text(), QString("2050.5"));
    QCOMPARE(w->MarkerLabel->text(), QString("12 records between (no. 5 to 16), 1050.5 s apart"));
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QCOMPARE(analysis::N0, 5);
    QCOMPARE(analysis::N1, 16);

    // What is not a time changes nothing and says so.
    Type(w->Marker1Edit, "soon");
    QCOMPARE(tempchart::MarkerPosition(0), 1000.0);
    QCOMPARE(w->Marker1Edit->text(), QString("1000.0"));
    QCOMPARE(StatusEvent, QString("\"soon\" is not a time in seconds"));

    // A time far beyond any measurement reads as a number, not 309 digits.
    Type(w->Marker2Edit, "1e308");
    QCOMPARE(tempchart::MarkerPosition(1), 1e308);
    QCOMPARE(w->Marker2Edit->text(), QString("1e+308"));
    QVERIFY2(w->MarkerLabel->text().endsWith("1e+308 s apart"), qPrintable(w->MarkerLabel->text()));
  }

  // ---- status line -------------------------------------------------------

  void statusLineSaysWhatHappened() {
    OpenAttached();
    QCOMPARE(StatusNow, QString("Waiting for Start"));
    Fill(Session());
    prompts.saveNames = {QDir::current().absoluteFilePath("measures/run1.dat")};
    QTest::mouseClick(w->SaveButton, Qt::LeftButton);
    QCOMPARE(StatusEvent, QString("Saved measures/run1.dat"));
    QVERIFY(w->StatusEventLabel->text().endsWith("Saved measures/run1.dat"));

    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    const QStringList images = QDir("prints").entryList(QDir::Files);
    QCOMPARE(images.size(), 1);
    QCOMPARE(StatusEvent, "Image prints/" + images[0]);

    Sent();
    // 10 V typed into U [V]: 3.20 V goes out, and the line says why.
    Type(w->UEdit->findChild<QLineEdit*>(), "10");
    QCOMPARE(w->UEdit->value(), 3.2);
    QCOMPARE(StatusEvent, QString("U limited to 3.20 V (the most the heater takes)"));
    const Commands sent = Sent();
    QVERIFY(!sent.empty());
    QCOMPARE(sent.back(), std::string("UOUT 3.200"));

    // The output outside a measurement: nothing is sent, and the line says why.
    QTest::mouseClick(w->UoutButton, Qt::LeftButton);
    QCOMPARE(StatusEvent, QString("The output can be switched only while a measurement runs"));
    QVERIFY(Sent().empty());
    QCOMPARE(Face(w->UoutButton), Silver);

    // Recording: since when, for how long, how many records.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QVERIFY(Running);
    QVERIFY2(StatusNow.contains(QRegularExpression(
                 "^Recording since \\d\\d:\\d\\d:\\d\\d \\(0:00:0\\d, 0 records\\)$")),
             qPrintable(StatusNow));
    DATA_LIST.resize(13);
    DataNum = 12;
    w->TimerTimer();
    QVERIFY2(StatusNow.endsWith(", 12 records)"), qPrintable(StatusNow));
    // Stopped: while the last request's block is awaited the line says so.
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QVERIFY2(StatusNow == "Waiting for Start" ||
                 StatusNow == "Stopped; taking the instrument's last block (12 records)",
             qPrintable(StatusNow));
    QTRY_COMPARE_WITH_TIMEOUT((w->TimerTimer(), StatusNow), QString("Waiting for Start"), 30000);
    QVERIFY(prompts.messages.isEmpty());

    // 40 C typed as the heater target: 38 C goes out.
    Type(w->TempheaterEdit->findChild<QLineEdit*>(), "40");
    QCOMPARE(StatusEvent,
             QString("T heater limited to 38.00 C (the highest target the heater takes)"));
    QCOMPARE(Sent().back(), std::string("TTARGET 38.000"));

    // The instrument goes away: since when, and that it is looked for.
    fake->HangUp();
    QTRY_VERIFY_WITH_TIMEOUT((w->TimerTimer(), linkhealth::Now != linkhealth::State::Connected),
                             20000);
    QVERIFY2(
        StatusNow.contains(QRegularExpression(
            "^Instrument lost since \\d\\d:\\d\\d:\\d\\d; looking for it \\(12 records kept\\)$")),
        qPrintable(StatusNow));
  }

  // ---- Fit axes ----------------------------------------------------------

  void fitAxesFitsTheLoadedRecords() {
    OpenAttached();
    QTest::mouseClick(w->FitaxesButton, Qt::LeftButton);
    QCOMPARE(StatusEvent, QString("No records to fit the axes to"));
    QCOMPARE(tempchart::AxisMin(0), 25.0);

    // 22 C to 31.5 C over 1260 s: 5 % of the span on either side.
    std::vector<DATA_T> records;
    for (int i = 0; i <= 126; ++i) records.push_back(Record(10 * i, 22 + 9.5 * i / 126.0));
    WriteMeasurement("measures/room.dat", records);
    prompts.openNames = {"measures/room.dat"};
    QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    QCOMPARE(DataNum, 127);
    QTest::mouseClick(w->FitaxesButton, Qt::LeftButton);
    QCOMPARE(w->TempminEdit->value(), 21.5);
    QCOMPARE(w->TempmaxEdit->value(), 32.0);
    QCOMPARE(w->TimeEdit->value(), 1323.0);
    QCOMPARE(tempchart::AxisMin(0), 21.5);
    QCOMPARE(tempchart::AxisMax(0), 32.0);
    QCOMPARE(tempchart::AxisMax(1), 1323.0);
    QCOMPARE(StatusEvent, QString("Axes fitted to the records: 21.50 to 32.00 C, 0 to 1323.0 s"));
  }

  // ---- specific heat -----------------------------------------------------

  void massGivesTheSpecificHeat() {
    OpenAttached();
    Fill(Session());
    Type(w->MassEdit, "2.5");
    QCOMPARE(w->MassResult->text(),
             QString("Specific heat: needs C_sample (Fit heating, then Integral)"));
    Analyse(w->FitlinButton, 10, 40);
    Analyse(w->FitexpButton, 1000, 4000);
    Analyse(w->IntButton, 10, 40);
    QVERIFY(analysis::Q_CurrentB);
    // The sample's heat capacity of the chart's row, per gram.
    const double cSample = analysis::Q / (analysis::T_CHAM - analysis::T_INFT);
    const auto derived = analysis::CurrentDerived().C_SAMPLE;
    QVERIFY(derived);
    QCOMPARE(derived->value, cSample);
    // Without the heating fit only the straight line's figure, said to be
    // uncorrected.
    const QString expected =
        QString::fromUtf8(
            "c = %1 \u00b1 %2 J/(g\u00b7K), uncorrected (straight line): Fit heating gives the "
            "loss-corrected one")
            .arg(QString::fromStdString(analysis::FormatNumber(cSample / 2.5)),
                 QString::fromStdString(analysis::FormatNumber(derived->se / 2.5)));
    QCOMPARE(w->MassResult->text(), expected);
    QVERIFY(expected.startsWith("c = 0.7807 \u00b1 "));

    Type(w->MassEdit, "0");
    QCOMPARE(w->MassResult->text(), QString("The mass must be a number above 0"));
    Type(w->MassEdit, "5,0");
    QVERIFY(w->MassResult->text().startsWith("c = 0.3903 "));
    w->MassEdit->clear();
    QCOMPARE(w->MassResult->text(), QString());
    // A new first stage takes the result off the chart, and its specific heat.
    w->MassEdit->setText("2.5");
    QTest::mouseClick(w->FitlinButton, Qt::LeftButton);
    QVERIFY(w->MassResult->text().startsWith("Specific heat: needs C_sample"));
  }

  // ---- tooltips ----------------------------------------------------------

  void everyControlSaysWhatItDoes() {
    OpenAttached();
    int controls = 0;
    for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      // The status line's tooltip is the whole of its text.
      if (!child->isVisible() || child == w->StatusNowLabel || child == w->StatusEventLabel)
        continue;
      QVERIFY2(!child->toolTip().isEmpty(),
               qPrintable(child->metaObject()->className() + (" " + child->objectName())));
      ++controls;
    }
    QVERIFY(controls >= 28);
    QVERIFY(w->TempmaxEdit->toolTip().startsWith("Top end of the temperature axis (left) [C]"));
    QVERIFY(w->TempminEdit->toolTip().startsWith("Bottom end of the temperature axis (left) [C]"));
    QVERIFY(w->TimeEdit->toolTip().startsWith("Right end of the time axis (bottom) [s]"));
    QVERIFY(w->UEdit->toolTip().contains("[V]"));
  }
};

QTEST_MAIN(SessionTest)
#include "session_test.moc"
