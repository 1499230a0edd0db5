// The main window: its controls at their fixed places, start-up and closing,
// the acquisition cycle driven by the 250 ms timer, the operator's controls
// of the instrument, Save/Redrow of measurement files, the analysis buttons
// and "Save image". Everything here runs on the GUI thread and never waits on
// the instrument; the search for a lost one runs on linkhealth's thread.
#include "mainunit.h"

#include <unistd.h>

#include <qcustomplot.h>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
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
#include "comusb.h"
#include "expfit.h"
#include "imagefile.h"
#include "instrument.h"
#include "integral.h"
#include "journal.h"
#include "linfit.h"
#include "linkhealth.h"
#include "markers.h"
#include "measfile.h"
#include "overlay.h"
#include "paramfile.h"
#include "portreport.h"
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
DATA_T DATA_LIST[DATASIZE + 1]{};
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

const QString Caption = "Calorimetry";
const QString SelectInterval = "Select interval";
const QString FitlinCaption = "Fit linear";
const QString FitexpCaption = "Fit exp.";
const QString IntCaption = "Integral";

void EndProcessNow(int code) {
  // The instrument's "RESET" is already written to the port; only our own
  // buffered console output (the drained reply lines) could still be lost.
  std::cout.flush();
  std::fflush(stdout);
  _exit(code);
}

