// The window's two-stage path (GetInterval writes N0 and N1, each analysis
// takes that interval and its result is stored into the analysis state, the
// repaint derives C_P and ALPHA) and RunAnalyses, which the tool, the report
// and the Results panel read, must give the same value for every quantity.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

#include "anafixture.h"
#include "analysisrun.h"
#include "dropstation.h"
#include "expfit.h"
#include "heatcapacity.h"
#include "heatfit.h"
#include "integral.h"
#include "linfit.h"
#include "markers.h"

namespace {

using namespace analysis;

struct PathRow {
  const char* name;
  double tau;  // the sample's exchange time constant (s) of the drop station
  std::uint64_t seed;
  RunRequest request;
  // What the row is there for: which analyses succeed, and whether the
  // integral's drop is modelled.
  bool linOk, expOk, heatOk, dropOk;
};

// The analyses as the window's buttons run them, in RunAnalyses' order, and
// the run as the window's CurrentRun assembles it from what they kept.
FileRun WindowPath(const RunRequest& request, const DATA_T* list, int n) {
  NewMeasurement();  // the measurement was loaded
  FileRun run;
  run.DataNum = n;
  auto keep = [&](FitRun& fit, const FitOutcome& outcome) {
    fit.requested = true;
    fit.outcome = outcome;
    fit.N0 = N0;
    fit.N1 = N1;
  };
  auto second = [&](const MarkerTimes& m) { GetInterval(list, n, m.pos1, m.pos2); };
  if (request.lin) {
    second(*request.lin);
    const LinResult fit = LinFit(list, Interval{N0, N1}, R);
    Store(fit);
    if (!fit.outcome.ok) LinFitB = false;
    keep(run.lin, fit.outcome);
    DeriveHeatCapacity();  // the repaint
  }
  if (request.exp) {
    second(*request.exp);
    const ExpResult fit = ExpFit(list, Interval{N0, N1});
    Store(fit);
    if (!fit.outcome.ok) ExpFitB = false;
    keep(run.exp, fit.outcome);
    DeriveHeatCapacity();
  }
  if (request.heating) {
    second(*request.heating);
    run.heatRequested = true;
    run.heat = HeatFit(list, Interval{N0, N1}, R, request.lag);
  }
  if (request.integral) {
    second(*request.integral);
    const IntegralResult integral = Integral(list, Interval{N0, N1}, StateCoefficients());
    Store(integral);
    keep(run.integral, integral.outcome);
    DeriveHeatCapacity();
    if (run.heat.outcome.ok)
      run.drop = DropAnalysis(list, Interval{run.integral.N0, run.integral.N1}, run.heat, R,
                              request.dropAt);
  }
  DeriveHeatCapacity();
  run.mass = request.mass;
  SnapshotState(run);
  return run;
}

// The module variables that the two paths leave, beside what FileRun holds.
struct StateAfter {
  double C_P, ALPHA, Q, NOISE_LIN, NOISE_EXP;
  bool C_P_CurrentB, ALPHA_CurrentB, Q_CurrentB;
};
StateAfter State() {
  return {C_P, ALPHA, Q, NOISE_LIN, NOISE_EXP, C_P_CurrentB, ALPHA_CurrentB, Q_CurrentB};
}

// Equal to the bit, so that a NaN equals itself and -0 differs from 0.
::testing::AssertionResult Same(const char* what, double a, double b) {
  if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": window " << a << ", run " << b;
}

void ExpectSameEstimate(const char* what, const std::optional<Estimate>& a,
                        const std::optional<Estimate>& b) {
  ASSERT_EQ(a.has_value(), b.has_value()) << what;
  if (!a) return;
  EXPECT_TRUE(Same(what, a->value, b->value));
  EXPECT_TRUE(Same(what, a->se, b->se));
}

void ExpectSameFit(const char* what, const FitRun& a, const FitRun& b) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.requested, b.requested);
  EXPECT_EQ(a.outcome.ok, b.outcome.ok);
  EXPECT_EQ(a.outcome.code, b.outcome.code);
  EXPECT_EQ(a.outcome.points, b.outcome.points);
  EXPECT_EQ(a.outcome.reason, b.outcome.reason);
  EXPECT_EQ(a.outcome.warnings, b.outcome.warnings);
  EXPECT_EQ(a.N0, b.N0);
  EXPECT_EQ(a.N1, b.N1);
}

