// The main window TMain and the program state that lives for the whole run.
// TMain is declared here once and defined by concern in the mainunit_*.cpp
// files; each group below names the file that defines it. main.cpp creates
// the one window; the chart is driven through tempchart, and the files of
// the window share their captions and helpers through mainunit_parts.h.
#pragma once

#include <QColor>
#include <QDoubleSpinBox>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "analysisrun.h"
#include "datat.h"
#include "settingsfile.h"

class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QShowEvent;
class QCustomPlot;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace mainunit {

class TMain;

// ---- defined in mainunit.cpp: the one window, the run state, the ways the
// program asks the operator, start-up and closing

// The one window; set while it exists. (A global variable named main would
// clash with the entry point, hence the namespace.)
extern TMain* main;

// Run state, with its values at program start.
extern bool Connected;       // the instrument answered at start-up
extern bool ManualB;         // manual operation: heater and output commands are held back
extern bool Running;         // a measurement is being recorded
extern bool UOutRunning;     // we switched the instrument's output voltage on
extern bool SaveRequest;     // the recorded measurement is not saved yet
extern int32_t TimePointer;  // phase 0..3 of the acquisition cycle
extern DATA_T CurData;       // values of the last data block read
// True from reading a data block until it has been appended: a tick whose
// reply was drained must not append the previous block a second time.
extern bool CurDataFresh;
// True from "START 0" until the block for the measurement's last request is
// stored or given up; the journal stays until then.
extern bool StopPending;
// Records live at 1..DataNum; index 0 is never filled. The list grows with
// the measurement and holds at least DataNum + 1 records.
extern RecordList DATA_LIST;
extern int32_t DataNum;
// Set once the operator has been told that the measurement has reached
// MaxRecords and stores no more; one notice per measurement is enough.
extern bool ListFullReported;
extern double TIMEMAX;  // time span of the last loaded file x 1.05, s
extern QString SaveDirectory;
extern QString SaveFile;
extern QString ImageDirectory;
extern int32_t ImageNum;
extern QString ParamSaveFile;
// What the operator is told about a parameter file that holds no resistance,
// until the window is shown; empty otherwise.
extern QString ParamProblem;

// The ways the program ends and asks the operator. They default to the real
// thing (message boxes, file dialogs, _exit); tests replace them before the
// window is created so that no modal loop waits for a person.
enum class MessageKind { Plain, Warning, Error };
extern std::function<void(int code)> EndProcess;
// The answer to the question whether to save: Yes, No or Cancel. A bool
// converts to it (true is Yes), so a prompt that knows only Yes and No still
// answers.
struct SaveAnswer {
  enum Kind { Yes, No, Cancel } kind;
  SaveAnswer(Kind k) : kind(k) {}
  SaveAnswer(bool yes) : kind(yes ? Yes : No) {}
};
// Modal Yes/No/Cancel question with a question icon.
extern std::function<SaveAnswer(const QString& title, const QString& text)> AskYesNo;
// Modal file dialogs (main->SaveDialog, main->OpenDialog); empty when cancelled.
extern std::function<QString()> AskSaveFileName;
extern std::function<QString()> AskOpenFileName;
// Modal message with an OK button.
extern std::function<void(MessageKind kind, const QString& text)> ShowMessage;
// Message that stays open beside the window and blocks nothing; used from the
// timer tick, where a modal box would let further ticks run inside it.
extern std::function<void(const QString& text)> ShowNotice;

void InitValues();
// Offers to save an unsaved measurement; false when the operator chose
// Cancel: the action that asked (Start, Redrow, closing) does not happen.
bool SaveQuestion();

// ---- defined in mainunit_cycle.cpp: the one-second cycle of the instrument

void ReadUSB();
// Appends CurData to the running measurement when it is the measurement's
// next record (recordgate); used by the tick.
void AppendRecord();
// After Stop: stores the measurement's last block once it is read, and ends
// StopPending once nothing is owed any more; used by Stop and the tick.
void KeepLastBlock();

// ---- defined in mainunit_controls.cpp: the axes from their fields

void SetTMax();
void SetTMin();
void SetTimeMax();

// ---- defined in mainunit_files.cpp: "Save", the journal, "Save image"

// What became of a save: written, cancelled by the operator, or failed (the
// operator has been told why).
enum class SaveOutcome { Saved, Cancelled, Failed };
SaveOutcome SaveFileP();
// Puts the records 1..count of the list on the chart in place of the old ones
// and clears the results that belonged to them.
void ShowMeasurement(int count, double timeMax);
// The measurement's journal, kept beside the measurement files while one is
// recorded (journal.h).
bool IsJournal(const QString& name);
// At start-up: loads the measurement that an earlier run left unsaved in the
// journal and tells the operator.
void RecoverJournal();
// Tells the operator, once, that the journal could not be written.
void ReportJournalFailure();

// ---- defined in mainunit_load.cpp: "Redrow", reading a file into the list

// Loads FileName into the list and the chart. A small file is in the list on
// return; a larger one is read off the GUI thread and replaces the list when
// it is complete (LoadBusy until then). False when nothing was loaded (list,
// chart and results untouched); the operator has been told why.
bool LoadDraw(const QString& FileName);
// A file is being read into the list.
bool LoadBusy();
// How far the file being read is, for the status line, once the reading has
// taken long enough to be worth saying; empty otherwise.
QString LoadProgress();
// Gives up the file being read; the list stays as it is.
void CancelLoad();

// ---- defined in mainunit_settings.cpp: the analysis kept beside the file

// The analysis settings of the measurement in the list, as "Save" writes
// them beside it: the markers of each analysis that succeeded, the mass, the
// resistance, the notes and the masked records.
settingsfile::Settings CurrentSettings();
// After "Redrow" of file: the settings saved beside it come back (mass,
// notes, masked records) and its analyses run again at their markers; a
// file without settings clears what the previous file left.
void RestoreSettings(const QString& file);

// ---- defined in mainunit_table.cpp: the table of the records, the mask

// The records the analyses use: the list itself while no record is masked,
// else a copy without the masked ones (unmasked.h); count gets their number.
// Valid until the next call.
const DATA_T* FitList(int& count);
// The masked records changed, or the list was replaced: the chart greys
// them and the table follows.
void MaskChanged();

// ---- defined in mainunit_notes.cpp: the "Notes" panel, the drop's mark

// Who made the measurement, the note on it and the notes at moments of it
// ("sample dropped"), shown on the chart. Student and group stay from one
// measurement to the next; the notes belong to one.
extern QString Student, Group, MeasurementNotes;
extern std::vector<settingsfile::Annotation> Annotations;
// Puts the annotations on the chart and into the notes panel when it is open.
void ShowAnnotations();
// Adds a note at measurement time t (s).
void AddAnnotation(double t, const QString& text);
// The sample's drop as the operator marked it (none: the drop analysis finds
// it in the records); a change runs the drop analysis again.
extern std::optional<double> DropMark;
void SetDropMark(std::optional<double> t);

// ---- defined in mainunit_runs.cpp: the "Runs" panel

// The command-line analysis the "Runs" panel runs on the files, off the
// window's thread and state; tests point it at the build.
extern QString AnalyzerProgram;

// ---- defined in mainunit_results.cpp: the latest results as one run

// The latest result of each analysis of the measurement in the list as one
// run, with the derived values, their standard errors and the warnings:
// what the results panel shows and the report prints.
analysis::FileRun CurrentRun();

// ---- defined in mainunit_answer.cpp: the loss-corrected answer

// A drop analysis for the chart's answer row runs off the GUI thread.
bool DropBusy();

// ---- defined in mainunit_mass.cpp: the sample's mass

// The sample's mass typed into "Sample mass [g]", in grams; absent while the
// field is empty or holds no number above 0.
std::optional<double> SampleMass();

// ---- defined in mainunit_offline.cpp: working without the instrument

// Working on files alone: set by "Open without instrument" on the
// not-connected message, or from the start with OfflineStart (calorimetry
// --offline). Nothing is then sent to any port, and no journal is written,
// recovered or removed.
extern bool Offline;
extern bool OfflineStart;
// The not-connected message with its buttons OK and "Open without
// instrument"; true for the latter. Tests replace it as the other prompts.
extern std::function<bool(const QString& text)> AskNoLink;
void GoOffline();

// ---- defined in mainunit_status.cpp: the status line

// What the program does now, and the last thing that happened. Both texts in
// full (the line may shorten them).
extern QString StatusNow;
extern QString StatusEvent;
void UpdateStatus();
void TellStatus(const QString& text);

// ---- defined in mainunit_fitaxes.cpp: "Fit axes"

// Axes follow the recording's records until the operator sets them (the
// fields, the wheel, a drag); "Fit axes" and a new measurement let them
// follow again.
extern bool AxesSetByOperator;
void FollowRecords();

// ---- defined in mainunit_layout.cpp: the window's sizes and folders

// Creates measures/ and prints/ when they are missing, and says so in the
// status line.
void MakeFolders();

// ---- defined in mainunit_widgets.cpp: button faces and the spin fields

inline const QColor Silver(192, 192, 192);
inline const QColor Red(255, 0, 0);
inline const QColor Olive(128, 128, 0);
void SetFace(QPushButton* button, const QColor& colour);
QColor Face(const QPushButton* button);

// A spin field that shows two decimals but keeps every digit it is given: a
// plain QDoubleSpinBox rounds its value to the decimals it shows, and the axis
// corrections of 0.001 would vanish. A number typed outside the range stays on
// screen as typed and is clamped to the range on Enter or when the field loses
// the focus (40 becomes 38 in the heater target field); a plain box refuses
// the keystroke and falls back to its old value.
class SpinEdit : public QDoubleSpinBox {
 public:
  explicit SpinEdit(QWidget* parent);
  QString textFromValue(double value) const override;
  double valueFromText(const QString& text) const override;
  QValidator::State validate(QString& text, int& pos) const override;
  void fixup(QString& text) const override;
  // Told when a typed number is brought into the range (typed, kept).
  std::function<void(double, double)> Clamped;

