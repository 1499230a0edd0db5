// The main window TMain: the program state that lives for the whole run, the
// ways it asks the operator, the controls at their designed places, start-up
// and closing. The window's handlers live beside it by concern:
//   the instrument      mainunit_cycle (the polling cycle), mainunit_controls
//                       (Start/Stop, heater, axes), mainunit_status (the
//                       status line), mainunit_offline (without it)
//   the measurement     mainunit_files (Save, journal, image), mainunit_load
//                       ("Redrow"), mainunit_settings (the analysis kept
//                       beside the file), mainunit_table (the records, the
//                       mask), mainunit_notes (notes, the drop's mark),
//                       mainunit_runs (several runs)
//   the analyses        mainunit_analysis (the buttons), mainunit_heating,
//                       mainunit_markers, mainunit_mass, mainunit_answer (the
//                       loss-corrected answer), mainunit_results (one run)
//   the window itself   mainunit_layout (sizes), mainunit_fitaxes,
//                       mainunit_widgets (faces, spin fields),
//                       mainunit_tooltips, mainunit_workers (the pool of
//                       worker threads)
// Beside them: startup (the station lock), portwatch (what the port sends
// between ticks), recordtable (the table's model) and the popups under
// dialogs/ (the search window, the notice window), which know nothing of TMain.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <unistd.h>

#include <qcustomplot.h>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "anastate.h"
#include "atomicfile.h"
#include "comusb.h"
#include "expfit.h"
#include "instrument.h"
#include "integral.h"
#include "journal.h"
#include "linfit.h"
#include "linkhealth.h"
#include "markers.h"
#include "measfile.h"
#include "noticewindow.h"
#include "overlay.h"
#include "paramfile.h"
#include "portreport.h"
#include "portwatch.h"
#include "searchwindow.h"
#include "startup.h"
#include "tempchart.h"

