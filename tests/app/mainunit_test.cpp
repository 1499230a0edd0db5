// The main window as the program opens and closes it: the start-up against a
// fake instrument on a pseudo-terminal (or none), the designed controls and
// focus order, the parameter file read at start-up, and what closing sends.
// Prompts, dialogs and the end of the process are replaced, and every test
// runs in a temporary working folder.
#include "mainunit.h"

#include <qcustomplot.h>
#include <QApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "anastate.h"
#include "comusb.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

class MainUnitTest : public WindowTest {
  Q_OBJECT

 private slots:
  // ---- start-up, window, closing -----------------------------------------

  void startupPutsInstrumentIntoRemoteOperation() {
    Close();
    ResetState();
    Open({fake->path});
    QCOMPARE(Sent(), (Commands{"RESET", "MANUAL 0", "UOUT 0", "TTARGET 18"}));
    QVERIFY(Connected);
    QVERIFY(!ManualB);
    QVERIFY(timerStarted);
    QCOMPARE(w->Timer->interval(), 250);
    // The fields keep their designed values, whatever was just sent.
    QCOMPARE(w->ManualButton->text(), QString("Remote"));
    QCOMPARE(w->TempheaterEdit->value(), 20.0);
    QCOMPARE(w->UEdit->value(), 1.0);
  }

  void missingInstrumentReportsAndEnds() {
    Close();
    ResetState();
    Open({dir->path().toStdString() + "/no-port", dir->path().toStdString() + "/no-port-either"});
    QVERIFY(!Connected);
    QVERIFY(ManualB);
    QVERIFY(timerStarted);
    QVERIFY(prompts.messages.isEmpty());
    Tick();
    QCOMPARE(prompts.messages, QStringList{"Cannot connect to USB"});
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    // Ticks while the message is up (or after) show nothing more.
    Tick(3);
    QCOMPARE(prompts.messages.size(), 1);
    QVERIFY(fake->Commands().empty());
  }