bool AskYesNoBox(const QString& title, const QString& text) {
  return QMessageBox::question(main, title, text, QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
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
  auto* box = new QMessageBox(QMessageBox::Information, Caption, text, QMessageBox::Ok, main);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

// Names handed to the Qt-free file layer are bytes in the file system's
// encoding, not UTF-8 by assumption.
std::string LocalPath(const QString& name) {
  return QFile::encodeName(name).toStdString();
}

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

QString Readout(const char* label, double x, const char* unit) {
  return label + Text(instrument::F(x)) + unit;
}

}  // namespace

std::function<void(int)> EndProcess = EndProcessNow;
std::function<bool(const QString&, const QString&)> AskYesNo = AskYesNoBox;
std::function<QString()> AskSaveFileName = [] { return RunDialog(main->SaveDialog); };
std::function<QString()> AskOpenFileName = [] { return RunDialog(main->OpenDialog); };
std::function<void(MessageKind, const QString&)> ShowMessage = ShowMessageBox;
std::function<void(const QString&)> ShowNotice = ShowNoticeBox;

void SetFace(QPushButton* button, const QColor& colour) {
  // A style sheet replaces the platform's bevel, so the border, the pressed
  // look and the focus mark are drawn here too; the focus matters because a
  // key on "T heater [C]" sends the heater target.
  button->setProperty("face", colour);
  button->setStyleSheet(QString("QPushButton { background-color: rgb(%1, %2, %3);"
                                " border: 1px solid rgb(96, 96, 96); border-radius: 3px; }"
                                " QPushButton:focus { border: 2px solid rgb(0, 0, 160); }"
                                " QPushButton:pressed { background-color: rgb(%4, %5, %6); }")
                            .arg(colour.red())
                            .arg(colour.green())
                            .arg(colour.blue())
                            .arg(colour.darker(130).red())
                            .arg(colour.darker(130).green())
                            .arg(colour.darker(130).blue()));
}

QColor Face(const QPushButton* button) {
  return button->property("face").value<QColor>();
}

// ---- spin fields ----------------------------------------------------------

SpinEdit::SpinEdit(QWidget* parent) : QDoubleSpinBox(parent) {
  // Six decimals inside, two on screen (textFromValue).
  setDecimals(6);
}

QString SpinEdit::textFromValue(double value) const {
  QLocale shown = locale();
  shown.setNumberOptions(QLocale::OmitGroupSeparator);
  return shown.toString(value, 'f', 2);
}

double SpinEdit::valueFromText(const QString& text) const {
  // The box re-reads its own text on Enter and on leaving the field; the
  // two-decimal text of the current value must give that value back, not
  // the value rounded to two decimals.
  if (text == textFromValue(value())) return value();
  return QDoubleSpinBox::valueFromText(text);
}

bool SpinEdit::ReadNumber(const QString& text, double& value) const {
  QString number = text;
  if (number.startsWith(prefix())) number.remove(0, prefix().size());
  if (number.endsWith(suffix())) number.chop(suffix().size());
  bool ok = false;
  value = locale().toDouble(number.trimmed(), &ok);
  return ok && std::isfinite(value);
}

QValidator::State SpinEdit::validate(QString& text, int& pos) const {
  const QValidator::State state = QDoubleSpinBox::validate(text, pos);
  if (state != QValidator::Invalid) return state;
  // The box calls a complete number outside the range invalid and drops the
  // keystroke; the operator is to see what was typed, and Enter clamps it.
  double typed = 0;
  return ReadNumber(text, typed) ? QValidator::Intermediate : QValidator::Invalid;
}

void SpinEdit::fixup(QString& text) const {
  // Called on Enter and on focus-out for text that is not acceptable as it
  // stands. A number outside the range becomes the nearest end of the range;
  // anything else falls back to the value the field had.
  double typed = 0;
  if (ReadNumber(text, typed)) text = textFromValue(std::clamp(typed, minimum(), maximum()));
}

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
  setFixedSize(1028, 732);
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
  TimeEdit = MakeSpin(this, {616, 680, 128, 36}, 0, 100000, 0.1, 9000);

  TempChart = new QCustomPlot(this);
  TempChart->setGeometry(24, 224, 655, 448);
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

  // Keyboard focus order, first to last.
  QWidget* order[] = {TempheaterButton,
                      UoutButton,
                      ManualButton,
                      TempheaterEdit,
                      UEdit,
                      Tempheater,
                      Uout,
                      T,
                      QuitButton,
                      SaveimageButton,
                      StartButton,
                      SaveButton,
                      poweredit,
                      TempmaxEdit,
                      TempminEdit,
                      T0Edit,
                      TimeEdit,
                      FitlinButton,
                      FitexpButton,
                      IntButton,
                      RedrawButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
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

  FormCreate();
}

TMain::~TMain() {
  // The search thread must not outlive the window that takes its result.
  linkhealth::StopSearch();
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
  // A missing parameter file leaves R at 4.6; one that holds no number sets
  // it to 0, and the station works on, but the operator is told once the
  // window is up (TMain::showEvent), since every heat capacity would come
  // out infinite.
  std::string found;
  const int code = paramfile::ReadParam(LocalPath(ParamSaveFile), analysis::R, &found);
  if (code > 0)
    ParamProblem = Text(paramfile::ParamNotice(ParamSaveFile.toStdString(), code, found));
  main->SaveDialog->setDirectory(SaveDirectory);
  analysis::InitArrays();
  journal::Path = LocalPath(SaveDirectory) + ".recording.dat";
}

void TMain::FormCreate() {
  InitValues();
  if (comusb::StartUSB() < 0) {
    // The first tick reports it and ends the program.
    Connected = false;
    Timer->start();
    return;
  }
  Connected = true;
  linkhealth::Connect();
  Timer->start();
  ManualB = false;
  comusb::SendUSB(instrument::MANUAL_0);
  comusb::SendUSB(instrument::UOUT_0);
  comusb::SendUSB(instrument::TTARGET_18);
  // Only with the instrument there: without it the program ends at once, and
  // the journal waits for a start that can continue the work.
  RecoverJournal();
}

void SaveQuestion() {
  // A save that failed has told the operator why; ask again so that the
  // measurement is not lost by accident. No, or a cancelled dialog, lets the
  // caller go on; the measurement stays unsaved until the caller replaces it,
  // so an action that then replaces nothing asks again next time.
  while (SaveRequest && AskYesNo("Save", "Measurement is not saved! Save?")) {
    if (SaveFileP() != SaveOutcome::Failed) break;
  }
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
  SaveQuestion();
  // Whatever is still unsaved now is given up knowingly: its journal goes,
  // and must be gone before the process ends.
  SaveRequest = false;
  journal::Remove();
  journal::Wait();
  ManualB = true;
  comusb::SendUSB(instrument::RESET);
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

// ---- acquisition cycle ----------------------------------------------------

namespace {

// When the last "GETDATA" went out: its reply is awaited until
// instrument::ReplyTimeoutMs after it.
std::chrono::steady_clock::time_point RequestTime;

QString ClockTime(std::time_t t) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t)).toString("HH:mm:ss");
}