namespace mainunit {

TMain* main = nullptr;

bool Connected = false;
bool ManualB = true;
bool Running = false;
bool UOutRunning = false;
bool SaveRequest = false;
int32_t TimePointer = 0;
DATA_T CurData{};
bool CurDataFresh = false;
bool StopPending = false;
RecordList DATA_LIST(1);
int32_t DataNum = 0;
bool ListFullReported = false;
double TIMEMAX = 0;
QString SaveDirectory = "measures/";
QString SaveFile;
QString ImageDirectory = "prints/";
int32_t ImageNum = 0;
QString ParamSaveFile = "param.dat";
QString ParamProblem;

namespace {

void EndProcessNow(int code) {
  // The instrument's "RESET" is already written to the port; only our own
  // buffered console output (the drained reply lines) could still be lost.
  std::cout.flush();
  std::fflush(stdout);
  _exit(code);
}

SaveAnswer AskYesNoBox(const QString& title, const QString& text) {
  const auto answer = QMessageBox::question(
      main, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
      QMessageBox::Cancel);
  if (answer == QMessageBox::Yes) return SaveAnswer::Yes;
  if (answer == QMessageBox::No) return SaveAnswer::No;
  // Escape and the window's close button cancel too.
  return SaveAnswer::Cancel;
}

QString RunDialog(QFileDialog* dialog) {
  if (dialog->exec() != QDialog::Accepted) return {};
  return dialog->selectedFiles().value(0);
}

void ShowMessageBox(MessageKind kind, const QString& text) {
  switch (kind) {
    case MessageKind::Plain:
      QMessageBox::information(main, Caption, text);
      break;
    case MessageKind::Warning:
      QMessageBox::warning(main, Caption, text);
      break;
    case MessageKind::Error:
      QMessageBox::critical(main, Caption, text);
      break;
  }
}

void ShowNoticeBox(const QString& text) {
  // One window for every notice while it is open.
  noticewindow::Show(text, main, Caption);
}

}  // namespace

std::function<void(int)> EndProcess = EndProcessNow;
std::function<SaveAnswer(const QString&, const QString&)> AskYesNo = AskYesNoBox;
std::function<QString()> AskSaveFileName = [] { return RunDialog(main->SaveDialog); };
std::function<QString()> AskOpenFileName = [] { return RunDialog(main->OpenDialog); };
std::function<void(MessageKind, const QString&)> ShowMessage = ShowMessageBox;
std::function<void(const QString&)> ShowNotice = ShowNoticeBox;

// ---- the window -----------------------------------------------------------

namespace {

QFont SansFont() {
  QFont font("Sans");
  font.setPixelSize(16);
  return font;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect place, const QColor& face) {
  auto* button = new QPushButton(caption, parent);
  button->setGeometry(place);
  SetFace(button, face);
  return button;
}

SpinEdit* MakeSpin(QWidget* parent, QRect place, double min, double max, double step,
                   double value) {
  auto* spin = new SpinEdit(parent);
  spin->setGeometry(place);
  spin->setFont(SansFont());
  spin->setRange(min, max);
  spin->setSingleStep(step);
  spin->setValue(value);
  return spin;
}

QLineEdit* MakeField(QWidget* parent, const QString& text, QRect place) {
  auto* field = new QLineEdit(text, parent);
  field->setGeometry(place);
  field->setFont(SansFont());
  return field;
}

bool IsEnter(const QKeyEvent* key) {
  return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

}  // namespace

TMain::TMain(QWidget* parent) : QWidget(parent) {
  main = this;
  setWindowTitle(Caption);
  // The designed 1028 x 732, and below it the status line; KeepDesign sets
  // the size once every control is in place.
  resize(1028, 760);
  move(540, 115);

  ManualButton = MakeButton(this, "Remote", {696, 32, 120, 48}, Silver);
  TempheaterButton = MakeButton(this, "T heater [C]", {696, 96, 120, 48}, Silver);
  UoutButton = MakeButton(this, "U [V]", {696, 160, 120, 48}, Silver);
  TempheaterEdit = MakeSpin(this, {832, 104, 141, 36}, 18, 38, 0.01, 20);
  UEdit = MakeSpin(this, {832, 168, 141, 36}, 0, 3.2, 0.01, 1);
  poweredit = MakeField(this, "power=", {320, 104, 168, 36});
  Tempheater = MakeField(this, "T heater=", {512, 104, 168, 36});
  Uout = MakeField(this, "U=", {512, 168, 168, 36});
  T = MakeField(this, "T=", {752, 232, 168, 36});
  T0Edit = MakeField(this, "T_out=", {752, 280, 168, 36});
  StartButton = MakeButton(this, "Start", {696, 344, 120, 48}, Silver);
  SaveButton = MakeButton(this, "Save", {844, 344, 120, 48}, Silver);
  RedrawButton = MakeButton(this, "Redrow", {696, 408, 124, 46}, Silver);
  SaveimageButton = MakeButton(this, "Save image", {840, 408, 124, 46}, Silver);
  FitlinButton = MakeButton(this, FitlinCaption, {844, 472, 120, 48}, Silver);
  FitexpButton = MakeButton(this, FitexpCaption, {844, 536, 120, 48}, Silver);
  IntButton = MakeButton(this, IntCaption, {844, 600, 120, 48}, Silver);
  QuitButton = MakeButton(this, "Quit", {928, 672, 81, 43}, Olive);
  TempmaxEdit = MakeSpin(this, {8, 172, 128, 36}, 10, 40, 0.01, 30);
  TempminEdit = MakeSpin(this, {8, 679, 128, 36}, 10, 35, 0.01, 25);
  TimeEdit = MakeSpin(this, {616, 680, 128, 36}, 0, tempchart::TimeAxisLimit, 0.1,
                      tempchart::TimeAxisStart);

  TempChart = new QCustomPlot(this);
  TempChart->setGeometry(24, 224, tempchart::ChartWidth, tempchart::ChartHeight);
  TempChart->setFocusPolicy(Qt::NoFocus);
  tempchart::Setup(TempChart);

  Timer = new QTimer(this);
  Timer->setInterval(250);

  SaveDialog = new QFileDialog(this);
  SaveDialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
  SaveDialog->setAcceptMode(QFileDialog::AcceptSave);
  SaveDialog->setFileMode(QFileDialog::AnyFile);
  OpenDialog = new QFileDialog(this);
  OpenDialog->setOption(QFileDialog::DontUseNativeDialog);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);

  AddResultControls();
  TempheaterButton->setFocus();

