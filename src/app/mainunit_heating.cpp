// "Fit heating" of TMain: the heat capacity and heat loss from a heating,
// fitted with Newton's law of cooling (analysis::HeatFit, as
// calorimetry-analyze --heating does it). Two stages like the other analysis
// buttons; the fit of 20 000 records takes longer than the window may wait,
// so it runs on a worker thread over a copy of the marked records, and the
// analysis buttons rest until it is done.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <QPushButton>
#include <functional>
#include <memory>
#include <vector>

#include "anastate.h"
#include "heatfit.h"
#include "resulttable.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// Counts the first stages and new measurements: a fit that ends after one of
// them belongs to nothing on the chart any more.
int HeatGeneration = 0;
bool HeatRunning = false;

void SetAnalysisButtonsEnabled(bool enabled) {
  for (QPushButton* b :
       {main->FitlinButton, main->FitexpButton, main->IntButton, main->FitheatButton})
    b->setEnabled(enabled);
}

// What waits for the running heating fit (a report asked for meanwhile).
std::vector<std::function<void()>> AfterHeat;

void ShowHeatFit(const analysis::HeatResult& fit, double tEnd, int generation);

void HeatFitDone(const analysis::HeatResult& fit, double tEnd, int generation) {
  HeatRunning = false;
  SetAnalysisButtonsEnabled(true);
  ShowHeatFit(fit, tEnd, generation);
  std::vector<std::function<void()>> waiting;
  waiting.swap(AfterHeat);
  for (const auto& then : waiting) then();
}

void ShowHeatFit(const analysis::HeatResult& fit, double tEnd, int generation) {
  if (generation != HeatGeneration) return;
  KeepHeatResult(fit);
  if (!fit.outcome.ok) {
    ShowMessage(MessageKind::Warning, "The heating fit failed: " + Text(fit.outcome.reason));
    return;
  }
  std::vector<analysis::OverlayRow> rows = {analysis::HeatRow(fit)};
  const std::vector<std::string>& warnings = fit.outcome.warnings;
  // The warnings' words are in the results panel; the chart points to them.
  if (!warnings.empty())
    rows.push_back({"(" + std::to_string(warnings.size()) +
                    (warnings.size() == 1 ? " warning" : " warnings") + ": see Results)"});
  ShowHeatRows(rows);
  tempchart::SetHeatFunc(&fit, tEnd);
  // An integral of this measurement now has the loss-corrected route.
  UpdateDrop();
}

}  // namespace

bool AfterHeatFit(std::function<void()> then) {
  if (!HeatRunning) {
    then();
    return false;
  }
  AfterHeat.push_back(std::move(then));
  return true;
}

void HideHeating() {
  ++HeatGeneration;
  tempchart::SetHeatFunc(nullptr);
  ForgetAnswer(false);
  tempchart::SetExtraRows({});
}

void TMain::FitheatButtonClick() {
  if (DataNum == 0 || HeatRunning) return;
  const DATA_T* list = nullptr;
  if (!AnalysisStage(FitheatButton, FitheatCaption, list)) return;
  // The worker fits a copy: the list goes on filling while a measurement
  // runs, and moves when it grows.
  auto records = std::make_shared<std::vector<DATA_T>>(list, list + analysis::N1 + 1);
  const analysis::Interval marked{analysis::N0, analysis::N1};
  const double R = analysis::R;
  const int generation = HeatGeneration;
  HeatRunning = true;
  // The fit shares the toolkit's regression state and work arrays with the
  // other fits, so they wait for it.
  SetAnalysisButtonsEnabled(false);
  RunOffThread([records, marked, R, generation] {
    const analysis::HeatResult fit = analysis::HeatFit(records->data(), marked, R);
    const double tEnd = (*records)[std::max(fit.N1, 0)].MTIME;
    QMetaObject::invokeMethod(
        main, [fit, tEnd, generation] { HeatFitDone(fit, tEnd, generation); },
        Qt::QueuedConnection);
  });
}

void TMain::AddResultControls() {
  HeatRunning = false;
  HeatGeneration = 0;
  AfterHeat.clear();
  auto make = [this](const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, this);
    button->setGeometry(place);
    // The face and font of the neighbouring analysis buttons.
    button->setFont(FitlinButton->font());
    SetFace(button, Silver);
    return button;
  };
  FitheatButton = make(FitheatCaption, {696, 472, 120, 48});
  SavereportButton = make("Save report", {696, 536, 120, 48});
  ResultsButton = make("Results", {696, 600, 120, 48});
  connect(FitheatButton, &QPushButton::clicked, this, &TMain::FitheatButtonClick);
  connect(SavereportButton, &QPushButton::clicked, this, &TMain::SavereportButtonClick);
  connect(ResultsButton, &QPushButton::clicked, this, &TMain::ResultsButtonClick);
}

}  // namespace mainunit
