// The notes of TMain: who made the measurement (student, group), a note on
// the whole measurement, and notes at moments of it ("sample dropped") that
// the chart shows as dashed lines with their text. "Notes" opens a panel
// beside the window that blocks nothing, so that a note can be added while
// the measurement is recorded; a right click on the chart opens it at the
// clicked time. The panel also marks the sample's drop for the drop analysis
// when the operator knows better than the jump it finds. The settings file
// beside the measurement keeps all of it.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <qcustomplot.h>

#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "chartnotes.h"

namespace mainunit {

QString Student, Group, MeasurementNotes;
std::vector<settingsfile::Annotation> Annotations;
std::optional<double> DropMark;

namespace {

QDialog* NotesPanel = nullptr;
QLineEdit* StudentEdit = nullptr;
QLineEdit* GroupEdit = nullptr;
QPlainTextEdit* NotesEdit = nullptr;
QListWidget* AnnotationList = nullptr;
QLineEdit* AnnotationText = nullptr;
QDoubleSpinBox* AnnotationTime = nullptr;
QLabel* DropLabel = nullptr;

QString Seconds(double t) {
  return QString::number(t, 'f', 1);
}

// The time of the newest record, where a note taken now belongs.
double LatestTime() {
  return DataNum > 0 ? DATA_LIST[DataNum].MTIME : 0;
}

// The panel's fields from the program's state (without echoing back).
void FillPanel() {
  if (!NotesPanel) return;
  const QSignalBlocker b1(StudentEdit), b2(GroupEdit), b3(NotesEdit);
  if (StudentEdit->text() != Student) StudentEdit->setText(Student);
  if (GroupEdit->text() != Group) GroupEdit->setText(Group);
  if (NotesEdit->toPlainText() != MeasurementNotes) NotesEdit->setPlainText(MeasurementNotes);
  AnnotationList->clear();
  for (const settingsfile::Annotation& a : Annotations)
    AnnotationList->addItem(Seconds(a.time) + " s   " + Text(a.text));
  DropLabel->setText(DropMark ? QString("The sample's drop: marked at %1 s").arg(Seconds(*DropMark))
                              : QString("The sample's drop: found in the records"));
}

void BuildPanel(TMain* window) {
  NotesPanel = new QDialog(window);
  NotesPanel->setObjectName("NotesPanel");
  NotesPanel->setWindowTitle("Notes");
  NotesPanel->setModal(false);
  NotesPanel->resize(460, 460);
  StudentEdit = new QLineEdit(NotesPanel);
  StudentEdit->setObjectName("StudentEdit");
  GroupEdit = new QLineEdit(NotesPanel);
  GroupEdit->setObjectName("GroupEdit");
  NotesEdit = new QPlainTextEdit(NotesPanel);
  NotesEdit->setObjectName("NotesEdit");
  NotesEdit->setPlaceholderText("About the whole measurement: lid open, sample, ...");
  AnnotationList = new QListWidget(NotesPanel);
  AnnotationList->setObjectName("AnnotationList");
  AnnotationText = new QLineEdit(NotesPanel);
  AnnotationText->setObjectName("AnnotationText");
  AnnotationText->setPlaceholderText("sample dropped");
  AnnotationTime = new QDoubleSpinBox(NotesPanel);
  AnnotationTime->setObjectName("AnnotationTime");
  AnnotationTime->setRange(0, 1e6);
  AnnotationTime->setDecimals(1);
  AnnotationTime->setSuffix(" s");
  auto* addNow = new QPushButton("Add at newest record", NotesPanel);
  addNow->setObjectName("AddNowButton");
  auto* addAt = new QPushButton("Add at time", NotesPanel);
  addAt->setObjectName("AddAtButton");
  auto* remove = new QPushButton("Remove selected", NotesPanel);
  remove->setObjectName("RemoveNoteButton");
  DropLabel = new QLabel(NotesPanel);
  DropLabel->setObjectName("DropLabel");
  auto* markDrop = new QPushButton("Mark the drop at time", NotesPanel);
  markDrop->setObjectName("MarkDropButton");
  markDrop->setToolTip(
      "The integral's drop analysis takes the sample's drop at this time instead of\n"
      "the largest jump towards the chamber's temperature that it finds itself.");
  auto* findDrop = new QPushButton("Let it be found", NotesPanel);
  findDrop->setObjectName("FindDropButton");

  auto* form = new QFormLayout;
  form->addRow("Student", StudentEdit);
  form->addRow("Group", GroupEdit);
  auto* addRow = new QHBoxLayout;
  addRow->addWidget(AnnotationText, 1);
  addRow->addWidget(AnnotationTime);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(addNow);
  buttons->addWidget(addAt);
  buttons->addWidget(remove);
  auto* layout = new QVBoxLayout(NotesPanel);
  layout->addLayout(form);
  layout->addWidget(new QLabel("Note on the measurement", NotesPanel));
  layout->addWidget(NotesEdit, 1);
  layout->addWidget(
      new QLabel("Notes at moments of the measurement (shown on the chart; right "
                 "click on the chart to take its time)",
                 NotesPanel));
  layout->addWidget(AnnotationList, 1);
  layout->addLayout(addRow);
  layout->addLayout(buttons);
  auto* dropRow = new QHBoxLayout;
  dropRow->addWidget(DropLabel, 1);
  dropRow->addWidget(markDrop);
  dropRow->addWidget(findDrop);
  layout->addLayout(dropRow);

  QObject::connect(StudentEdit, &QLineEdit::textChanged, [](const QString& t) { Student = t; });
  QObject::connect(GroupEdit, &QLineEdit::textChanged, [](const QString& t) { Group = t; });
  QObject::connect(NotesEdit, &QPlainTextEdit::textChanged,
                   [] { MeasurementNotes = NotesEdit->toPlainText(); });
  auto text = [] {
    const QString t = AnnotationText->text().trimmed();
    return t.isEmpty() ? QStringLiteral("note") : t;
  };
  QObject::connect(addNow, &QPushButton::clicked, [text] { AddAnnotation(LatestTime(), text()); });
  QObject::connect(addAt, &QPushButton::clicked,
                   [text] { AddAnnotation(AnnotationTime->value(), text()); });
  QObject::connect(AnnotationText, &QLineEdit::returnPressed,
                   [text] { AddAnnotation(AnnotationTime->value(), text()); });
  QObject::connect(markDrop, &QPushButton::clicked, [] { SetDropMark(AnnotationTime->value()); });
  QObject::connect(findDrop, &QPushButton::clicked, [] { SetDropMark(std::nullopt); });
  QObject::connect(remove, &QPushButton::clicked, [] {
    const int row = AnnotationList->currentRow();
    if (row < 0 || row >= static_cast<int>(Annotations.size())) return;
    Annotations.erase(Annotations.begin() + row);
    ShowAnnotations();
  });
  // Enter in the note's field adds the note, and nothing else.
  for (QPushButton* b : NotesPanel->findChildren<QPushButton*>()) b->setAutoDefault(false);
  QObject::connect(NotesPanel, &QObject::destroyed, [] { NotesPanel = nullptr; });
}

void OpenPanel(double time) {
  if (!NotesPanel) {
    BuildPanel(main);
    PlaceBeside(NotesPanel, main);
  }
  FillPanel();
  AnnotationTime->setValue(time);
  NotesPanel->show();
  NotesPanel->raise();
  AnnotationText->setFocus();
}

}  // namespace

void PlaceBeside(QWidget* panel, QWidget* window) {
  const QScreen* screen = window->screen();
  if (!screen) return;
  const QRect free = screen->availableGeometry();
  const QRect frame = window->frameGeometry();
  if (frame.right() + 8 + panel->width() <= free.right())
    panel->move(frame.right() + 8, frame.top());
  else if (frame.bottom() + 8 + panel->height() <= free.bottom())
    panel->move(frame.left(), frame.bottom() + 8);
}

void ShowAnnotations() {
  if (!main || !main->TempChart) return;
  std::vector<std::pair<double, QString>> notes;
  for (const settingsfile::Annotation& a : Annotations) notes.emplace_back(a.time, Text(a.text));
  chartnotes::SetNotes(main->TempChart, notes);
  FillPanel();
}

void AddAnnotation(double t, const QString& text) {
  settingsfile::Annotation note{t, text.toStdString()};
  // In time order, as the chart and the report list them.
  const auto at = std::upper_bound(
      Annotations.begin(), Annotations.end(), t,
      [](double time, const settingsfile::Annotation& a) { return time < a.time; });
  Annotations.insert(at, note);
  ShowAnnotations();
  TellStatus(QString("Note at %1 s: %2").arg(Seconds(t), text));
}

void SetDropMark(std::optional<double> t) {
  DropMark = t;
  FillPanel();
  TellStatus(t ? QString("The drop is taken at %1 s").arg(Seconds(*t))
               : QString("The drop is found in the records"));
  // The measurement's drop changed: so does the loss-corrected answer.
  UpdateDrop();
}

void TMain::NotesButtonClick() {
  OpenPanel(LatestTime());
}

void TMain::BuildNotesControls() {
  QFont sans("Sans");
  sans.setPixelSize(16);
  auto make = [this, &sans](const char* name, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setGeometry(place);
    button->setFont(sans);
    return button;
  };
  // In the free strip above the read-outs, right of the mass field.
  NotesButton = make("NotesButton", "Notes", {320, 8, 104, 36});
  RunsButton = make("RunsButton", "Runs", {432, 8, 104, 36});
  connect(NotesButton, &QPushButton::clicked, this, &TMain::NotesButtonClick);
  connect(RunsButton, &QPushButton::clicked, this, &TMain::RunsButtonClick);
  // A right click on the chart: a note at that time.
  connect(TempChart, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
    if (event->button() != Qt::RightButton) return;
    OpenPanel(std::max(0.0, TempChart->xAxis->pixelToCoord(event->position().x())));
  });
}

}  // namespace mainunit