  connect(Timer, &QTimer::timeout, this, &TMain::TimerTimer);
  connect(StartButton, &QPushButton::clicked, this, &TMain::StartButtonClick);
  connect(ManualButton, &QPushButton::clicked, this, &TMain::ManualButtonClick);
  connect(UoutButton, &QPushButton::clicked, this, &TMain::UoutButtonClick);
  // The box also reports its value on Enter when nothing changed; only a
  // real change counts.
  UEditValue = UEdit->value();
  connect(UEdit, &QDoubleSpinBox::valueChanged, this, [this](double value) {
    if (value == UEditValue) return;
    UEditValue = value;
    UEditChange();
  });
  connect(SaveButton, &QPushButton::clicked, this, &TMain::SaveButtonClick);
  connect(RedrawButton, &QPushButton::clicked, this, &TMain::RedrawButtonClick);
  connect(SaveimageButton, &QPushButton::clicked, this, &TMain::SaveimageButtonClick);
  connect(FitlinButton, &QPushButton::clicked, this, &TMain::FitlinButtonClick);
  connect(FitexpButton, &QPushButton::clicked, this, &TMain::FitexpButtonClick);
  connect(IntButton, &QPushButton::clicked, this, &TMain::IntButtonClick);
  connect(QuitButton, &QPushButton::clicked, this, &TMain::QuitButtonClick);

  // Key presses and mouse releases of the spin fields arrive partly at the
  // box and partly at its inner line edit (the text area); both are watched.
  TempheaterButton->installEventFilter(this);
  // The fields have no context menu: a right-button press would open it and
  // take the release away from the field's handler.
  for (SpinEdit* spin : {TempheaterEdit, UEdit, TempmaxEdit, TempminEdit, TimeEdit}) {
    spin->setContextMenuPolicy(Qt::NoContextMenu);
    spin->installEventFilter(this);
    if (auto* edit = spin->findChild<QLineEdit*>()) {
      edit->setContextMenuPolicy(Qt::NoContextMenu);
      edit->installEventFilter(this);
    }
  }

  // Beside the designed controls, after their handlers are bound.
  BuildStatusLine();
  SetClampMessages();
  BuildMarkerFields();
  BuildFitaxes();
  BuildMassField();
  BuildNotesControls();
  BuildTable();
  // Every control exists now: one focus order for them all.
  SetFocusOrder();
  SetToolTips();
  KeepDesign();

  FormCreate();
}

TMain::~TMain() {
  // The search thread must not outlive the window that takes its result.
  linkhealth::StopSearch();
  portwatch::Stop();
  // Nor may a heating fit or a report being written.
  WaitWorkers();
  if (main == this) main = nullptr;
}

bool TMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::MouseButtonRelease)
    return false;

  if (watched == TempheaterButton) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Tab and Backtab move the focus and type nothing; every other key that
    // types a character counts, Enter and Escape included.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) return false;
    if (IsEnter(key))
      TempheaterButtonKeyPress(QChar('\r'));
    else if (!key->text().isEmpty())
      TempheaterButtonKeyPress(key->text().at(0));
    return false;
  }

  SpinEdit* spin = nullptr;
  for (SpinEdit* s : {TempheaterEdit, UEdit, TempmaxEdit, TempminEdit, TimeEdit})
    if (watched == s || watched->parent() == s) spin = s;
  if (!spin) return false;

  if (event->type() == QEvent::MouseButtonRelease) {
    // Any button, wherever it was pressed: after a press on the arrows the box
    // keeps the mouse and gets the release even over the text. A release the
    // line edit leaves unhandled goes on to the box with the same time stamp;
    // it is one release and runs the handler once.
    const quint64 stamp = static_cast<QMouseEvent*>(event)->timestamp();
    if (watched == spin && spin == LastReleaseField && stamp == LastReleaseStamp) return false;
    LastReleaseField = spin;
    LastReleaseStamp = stamp;
    if (spin == TempheaterEdit) TempheaterEditMouseUp();
    if (spin == UEdit) UEditMouseUp();
    if (spin == TempmaxEdit) TempmaxEditMouseUp();
    if (spin == TempminEdit) TempminEditMouseUp();
    if (spin == TimeEdit) TimeEditMouseUp();
    return false;
  }

  auto* key = static_cast<QKeyEvent*>(event);
  QChar ch;
  if (IsEnter(key)) {
    ch = QChar('\r');
    // The box applies typed text only when it is complete; make sure the
    // handler reads what the operator sees.
    spin->interpretText();
  } else if (!key->text().isEmpty()) {
    ch = key->text().at(0);
  } else {
    return false;
  }
  if (spin == TempheaterEdit) TempheaterEditKeyPress(ch);
  if (spin == UEdit) UEditKeyPress(ch);
  if (spin == TempmaxEdit) TempmaxEditKeyPress(ch);
  if (spin == TempminEdit) TempminEditKeyPress(ch);
  if (spin == TimeEdit) TimeEditKeyPress(ch);
  return false;
}