void ExpectSameRun(const FileRun& w, const FileRun& r) {
  ExpectSameFit("lin", w.lin, r.lin);
  ExpectSameFit("exp", w.exp, r.exp);
  ExpectSameFit("integral", w.integral, r.integral);
  EXPECT_EQ(w.N0, r.N0);
  EXPECT_EQ(w.N1, r.N1);
  EXPECT_EQ(w.LinFitB, r.LinFitB);
  EXPECT_EQ(w.ExpFitB, r.ExpFitB);
  EXPECT_EQ(w.IntB, r.IntB);
  const std::pair<const char*, double FileRun::*> scalars[] = {
      {"A", &FileRun::A},
      {"T_ZERO", &FileRun::T_ZERO},
      {"U_H", &FileRun::U_H},
      {"SE_A", &FileRun::SE_A},
      {"SE_T_ZERO", &FileRun::SE_T_ZERO},
      {"BETA", &FileRun::BETA},
      {"T_0", &FileRun::T_0},
      {"T_OUT", &FileRun::T_OUT},
      {"SE_T_0", &FileRun::SE_T_0},
      {"SE_BETA", &FileRun::SE_BETA},
      {"SE_T_OUT", &FileRun::SE_T_OUT},
      {"RHO1_LIN", &FileRun::RHO1_LIN},
      {"SE_FACTOR_LIN", &FileRun::SE_FACTOR_LIN},
      {"RHO1_EXP", &FileRun::RHO1_EXP},
      {"SE_FACTOR_EXP", &FileRun::SE_FACTOR_EXP},
      {"REL_SE_U_H", &FileRun::REL_SE_U_H},
      {"INT", &FileRun::INT},
      {"DELTAT", &FileRun::DELTAT},
      {"T1", &FileRun::T1},
      {"T_INFT", &FileRun::T_INFT},
      {"T_CHAM", &FileRun::T_CHAM},
      {"INT_RECT_ERROR", &FileRun::INT_RECT_ERROR},
      {"R", &FileRun::R},
  };
  for (const auto& [name, field] : scalars) EXPECT_TRUE(Same(name, w.*field, r.*field));
  ExpectSameEstimate("C_P", w.derived.C_P, r.derived.C_P);
  ExpectSameEstimate("ALPHA", w.derived.ALPHA, r.derived.ALPHA);
  ExpectSameEstimate("Q", w.derived.Q, r.derived.Q);
  ExpectSameEstimate("C_SAMPLE", w.derived.C_SAMPLE, r.derived.C_SAMPLE);
  ExpectSameEstimate("Q_HEAT", w.heatDerived.Q, r.heatDerived.Q);
  ExpectSameEstimate("C_SAMPLE_HEAT", w.heatDerived.C_SAMPLE, r.heatDerived.C_SAMPLE);
  ExpectSameEstimate("C_SPECIFIC", w.C_SPECIFIC, r.C_SPECIFIC);
  ExpectSameEstimate("C_SPECIFIC_HEAT", w.C_SPECIFIC_HEAT, r.C_SPECIFIC_HEAT);
  EXPECT_EQ(w.heat.outcome.ok, r.heat.outcome.ok);
  EXPECT_TRUE(Same("heat C", w.heat.C, r.heat.C));
  EXPECT_TRUE(Same("heat SE_C", w.heat.SE_C, r.heat.SE_C));
  EXPECT_TRUE(Same("heat ALPHA", w.heat.ALPHA, r.heat.ALPHA));
  EXPECT_EQ(w.drop.found, r.drop.found);
  EXPECT_EQ(w.drop.ok, r.drop.ok);
  EXPECT_EQ(w.drop.reason, r.drop.reason);
  EXPECT_EQ(w.drop.K, r.drop.K);
  EXPECT_TRUE(Same("drop C_SAMPLE", w.drop.C_SAMPLE, r.drop.C_SAMPLE));
  EXPECT_TRUE(Same("drop SE_C_SAMPLE", w.drop.SE_C_SAMPLE, r.drop.SE_C_SAMPLE));
  EXPECT_TRUE(Same("drop Q", w.drop.Q, r.drop.Q));
}