// The instrument is lost: let go of its port, stop the measurement (the
// instrument's measurement time starts over once it is back and reset), keep
// every record, tell the operator once, and start looking for it.
void InstrumentLost() {
  if (comusb::SerialHandler >= 0) comusb::CloseUSB();
  comusb::SerialHandler = -1;
  comusb::Pending.clear();
  CurDataFresh = false;
  const bool wasRunning = Running;
  Running = false;
  main->StartButton->setText("Start");
  linkhealth::StartSearch(comusb::PortPaths);

  QString text =
      QString("The instrument is lost since %1 (%2).")
          .arg(ClockTime(linkhealth::LostSince), Text(linkhealth::Describe(linkhealth::LostBy)));
  if (wasRunning) text += " The measurement has stopped.";
  if (DataNum > 0) {
    text += QString(" Its %1 records are kept in the list and on the chart").arg(DataNum);
    text += SaveRequest ? "; they are not saved yet." : ".";
  } else {
    text += " The measurement's records are kept.";
  }
  text += " The program is looking for the instrument and carries on by itself when it answers.";
  ShowNotice(text);
}

// The search found the instrument on path, already reset by its
// identification: set it up as at start-up and poll it again.
void InstrumentBack(int fd, const std::string& path) {
  comusb::SerialHandler = fd;
  comusb::SetNonBlocking(fd);
  comusb::Pending.clear();
  const std::time_t lostSince = linkhealth::LostSince;
  linkhealth::Connect();
  // The reset put the instrument into remote operation with its output off;
  // the controls say so again.
  ManualB = false;
  main->ManualButton->setText("Remote");
  UOutRunning = false;
  SetFace(main->UoutButton, Silver);
  // A Start pressed while the instrument was lost never reached it.
  Running = false;
  main->StartButton->setText("Start");
  comusb::SendUSB(instrument::MANUAL_0);
  comusb::SendUSB(instrument::UOUT_0);
  comusb::SendUSB(instrument::TTARGET_18);
  TimePointer = 0;
  CurDataFresh = false;
  ShowNotice(QString("The instrument answers again on %1 (lost since %2). It was reset: remote "
                     "operation, output off, heater target 18 C. Press Start for a new "
                     "measurement.")
                 .arg(Text(path), ClockTime(lostSince)));
}

}  // namespace

void ReadUSB() {
  // Whatever arrived since the last tick; a hang-up or read error shows here.
  if (!comusb::ReadPending()) return;
  switch (TimePointer) {
    case 0:
      comusb::SendUSB(instrument::GETDATA);
      RequestTime = std::chrono::steady_clock::now();
      break;
    case 1: {
      // Nothing here waits: a reply not yet complete is looked at again on
      // the next tick, until its time is up.
      const bool late = std::chrono::steady_clock::now() - RequestTime >=
                        std::chrono::milliseconds(instrument::ReplyTimeoutMs);
      instrument::Reply reply = instrument::TakeReply(comusb::Pending, CurData, late);
      // Whatever came before the block is skipped at once, however much it
      // is: a chattering device must not push the data blocks back.
      for (int n = 0; reply == instrument::Reply::Drained && n < 1000; ++n)
        reply = instrument::TakeReply(comusb::Pending, CurData, late);
      if (reply != instrument::Reply::Block) {
        // A reply that was not a data block has been drained, or none is
        // complete yet; read again on the next tick without a new request.
        if (!late) return;
        // No data block answered the request: the next tick asks again.
        linkhealth::NoteMissedReply();
        TimePointer = 0;
        return;
      }
      linkhealth::NoteReply();
      CurDataFresh = true;
      main->Tempheater->setText(Readout("T heater=", CurData.TC, " C"));
      main->Uout->setText(Readout("U=", CurData.UOUT, " V"));
      main->T->setText(Readout("T=", CurData.T, " C"));
      main->T0Edit->setText(Readout("T_out=", CurData.T_OUT, " C"));
      // The instrument reports the heater power in volts.
      main->poweredit->setText(Readout("Power=", CurData.POWER, " V"));
      break;
    }
    default:
      break;
  }
  TimePointer = TimePointer + 1;
  if (TimePointer > 3) TimePointer = 0;
}

