// The operator's controls of the main window and what they send to a fake
// instrument on a pseudo-terminal: Start/Stop, Manual/Remote, "U [V]", the
// heater target and output voltage fields, values typed outside a field's
// range, mouse gestures on the spin fields, and the axis edits. Prompts are
// replaced, and every test runs in a temporary working folder.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>

#include "anastate.h"
#include "tempchart.h"
#include "windowfixture.h"

using namespace mainunit;
using namespace windowfixture;
using windowstate::Fill;

namespace {

// Operator actions on the heater-target and output-voltage controls.
enum Action {
  // Each action is stored in a data row as an int and cast back in the switch of valueControls, so
  // the enumerators only need to stay distinct; their order carries no meaning.
  EnterHeater,
  LetterHeater,
  TypeThenEnterHeater,
  KeyOnButton,
  EnterOnButton,
  ClickButton,
  MouseUpHeater,
  ChangeU,
  EnterU,
  LetterU,
  MouseUpU,
  ArrowU
};

// Mouse gestures on a spin field.
enum Gestures { ArrowThenText, TextClick, TwoTextClicks, RightOnText, MiddleOnArrow };

}  // namespace

class MainUnitControlsTest : public WindowTest {
  Q_OBJECT

  std::vector<SpinEdit*> Fields() const {
    // The data rows of the range and axis tests index this list, so its order is fixed: 0 is the
    // heater target, 1 the output voltage, 2 and 3 the temperature axis top and bottom, 4 the time
    // axis.
    return {w->TempheaterEdit, w->UEdit, w->TempmaxEdit, w->TempminEdit, w->TimeEdit};
  }
  // Mouse gestures on a spin field, delivered as the window system does: the
  // release goes to the widget that got the press, wherever the mouse is.
  void Gesture(SpinEdit* spin, int gesture) {
    // The spin field's QLineEdit child gives the text area, and its geometry tells the arrow area
    // apart from it.
    auto* text = spin->findChild<QLineEdit*>();
    // The up arrow sits at the right end of the box, above the middle.
    const QPoint up(spin->width() - 4, spin->height() / 4);
    // If a layout change put this point inside the text, a press "on the arrow" would land on the
    // text and step nothing, so every gesture below relies on this check.
    QVERIFY(!text->geometry().contains(up));
    const QPoint overText = text->geometry().center();
    switch (gesture) {
      // Both events go to the spin itself, with the release position over the text, so the press
      // steps the value once and the release still belongs to the same widget.
      case ArrowThenText:
        QTest::mousePress(spin, Qt::LeftButton, {}, up);
        QTest::mouseRelease(spin, Qt::LeftButton, {}, overText);
        break;
      case TextClick:
        QTest::mouseClick(text, Qt::LeftButton);
        break;
      case TwoTextClicks:
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::mouseClick(text, Qt::LeftButton);
        break;
      case RightOnText:
        QTest::mouseClick(text, Qt::RightButton);
        break;
      // A middle click on the arrow does not step the value: the data rows expect the release to
      // send the unchanged 1.250.
      case MiddleOnArrow:
        QTest::mouseClick(spin, Qt::MiddleButton, {}, up);
        break;
    }
  }

 private slots:
  // ---- operator controls -------------------------------------------------