class RunPathsTest : public AnalysisTest {};

TEST_F(RunPathsTest, WindowAndRunGiveTheSameValues) {
  // A heating (0 to 600 s), a cooling with the heater off (600 to 700 s) and
  // the sample's drop at 700.3 s, then the settling.
  auto request = [](auto fill) {
    RunRequest r;
    fill(r);
    return r;
  };
  const PathRow rows[] = {
      {"heating: line and heating fit", 0, 3, request([](RunRequest& r) {
         r.lin = MarkerTimes{50, 550};
         r.heating = MarkerTimes{0, 590};
       }),
       true, false, true, false},
      {"cooling: line, exponential and integral", 0, 4, request([](RunRequest& r) {
         r.lin = MarkerTimes{550, 50};  // markers either way round
         r.exp = MarkerTimes{605, 698};
         r.integral = MarkerTimes{605, 698};
         r.mass = 12.5;
       }),
       true, true, false, false},
      {"drop: every analysis", 16, 5, request([](RunRequest& r) {
         r.lin = MarkerTimes{50, 550};
         r.exp = MarkerTimes{605, 698};
         r.heating = MarkerTimes{0, 590};
         r.integral = MarkerTimes{650, 1500};
         r.mass = 12.5;
       }),
       true, true, true, true},
      {"drop at a given time", 0, 6, request([](RunRequest& r) {
         r.heating = MarkerTimes{0, 590};
         r.integral = MarkerTimes{650, 1500};
         r.dropAt = 700.3;
       }),
       false, false, true, true},
      {"failed line, exponential without C_P", 0, 7, request([](RunRequest& r) {
         r.lin = MarkerTimes{100, 101};  // too few records
         r.exp = MarkerTimes{605, 698};
         r.integral = MarkerTimes{605, 698};
       }),
       false, true, false, false},
  };
  for (const PathRow& row : rows) {
    SCOPED_TRACE(row.name);
    mc::DropStation s;
    s.tau = row.tau;
    std::mt19937_64 gen(row.seed);
    const mc::DropMeasurement m = mc::MakeDrop(s, gen);
    R = s.R;

    // Both paths start from the same state: that of another measurement.
    C_P = 77, ALPHA = 0.5, Q = 3;
    const FileRun window = WindowPath(row.request, m.list.data(), m.n);
    const StateAfter windowState = State();

    C_P = 77, ALPHA = 0.5, Q = 3;
    FileRun run;
    run.DataNum = m.n;
    RunAnalyses(row.request, m.list.data(), run);
    const StateAfter runState = State();

    EXPECT_EQ(run.lin.outcome.ok, row.linOk);
    EXPECT_EQ(run.exp.outcome.ok, row.expOk);
    EXPECT_EQ(run.heat.outcome.ok, row.heatOk);
    EXPECT_EQ(run.drop.ok, row.dropOk);
    ExpectSameRun(window, run);
    EXPECT_TRUE(Same("state C_P", windowState.C_P, runState.C_P));
    EXPECT_TRUE(Same("state ALPHA", windowState.ALPHA, runState.ALPHA));
    EXPECT_TRUE(Same("state Q", windowState.Q, runState.Q));
    EXPECT_TRUE(Same("state NOISE_LIN", windowState.NOISE_LIN, runState.NOISE_LIN));
    EXPECT_TRUE(Same("state NOISE_EXP", windowState.NOISE_EXP, runState.NOISE_EXP));
    EXPECT_EQ(windowState.C_P_CurrentB, runState.C_P_CurrentB);
    EXPECT_EQ(windowState.ALPHA_CurrentB, runState.ALPHA_CurrentB);
    EXPECT_EQ(windowState.Q_CurrentB, runState.Q_CurrentB);
  }
}

}  // namespace
