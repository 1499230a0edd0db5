// The analyses of one measurement in the window's order, kept as one value.
#include "analysisrun.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "anastate.h"
#include "expfit.h"
#include "heatcapacity.h"
#include "heatgradient.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"
#include "missing.h"

namespace analysis {

namespace {

// A number as the old console messages printed it (six significant digits).
std::string Number(double x) {
  std::ostringstream out;
  out << x;
  return out.str();
}

// Q_HEAT and C_SAMPLE_HEAT from the integral. When the heating fit models a
// lagging thermometer and the integral's records lie within the heating's,
// the integral takes the sample's temperatures from the fit, not the late
// readings: INT and DELTAT gain what the lag held back, and Q's variance
// what the lag's own error brings (the correction scales with TAU).
void HeatIntegral(FileRun& run) {
  const HeatResult& h = run.heat;
  double integral = INT, deltaT = DELTAT, tInf = T_INFT, varQ = 0, dInt = 0, dDelta = 0;
  const int a = run.integral.N0 - h.N0, b = run.integral.N1 - h.N0;
  if (h.LAG) {
    if (a < 0 || b >= static_cast<int>(h.SAMPLE.size())) {
      run.warnings.push_back(
          "the integral and Q_HEAT use the thermometer's readings, which lag "
          "the sample by about " +
          Number(std::round(h.TAU * 10) / 10) +
          " s; with the integral inside the heating's interval the heating "
          "fit would correct them");
    } else {
      auto lagOf = [&](int k) { return h.SAMPLE[k] - h.MODEL[k]; };
      for (int k = a + 1; k <= b - 1; ++k) dInt += lagOf(k) * (h.TIMES[k + 1] - h.TIMES[k]);
      dDelta = lagOf(b) - lagOf(a);
      integral += dInt;
      deltaT += dDelta;
      tInf += lagOf(b);
      const double dQ = (h.ALPHA * dInt + h.C * dDelta) / h.TAU * h.SE_TAU;
      varQ = dQ * dQ;
      run.notes.push_back(
          "Q_HEAT takes the sample's temperatures from the heating fit: the "
          "readings lag the sample by about " +
          Number(std::round(h.TAU * 10) / 10) + " s");
    }
  }
  // Within the heating's records the errors follow the readings through
  // the fit and the integral at once; otherwise from C's and ALPHA's.
  HeatVariances v;
  if (HeatGradient(h, a, b, integral, deltaT, T_CHAM, tInf, h.NOISE, v)) {
    run.heatDerived =
        HeatEstimates(h.ALPHA * integral + h.C * deltaT, v.varQ, T_CHAM, tInf, v.varCs);
    return;
  }
  run.heatDerived = DeriveHeat({h.C, h.SE_C}, {h.ALPHA, h.SE_ALPHA}, h.COV_C_ALPHA, integral,
                               deltaT, T_CHAM, tInf, h.NOISE, varQ);
}

// The analysis state's inputs of the derived quantities, with the fits that
// count: their standard errors carry the serial correlation of the fits'
// residuals, and without the heater at the line's end there is no C_P.
DerivedInputs StateInputs(bool withLine, bool withExp, bool withIntegral) {
  DerivedInputs in;
  if (withLine && std::fabs(U_H) >= kHeaterOn) in.A = A, in.SE_A = SE_A;
  in.U_H = U_H;
  in.REL_SE_U_H = REL_SE_U_H;
  in.R = R;
  if (withExp) in.BETA = BETA, in.SE_BETA = SE_BETA;
  if (withIntegral) in.INT = INT;
  in.DELTAT = DELTAT, in.T_CHAM = T_CHAM, in.T_INFT = T_INFT;
  in.NOISE = withExp ? NOISE_EXP : withLine ? NOISE_LIN : 0;
  return in;
}

// What the physics rules out is no result: leaves out what cannot be and
// says why (empty when all is possible).
std::string RuleOut(Derived& d) {
  if (d.C_P && !(d.C_P->value > 0)) {
    const std::string why =
        "C_P = " + Number(d.C_P->value) +
        " J/C: the temperature falls between the markers while the heater is on; a heat "
        "capacity is above 0, so the line gives none";
    d = Derived{};
    return why;
  }
  if (d.ALPHA && !(d.ALPHA->value > 0)) {
    const std::string why =
        "ALPHA = " + Number(d.ALPHA->value) +
        " W/C: the exponential fit finds no loss; a heat loss coefficient is above 0";
    d.ALPHA.reset(), d.Q.reset(), d.C_SAMPLE.reset();
    return why;
  }
  return {};
}

}  // namespace

void RunAnalyses(const RunRequest& args, const DATA_T* list, FileRun& run) {
  auto fail = [&](const std::string& reason) {
    run.failures.push_back(reason);
    run.exitCode = std::max(run.exitCode, 1);
  };
  auto report = [&](const FitOutcome& out) {
    if (!out.ok) fail(out.reason);
    run.warnings.insert(run.warnings.end(), out.warnings.begin(), out.warnings.end());
  };
  auto marked = [&](const MarkerTimes& m) {
    GetInterval(list, run.DataNum, m.pos1, m.pos2);
    if (std::string why = IntervalWarning(list, run.DataNum, m.pos1, m.pos2); !why.empty())
      run.warnings.push_back(std::move(why));
  };
  auto interval = [&](const MarkerTimes& m, FitRun& fit) {
    fit.requested = true;
    marked(m);
    fit.N0 = N0;
    fit.N1 = N1;
  };

  run.request = args;
  // The list now holds this file: nothing derived from another one counts.
  NewMeasurement();
  {
    if (args.lin) {
      interval(*args.lin, run.lin);
      const LinResult fit = LinFit(list, {N0, N1}, R);
      Store(fit);
      run.lin.outcome = fit.outcome;
      report(run.lin.outcome);
      DeriveHeatCapacity();
    }
    if (args.exp) {
      interval(*args.exp, run.exp);
      const ExpResult fit = ExpFit(list, {N0, N1});
      Store(fit);
      run.exp.outcome = fit.outcome;
      report(run.exp.outcome);
      DeriveHeatCapacity();
    }
    if (args.heating) {
      run.heatRequested = true;
      marked(*args.heating);
      run.heat = HeatFit(list, {N0, N1}, R, args.lag);
      report(run.heat.outcome);
    }
    if (args.integral) {
      interval(*args.integral, run.integral);
      const IntegralResult integral = Integral(list, {N0, N1}, StateCoefficients());
      Store(integral);
      run.integral.outcome = integral.outcome;
      DeriveHeatCapacity();
      if (run.heat.outcome.ok) {
        run.drop = DropAnalysis(list, {N0, N1}, run.heat, R, args.dropAt);
      } else {
        // Without the heating fit the drop is not modelled, but an interval
        // that starts after it gives no heat capacity by any route.
        const int k = FindDrop(list, N1);
        if (k > 0 && k < N0) {
          run.drop.found = true;
          run.drop.K = k;
          run.drop.TD = 0.5 * (list[k].MTIME + list[k + 1].MTIME);
          run.drop.reason =
              "The integral's interval starts after the drop at t = " + Number(run.drop.TD) +
              " s: the heat the sample gave off before it is not in the records "
              "between the markers. Put the first marker before the drop.";
        }
      }
    }
  }
  run.mass = args.mass;
  DeriveHeatCapacity();
  run.rows = OverlayRows();
  // Values left out for want of a fit of this file: say which. In this
  // order of analyses ALPHA is missing for want of C_P or of a successful
  // exponential fit.
  Have have = HaveInState();
  have.alpha = run.exp.outcome.ok;
  for (const Wanted q : {Wanted::C_P, Wanted::ALPHA, Wanted::Q})
    if (std::string why = MissingFor(q, have, Reader::ToolNote); !why.empty())
      run.notes.push_back(std::move(why));

  SnapshotState(run);
  have.mass = args.mass.has_value();
  have.specific = run.C_SPECIFIC || run.C_SPECIFIC_HEAT;
  if (std::string why = MissingFor(Wanted::C_SPECIFIC, have, Reader::ToolNote); !why.empty())
    run.notes.push_back(std::move(why));
}

void SnapshotState(FileRun& run) {
  auto fail = [&](const std::string& reason) {
    run.failures.push_back(reason);
    run.exitCode = std::max(run.exitCode, 1);
  };
  // The analyses that succeeded on this measurement; the state's flags say
  // only what is on the chart, which a first stage clears.
  const bool LinFitB = run.lin.outcome.ok, ExpFitB = run.exp.outcome.ok;
  const bool IntB = run.integral.outcome.ok;
  run.N0 = N0;
  run.N1 = N1;
  run.A = A, run.T_ZERO = T_ZERO, run.U_H = U_H, run.SE_A = SE_A, run.SE_T_ZERO = SE_T_ZERO;
  run.BETA = BETA, run.T_0 = T_0, run.T_OUT = T_OUT;
  run.SE_T_0 = SE_T_0, run.SE_BETA = SE_BETA, run.SE_T_OUT = SE_T_OUT;
  run.RHO1_LIN = RHO1_LIN, run.SE_FACTOR_LIN = SE_FACTOR_LIN, run.REL_SE_U_H = REL_SE_U_H;
  run.RHO1_EXP = RHO1_EXP, run.SE_FACTOR_EXP = SE_FACTOR_EXP;
  run.INT = INT, run.DELTAT = DELTAT, run.T1 = T1, run.T_INFT = T_INFT, run.T_CHAM = T_CHAM;
  run.INT_RECT_ERROR = INT_RECT_ERROR;
  run.LinFitB = LinFitB, run.ExpFitB = ExpFitB, run.IntB = IntB;
  run.R = R;

  // The derived quantities of this file only: a fit that failed or was not
  // asked for leaves its inputs out.
  run.derived = Derive(StateInputs(LinFitB, ExpFitB, IntB));
  if (const std::string why = RuleOut(run.derived); !why.empty()) fail(why);
  run.heatDerived = {};
  if (IntB && run.drop.found) {
    // The drop's own failures hold whatever the route: no figure.
    if (!run.drop.ok) {
      fail(run.drop.reason);
      run.derived.Q.reset(), run.derived.C_SAMPLE.reset();
    } else {
      run.heatDerived.Q = Estimate{run.drop.Q, run.drop.SE_Q};
      run.heatDerived.C_SAMPLE = Estimate{run.drop.C_SAMPLE, run.drop.SE_C_SAMPLE};
    }
    run.warnings.insert(run.warnings.end(), run.drop.warnings.begin(), run.drop.warnings.end());
    run.notes.insert(run.notes.end(), run.drop.notes.begin(), run.drop.notes.end());
  } else if (IntB && run.heat.outcome.ok) {
    HeatIntegral(run);
  }
  // A heat capacity is above 0, by whatever route: one below 0 by more than
  // three standard errors is ruled out. Within that it is 0 within its
  // error: no sample's heat shows between the markers. The records' sum
  // (INT) has an error of its own that the standard error leaves out: on a
  // cooling it misses the first step and lags by half a step, which takes
  // a few tenths of a joule off Q. It is allowed for in full (its size from
  // the data), so that a calorimeter without a sample is never refused for
  // it; the drop model integrates exactly and needs no allowance.
  auto ruleAllowance = [&](double alpha) {
    const double allowance = alpha * run.INT_RECT_ERROR / (run.T_CHAM - run.T_INFT);
    return std::isfinite(allowance) ? std::fabs(allowance) : 0.0;
  };
  auto belowZero = [&](std::optional<Estimate>& cs, std::optional<Estimate>* q, const char* name,
                       double allowance) {
    if (!cs || cs->value > 0) return;
    if (cs->value + 3 * cs->se + allowance >= 0) {
      run.warnings.push_back(std::string(name) + " = " + Number(cs->value) + " \u00b1 " +
                             Number(cs->se) +
                             " J/C is 0 within its error: no heat from a sample shows between "
                             "the integral's markers");
      return;
    }
    fail(std::string(name) + " = " + Number(cs->value) + " \u00b1 " + Number(cs->se) +
         " J/C, and a heat capacity is above 0: " +
         (T_CHAM <= T_INFT
              ? "the chamber (" + Number(T_CHAM) + " C) is not above the final temperature (" +
                    Number(T_INFT) + " C), so the sample cannot have warmed the calorimeter"
              : "the integral's records do not show a sample giving off heat"));
    cs.reset();
    if (q) q->reset();
  };
  const bool exact = IntB && run.drop.found;
  belowZero(run.heatDerived.C_SAMPLE, &run.heatDerived.Q, "C_SAMPLE_HEAT",
            exact ? 0 : ruleAllowance(run.heat.ALPHA));
  belowZero(run.derived.C_SAMPLE, nullptr, "C_SAMPLE",
            run.derived.ALPHA ? ruleAllowance(run.derived.ALPHA->value) : 0);
  // Beside the loss-corrected figure the straight line's is a second,
  // uncorrected one: say so wherever it is shown.
  if (run.derived.C_SAMPLE && run.heatDerived.C_SAMPLE)
    run.warnings.push_back(
        "C_SAMPLE = " + Number(run.derived.C_SAMPLE->value) +
        " J/C from the straight line is uncorrected: its C_P counts the heat lost while heating "
        "as heat stored, so it comes out too large; the loss-corrected C_SAMPLE_HEAT = " +
        Number(run.heatDerived.C_SAMPLE->value) + " J/C is the answer");
  run.C_SPECIFIC.reset(), run.C_SPECIFIC_HEAT.reset();
  if (run.mass) {
    run.C_SPECIFIC = SpecificHeat(run.derived.C_SAMPLE, *run.mass);
    run.C_SPECIFIC_HEAT = SpecificHeat(run.heatDerived.C_SAMPLE, *run.mass);
  }
}

LossCorrectedAnswer LossCorrected(const FileRun& run) {
  return {run.heatDerived.C_SAMPLE, run.C_SPECIFIC_HEAT};
}

Derived CurrentDerived() {
  Derived d = Derive(StateInputs(C_P_CurrentB, ALPHA_CurrentB, IntB && Q_CurrentB));
  RuleOut(d);
  return d;
}

}  // namespace analysis
