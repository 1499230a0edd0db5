// Fits over a week of records at one a second (604 801 records): far more
// than the fit work arrays hold at start-up, with times up to 604 800 s. On
// noise-free records the linear, exponential and heating fits must give the
// model's own parameters, over the whole week and over pieces of it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "anafixture.h"
#include "expfit.h"
#include "heatfit.h"
#include "linfit.h"

namespace {

using namespace analysis;

constexpr int kWeek = 604800;

class WeekFitTest : public AnalysisTest {
 protected:
  // Records 1..kWeek+1 at t = 0..kWeek s with sample temperature model(t).
  void Fill(const std::function<double(double)>& model, double tOut, double uOut) {
    week_.assign(kWeek + 2, DATA_T{});
    for (int k = 1; k <= kWeek + 1; ++k) {
      DATA_T& r = week_[k];
      r.MTIME = k - 1;
      r.T = model(r.MTIME);
      r.T_OUT = tOut;
      r.TC = tOut;
      r.UOUT = uOut;
    }
  }
  std::vector<DATA_T> week_;
};

// Close to the truth in relative terms.
void ExpectRelative(double value, double truth, double tol, const char* what) {
  EXPECT_LE(std::fabs(value - truth), tol * std::fabs(truth)) << what << " = " << value;
}

TEST_F(WeekFitTest, LinearAndExponentialFitsOverAWeekAndItsPieces) {
  struct Interval {
    int n0, n1;
  };
  // The whole week, its first 20 000 records and a stretch at its end.
  const Interval intervals[] = {{1, kWeek + 1}, {1, 20001}, {kWeek - 19999, kWeek + 1}};

  Fill([](double t) { return 20 + 1e-5 * t; }, 20, 3.2);
  for (const Interval& i : intervals) {
    N0 = i.n0, N1 = i.n1;
    const LinResult fit = LinFit(week_.data(), {N0, N1}, R);
    Store(fit);
    const FitOutcome& out = fit.outcome;
    ASSERT_TRUE(out.ok) << out.reason;
    EXPECT_EQ(out.points, i.n1 - i.n0);
    ExpectRelative(A, 1e-5, 1e-9, "A");
    ExpectRelative(T_ZERO, 20, 1e-11, "T_ZERO");
  }

  // A relaxation slow enough to stay measurable all week (time constant
  // 200 000 s); a late piece cannot tell the amplitude at time 0 well, so
  // the rate and the asymptote are checked there.
  // Pieces of 20 000 s see too little of the curve for the fit to converge;
  // thirds of the week are enough.
  const Interval thirds[] = {{1, kWeek + 1}, {1, 201601}, {403201, kWeek + 1}};
  Fill([](double t) { return 25 + 5 * std::exp(-5e-6 * t); }, 20, 0);
  for (const Interval& i : thirds) {
    N0 = i.n0, N1 = i.n1;
    const ExpResult fit = ExpFit(week_.data(), {N0, N1});
    Store(fit);
    const FitOutcome& out = fit.outcome;
    ASSERT_TRUE(out.ok) << out.reason;
    EXPECT_EQ(out.points, i.n1 - i.n0);
    if (i.n0 == 1) ExpectRelative(T_0, 5, 1e-6, "T_0");
    ExpectRelative(BETA, 5e-6, 1e-5, "BETA");
    ExpectRelative(T_OUT, 25, 1e-7, "T_OUT");
  }
  // The work arrays grew to the week; a short fit takes them back to their
  // start-up size.
  N0 = 1, N1 = 1001;
  ASSERT_TRUE(LinFit(week_.data(), {N0, N1}, R).outcome.ok);
  EXPECT_EQ(XX.Ub(), kFitRows);
  EXPECT_EQ(YY.Ub(), kFitRows);
}

// A week-long relaxation (a record every 10 s) whose residuals follow a slow
// drift of the outside temperature must get the exponential fit's pattern
// warning; the same relaxation with white noise alone must not. Over a week
// the rate's derivative is a million times the asymptote's, and the test of
// the residuals once judged such a design singular and never ran.
TEST_F(WeekFitTest, ExponentialFitOverAWeekWarnsOfASlowDriftInItsResiduals) {
  struct Case {
    const char* what;
    double drift;  // C over the week, linear in time
    bool warns;
  };
  const Case cases[] = {{"white noise alone", 0, false}, {"a drift of 0.05 C", 0.05, true}};
  constexpr int kStep = 10, kRecords = kWeek / kStep + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 gen(7);
    std::normal_distribution<double> noise(0, 0.002);
    week_.assign(kRecords + 2, DATA_T{});
    for (int k = 1; k <= kRecords + 1; ++k) {
      DATA_T& r = week_[k];
      r.MTIME = double(k - 1) * kStep;
      r.T = 25 + 5 * std::exp(-5e-6 * r.MTIME) + c.drift * r.MTIME / kWeek + noise(gen);
      r.T_OUT = 20;
    }
    const FitOutcome out = ExpFit(week_.data(), {1, kRecords + 1}).outcome;
    ASSERT_TRUE(out.ok) << out.reason;
    bool warned = false;
    for (const std::string& w : out.warnings)
      warned = warned || w.find("follow a pattern") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << (out.warnings.empty() ? "no warning" : out.warnings.front());
  }
}