// ---- start-up and closing -------------------------------------------------

void InitValues() {
  // A missing parameter file leaves R at 4.6; one that holds no number
  // (blanks alone included) sets it to 0, and the station works on, but the
  // operator is told once the window is up (TMain::showEvent), since every
  // heat capacity would come out infinite.
  std::string found;
  const int code = paramfile::ReadParamStrict(LocalPath(ParamSaveFile), analysis::R, &found);
  if (code > 0)
    ParamProblem = Text(paramfile::ParamNotice(ParamSaveFile.toStdString(), code, found));
  MakeFolders();
  main->SaveDialog->setDirectory(SaveDirectory);
  analysis::InitArrays();
  journal::Path = LocalPath(SaveDirectory) + ".recording.dat";
  // Temporary files of saves that a killed process left behind; one that a
  // running save (of another copy) still holds stays.
  for (const QString& folder : {SaveDirectory, ImageDirectory, QString(".")})
    atomicfile::RemoveLeftovers(LocalPath(folder));
}

void TMain::FormCreate() {
  InitValues();
  if (OfflineStart) {
    // Files only: no port is searched and no journal recovered.
    Connected = false;
    GoOffline();
    Timer->start();
    return;
  }
  // One copy per working folder; a second one ends here, before it touches
  // the instrument or the journal.
  if (!startup::TakeStation()) return;
  // The search runs off this thread and shows its progress when it is slow.
  if (searchwindow::Search(Caption) < 0) {
    // The first tick reports it and ends the program.
    Connected = false;
    Timer->start();
    return;
  }
  Connected = true;
  linkhealth::Connect();
  portwatch::Watch(comusb::SerialHandler);
  Timer->start();
  ManualB = false;
  comusb::SendUSB(instrument::MANUAL_0);
  comusb::SendUSB(instrument::UOUT_0);
  comusb::SendUSB(instrument::TTARGET_18);
  // Only with the instrument there: without it the program ends at once, and
  // the journal waits for a start that can continue the work.
  RecoverJournal();
}

bool SaveQuestion() {
  // A save that failed has told the operator why; ask again so that the
  // measurement is not lost by accident. No, or a cancelled dialog, lets the
  // caller go on; the measurement stays unsaved until the caller replaces it,
  // so an action that then replaces nothing asks again next time. Cancel
  // stops the caller.
  while (SaveRequest) {
    const SaveAnswer answer = AskYesNo("Save", "Measurement is not saved! Save?");
    if (answer.kind == SaveAnswer::Cancel) {
      TellStatus("Cancelled: the measurement is kept as it is, not saved yet");
      return false;
    }
    if (answer.kind == SaveAnswer::No) break;
    if (SaveFileP() != SaveOutcome::Failed) break;
  }
  return true;
}

void TMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (ParamProblem.isEmpty()) return;
  // Once, and only when the window is on the screen: posted, so that the
  // notice opens over the shown window and the start-up does not wait.
  const QString text = ParamProblem;
  ParamProblem.clear();
  QTimer::singleShot(0, this, [text] { ShowNotice(text); });
}

void TMain::FormClose() {
  if (!SaveQuestion()) return;
  CancelLoad();
  // Whatever is still unsaved now is given up knowingly: its journal goes,
  // and must be gone before the process ends.
  SaveRequest = false;
  // Without the instrument the journal belongs to a run that may continue it.
  if (!Offline) journal::Remove();
  journal::Wait();
  ManualB = true;
  if (!Offline) comusb::SendUSB(instrument::RESET);
  EndProcess(0);
}

void TMain::closeEvent(QCloseEvent* event) {
  FormClose();
  // Only reached when EndProcess has been replaced: the window stays.
  event->ignore();
}

void TMain::QuitButtonClick() {
  FormClose();
}

}  // namespace mainunit