void TMain::TimerTimer() {
  if (!Connected) {
    if (NoLinkReported) return;
    NoLinkReported = true;
    // A port that exists but refused us gets a line or two on why and what
    // to do; a missing instrument alone says just the first line.
    const std::string details = portreport::NoLinkDetails(comusb::OpenFailures);
    ShowMessage(MessageKind::Plain, details.empty()
                                        ? QString("Cannot connect to USB")
                                        : "Cannot connect to USB\n" + Text(details).trimmed());
    EndProcess(0);
    return;
  }
  ReportJournalFailure();
  if (linkhealth::Now == linkhealth::State::Searching) {
    std::string path;
    const int fd = linkhealth::TakeFound(path);
    if (fd < 0) return;
    // Polled at once: the operator has waited long enough.
    InstrumentBack(fd, path);
  }
  // A failed command write of a button handler may have lost it already.
  if (linkhealth::Now == linkhealth::State::Connected) ReadUSB();
  if (linkhealth::Now == linkhealth::State::Lost) {
    InstrumentLost();
    return;
  }
  // MTIME > 0 is false for NaN too, which keeps such a record out.
  if (Running && CurData.MTIME > 0 && TimePointer == 1 && CurDataFresh) {
    CurDataFresh = false;
    DataNum = DataNum + 1;
    if (DataNum >= DATASIZE) {
      DataNum = DATASIZE - 1;
      if (!ListFullReported) {
        ListFullReported = true;
        ShowNotice(QString("The measurement list is full (%1 records). From now on every new "
                           "record replaces the last one in the list; the chart still shows "
                           "every point. Save the measurement and start a new one to keep "
                           "the newer records.")
                       .arg(DATASIZE - 1));
      }
    }
    DATA_LIST[DataNum] = CurData;
    SaveRequest = true;
    journal::Store(DATA_LIST, DataNum);
    tempchart::Add_Draw(DATA_LIST[DataNum]);
  }
}

// ---- operator controls ----------------------------------------------------

void TMain::StartButtonClick() {
  if (Running) {
    Running = false;
    StartButton->setText("Start");
    comusb::SendUSB(instrument::START_0);
    // Saved while it ran and nothing came after: the journal is not needed.
    if (!SaveRequest) journal::Remove();
    return;
  }
  SaveQuestion();
  Running = true;
  StartButton->setText("Stop");
  tempchart::SetPointsActive(true);
  tempchart::ClearPoints();
  tempchart::SetMarkerActive(0, false);
  tempchart::SetMarkerActive(1, false);
  tempchart::SetLinFuncActive(false);
  tempchart::SetExpFuncActive(false);
  DataNum = 0;
  ListFullReported = false;
  // Replaces the journal of the measurement just given up or saved.
  journal::Begin();
  comusb::SendUSB(instrument::START_1);
  SaveRequest = true;
  // No result of the previous measurement stays on the chart over the new
  // one, the exponential fit's included.
  analysis::NewMeasurement();
}

void TMain::ManualButtonClick() {
  if (ManualB) {
    // Back in remote operation the output is off; the button says so, and the
    // next U click switches it on again.
    ManualB = false;
    ManualButton->setText("Remote");
    comusb::SendUSB(instrument::MANUAL_0);
    comusb::SendUSB(instrument::UOUTSTART_0);
    UOutRunning = false;
    SetFace(UoutButton, Silver);
  } else {
    ManualB = true;
    ManualButton->setText("Manual");
    comusb::SendUSB(instrument::MANUAL_1);
  }
}

