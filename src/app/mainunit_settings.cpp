// The analysis settings that "Save" writes beside the measurement and
// "Redrow" reads back (settingsfile.h): where each analysis's markers stood,
// the sample's mass, the resistance, the notes and the masked records. On a
// load the analyses run again at their markers, in the window's order, so
// that the chart and the results panel show what they showed when saved.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "anastate.h"
#include "recordmask.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// The marker times that select records first..last again (GetInterval
// takes the first record whose time is not below a marker). The fits count
// their records in the list without the masked ones.
std::optional<settingsfile::Interval> IntervalOf(bool ok, int first, int last) {
  int count = 0;
  const DATA_T* list = FitList(count);
  if (!ok || first < 1 || last > count || last < first) return std::nullopt;
  return settingsfile::Interval{list[first].MTIME, list[last].MTIME};
}

// The second stage of an analysis button with the markers at in.
void Replay(QPushButton* button, void (TMain::*click)(), const settingsfile::Interval& in) {
  tempchart::SetMarkerPosition(0, in.t0);
  tempchart::SetMarkerPosition(1, in.t1);
  button->setText(SelectInterval);
  (main->*click)();
}

void ResetSettings() {
  main->MassEdit->clear();
  MeasurementNotes.clear();
  Annotations.clear();
  DropMark.reset();
  recordmask::Clear();
  MaskChanged();
  ShowAnnotations();
}

}  // namespace

settingsfile::Settings CurrentSettings() {
  const analysis::FileRun run = CurrentRun();
  settingsfile::Settings s;
  s.lin = IntervalOf(run.lin.requested && run.lin.outcome.ok, run.lin.N0, run.lin.N1);
  s.exp = IntervalOf(run.exp.requested && run.exp.outcome.ok, run.exp.N0, run.exp.N1);
  s.integral = IntervalOf(run.integral.requested && run.integral.outcome.ok, run.integral.N0,
                          run.integral.N1);
  s.heating = IntervalOf(run.heatRequested && run.heat.outcome.ok, run.heat.N0, run.heat.N1);
  s.mass = SampleMass();
  if (analysis::R > 0) s.resistance = analysis::R;
  s.student = Student.toStdString();
  s.group = Group.toStdString();
  s.notes = MeasurementNotes.toStdString();
  s.annotations = Annotations;
  s.masked = recordmask::Masked;
  s.drop = DropMark;
  return s;
}

void RestoreSettings(const QString& file) {
  ResetSettings();
  if (IsJournal(file)) return;
  const std::string path = settingsfile::PathFor(LocalPath(file));
  const settingsfile::ReadResult read = settingsfile::Read(path);
  if (read.status == settingsfile::ReadResult::Missing) return;
  if (read.status == settingsfile::ReadResult::Failed) {
    ShowNotice(QString("The analysis settings beside the measurement could not be read: %1. The "
                       "measurement is loaded without them.")
                   .arg(Text(read.reason)));
    return;
  }
  const settingsfile::Settings& s = read.settings;
  if (s.mass) main->MassEdit->setText(QString::number(*s.mass, 'g', 12));
  if (!s.student.empty()) Student = Text(s.student);
  if (!s.group.empty()) Group = Text(s.group);
  MeasurementNotes = Text(s.notes);
  Annotations = s.annotations;
  DropMark = s.drop;
  std::vector<int> masked;
  for (const int r : s.masked)
    if (r <= DataNum) masked.push_back(r);
  recordmask::Assign(masked);
  MaskChanged();
  ShowAnnotations();
  if (s.resistance && analysis::R > 0 && std::abs(*s.resistance - analysis::R) > 1e-9 * analysis::R)
    ShowNotice(QString("This measurement was analysed with a heater resistance of %1 ohms; %2 "
                       "gives %3 ohms, which the analyses use now.")
                   .arg(*s.resistance)
                   .arg(ParamSaveFile)
                   .arg(analysis::R));
  // In the window's order; the heating fit last, since it runs on a worker
  // and the other buttons wait for it.
  TMain* w = main;
  // What each analysis told when it was made (a row it leaves out for want
  // of another fit) is not told again on every load.
  const auto notice = ShowNotice;
  ShowNotice = [](const QString&) {};
  if (s.lin) Replay(w->FitlinButton, &TMain::FitlinButtonClick, *s.lin);
  if (s.exp) Replay(w->FitexpButton, &TMain::FitexpButtonClick, *s.exp);
  if (s.integral) Replay(w->IntButton, &TMain::IntButtonClick, *s.integral);
  if (s.heating) Replay(w->FitheatButton, &TMain::FitheatButtonClick, *s.heating);
  ShowNotice = notice;
  TellStatus("Loaded with its analysis settings: " + QFileInfo(Text(path)).fileName());
}

}  // namespace mainunit
