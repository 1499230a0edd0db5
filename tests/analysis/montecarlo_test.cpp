// The standard errors hold what they claim on synthetic stations that are
// not ideal, the fits' own parameters' as well as the derived quantities': the share of runs within
// 2 SE of the truth, over enough runs to tell 95 % from 60 % apart (60 runs: 95 % coverage falls
// below 80 % in fewer than 1 in 10000 tables, 60 % reaches it in fewer than 1 in 1000).
#include "montecarlo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr int kRuns = 60;

// What a case must show, per quantity.
struct Expect {
  const char* quantity;
  double minWithin2 = 0.80;   // share within 2 SE
  double maxBiasInSe = 1.0;   // |mean error| over rms SE
  double maxBiasPercent = 0;  // > 0: |mean error| in per cent of the truth
};

struct Row {
  mc::Case c;
  std::vector<Expect> expect;
  double minWarned = 0, maxWarned = 1;  // share of runs that warned
  double minLag = 0, maxLag = 1;        // share of runs that modelled a lag
};

mc::Station With(double mc::Station::*field, double value) {
  mc::Station s;
  s.*field = value;
  return s;
}

TEST(MonteCarloTest, StandardErrorsHoldOnStationsThatAreNotIdeal) {
  mc::Station quantised;
  quantised.uDecimals = 3;
  const std::vector<Expect> heat = {
      {"C_HEAT"}, {"ALPHA_HEAT"}, {"T_S_HEAT"}, {"Q_HEAT"}, {"C_SAMPLE_HEAT"}};
  mc::Station arWhite = With(&mc::Station::phi, 0.95);
  arWhite.white = 0.002;
  mc::Station arSteps = With(&mc::Station::phi, 0.95);
  arSteps.quantum = 0.01;
  mc::Station arStepsLag = With(&mc::Station::phi, 0.95);
  arStepsLag.quantum = 0.01;
  arStepsLag.lag = 10;
  mc::Station astride;
  astride.offBefore = astride.offAfter = 1.5;
  mc::Station outliers;
  outliers.outliers = 3;
  const Row rows[] = {
      // Clean data: at most one run in 60 warns or models a lag.
      {{"white", mc::Kind::Heating, {}, 300}, heat, 0, 0.02, 0, 0.02},
      {{"AR(1) 0.95 + white", mc::Kind::Heating, arWhite, 300}, heat},
      {{"AR(1) 0.95 + 0.01 C steps", mc::Kind::Heating, arSteps, 300}, heat},
      {{"AR(1) 0.95 + 0.01 C steps + lag", mc::Kind::Heating, arStepsLag, 300},
       {{"C_HEAT"}, {"ALPHA_HEAT"}},
       0,
       1,
       0.9,
       1},
      {{"voltage ripple", mc::Kind::Heating, With(&mc::Station::ripple, 0.01), 300}, heat},
      {{"3 outliers", mc::Kind::Heating, outliers, 300, false, "out of the heating fit"},
       heat,
       0.95},
      {{"markers astride the switches", mc::Kind::Heating, astride, 300, false,
        "the heater switches"},
       heat,
       0.95},
      {{"AR(1) 0.9", mc::Kind::Heating, With(&mc::Station::phi, 0.9), 300}, heat},
      {{"room drifting", mc::Kind::Heating, With(&mc::Station::drift, 0.5), 1000}, heat},
      {{"voltage wandering", mc::Kind::Heating, With(&mc::Station::wander, 0.01), 1000}, heat},
      {{"voltage read to 3 decimals", mc::Kind::Heating, quantised, 1000}, heat},
      {{"lagging thermometer", mc::Kind::Heating, With(&mc::Station::lag, 30), 300},
       {{"C_HEAT", 0.80, 1.0, 1.0}, {"Q_HEAT"}},
       0.9,
       1,
       0.9,
       1},
      {{"line and cooling, AR(1) 0.9", mc::Kind::LinExp, With(&mc::Station::phi, 0.9), 300},
       {{"C_P"}, {"ALPHA"}, {"Q"}, {"C_SAMPLE"}, {"A"}, {"T_ZERO"}, {"BETA"}, {"T_0"}, {"T_OUT"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c.name);
    const mc::CaseResult r = mc::Run(row.c, kRuns, 1000);
    EXPECT_EQ(r.failed, 0) << r.firstFailure;
    EXPECT_GE(r.warned, row.minWarned * kRuns) << r.firstWarning;
    EXPECT_LE(r.warned, row.maxWarned * kRuns) << r.firstWarning;
    EXPECT_GE(r.lagChosen, row.minLag * kRuns);
    EXPECT_LE(r.lagChosen, row.maxLag * kRuns);
    for (const Expect& e : row.expect) {
      const mc::Tally* t = nullptr;
      for (const mc::Tally& x : r.tallies)
        if (x.name == e.quantity) t = &x;
      ASSERT_NE(t, nullptr) << e.quantity;
      SCOPED_TRACE(e.quantity);
      EXPECT_EQ(t->ok, kRuns);
      EXPECT_GE(t->Share(t->within2), e.minWithin2);
      EXPECT_LE(std::fabs(t->BiasInSe()), e.maxBiasInSe);
      if (e.maxBiasPercent > 0) {
        EXPECT_LE(std::fabs(t->BiasPercent()), e.maxBiasPercent);
      }
    }
  }
}

// The straight line over a heating with loss is biased by its curvature;
// it says so, with the size of the bias.
TEST(MonteCarloTest, StraightLineOverACurvedHeatingWarns) {
  for (const int seconds : {120, 1000}) {
    const mc::CaseResult r = mc::Run({"line", mc::Kind::Line, {}, seconds}, 20, 2000);
    EXPECT_EQ(r.warned, 20) << seconds << " s";
    EXPECT_NE(r.firstWarning.find("overstates C_P by about"), std::string::npos) << r.firstWarning;
  }
}

}  // namespace