void TMain::UoutButtonClick() {
  if (ManualB) return;
  if (UOutRunning) {
    UOutRunning = false;
    comusb::SendUSB(instrument::UOUTSTART_0);
    SetFace(UoutButton, Silver);
  } else if (Running) {
    // The output is switched on only during a measurement.
    comusb::SendUSB(instrument::UOut(UEdit->value()));
    UOutRunning = true;
    comusb::SendUSB(instrument::UOUTSTART_1);
    SetFace(UoutButton, Red);
  }
}

void TMain::SendTarget() {
  // The heater never gets a target above the field's maximum, 38 degC.
  if (TempheaterEdit->value() > TempheaterEdit->maximum())
    TempheaterEdit->setValue(TempheaterEdit->maximum());
  comusb::SendUSB(instrument::TTarget(TempheaterEdit->value()));
}

void TMain::TempheaterEditKeyPress(QChar Key) {
  if (!ManualB && Key == QChar('\r')) SendTarget();
}

void TMain::TempheaterEditMouseUp() {}

void TMain::TempheaterButtonKeyPress(QChar) {
  if (!ManualB) SendTarget();
}

void TMain::UEditChange() {
  if (!ManualB) comusb::SendUSB(instrument::UOut(UEdit->value()));
}

void TMain::UEditKeyPress(QChar Key) {
  if (!ManualB && Key == QChar('\r')) comusb::SendUSB(instrument::UOut(UEdit->value()));
}

void TMain::UEditMouseUp() {
  // Sends in manual operation too.
  comusb::SendUSB(instrument::UOut(UEdit->value()));
}

// ---- axis edits -----------------------------------------------------------

// The minimum goes to the axis before the maximum, both from the edits after
// the correction.
void SetTMax() {
  if (main->TempminEdit->value() >= main->TempmaxEdit->value())
    main->TempmaxEdit->setValue(main->TempminEdit->value() + 0.001);
  tempchart::SetAxisMin(0, main->TempminEdit->value());
  tempchart::SetAxisMax(0, main->TempmaxEdit->value());
}

void SetTMin() {
  if (main->TempmaxEdit->value() <= main->TempminEdit->value())
    main->TempminEdit->setValue(main->TempmaxEdit->value() - 0.001);
  tempchart::SetAxisMin(0, main->TempminEdit->value());
  tempchart::SetAxisMax(0, main->TempmaxEdit->value());
}

void SetTimeMax() {
  tempchart::SetAxisMax(1, main->TimeEdit->value());
}

void TMain::TempmaxEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) SetTMax();
}
void TMain::TempmaxEditMouseUp() {
  SetTMax();
}
void TMain::TempminEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) SetTMin();
}
void TMain::TempminEditMouseUp() {
  SetTMin();
}
void TMain::TimeEditKeyPress(QChar Key) {
  if (Key == QChar('\r')) SetTimeMax();
}
void TMain::TimeEditMouseUp() {
  SetTimeMax();
}

// ---- measurement files ----------------------------------------------------

void ShowMeasurement(int count, double timeMax) {
  // The list holds other records now: the old results no longer belong to it.
  tempchart::SetLinFuncActive(false);
  tempchart::SetExpFuncActive(false);
  tempchart::SetMarkerActive(0, false);
  tempchart::SetMarkerActive(1, false);
  analysis::NewMeasurement();

  DataNum = count;
  TIMEMAX = timeMax;
  // The edit keeps the time within 0..100000; the axis follows the edit.
  main->TimeEdit->setValue(TIMEMAX);
  tempchart::SetAxisMax(1, main->TimeEdit->value());
  tempchart::ClearPoints();
  // One repaint for the whole file, not one per point.
  tempchart::AddPoints(&DATA_LIST[1], DataNum);
}

bool IsJournal(const QString& name) {
  const QString journalFile = QFileInfo(Text(journal::Path)).absoluteFilePath();
  return QFileInfo(name).absoluteFilePath() == journalFile ||
         (QFileInfo::exists(name) &&
          QFileInfo(name).canonicalFilePath() == QFileInfo(journalFile).canonicalFilePath());
}