 private:
  // The number in text (prefix, suffix and blanks aside), if it is one.
  bool ReadNumber(const QString& text, double& value) const;
};

// ---- the window

class TMain : public QWidget {
  // -- defined in mainunit.cpp: the designed controls, start-up and closing
 public:
  explicit TMain(QWidget* parent = nullptr);
  ~TMain() override;

  QPushButton* ManualButton;
  QPushButton* TempheaterButton;
  QPushButton* UoutButton;
  SpinEdit* TempheaterEdit;
  SpinEdit* UEdit;
  QLineEdit* poweredit;
  QLineEdit* Tempheater;
  QLineEdit* Uout;
  QLineEdit* T;
  QLineEdit* T0Edit;
  QPushButton* StartButton;
  QPushButton* SaveButton;
  QPushButton* RedrawButton;
  QPushButton* SaveimageButton;
  QPushButton* FitlinButton;
  QPushButton* FitexpButton;
  QPushButton* IntButton;
  QPushButton* QuitButton;
  SpinEdit* TempmaxEdit;
  SpinEdit* TempminEdit;
  SpinEdit* TimeEdit;
  QCustomPlot* TempChart;
  QTimer* Timer;
  QFileDialog* SaveDialog;
  QFileDialog* OpenDialog;

  void FormCreate();
  void FormClose();
  void QuitButtonClick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  double UEditValue = 0;  // last value of UEdit that UEditChange saw
  // The last mouse release a spin field's handler ran for: a release over a
  // field's text reaches its line edit and, when that leaves it unhandled, the
  // box as a copy with the same time stamp.
  QObject* LastReleaseField = nullptr;
  quint64 LastReleaseStamp = 0;

