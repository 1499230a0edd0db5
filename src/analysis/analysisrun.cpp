// The analyses of one measurement in the window's order, kept as one value.
#include "analysisrun.h"

#include <algorithm>
#include <sstream>

#include "anastate.h"
#include "expfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"

namespace analysis {

namespace {

// A number as the old console messages printed it (six significant digits).
std::string Number(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

}  // namespace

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
      // The fit holds the power and the outside temperature constant.
      const HeatResult& h = run.heat;
      if (h.outcome.points > 0 && h.U_SPREAD > 0.05 * h.U)
        run.warnings.push_back("the output voltage varies by " + Number(h.U_SPREAD) +
                               " V between the heating's markers; the fit takes its mean, " +
                               Number(h.U) + " V");
      if (h.outcome.points > 0 && h.T_OUT_SPREAD > 0.5)
        run.warnings.push_back("the outside temperature varies by " + Number(h.T_OUT_SPREAD) +
                               " C between the heating's markers; the fit takes its mean, " +
                               Number(h.T_OUT) + " C");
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

  run.N0 = N0;
  run.N1 = N1;
  run.A = A, run.T_ZERO = T_ZERO, run.U_H = U_H, run.SE_A = SE_A, run.SE_T_ZERO = SE_T_ZERO;
  run.BETA = BETA, run.T_0 = T_0, run.T_OUT = T_OUT;
  run.SE_T_0 = SE_T_0, run.SE_BETA = SE_BETA, run.SE_T_OUT = SE_T_OUT;
  run.INT = INT, run.DELTAT = DELTAT, run.T1 = T1, run.T_INFT = T_INFT, run.T_CHAM = T_CHAM;
  run.LinFitB = LinFitB, run.ExpFitB = ExpFitB, run.IntB = IntB;

  // The derived quantities of this file only: a fit that failed or was not
  // asked for leaves its inputs out.
  DerivedInputs in;
  if (LinFitB) in.A = A, in.SE_A = SE_A;
  in.U_H = U_H;
  in.R = R;
  if (ExpFitB) in.BETA = BETA, in.SE_BETA = SE_BETA;
  if (IntB) in.INT = INT;
  in.DELTAT = DELTAT, in.T_CHAM = T_CHAM, in.T_INFT = T_INFT;
  run.derived = Derive(in);
  if (args.mass) {
    run.C_SPECIFIC = SpecificHeat(run.derived.C_SAMPLE, *args.mass);
    if (!run.C_SPECIFIC)
      run.notes.push_back("no specific heat without C_SAMPLE (--lin, --exp and --int)");
  }
  if (IntB && run.heat.outcome.ok)
    run.heatDerived = DeriveHeat({run.heat.C, run.heat.SE_C}, {run.heat.ALPHA, run.heat.SE_ALPHA},
                                 run.heat.COV_C_ALPHA, INT, DELTAT, T_CHAM, T_INFT);
}

Derived CurrentDerived() {
  DerivedInputs in;
  if (C_P_CurrentB) in.A = A, in.SE_A = SE_A;
  in.U_H = U_H;
  in.R = R;
  if (ALPHA_CurrentB) in.BETA = BETA, in.SE_BETA = SE_BETA;
  if (IntB && Q_CurrentB) in.INT = INT;
  in.DELTAT = DELTAT, in.T_CHAM = T_CHAM, in.T_INFT = T_INFT;
  return Derive(in);
}

}  // namespace analysis