void RecoverJournal() {
  const journal::Recovery found = journal::Recover(DATA_LIST, DATASIZE);
  QString text;
  if (found.count > 0) {
    ShowMeasurement(found.count, found.timeMax);
    SaveRequest = true;
    // The file keeps no clock time: the newest record was written when the
    // journal was last changed, the first one as much measurement time earlier.
    const double span = DATA_LIST[found.count].MTIME - DATA_LIST[1].MTIME;
    const QDateTime last = QDateTime::fromSecsSinceEpoch(found.lastWrite);
    const QDateTime first =
        std::isfinite(span) && span >= 0 ? last.addSecs(-static_cast<qint64>(span)) : last;
    text = QString(
               "A measurement that was not saved has been recovered from \"%1\": %2 records, "
               "recorded from %3 to %4 (measurement time %5 s to %6 s). It is in the list "
               "and on the chart; save it with \"Save\".")
               .arg(Text(journal::Path))
               .arg(found.count)
               .arg(first.toString("yyyy-MM-dd hh:mm"), last.toString("yyyy-MM-dd hh:mm"))
               .arg(DATA_LIST[1].MTIME)
               .arg(DATA_LIST[found.count].MTIME);
    if (!found.reason.empty()) text += " Not every line could be read: " + Text(found.reason);
  } else if (!found.reason.empty()) {
    text = QString("The journal of an earlier measurement could not be read: %1")
               .arg(Text(found.reason));
  }
  // Told once the window is up, in a notice that blocks nothing.
  if (!text.isEmpty()) QTimer::singleShot(0, main, [text] { ShowNotice(text); });
}

void ReportJournalFailure() {
  const std::string reason = journal::TakeFailure();
  if (reason.empty()) return;
  ShowNotice(QString("The measurement can no longer be written to its journal: %1. Recording "
                     "goes on, but if the program ends unexpectedly the records that are not "
                     "saved are lost; save the measurement to keep them.")
                 .arg(Text(reason)));
}

SaveOutcome SaveFileP() {
  const QString name = AskSaveFileName();
  if (name.isEmpty()) return SaveOutcome::Cancelled;
  if (IsJournal(name)) {
    ShowMessage(MessageKind::Error, QString("\"%1\" is the journal of the measurement; choose "
                                            "another name.")
                                        .arg(name));
    return SaveOutcome::Failed;
  }
  SaveFile = name;
  const measfile::SaveResult result = measfile::SaveRecords(LocalPath(name), DATA_LIST, DataNum);
  if (!result.ok) {
    ShowMessage(
        MessageKind::Error,
        QString("The measurement could not be saved to \"%1\": %2").arg(name, Text(result.reason)));
    return SaveOutcome::Failed;
  }
  SaveRequest = false;
  // A running measurement goes on growing: its journal stays until it stops.
  if (!Running) journal::Remove();
  return SaveOutcome::Saved;
}

void TMain::SaveButtonClick() {
  // The measurement counts as saved only once a file has been written.
  SaveFileP();
}

bool LoadDraw(const QString& FileName) {
  const measfile::LoadResult result =
      measfile::LoadRecords(LocalPath(FileName), DATA_LIST, DATASIZE);
  if (result.status == measfile::LoadResult::Failed) {
    ShowMessage(MessageKind::Warning,
                QString("Nothing was loaded from \"%1\": %2").arg(FileName, Text(result.reason)));
    return false;
  }

  ShowMeasurement(result.count, result.timeMax);
  if (IsJournal(FileName)) {
    // The unsaved measurement itself, read back: still unsaved.
    SaveRequest = true;
  } else {
    // The measurement in the list was saved or given up at the prompt.
    SaveRequest = false;
    journal::Remove();
  }

  if (result.status == measfile::LoadResult::Partial) {
    QString text = QString("%1 records were loaded from \"%2\".").arg(result.count).arg(FileName);
    if (result.badLine > 0)
      text += QString(" Line %1 could not be read (%2); the load stopped there.")
                  .arg(result.badLine)
                  .arg(Text(result.reason));
    if (result.leftOut > 0)
      text += QString(" %1 more records did not fit into the list and were left out.")
                  .arg(result.leftOut);
    ShowMessage(MessageKind::Warning, text);
  }
  return true;
}

