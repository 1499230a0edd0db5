// The answer on the chart: the sample's loss-corrected specific heat (or,
// without a mass, its heat capacity) from the heating fit and the integral,
// as one row below the overlay's own. When the integral's interval holds a
// drop, the drop model is fitted on a worker thread over a copy of the
// records, and the row and the model's curve follow when it is done.
#include "mainunit.h"
#include "mainunit_parts.h"

#include <functional>
#include <memory>
#include <vector>

#include "anastate.h"
#include "drop.h"
#include "resulttable.h"
#include "tempchart.h"

namespace mainunit {

namespace {

// The heating fit's rows, which stand above the answer.
std::vector<analysis::OverlayRow> HeatRows;
// Counts the drop analyses asked for: one that ends after another was asked
// for, or after a new measurement, is dropped.
int DropGeneration = 0;
bool DropPending = false;
// What waits for the running drop analysis (a report asked for meanwhile).
std::vector<std::function<void()>> AfterDropQueue;

void RunWaiting() {
  std::vector<std::function<void()>> waiting;
  waiting.swap(AfterDropQueue);
  for (const auto& then : waiting) then();
}

std::vector<analysis::OverlayRow> AnswerRows(const analysis::FileRun& run) {
  if (!run.IntB || !run.heat.outcome.ok) return {};
  if (DropPending) return {{"(loss-corrected answer: analysing the drop ...)"}};
  const analysis::LossCorrectedAnswer answer = analysis::LossCorrected(run);
  std::vector<analysis::OverlayRow> rows;
  if (answer.C_SPECIFIC) {
    rows.push_back(
        {"c = " + analysis::FormatWithError(answer.C_SPECIFIC->value, answer.C_SPECIFIC->se) +
         " J/(g\u00b7K) (loss-corrected)"});
  } else if (answer.C_SAMPLE) {
    rows.push_back({"C<sub>sample</sub>= " +
                    analysis::FormatWithError(answer.C_SAMPLE->value, answer.C_SAMPLE->se) +
                    " J/C (loss-corrected; the mass gives c)"});
  } else {
    rows.push_back({"no loss-corrected answer: see Results"});
    return rows;
  }
  if (run.derived.C_SAMPLE)
    rows.push_back({"(the C<sub>sample</sub> above is uncorrected: straight line)"});
  if (!run.warnings.empty())
    rows.push_back({"(" + std::to_string(run.warnings.size()) +
                    (run.warnings.size() == 1 ? " warning" : " warnings") + ": see Results)"});
  return rows;
}

// Says why there is no answer, once per integral or heating fit.
void TellFailure(const analysis::FileRun& run) {
  if (!run.IntB || !run.heat.outcome.ok || run.heatDerived.C_SAMPLE || run.failures.empty()) return;
  ShowMessage(MessageKind::Warning,
              "No loss-corrected heat capacity of the sample: " + Text(run.failures.back()));
}

}  // namespace

void ShowHeatRows(const std::vector<analysis::OverlayRow>& rows) {
  HeatRows = rows;
  RefreshAnswer();
}

void RefreshAnswer() {
  std::vector<analysis::OverlayRow> rows = HeatRows;
  // The answer belongs to the integral on the chart.
  if (analysis::IntB) {
    const std::vector<analysis::OverlayRow> answer = AnswerRows(CurrentRun());
    rows.insert(rows.end(), answer.begin(), answer.end());
  }
  tempchart::SetExtraRows(rows);
  if (main && main->MassEdit) main->UpdateSpecificHeat();
}

void ForgetAnswer(bool newMeasurement) {
  HeatRows.clear();
  tempchart::SetDropFunc(nullptr);
  if (!newMeasurement) return;
  ++DropGeneration;
  DropPending = false;
  RunWaiting();
}

void UpdateDrop() {
  ++DropGeneration;
  KeepDropResult({});
  tempchart::SetDropFunc(nullptr);
  const analysis::FileRun run = CurrentRun();
  DropPending = false;
  if (!run.integral.outcome.ok || !run.heat.outcome.ok) {
    RefreshAnswer();
    return;
  }
  const int n0 = run.integral.N0, n1 = run.integral.N1;
  // The integral's records are those of the list without the masked ones.
  int count = 0;
  const DATA_T* list = FitList(count);
  auto records = std::make_shared<std::vector<DATA_T>>(list, list + n1 + 1);
  auto heat = std::make_shared<analysis::HeatResult>(run.heat);
  const std::optional<double> mark = DropMark;
  const double R = analysis::R;
  const int generation = DropGeneration;
  DropPending = true;
  RefreshAnswer();
  RunOffThread([records, heat, n0, n1, R, mark, generation] {
    const analysis::DropResult drop =
        analysis::DropAnalysis(records->data(), {n0, n1}, *heat, R, mark);
    QMetaObject::invokeMethod(
        main,
        [drop, generation] {
          if (generation != DropGeneration) return;
          DropPending = false;
          KeepDropResult(drop);
          // The fitted model over the interval, as the other fits are drawn.
          tempchart::SetDropFunc(drop.ok ? &drop : nullptr);
          RefreshAnswer();
          TellFailure(CurrentRun());
          RunWaiting();
        },
        Qt::QueuedConnection);
  });
}

bool DropBusy() {
  return DropPending;
}

bool AfterDrop(std::function<void()> then) {
  if (!DropPending) {
    then();
    return false;
  }
  AfterDropQueue.push_back(std::move(then));
  return true;
}

}  // namespace mainunit
