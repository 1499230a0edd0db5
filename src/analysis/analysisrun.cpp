// The analyses of one measurement in the window's order, kept as one value.
#include "analysisrun.h"

#include <algorithm>

#include "anastate.h"
#include "expfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "resulttable.h"

namespace analysis {

void RunAnalyses(const RunRequest& args, const DATA_T* list, FileRun& run) {
  auto report = [&](const FitOutcome& out) {
    if (!out.ok) {
      run.failures.push_back(out.reason);
      run.exitCode = std::max(run.exitCode, 1);
    }
  };
  auto interval = [&](const MarkerTimes& m, FitRun& fit) {
    fit.requested = true;
    GetInterval(list, run.DataNum, m.pos1, m.pos2);
    fit.N0 = N0;
    fit.N1 = N1;
  };

  // The list now holds this file: nothing derived from another one counts.
  NewMeasurement();
  {
    if (args.lin) {
      interval(*args.lin, run.lin);
      run.lin.outcome = LinFit(list);
      report(run.lin.outcome);
      OverlayRows();
    }
    if (args.exp) {
      interval(*args.exp, run.exp);
      run.exp.outcome = ExpFit(list);
      report(run.exp.outcome);
      OverlayRows();
    }
    if (args.heating) {
      run.heatRequested = true;
      GetInterval(list, run.DataNum, args.heating->pos1, args.heating->pos2);
      run.heat = HeatFit(list);
      report(run.heat.outcome);
      for (std::string& line : HeatWarnings(run.heat)) run.warnings.push_back(std::move(line));
    }
    if (args.integral) {
      interval(*args.integral, run.integral);
      Integral(list);
      run.integral.outcome.ok = true;
      run.integral.outcome.points = N1 - N0;
      OverlayRows();
    }
  }
  run.rows = OverlayRows();
  // Values left out for want of a fit of this file: say which.
  if (ExpFitB && !ALPHA_CurrentB)
    run.notes.push_back("no ALPHA without the heat capacity C_P of a linear fit (--lin)");
  if (IntB && !Q_CurrentB) {
    std::string missing = C_P_CurrentB ? "" : "a linear fit (--lin)";
    // In this order of analyses ALPHA is missing for want of C_P or of a
    // successful exponential fit.
    if (!run.exp.outcome.ok)
      missing += std::string(missing.empty() ? "" : " and ") + "an exponential fit (--exp)";
    run.notes.push_back("no Q and C_SAMPLE without " + missing);
  }

  SnapshotState(run);
}

}  // namespace analysis