void TMain::RedrawButtonClick() {
  // Loading into a list that the running measurement fills is refused.
  if (Running) return;
  SaveQuestion();
  OpenDialog->setDirectory(SaveDirectory);
  const QString name = AskOpenFileName();
  if (name.isEmpty()) return;
  LoadDraw(name);
}

// ---- analysis -------------------------------------------------------------

bool TMain::AnalysisStage(QPushButton* button, const QString& caption) {
  tempchart::SetMarkerActive(0, true);
  tempchart::SetMarkerActive(1, true);
  if (button->text() == caption) {
    button->setText(SelectInterval);
    tempchart::SetLinFuncActive(false);
    tempchart::SetExpFuncActive(false);
    SetFace(button, Red);
    // The configured time axis, which follows TimeEdit, not the data.
    const double span = tempchart::AxisMax(1);
    tempchart::SetMarkerPosition(0, 0.1 * span);
    tempchart::SetMarkerPosition(1, 0.9 * span);
    analysis::LinFitB = false;
    analysis::ExpFitB = false;
    analysis::IntB = false;
    tempchart::Repaint();
    return false;
  }
  button->setText(caption);
  SetFace(button, Silver);
  analysis::GetInterval(DATA_LIST, DataNum, tempchart::MarkerPosition(0),
                        tempchart::MarkerPosition(1));
  return true;
}

void TMain::FitlinButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(FitlinButton, FitlinCaption)) return;
  const analysis::FitOutcome outcome = analysis::LinFit(DATA_LIST);
  if (!outcome.ok) {
    // Figures of a failed fit are not shown at all.
    analysis::LinFitB = false;
    tempchart::SetLinFuncActive(false);
    ShowMessage(MessageKind::Warning, "The linear fit failed: " + Text(outcome.reason));
    return;
  }
  tempchart::SetLinFuncActive(true);
  tempchart::Repaint();
}

void TMain::FitexpButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(FitexpButton, FitexpCaption)) return;
  const analysis::FitOutcome outcome = analysis::ExpFit(DATA_LIST);
  if (!outcome.ok) {
    analysis::ExpFitB = false;
    tempchart::SetExpFuncActive(false);
    ShowMessage(MessageKind::Warning, "The exponential fit failed: " + Text(outcome.reason));
    return;
  }
  tempchart::SetExpFuncActive(true);
  tempchart::Repaint();
  // Without a C_P of this measurement the overlay leaves the alpha row out.
  if (!analysis::C_P_CurrentB) ShowNotice(Text(analysis::MissingForAlpha()));
}

void TMain::IntButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(IntButton, IntCaption)) return;
  analysis::Integral(DATA_LIST);
  // No series changes here: nudging the left axis is what repaints the chart
  // with the integral's figures. TempmaxEdit is left as it is.
  tempchart::SetAxisMax(0, tempchart::AxisMax(0) + 0.001);
  if (!analysis::Q_CurrentB) ShowNotice(Text(analysis::MissingForQ()));
}

// ---- chart image ----------------------------------------------------------

void TMain::SaveimageButtonClick() {
  const QDateTime now = QDateTime::currentDateTime();
  const QDate date = now.date();
  const QTime time = now.time();
  // A failed write uses up its number too, and a number whose file is there
  // (from an earlier run, or put there by hand) is skipped: an image is never
  // replaced.
  QString name;
  do {
    ImageNum = ImageNum + 1;
    name = Text(imagefile::ImageFile(ImageDirectory.toStdString(), date.year(), date.month(),
                                     date.day(), time.hour(), time.minute(), ImageNum));
  } while (QFileInfo::exists(name));
  QString reason;
  if (!tempchart::SaveImage(name, &reason))
    ShowMessage(MessageKind::Error,
                QString("The chart image could not be written to \"%1\": %2").arg(name, reason));
}

}  // namespace mainunit
