// The analysis buttons of TMain: the shared first stage that places the
// markers, Escape that takes a first stage back, and the linear fit, the
// exponential fit and the integral over the marked records that are not
// masked.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QKeyEvent>
#include <QPushButton>
#include <string>
#include <vector>

#include "anastate.h"
#include "drop.h"
#include "expfit.h"
#include "heatfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "missing.h"
#include "overlay.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// What the chart showed before the first of the first stages now pending:
// Escape brings it back.
struct ShownResults {
  bool valid = false;
  bool LinFitB = false, ExpFitB = false, IntB = false;
  bool linCurve = false, expCurve = false;
  bool heat = false;
  analysis::HeatResult heatFit;
  double heatEnd = 0;
  bool drop = false;
  analysis::DropResult dropFit;
  std::vector<std::vector<std::string>> extraRows;
  bool markerShown[2] = {false, false};
  double markerAt[2] = {0, 0};
};
ShownResults Before;

// The analysis buttons with their own captions.
std::vector<std::pair<QPushButton*, QString>> StageButtons() {
  return {{main->FitlinButton, FitlinCaption},
          {main->FitexpButton, FitexpCaption},
          {main->IntButton, IntCaption},
          {main->FitheatButton, FitheatCaption}};
}

bool AnyFirstStagePending() {
  for (const auto& [button, caption] : StageButtons())
    if (button->text() == SelectInterval) return true;
  return false;
}

void KeepShown() {
  Before = {};
  Before.valid = true;
  Before.LinFitB = analysis::LinFitB;
  Before.ExpFitB = analysis::ExpFitB;
  Before.IntB = analysis::IntB;
  Before.linCurve = tempchart::LinFuncActive();
  Before.expCurve = tempchart::ExpFuncActive();
  Before.heat = tempchart::HeatFuncShown(&Before.heatFit, &Before.heatEnd);
  Before.drop = tempchart::DropFuncShown(&Before.dropFit);
  Before.extraRows = tempchart::ExtraRowsShown();
  for (int m = 0; m < 2; ++m) {
    Before.markerShown[m] = tempchart::MarkerActive(m);
    Before.markerAt[m] = tempchart::MarkerPosition(m);
  }
}

}  // namespace

bool TMain::AnalysisStage(QPushButton* button, const QString& caption, const DATA_T*& list) {
  if (button->text() == caption && !AnyFirstStagePending()) KeepShown();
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
    HideHeating();
    tempchart::Repaint();
    TellStatus("Drag the markers, click \"Select interval\"; Escape keeps the results shown");
    return false;
  }
  button->setText(caption);
  SetFace(button, Silver);
  if (!AnyFirstStagePending()) Before.valid = false;
  int count = 0;
  list = FitList(count);
  if (count == 0) {
    ShowMessage(MessageKind::Warning, "Every record is masked; there is nothing to analyse.");
    return false;
  }
  const double pos1 = tempchart::MarkerPosition(0), pos2 = tempchart::MarkerPosition(1);
  analysis::GetInterval(list, count, pos1, pos2);
  TellStatus(count == DataNum
                 ? QString("%1: %2 records").arg(caption).arg(analysis::N1 - analysis::N0 + 1)
                 : QString("%1: %2 records, %3 masked ones left out")
                       .arg(caption)
                       .arg(analysis::N1 - analysis::N0 + 1)
                       .arg(DataNum - count));
  if (const std::string why = analysis::IntervalWarning(list, count, pos1, pos2); !why.empty())
    ShowNotice("Warning: " + Text(why) + ".");
  return true;
}

