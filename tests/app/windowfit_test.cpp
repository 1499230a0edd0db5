// The window at the sizes a laptop gives it, axes that follow a recording,
// Escape during a first stage, Cancel at the "not saved" question, the
// folders the program creates, and the records table with its mask. Prompts,
// dialogs and the end of the process are replaced, and every test runs in a
// temporary working folder.
#include <qcustomplot.h>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <cmath>

#include "anastate.h"
#include "comusb.h"
#include "fakeinstrument.h"
#include "instrument.h"
#include "journal.h"
#include "mainunit.h"
#include "recordmask.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using windowfixture::prompts;
using windowfixture::WindowTest;
using windowstate::Fill;
using windowstate::Type;

namespace {

DATA_T Record(double time, double t, double u = 0) {
  return windowfixture::Record(time, t, 22, 30, u);
}

// A heating at 3 V (2..200 s, with a curve the line can tell) and a cooling
// towards 22 C (202..600 s), a record every 2 s.
std::vector<DATA_T> Session() {
  std::vector<DATA_T> records;
  for (int i = 1; i <= 300; ++i) {
    const double t = 2.0 * i;
    if (t <= 200)
      records.push_back(Record(t, 22 + 0.01 * t - 1e-5 * t * t + 0.002 * std::sin(t), 3));
    else
      records.push_back(Record(t, 22 + 1.6 * std::exp(-0.004 * (t - 200)) + 0.002 * std::sin(t)));
  }
  return records;
}

}  // namespace

class WindowFitTest : public WindowTest {
  Q_OBJECT

  // The list grows as the acquisition grows it.
  static void Store(const DATA_T& r) {
    DATA_LIST.resize(DataNum + 1);
    AppendGrowing(DATA_LIST, r);
    ++DataNum;
  }
  // A record as the acquisition stores it while a measurement runs.
  void Append(double time, double t) {
    Store(Record(time, t));
    tempchart::Add_Draw(DATA_LIST[DataNum]);
    FollowRecords();
  }
  QTableView* Table() const { return w->window()->findChild<QTableView*>("RecordTable"); }

 private slots:
  void init() { Begin(); }

  // ---- the window's size -------------------------------------------------