  // -- defined in mainunit_cycle.cpp: the one-second cycle of the instrument
 public:
  void TimerTimer();

 private:
  // The not-connected message is open: ticks that fall due meanwhile are skipped.
  bool NoLinkReported = false;

  // -- defined in mainunit_controls.cpp: Start/Stop, the heater, the axes
 public:
  void StartButtonClick();
  void ManualButtonClick();
  void UoutButtonClick();
  void TempheaterEditKeyPress(QChar Key);
  void TempheaterEditMouseUp();
  void TempheaterButtonKeyPress(QChar Key);
  void UEditChange();
  void UEditKeyPress(QChar Key);
  void UEditMouseUp();
  void TempmaxEditKeyPress(QChar Key);
  void TempmaxEditMouseUp();
  void TempminEditKeyPress(QChar Key);
  void TempminEditMouseUp();
  void TimeEditKeyPress(QChar Key);
  void TimeEditMouseUp();

 private:
  void SendTarget();
  // The status line's word when a field keeps a value other than the one typed.
  void SetClampMessages();

  // -- defined in mainunit_files.cpp and mainunit_load.cpp: the measurement files
 public:
  void SaveButtonClick();
  void SaveimageButtonClick();
  void RedrawButtonClick();

  // -- defined in mainunit_analysis.cpp: the analysis buttons
 public:
  void FitlinButtonClick();
  void FitexpButtonClick();
  void IntButtonClick();
  // Escape during a first stage: the buttons go back to their first stage
  // and the results shown before come back.
  void CancelAnalysisStage();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Shared first stage of the analysis buttons; true when the caller's second
  // stage is due.
  // list gets the records the second stage works on (FitList).
  bool AnalysisStage(QPushButton* button, const QString& caption, const DATA_T*& list);