  void portThatCannotBeOpenedIsNamedInTheMessage() {
    // As root no permission can be refused; a folder in the port list is a
    // port that exists and cannot be opened all the same.
    Close();
    ResetState();
    QDir().mkdir("ttyACM1");
    const QString folder = QDir::current().absoluteFilePath("ttyACM1");
    Open({dir->path().toStdString() + "/no-port", folder.toStdString()});
    QVERIFY(!Connected);
    QVERIFY(prompts.messages.isEmpty());
    Tick();
    QCOMPARE(prompts.messages.size(), 1);
    const QStringList lines = prompts.messages[0].split('\n');
    QCOMPARE(lines[0], QString("Cannot connect to USB"));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(folder + " exists but cannot be opened: "), qPrintable(lines[1]));
    QVERIFY(!prompts.messages[0].contains("no-port"));
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    QVERIFY(fake->Commands().empty());
  }

  void windowMatchesTheDesign() {
    QCOMPARE(w->windowTitle(), QString("Calorimetry"));
    // The designed area and the status line below it.
    QCOMPARE(w->size(), QSize(1028, 760));
    QCOMPARE(w->minimumSize(), QSize(1000, 650));

    struct Place {
      QWidget* control;
      QRect rect;
      QString text;
    };
    auto text = [](QWidget* c) {
      if (auto* b = qobject_cast<QPushButton*>(c)) return b->text();
      if (auto* e = qobject_cast<QLineEdit*>(c)) return e->text();
      return QString();
    };
    const std::vector<Place> places = {
        {w->ManualButton, {696, 32, 120, 48}, "Remote"},
        {w->TempheaterButton, {696, 96, 120, 48}, "T heater [C]"},
        {w->UoutButton, {696, 160, 120, 48}, "U [V]"},
        {w->TempheaterEdit, {832, 104, 141, 36}, ""},
        {w->UEdit, {832, 168, 141, 36}, ""},
        {w->poweredit, {320, 104, 168, 36}, "power="},
        {w->Tempheater, {512, 104, 168, 36}, "T heater="},
        {w->Uout, {512, 168, 168, 36}, "U="},
        {w->T, {752, 232, 168, 36}, "T="},
        {w->T0Edit, {752, 280, 168, 36}, "T_out="},
        {w->StartButton, {696, 344, 120, 48}, "Start"},
        {w->SaveButton, {844, 344, 120, 48}, "Save"},
        {w->RedrawButton, {696, 408, 124, 46}, "Redrow"},
        {w->SaveimageButton, {840, 408, 124, 46}, "Save image"},
        {w->FitlinButton, {844, 472, 120, 48}, "Fit linear"},
        {w->FitexpButton, {844, 536, 120, 48}, "Fit exp."},
        {w->IntButton, {844, 600, 120, 48}, "Integral"},
        {w->QuitButton, {928, 672, 81, 43}, "Quit"},
        {w->TempmaxEdit, {8, 172, 128, 36}, ""},
        {w->TempminEdit, {8, 679, 128, 36}, ""},
        {w->TimeEdit, {616, 680, 128, 36}, ""},
        {w->TempChart, {24, 224, 655, 448}, ""},
    };
    for (const Place& p : places) {
      QCOMPARE(p.control->geometry(), p.rect);
      QCOMPARE(text(p.control), p.text);
      if (auto* b = qobject_cast<QPushButton*>(p.control))
        QCOMPARE(Face(b), b == w->QuitButton ? Olive : Silver);
      if (qobject_cast<QLineEdit*>(p.control) || qobject_cast<QDoubleSpinBox*>(p.control)) {
        QCOMPARE(p.control->font().family(), QString("Sans"));
        QCOMPARE(p.control->font().pixelSize(), 16);
      }
    }

    struct Range {
      SpinEdit* spin;
      double min, max, step, value;
      QString shown;
    };
    for (const Range& r : std::vector<Range>{{w->TempheaterEdit, 18, 38, 0.01, 20, "20.00"},
                                             {w->UEdit, 0, 3.2, 0.01, 1, "1.00"},
                                             {w->TempmaxEdit, 10, 40, 0.01, 30, "30.00"},
                                             {w->TempminEdit, 10, 35, 0.01, 25, "25.00"},
                                             {w->TimeEdit, 0, 100000, 0.1, 9000, "9000.00"}}) {
      QCOMPARE(r.spin->minimum(), r.min);
      QCOMPARE(r.spin->maximum(), r.max);
      QCOMPARE(r.spin->singleStep(), r.step);
      QCOMPARE(r.spin->value(), r.value);
      QCOMPARE(r.spin->text(), r.shown);
    }

    // Focus order, and the focus on "T heater [C]" when the window opens.
    const QList<QWidget*> order = {w->TempheaterButton,
                                   w->UoutButton,
                                   w->ManualButton,
                                   w->TempheaterEdit,
                                   w->UEdit,
                                   w->Tempheater,
                                   w->Uout,
                                   w->T,
                                   w->QuitButton,
                                   w->SaveimageButton,
                                   w->StartButton,
                                   w->SaveButton,
                                   w->poweredit,
                                   w->TempmaxEdit,
                                   w->TempminEdit,
                                   w->T0Edit,
                                   w->TimeEdit,
                                   w->FitlinButton,
                                   w->FitexpButton,
                                   w->IntButton,
                                   w->RedrawButton,
                                   w->FitheatButton,
                                   w->SavereportButton,
                                   w->ResultsButton};
    QList<QWidget*> chain;
    QWidget* c = w->TempheaterButton;
    do {
      if (order.contains(c) && !chain.contains(c)) chain << c;
      c = c->nextInFocusChain();
    } while (c != w->TempheaterButton);
    QCOMPARE(chain, order);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->TempheaterButton));
  }

  void spinFieldKeepsTheDigitsItIsGiven() {
    w->TempmaxEdit->setValue(25.001);
    QCOMPARE(w->TempmaxEdit->text(), QString("25.00"));
    // Enter makes the box re-read its text; the value must survive it.
    QTest::keyClick(w->TempmaxEdit, Qt::Key_Return);
    QCOMPARE(w->TempmaxEdit->value(), 25.001);
    w->TempmaxEdit->clearFocus();
    QCOMPARE(w->TempmaxEdit->value(), 25.001);
  }

  void closingSendsResetAndEnds_data() {
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("unsaved");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("questions");
    QTest::addColumn<int>("saveDialogs");
    QTest::newRow("quit, saved") << true << false << false << false << 0 << 0;
    QTest::newRow("close, saved") << false << false << false << false << 0 << 0;
    QTest::newRow("close, unsaved, No") << false << true << false << false << 1 << 0;
    QTest::newRow("quit, unsaved, Yes, dialog cancelled")
        << true << true << true << false << 1 << 1;
    QTest::newRow("quit while running") << true << false << false << true << 0 << 0;
  }
  void closingSendsResetAndEnds() {
    QFETCH(bool, quit);
    QFETCH(bool, unsaved);
    QFETCH(bool, answerYes);
    QFETCH(bool, running);
    Sent();
    SaveRequest = unsaved;
    Running = running;
    prompts.answers = {answerYes};
    if (quit)
      QTest::mouseClick(w->QuitButton, Qt::LeftButton);
    else
      w->close();
    QCOMPARE(Sent(), Commands{"RESET"});
    QCOMPARE(prompts.endCodes, std::vector<int>{0});
    QTEST(prompts.questions, "questions");
    QTEST(prompts.saveDialogs, "saveDialogs");
    QVERIFY(ManualB);
    QVERIFY(!SaveRequest);
    QVERIFY(QDir(".").entryList(QDir::Files).isEmpty());
  }

  // ---- the parameter file ----------------------------------------------

  // A parameter file without a number: R is 0 as before, and the operator is
  // told once, after the window is shown, without waiting for an answer.
  void unreadableParameterFileIsReportedOnceShown() {
    Close();
    ResetState();
    WriteFile("param.dat", "4,6 ohm\n");
    comusb::PortPaths = {};
    w = new TMain;
    w->Timer->stop();
    QCoreApplication::processEvents();
    QCOMPARE(analysis::R, 0.0);
    QVERIFY(prompts.notices.isEmpty());  // not before the window is up
    QVERIFY(prompts.messages.isEmpty());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    const QString& text = prompts.notices[0];
    QVERIFY2(text.contains("\"param.dat\""), qPrintable(text));
    QVERIFY2(text.contains("\"4,6\""), qPrintable(text));
    QVERIFY2(text.contains("heat capacities cannot be computed"), qPrintable(text));
    w->hide();
    w->show();
    QTest::qWait(20);
    QCOMPARE(prompts.notices.size(), 1);
    QVERIFY(prompts.messages.isEmpty());

    // A file of blanks alone holds no resistance either.
    Close();
    ResetState();
    WriteFile("param.dat", "  \n\t\n");
    comusb::PortPaths = {};
    w = new TMain;
    w->Timer->stop();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE_WITH_TIMEOUT(prompts.notices.size(), 1, 30000);
    QCOMPARE(analysis::R, 0.0);
    QVERIFY2(prompts.notices[0].contains("\"param.dat\""), qPrintable(prompts.notices[0]));
    QVERIFY2(prompts.notices[0].contains("heat capacities cannot be computed"),
             qPrintable(prompts.notices[0]));

    // A good file, or none, says nothing.
    Close();
    ResetState();
    WriteFile("param.dat", "5.2\n");
    Open({});
    QTest::qWait(20);
    QCOMPARE(analysis::R, 5.2);
    QVERIFY(prompts.notices.isEmpty());
  }
};

QTEST_MAIN(MainUnitTest)
#include "mainunit_test.moc"