  void startAndStop() {
    // With no unsaved measurement pending, the start asks nothing, which the zero question count
    // below relies on.
    SaveRequest = false;
    // The analysis flags, marker and fitted curves are all set beforehand, so the assertions after
    // the click show that the start clears each of them along with the two filled records.
    analysis::LinFitB = analysis::ExpFitB = analysis::IntB = true;
    tempchart::SetMarkerActive(0, true);
    tempchart::SetLinFuncActive(true);
    tempchart::SetExpFuncActive(true);
    Fill({Record(1, 25), Record(2, 26)});
    // Drains what earlier setup sent, so the next Sent() holds only the click's commands.
    Sent();
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"START 1"});
    QCOMPARE(prompts.questions, 0);
    QCOMPARE(w->StartButton->text(), QString("Stop"));
    QVERIFY(Running);
    QVERIFY(SaveRequest);
    QCOMPARE(DataNum, 0);
    QCOMPARE(tempchart::PointCount(), 0);
    QVERIFY(!tempchart::MarkerActive(0));
    QVERIFY(!tempchart::LinFuncActive());
    QVERIFY(!tempchart::ExpFuncActive());
    QVERIFY(!analysis::LinFitB);
    QVERIFY(!analysis::IntB);
    QVERIFY(!analysis::ExpFitB);

    // Stopping leaves the heater output as it was; only "START 0" goes out.
    UOutRunning = true;
    QTest::mouseClick(w->StartButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"START 0"});
    QCOMPARE(w->StartButton->text(), QString("Start"));
    QVERIFY(!Running);
    QVERIFY(UOutRunning);

    // Starting anew over an unsaved measurement asks first.
    prompts.answers = {false};
    // The earlier start left the measurement unsaved, so this start asks once; even with the
    // answer false, "START 1" still goes out.
    w->StartButtonClick();
    QCOMPARE(prompts.questions, 1);
    QCOMPARE(Sent(), Commands{"START 1"});
  }

  void manualAndRemote() {
    Sent();
    UOutRunning = true;
    SetFace(w->UoutButton, Red);
    // The first click switches to manual and the button then reads "Manual"; the second returns to
    // remote and also switches the output off.
    QTest::mouseClick(w->ManualButton, Qt::LeftButton);
    QCOMPARE(Sent(), Commands{"MANUAL 1"});
    QCOMPARE(w->ManualButton->text(), QString("Manual"));
    QVERIFY(ManualB);
    QTest::mouseClick(w->ManualButton, Qt::LeftButton);
    QCOMPARE(Sent(), (Commands{"MANUAL 0", "UOUTSTART 0"}));
    QCOMPARE(w->ManualButton->text(), QString("Remote"));
    QVERIFY(!ManualB);
    // The output was switched off, and the button shows it: the next U click
    // during a measurement switches it on again.
    QVERIFY(!UOutRunning);
    QCOMPARE(Face(w->UoutButton), Silver);
    Running = true;
    ManualB = true;  // no value change goes out while the field is set up
    w->UEdit->setValue(1.5);
    ManualB = false;
    Sent();
    // Remote, measuring and output off: the click first sends the field's value with three
    // decimals, then switches the output on.
    QTest::mouseClick(w->UoutButton, Qt::LeftButton);
    QCOMPARE(Sent(), (Commands{"UOUT 1.500", "UOUTSTART 1"}));
    QCOMPARE(Face(w->UoutButton), Red);
  }

  // Each row gives the operating mode, whether a measurement runs, the output state before the
  // click, the exact commands and the output state after. In manual operation the click changes
  // nothing; in remote, an idle click can only switch the output off.
  void uoutButton_data() {
    QTest::addColumn<bool>("manual");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("outputOn");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("outputOnAfter");
    const QStringList none;
    QTest::newRow("remote, measuring, off: on")
        << false << true << false << QStringList{"UOUT 1.250", "UOUTSTART 1"} << true;
    QTest::newRow("remote, idle, off: nothing") << false << false << false << none << false;
    QTest::newRow("remote, idle, on: off")
        << false << false << true << QStringList{"UOUTSTART 0"} << false;
    QTest::newRow("remote, measuring, on: off")
        << false << true << true << QStringList{"UOUTSTART 0"} << false;
    QTest::newRow("manual, measuring, off: nothing") << true << true << false << none << false;
    QTest::newRow("manual, measuring, on: nothing") << true << true << true << none << true;
  }
  void uoutButton() {
    QFETCH(bool, manual);
    QFETCH(bool, running);
    QFETCH(bool, outputOn);
    QFETCH(QStringList, commands);
    QFETCH(bool, outputOnAfter);
    ManualB = true;  // no value change goes out while the field is set up
    w->UEdit->setValue(1.25);
    ManualB = manual;
    Running = running;
    UOutRunning = outputOn;
    // When nothing is sent, the face must keep this colour; otherwise it must be red for on and
    // silver for off.
    const QColor before = outputOn ? Red : Silver;
    SetFace(w->UoutButton, before);
    Sent();
    QTest::mouseClick(w->UoutButton, Qt::LeftButton);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
    QCOMPARE(UOutRunning, outputOnAfter);
    QCOMPARE(Face(w->UoutButton), commands.isEmpty() ? before : outputOnAfter ? Red : Silver);
    QCOMPARE(Running, running);
  }

  // Target and output-voltage values: each operator action, in remote and in
  // manual operation.
  void valueControls_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("manual");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    // Target values go out as "TTARGET" with three decimals, so 25.5 becomes "TTARGET 25.500".
    QTest::newRow("Enter in T heater field")
        << int(EnterHeater) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("Enter in T heater field, manual") << int(EnterHeater) << true << none;
    QTest::newRow("letter in T heater field") << int(LetterHeater) << false << none;
    QTest::newRow("typed 30 and Enter")
        << int(TypeThenEnterHeater) << false << QStringList{"TTARGET 30.000"};
    QTest::newRow("letter on T heater button")
        << int(KeyOnButton) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("Enter on T heater button")
        << int(EnterOnButton) << false << QStringList{"TTARGET 25.500"};
    QTest::newRow("letter on T heater button, manual") << int(KeyOnButton) << true << none;
    // A key on the heater button sends the target, but a click on it does not, nor does a mouse
    // release on the heater field.
    QTest::newRow("click on T heater button") << int(ClickButton) << false << none;
    QTest::newRow("mouse release on T heater field") << int(MouseUpHeater) << false << none;
    QTest::newRow("U value change") << int(ChangeU) << false << QStringList{"UOUT 2.000"};
    QTest::newRow("U value change, manual") << int(ChangeU) << true << none;
    QTest::newRow("Enter in U field") << int(EnterU) << false << QStringList{"UOUT 1.250"};
    QTest::newRow("Enter in U field, manual") << int(EnterU) << true << none;
    QTest::newRow("letter in U field") << int(LetterU) << false << none;
    QTest::newRow("mouse release on U field")
        << int(MouseUpU) << false << QStringList{"UOUT 1.250"};
    // A mouse release on the U field sends in manual operation too, while a value change or Enter
    // there sends nothing.
    QTest::newRow("mouse release on U field, manual")
        << int(MouseUpU) << true << QStringList{"UOUT 1.250"};
    // In remote, the arrow steps 1.25 by 0.01 to 1.26 and two commands go out, one for the value
    // change and one for the release; in manual, only the release sends.
    QTest::newRow("U arrow click")
        << int(ArrowU) << false << QStringList{"UOUT 1.260", "UOUT 1.260"};
    QTest::newRow("U arrow click, manual") << int(ArrowU) << true << QStringList{"UOUT 1.260"};
  }
  void valueControls() {
    QFETCH(int, action);
    QFETCH(bool, manual);
    QFETCH(QStringList, commands);
    // Setting the fields while ManualB is true keeps their value changes from reaching the
    // instrument; the row's mode is applied only afterwards.
    ManualB = true;
    w->TempheaterEdit->setValue(25.5);
    w->UEdit->setValue(1.25);
    ManualB = manual;
    Sent();
    auto* heaterText = w->TempheaterEdit->findChild<QLineEdit*>();
    auto* uText = w->UEdit->findChild<QLineEdit*>();
    switch (action) {
      case EnterHeater:
        QTest::keyClick(w->TempheaterEdit, Qt::Key_Return);
        break;
      case LetterHeater:
        QTest::keyClick(w->TempheaterEdit, Qt::Key_A);
        break;
      case TypeThenEnterHeater:
        w->TempheaterEdit->selectAll();
        QTest::keyClicks(w->TempheaterEdit, "30");
        QTest::keyClick(w->TempheaterEdit, Qt::Key_Return);
        break;
      case KeyOnButton:
        QTest::keyClick(w->TempheaterButton, Qt::Key_X);
        break;
      case EnterOnButton:
        QTest::keyClick(w->TempheaterButton, Qt::Key_Enter);
        break;
      case ClickButton:
        QTest::mouseClick(w->TempheaterButton, Qt::LeftButton);
        break;
      case MouseUpHeater:
        QTest::mouseClick(heaterText, Qt::LeftButton);
        break;
      case ChangeU:
        w->UEdit->setValue(2);
        break;
      case EnterU:
        QTest::keyClick(w->UEdit, Qt::Key_Return);
        break;
      case LetterU:
        QTest::keyClick(w->UEdit, Qt::Key_Z);
        break;
      case MouseUpU:
        QTest::mouseClick(uText, Qt::LeftButton);
        break;
      case ArrowU: {
        // The up arrow sits at the right end of the box, above the middle.
        const QPoint up(w->UEdit->width() - 4, w->UEdit->height() / 4);
        QVERIFY(!uText->geometry().contains(up));
        // The click goes to the spin itself at the arrow point, so it both steps the value and
        // runs the field's release handler.
        QTest::mouseClick(w->UEdit, Qt::LeftButton, {}, up);
        break;
      }
    }
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
  }

  // A number typed outside a field's range shows as typed and is clamped on
  // Enter or when the field loses the focus.
  void typedValueOutsideRangeIsClamped_data() {
    QTest::addColumn<int>("field");  // index into Fields()
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");  // Enter, else the focus moves on with Tab
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("commands");
    const QStringList none;
    // The heater field keeps values from 18 to 38, so 40 becomes 38 and 5 becomes 18; the text
    // shows two decimals.
    QTest::newRow("T heater 40, Enter")
        << 0 << "40" << true << 38.0 << "38.00" << QStringList{"TTARGET 38.000"};
    QTest::newRow("T heater 5, Enter")
        << 0 << "5" << true << 18.0 << "18.00" << QStringList{"TTARGET 18.000"};
    // Moving on with Tab clamps the heater value but sends no target; only Enter does.
    QTest::newRow("T heater 100, Tab") << 0 << "100" << false << 38.0 << "38.00" << none;
    QTest::newRow("T heater in range, Enter")
        << 0 << "37.5" << true << 37.5 << "37.50" << QStringList{"TTARGET 37.500"};
    // Enter in the U field sends twice, once as the clamp changes the value to 3.2 and once for
    // Enter itself; with Tab, only the change sends.
    QTest::newRow("U 4, Enter") << 1 << "4" << true << 3.2 << "3.20"
                                << QStringList{"UOUT 3.200", "UOUT 3.200"};
    QTest::newRow("U 7.5, Tab") << 1 << "7.5" << false << 3.2 << "3.20"
                                << QStringList{"UOUT 3.200"};
    // The axis fields send nothing to the instrument; their bounds here are 40 for the top, 10 for
    // the bottom and 100000 for the time.
    QTest::newRow("T max 50, Enter") << 2 << "50" << true << 40.0 << "40.00" << none;
    QTest::newRow("T min 5, Enter") << 3 << "5" << true << 10.0 << "10.00" << none;
    QTest::newRow("time 200000, Enter") << 4 << "200000" << true << 100000.0 << "100000.00" << none;
  }
  void typedValueOutsideRangeIsClamped() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(QStringList, commands);
    SpinEdit* spin = Fields()[field];
    // The window must be active for Tab to move the focus and for the focus loss to reach the
    // field, and the Tab rows depend on both.
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    spin->setFocus();
    // Selecting all makes the typed characters replace the current value instead of adding to it.
    spin->selectAll();
    Sent();
    QTest::keyClicks(spin, typed);
    // Typing shows what was typed and sends nothing yet.
    QCOMPARE(spin->text(), typed);
    QCOMPARE(Sent(), Commands{});
    QTest::keyClick(spin, enter ? Qt::Key_Return : Qt::Key_Tab);
    // Confirms that Tab really left the field, so a Tab row exercises the focus-loss path and not
    // a no-op.
    QVERIFY(enter || !spin->hasFocus());
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), shown);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
    // Enter in an axis field applies the clamped value to the chart.
    if (enter && spin == w->TempmaxEdit) QCOMPARE(tempchart::AxisMax(0), value);
    if (enter && spin == w->TempminEdit) QCOMPARE(tempchart::AxisMin(0), value);
    if (enter && spin == w->TimeEdit) QCOMPARE(tempchart::AxisMax(1), value);
  }

  // A release of any mouse button over a spin field runs its handler once,
  // wherever the press was. In manual operation only the release sends the
  // output voltage, so each "UOUT" is one run of UEditMouseUp.
  void mouseReleaseOverSpinFieldRunsHandlerOnce_data() {
    // Rows differ only in the gesture; the field is always UEdit at 1.25 in manual operation.
    QTest::addColumn<int>("gesture");
    QTest::addColumn<QStringList>("commands");
    QTest::newRow("press on arrow, release over text")
        << int(ArrowThenText) << QStringList{"UOUT 1.260"};
    QTest::newRow("click on text") << int(TextClick) << QStringList{"UOUT 1.250"};
    QTest::newRow("right click on text") << int(RightOnText) << QStringList{"UOUT 1.250"};
    QTest::newRow("middle click on arrow") << int(MiddleOnArrow) << QStringList{"UOUT 1.250"};
    QTest::newRow("two clicks on text")
        << int(TwoTextClicks) << QStringList{"UOUT 1.250", "UOUT 1.250"};
  }
  void mouseReleaseOverSpinFieldRunsHandlerOnce() {
    QFETCH(int, gesture);
    QFETCH(QStringList, commands);
    ManualB = true;
    // Set after ManualB so the setup itself sends nothing; 1.25 is what each release reports
    // unless the press on the arrow stepped it.
    w->UEdit->setValue(1.25);
    Sent();
    Gesture(w->UEdit, gesture);
    Commands expected;
    for (const QString& c : commands) expected.push_back(c.toStdString());
    QCOMPARE(Sent(), expected);
  }

  void mouseReleaseOverAxisFieldAppliesIt_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("gesture");
    QTest::addColumn<double>("value");  // set before the gesture
    QTest::addColumn<double>("axis");   // the axis end the field sets, afterwards
    // The top axis steps by 0.01, so a press on the arrow takes 30 to 30.01, and the time axis
    // steps by 0.1, taking 500 to 500.1; gestures that do not press the arrow apply the value
    // unchanged.
    QTest::newRow("T max, press on arrow, release over text")
        << 2 << int(ArrowThenText) << 30.0 << 30.01;
    QTest::newRow("T min, right click on text") << 3 << int(RightOnText) << 26.0 << 26.0;
    QTest::newRow("T min, press on arrow, release over text")
        << 3 << int(ArrowThenText) << 26.0 << 26.01;
    QTest::newRow("time, middle click on arrow") << 4 << int(MiddleOnArrow) << 500.0 << 500.0;
    QTest::newRow("time, press on arrow, release over text")
        << 4 << int(ArrowThenText) << 500.0 << 500.1;
  }
  void mouseReleaseOverAxisFieldAppliesIt() {
    QFETCH(int, field);
    QFETCH(int, gesture);
    QFETCH(double, value);
    QFETCH(double, axis);
    SpinEdit* spin = Fields()[field];
    spin->setValue(value);
    Gesture(spin, gesture);
    const double shown = spin == w->TempmaxEdit   ? tempchart::AxisMax(0)
                         : spin == w->TempminEdit ? tempchart::AxisMin(0)
                                                  : tempchart::AxisMax(1);
    // A tolerance is used because a stepped value such as 30 + 0.01 need not equal the literal
    // 30.01 exactly.
    QVERIFY(std::abs(shown - axis) < 1e-9);
  }

  // ---- axis edits --------------------------------------------------------

  void axisEdits_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<bool>("onMax");  // Enter in TempmaxEdit, else in TempminEdit
    QTest::addColumn<double>("minAfter");
    QTest::addColumn<double>("maxAfter");
    // When the bottom is not below the top, Enter in the top raises it to the bottom plus 0.001
    // (25 gives 25.001), and Enter in the bottom lowers it to the top minus 0.001 (30 gives
    // 29.999).
    QTest::newRow("max below min, Enter in max") << 25.0 << 20.0 << true << 25.0 << 25.001;
    QTest::newRow("min above max, Enter in min") << 35.0 << 30.0 << false << 29.999 << 30.0;
    QTest::newRow("min above max, Enter in max") << 35.0 << 30.0 << true << 35.0 << 35.001;
    QTest::newRow("equal, Enter in max") << 30.0 << 30.0 << true << 30.0 << 30.001;
    QTest::newRow("equal, Enter in min") << 30.0 << 30.0 << false << 29.999 << 30.0;
    // Here 10 − 0.001 falls below the bottom field's lower bound of 10, so the bottom is clamped
    // to 10 and both ends equal 10.
    QTest::newRow("max at its limit, Enter in min") << 20.0 << 10.0 << false << 10.0 << 10.0;
    QTest::newRow("in order, Enter in min") << 26.0 << 28.5 << false << 26.0 << 28.5;
  }
  void axisEdits() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(bool, onMax);
    QFETCH(double, minAfter);
    QFETCH(double, maxAfter);
    w->TempminEdit->setValue(min);
    w->TempmaxEdit->setValue(max);
    // The field that gets Enter decides which end moves, and the chart must then show the same
    // pair as the fields.
    QTest::keyClick(onMax ? w->TempmaxEdit : w->TempminEdit, Qt::Key_Return);
    QCOMPARE(w->TempminEdit->value(), minAfter);
    QCOMPARE(w->TempmaxEdit->value(), maxAfter);
    QCOMPARE(tempchart::AxisMin(0), minAfter);
    QCOMPARE(tempchart::AxisMax(0), maxAfter);
  }

  void axisEditsApplyOnEnterOrMouseRelease() {
    // Typing alone leaves the axis.
    w->TempmaxEdit->setFocus();
    w->TempmaxEdit->selectAll();
    QTest::keyClicks(w->TempmaxEdit, "28");
    QCOMPARE(w->TempmaxEdit->value(), 28.0);
    // 30.0 is the axis top the window starts with; the typed 28 is already the field's value but
    // reaches the chart only on Enter.
    QCOMPARE(tempchart::AxisMax(0), 30.0);
    QTest::keyClick(w->TempmaxEdit, Qt::Key_Return);
    QCOMPARE(tempchart::AxisMax(0), 28.0);

    w->TempminEdit->setValue(26);
    QTest::mouseClick(w->TempminEdit->findChild<QLineEdit*>(), Qt::LeftButton);
    QCOMPARE(tempchart::AxisMin(0), 26.0);

    w->TimeEdit->setValue(0);
    // The keypad Enter applies the time axis just as Return does, even at 0.
    QTest::keyClick(w->TimeEdit, Qt::Key_Enter);
    QCOMPARE(tempchart::AxisMax(1), 0.0);
    w->TimeEdit->setValue(500);
    QTest::mouseClick(w->TimeEdit->findChild<QLineEdit*>(), Qt::LeftButton);
    QCOMPARE(tempchart::AxisMax(1), 500.0);
  }
};

// QTEST_MAIN builds the application object and runs each private slot as a test; the moc include
// below is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainUnitControlsTest)
#include "mainunit_controls_test.moc"
