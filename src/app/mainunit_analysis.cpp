// The analysis buttons of TMain: the shared first stage that places the
// markers, and the linear fit, the exponential fit and the integral over the
// marked records.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QPushButton>

#include "anastate.h"
#include "expfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "overlay.h"
#include "tempchart.h"

namespace mainunit {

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
    HideHeating();
    tempchart::Repaint();
    return false;
  }
  button->setText(caption);
  SetFace(button, Silver);
  const double pos1 = tempchart::MarkerPosition(0), pos2 = tempchart::MarkerPosition(1);
  analysis::GetInterval(DATA_LIST, DataNum, pos1, pos2);
  if (const std::string why = analysis::IntervalWarning(DATA_LIST, DataNum, pos1, pos2);
      !why.empty())
    ShowNotice("Warning: " + Text(why) + ".");
  return true;
}

void TMain::FitlinButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(FitlinButton, FitlinCaption)) return;
  const analysis::FitOutcome outcome = analysis::LinFit(DATA_LIST);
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
  if (const std::string why = analysis::MissingForCp(); !why.empty()) ShowNotice(Text(why));
}

void TMain::FitexpButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(FitexpButton, FitexpCaption)) return;
  const analysis::FitOutcome outcome = analysis::ExpFit(DATA_LIST);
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
  if (!analysis::C_P_CurrentB) ShowNotice(Text(analysis::MissingForAlpha()));
}

void TMain::IntButtonClick() {
  if (DataNum == 0) return;
  if (!AnalysisStage(IntButton, IntCaption)) return;
  analysis::Integral(DATA_LIST);
  analysis::FitOutcome integral;
  integral.ok = true;
  integral.points = analysis::N1 - analysis::N0;
  KeepResult(&analysis::FileRun::integral, integral);
  // No series changes here: nudging the left axis is what repaints the chart
  // with the integral's figures. TempmaxEdit is left as it is.
  tempchart::SetAxisMax(0, tempchart::AxisMax(0) + 0.001);
  if (!analysis::Q_CurrentB) ShowNotice(Text(analysis::MissingForQ()));
}

}  // namespace mainunit