  // -- defined in mainunit_heating.cpp and mainunit_results.cpp: the heating
  // fit, the report and the results panel
 public:
  QPushButton* FitheatButton;
  QPushButton* SavereportButton;
  QPushButton* ResultsButton;
  void FitheatButtonClick();
  void SavereportButtonClick();
  void ResultsButtonClick();

 private:
  // Creates "Fit heating", "Save report" and "Results" after the other
  // designed controls.
  void AddResultControls();

  // -- defined in mainunit_status.cpp: the status line
 public:
  QLabel* StatusNowLabel;
  QLabel* StatusEventLabel;

 private:
  void BuildStatusLine();

  // -- defined in mainunit_markers.cpp: the marker times
 public:
  QLineEdit* Marker1Edit;
  QLineEdit* Marker2Edit;
  QLabel* MarkerLabel;
  void MarkerEditReturn(int marker);
  // Show the markers' times and the records between them; follows every
  // repaint of the chart.
  void UpdateMarkerTimes();

 private:
  void BuildMarkerFields();

  // -- defined in mainunit_fitaxes.cpp: "Fit axes"
 public:
  QPushButton* FitaxesButton;
  void FitaxesButtonClick();

 private:
  void BuildFitaxes();

  // -- defined in mainunit_mass.cpp: the sample's mass and its specific heat
 public:
  QLineEdit* MassEdit = nullptr;
  QLabel* MassResult = nullptr;
  // Shows the specific heat for the mass given; follows every repaint of
  // the chart.
  void UpdateSpecificHeat();

 private:
  void BuildMassField();

  // -- defined in mainunit_notes.cpp and mainunit_runs.cpp: the notes panel
  // and the runs panel
 public:
  QPushButton* NotesButton = nullptr;
  QPushButton* RunsButton = nullptr;
  void NotesButtonClick();
  void RunsButtonClick();

 private:
  void BuildNotesControls();

  // -- defined in mainunit_table.cpp: the table of the records beside the window
 public:
  // Shows or hides the table.
  QPushButton* TableButton = nullptr;
  void TableButtonClick();
  // Shows the row of record k (1..DataNum) in the table, opening it.
  void ShowRecordRow(int k);

 private:
  void BuildTable();

  // -- defined in mainunit_layout.cpp: the window's sizes
 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Notes every control's designed place and opens the window at its
  // designed size; PlaceControls moves them for the size it has.
  void KeepDesign();
  void PlaceControls();
  // The keyboard focus order of every control, in one list; once they all
  // exist.
  void SetFocusOrder();

  // -- defined in mainunit_tooltips.cpp
 private:
  void SetToolTips();
};

}  // namespace mainunit