  void everyControlIsInsideAtEverySize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(1000, 650);
    QTest::newRow("laptop under a panel") << QSize(1366, 700);
    QTest::newRow("designed") << QSize(1028, 760);
    QTest::newRow("large") << QSize(1600, 1000);
  }
  void everyControlIsInsideAtEverySize() {
    QFETCH(QSize, size);
    OfflineStart = true;
    Open();
    QCOMPARE(w->minimumSize(), QSize(1000, 650));
    w->resize(size);
    QTRY_COMPARE(w->size(), size);
    std::vector<QWidget*> controls;
    for (QWidget* c : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
      if (!c->isWindow() && c->isVisible()) controls.push_back(c);
    QVERIFY(controls.size() > 30);
    for (QWidget* c : controls) {
      const QString name = c->objectName().isEmpty() ? QString(c->metaObject()->className()) + " " +
                                                           c->property("text").toString()
                                                     : c->objectName();
      QVERIFY2(w->rect().contains(c->geometry()), qPrintable(name));
      // Nothing lies over anything else.
      for (QWidget* other : controls)
        if (other != c)
          QVERIFY2(!c->geometry().intersects(other->geometry()),
                   qPrintable(name + " / " + other->metaObject()->className() + " " +
                              other->property("text").toString()));
    }
    // The chart takes what the controls leave.
    QCOMPARE(w->TempChart->size(), QSize(655 + size.width() - 1028, 448 + size.height() - 760));
    QCOMPARE(w->QuitButton->geometry().bottomRight(),
             QPoint(1008 + size.width() - 1028, 714 + size.height() - 760));
  }

  // ---- axes that follow the records ----------------------------------------

  void axesFollowARecordingUntilTheOperatorSetsThem() {
    OpenAttached();
    Running = true;
    // At room temperature, far below the designed 25..30 C.
    Append(1, 21.5);
    QVERIFY(tempchart::AxisMin(0) <= 21.5 && tempchart::AxisMax(0) >= 21.5);
    QVERIFY(tempchart::AxisMax(1) >= 1 && tempchart::AxisMax(1) < 9000);
    for (int i = 2; i <= 400; ++i) Append(i, 21.5 + 0.01 * i);
    QVERIFY(tempchart::AxisMin(0) <= 21.5 && tempchart::AxisMax(0) >= 25.5);
    QVERIFY(tempchart::AxisMax(1) >= 400);
    // The fields show what the axes show.
    QCOMPARE(w->TempmaxEdit->value(), tempchart::AxisMax(0));
    QCOMPARE(w->TimeEdit->value(), tempchart::AxisMax(1));

    // The operator's range stays, whatever comes.
    w->TempmaxEdit->setValue(24);
    QTest::keyClick(w->TempmaxEdit, Qt::Key_Return);
    const double timeMax = tempchart::AxisMax(1);
    for (int i = 401; i <= 1000; ++i) Append(i, 21.5 + 0.01 * i);
    QCOMPARE(tempchart::AxisMax(0), 24.0);
    QCOMPARE(tempchart::AxisMax(1), timeMax);

    // A wheel turn over the chart is setting them too; "Fit axes" lets them
    // follow again.
    QTest::mouseClick(w->FitaxesButton, Qt::LeftButton);
    QVERIFY(!AxesSetByOperator);
    Append(1001, 40);
    QVERIFY(tempchart::AxisMax(0) >= 39.9);
    QWheelEvent wheel(QPointF(300, 200), w->TempChart->mapToGlobal(QPointF(300, 200)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w->TempChart, &wheel);
    QVERIFY(AxesSetByOperator);
    QVERIFY(std::fabs(w->TempmaxEdit->value() - std::min(40.0, tempchart::AxisMax(0))) < 1e-6);
  }

  // ---- Escape --------------------------------------------------------------

  void escapeTakesAFirstStageBack_data() {
    QTest::addColumn<QString>("button");
    QTest::newRow("Fit linear") << "Fit linear";
    QTest::newRow("Fit exp.") << "Fit exp.";
    QTest::newRow("Integral") << "Integral";
    QTest::newRow("Fit heating") << "Fit heating";
  }
  void escapeTakesAFirstStageBack() {
    QFETCH(QString, button);
    OfflineStart = true;
    Open();
    Fill(Session());
    Analyse(w->FitlinButton, 10, 190);
    QVERIFY2(analysis::LinFitB, qPrintable(prompts.messages.join("|")));
    const double a = analysis::A;
    QPushButton* stray = nullptr;
    for (QPushButton* b : {w->FitlinButton, w->FitexpButton, w->IntButton, w->FitheatButton})
      if (b->text() == button) stray = b;
    QVERIFY(stray);

    // The stray click takes the result off the chart ...
    QTest::mouseClick(stray, Qt::LeftButton);
    QCOMPARE(stray->text(), QString("Select interval"));
    QVERIFY(!analysis::LinFitB);
    QVERIFY(!tempchart::LinFuncActive());
    QVERIFY(tempchart::MarkerPosition(0) != 10.0);
    // ... and Escape puts it back, with the markers where they were.
    QTest::keyClick(w, Qt::Key_Escape);
    QCOMPARE(stray->text(), button);
    QCOMPARE(Face(stray), Silver);
    QVERIFY(analysis::LinFitB);
    QVERIFY(tempchart::LinFuncActive());
    QCOMPARE(analysis::A, a);
    QCOMPARE(tempchart::MarkerPosition(0), 10.0);
    QCOMPARE(tempchart::MarkerPosition(1), 190.0);
    // The button starts over with its first stage.
    QTest::mouseClick(stray, Qt::LeftButton);
    QCOMPARE(stray->text(), QString("Select interval"));
  }

  // ---- Cancel at "not saved" -----------------------------------------------

  void cancelAtTheQuestionStopsTheAction_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("cancel");
    for (const char* action : {"Start", "Redrow", "Quit", "close"}) {
      QTest::newRow(qPrintable(QString(action) + " Cancel")) << action << true;
      QTest::newRow(qPrintable(QString(action) + " No")) << action << false;
    }
  }
  void cancelAtTheQuestionStopsTheAction() {
    QFETCH(QString, action);
    QFETCH(bool, cancel);
    OpenAttached();
    Fill(Session());
    SaveRequest = true;
    prompts.answers = {cancel ? SaveAnswer::Cancel : SaveAnswer::No};
    prompts.openNames = {"measures/none.dat"};
    if (action == "Start") QTest::mouseClick(w->StartButton, Qt::LeftButton);
    if (action == "Redrow") QTest::mouseClick(w->RedrawButton, Qt::LeftButton);
    if (action == "Quit") QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    if (action == "close") w->close();
    QCOMPARE(prompts.questions, 1);
    // Cancel: the measurement stays in the list, unsaved, and nothing else
    // happens. No: the action goes on.
    // (A Redrow that loads nothing leaves the measurement unsaved as well.)
    QCOMPARE(SaveRequest, cancel || action == "Start" || action == "Redrow");
    QCOMPARE(Running, !cancel && action == "Start");
    QCOMPARE(prompts.openDialogs, !cancel && action == "Redrow" ? 1 : 0);
    QCOMPARE(prompts.endCodes.empty(), cancel || action == "Start" || action == "Redrow");
    if (cancel) QCOMPARE(DataNum, 300);
  }

  // ---- folders -------------------------------------------------------------

  void missingFoldersAreCreated() {
    QDir("measures").removeRecursively();
    QDir("prints").removeRecursively();
    OfflineStart = true;
    Open();
    QVERIFY(QDir("measures").exists() && QDir("prints").exists());
    QVERIFY2(StatusEvent.startsWith("Created measures/ and prints/"), qPrintable(StatusEvent));
    QTest::mouseClick(w->SaveimageButton, Qt::LeftButton);
    const QStringList images = QDir("prints").entryList(QDir::Files);
    QCOMPARE(images.size(), 1);
    QVERIFY2(!images[0].contains(':'), qPrintable(images[0]));
    QVERIFY(prompts.messages.isEmpty());
    Close();
    // Present ones are left alone and not mentioned.
    ResetState();
    OfflineStart = true;
    Open();
    QVERIFY2(!StatusEvent.contains("Created"), qPrintable(StatusEvent));
    QCOMPARE(QDir("prints").entryList(QDir::Files), images);
  }

  // ---- the records table ---------------------------------------------------

  void tableAndChartPickEachOtherAndTheMaskReachesTheFit() {
    OfflineStart = true;
    Open();
    const std::vector<DATA_T> records = Session();
    Fill(records);
    QTest::mouseClick(w->TableButton, Qt::LeftButton);
    QTableView* table = Table();
    QVERIFY(table && table->isVisible());
    QCOMPARE(table->model()->rowCount(), 300);
    // A row picked rings its point; a click on a point picks its row.
    table->setCurrentIndex(table->model()->index(41, 2));
    QCOMPARE(tempchart::SelectedPoint(), 41);
    QTest::mouseClick(w->FitaxesButton, Qt::LeftButton);
    const QPoint at(std::lround(w->TempChart->xAxis->coordToPixel(records[149].MTIME)),
                    std::lround(w->TempChart->yAxis->coordToPixel(records[149].T)));
    QTest::mouseClick(w->TempChart, Qt::LeftButton, {}, at);
    QTRY_COMPARE(table->currentIndex().row(), 149);
    QCOMPARE(tempchart::SelectedPoint(), 149);

    // Unchecking records 30 and 31 masks them; the linear fit then gives
    // what it gives with them deleted.
    for (int row : {29, 30})
      QVERIFY(table->model()->setData(table->model()->index(row, 0), Qt::Unchecked,
                                      Qt::CheckStateRole));
    QCOMPARE(recordmask::Masked, (std::vector<int>{30, 31}));
    Analyse(w->FitlinButton, 10, 190);
    const double masked = analysis::A;
    std::vector<DATA_T> deleted = records;
    deleted.erase(deleted.begin() + 29, deleted.begin() + 31);
    recordmask::Clear();
    Fill(deleted);
    Analyse(w->FitlinButton, 10, 190);
    QCOMPARE(analysis::A, masked);
    Fill(records);
    Analyse(w->FitlinButton, 10, 190);
    QVERIFY(analysis::A != masked);
  }
};

QTEST_MAIN(WindowFitTest)
#include "windowfit_test.moc"