void TMain::CancelAnalysisStage() {
  if (!AnyFirstStagePending()) return;
  for (const auto& [button, caption] : StageButtons()) {
    if (button->text() != SelectInterval) continue;
    button->setText(caption);
    SetFace(button, Silver);
  }
  if (Before.valid) {
    analysis::LinFitB = Before.LinFitB;
    analysis::ExpFitB = Before.ExpFitB;
    analysis::IntB = Before.IntB;
    tempchart::SetLinFuncActive(Before.linCurve);
    tempchart::SetExpFuncActive(Before.expCurve);
    if (Before.heat) tempchart::SetHeatFunc(&Before.heatFit, Before.heatEnd);
    if (Before.drop) tempchart::SetDropFunc(&Before.dropFit);
    tempchart::SetExtraRows(Before.extraRows);
    for (int m = 0; m < 2; ++m) {
      tempchart::SetMarkerPosition(m, Before.markerAt[m]);
      tempchart::SetMarkerActive(m, Before.markerShown[m]);
    }
    Before.valid = false;
  }
  tempchart::Repaint();
  TellStatus("Cancelled: the results shown before are back");
}

void TMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && AnyFirstStagePending()) {
    CancelAnalysisStage();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TMain::FitlinButtonClick() {
  if (DataNum == 0) return;
  const DATA_T* list = nullptr;
  if (!AnalysisStage(FitlinButton, FitlinCaption, list)) return;
  const analysis::LinResult fit =
      analysis::LinFit(list, analysis::Interval{analysis::N0, analysis::N1}, analysis::R);
  analysis::Store(fit);
  const analysis::FitOutcome& outcome = fit.outcome;
  KeepResult(&analysis::FileRun::lin, outcome);
  if (!outcome.ok) {
    // Figures of a failed fit are not shown at all.
    analysis::LinFitB = false;
    tempchart::SetLinFuncActive(false);
    ShowMessage(MessageKind::Warning, "The linear fit failed: " + Text(outcome.reason));
    return;
  }
  tempchart::SetLinFuncActive(true);
  tempchart::Repaint();
  // With the output off at the interval's last record the overlay leaves the
  // C_p row out.
  if (const std::string why = analysis::MissingFor(analysis::Wanted::C_P, analysis::HaveInState(),
                                                   analysis::Reader::WindowNotice);
      !why.empty())
    ShowNotice(Text(why));
}

void TMain::FitexpButtonClick() {
  if (DataNum == 0) return;
  const DATA_T* list = nullptr;
  if (!AnalysisStage(FitexpButton, FitexpCaption, list)) return;
  const analysis::ExpResult fit =
      analysis::ExpFit(list, analysis::Interval{analysis::N0, analysis::N1});
  analysis::Store(fit);
  const analysis::FitOutcome& outcome = fit.outcome;
  KeepResult(&analysis::FileRun::exp, outcome);
  if (!outcome.ok) {
    analysis::ExpFitB = false;
    tempchart::SetExpFuncActive(false);
    ShowMessage(MessageKind::Warning, "The exponential fit failed: " + Text(outcome.reason));
    return;
  }
  tempchart::SetExpFuncActive(true);
  tempchart::Repaint();
  // Without a C_P of this measurement the overlay leaves the alpha row out.
  if (const std::string why = analysis::MissingFor(analysis::Wanted::ALPHA, analysis::HaveInState(),
                                                   analysis::Reader::WindowNotice);
      !why.empty())
    ShowNotice(Text(why));
}

void TMain::IntButtonClick() {
  if (DataNum == 0) return;
  const DATA_T* list = nullptr;
  if (!AnalysisStage(IntButton, IntCaption, list)) return;
  const analysis::IntegralResult integral = analysis::Integral(
      list, analysis::Interval{analysis::N0, analysis::N1}, analysis::StateCoefficients());
  analysis::Store(integral);
  KeepResult(&analysis::FileRun::integral, integral.outcome);
  // No series changes here: the repaint writes the integral's figures.
  tempchart::Repaint();
  // With a heating fit of this measurement: the loss-corrected answer, from
  // the drop model when the interval holds a drop.
  UpdateDrop();
  analysis::Have have = analysis::HaveInState();
  have.heatSample = CurrentRun().heat.outcome.ok;
  if (const std::string why =
          analysis::MissingFor(analysis::Wanted::Q, have, analysis::Reader::WindowNotice);
      !why.empty())
    ShowNotice(Text(why));
}

}  // namespace mainunit