// A line over a week (a record every 10 s) that follows a slow relaxation
// bends away from it and must say so; a straight week with the same noise
// must not. The test of the bend once judged the design of the absolute time,
// 1 and the quadratic term singular over a week and never ran.
TEST_F(WeekFitTest, LinearFitOverAWeekSeesItsRecordsBend) {
  struct Case {
    const char* what;
    double amplitude;  // of the relaxation, C
    bool warns;
  };
  const Case cases[] = {
      {"a straight week", 0, false},
      // Some 30 standard errors of the bend: its covariance decides.
      {"a faint relaxation", 0.003, true},
      // Thousands: beyond what any noise could explain, decided without it.
      {"a slow relaxation", 0.5, true},
  };
  constexpr int kStep = 10, kRecords = kWeek / kStep + 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0, 0.002);
    week_.assign(kRecords + 2, DATA_T{});
    for (int k = 1; k <= kRecords + 1; ++k) {
      DATA_T& r = week_[k];
      r.MTIME = double(k - 1) * kStep;
      r.T = 25 + 1e-6 * r.MTIME + c.amplitude * std::exp(-5e-6 * r.MTIME) + noise(gen);
      r.T_OUT = 25;
    }
    const FitOutcome out = LinFit(week_.data(), {1, kRecords + 1}, R).outcome;
    ASSERT_TRUE(out.ok) << out.reason;
    bool warned = false;
    for (const std::string& w : out.warnings)
      warned = warned || w.find("bends") != std::string::npos;
    EXPECT_EQ(warned, c.warns) << (out.warnings.empty() ? "no warning" : out.warnings.front());
  }
}

// A short line late in a week, over records whose noise wanders slowly
// (AR(1), rho 0.95): its standard errors are widened for it, the same as for
// the same records early in the run. Late in the run the times are nearly
// constant against their size, and the noise's covariance once judged the
// design of the time and 1 singular and kept the plain errors.
TEST_F(WeekFitTest, ShortLineLateInTheWeekAllowsForCorrelatedNoise) {
  std::mt19937_64 gen(9);
  std::normal_distribution<double> white(0, 0.002);
  week_.assign(kWeek + 2, DATA_T{});
  double wander = 0;
  for (int k = 1; k <= kWeek + 1; ++k) {
    DATA_T& r = week_[k];
    r.MTIME = k - 1;
    wander = 0.95 * wander + white(gen);
    r.T = 25 + 1e-5 * r.MTIME + wander;
    r.T_OUT = 25;
  }
  double factor[2] = {0, 0};
  const int starts[2] = {1001, kWeek - 2000};
  for (int j = 0; j < 2; ++j) {
    const LinResult fit = LinFit(week_.data(), {starts[j], starts[j] + 1000}, R);
    ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
    factor[j] = fit.SE_FACTOR;
  }
  EXPECT_GT(factor[0], 2);
  EXPECT_GT(factor[1], 2);
  EXPECT_NEAR(factor[1], factor[0], 0.5 * factor[0]);
}

TEST_F(WeekFitTest, HeatingFitOverAWeek) {
  // A large calorimeter heating from the outside temperature: C = 12000
  // J/C, ALPHA = 0.08 W/C, 3.2 V on 4.6 ohm; time constant 150 000 s.
  constexpr double C = 12000, Al = 0.08, U = 3.2, Out = 22;
  R = 4.6;
  const double P = U * U / R;
  Fill([&](double t) { return Out + P / Al * (1 - std::exp(-Al / C * t)); }, Out, U);
  N0 = 1, N1 = kWeek + 1;
  const HeatResult h = HeatFit(week_.data(), {N0, N1}, R, HeatLag::Off);
  ASSERT_TRUE(h.outcome.ok) << h.outcome.reason;
  EXPECT_EQ(h.outcome.points, kWeek + 1);
  ExpectRelative(h.C, C, 1e-6, "C");
  ExpectRelative(h.ALPHA, Al, 1e-6, "ALPHA");
}

}  // namespace
