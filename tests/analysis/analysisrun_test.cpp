// The analysis run's verdict on a sample's heat capacity below 0: refused
// when the records show one, never for the integral's own rule.
#include "analysisrun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "anafixture.h"

namespace {

using namespace analysis;

// A calorimeter of 120 J/C heated without loss at 3.2 V for 300 s from the
// outside temperature of 22 C, then cooling with 0.08 W/C for 1500 s; the
// chamber at 60 C; readings with 10 uK of noise, one a second. A cold lump
// may fall in at 1000.5 s and take `lump` J/C times its distance from the
// vessel (5 C below) at once.
class BelowZeroTest : public AnalysisTest {
 protected:
  FileRun Analyse(double lump) {
    constexpr double C = 120, alpha = 0.08, U = 3.2, TOUT = 22, TC = 60;
    const double P = U * U / R;
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0, 1e-5);
    DataNum = 0;
    double T = TOUT;
    for (int s = 0; s <= 1800; ++s) {
      Add(s, T + noise(gen), TOUT, TC, s <= 300 ? U : 0);
      // The exact step of one second: a line, then Newton's cooling.
      if (s < 300)
        T += P / C;
      else
        T = TOUT + (T - TOUT) * std::exp(-alpha / C);
      if (s == 1000) T -= lump * 5 / (C + lump);
    }
    RunRequest request;
    request.lin = MarkerTimes{0, 300};
    request.exp = MarkerTimes{300, 900};
    request.integral = MarkerTimes{300, 1800};
    FileRun run;
    run.DataNum = DataNum;
    RunAnalyses(request, list_.data(), run);
    return run;
  }
};

TEST_F(BelowZeroTest, RefusesOnlyWhatTheRecordsShow) {
  struct Row {
    const char* name;
    double lump;  // J/C
    bool refused;
  } const rows[] = {
      // Without a sample the left-endpoint sum still takes about 0.3 J off
      // Q, far beyond its standard error here: 0 within the rule's error.
      {"no sample", 0, false},
      {"a cold lump of 1 J/C", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FileRun run = Analyse(row.lump);
    ASSERT_TRUE(run.derived.Q);
    // The rule's error is what this case is about: far beyond the errors.
    EXPECT_LT(run.INT_RECT_ERROR * run.derived.ALPHA->value, -0.2);
    EXPECT_GT(std::fabs(run.INT_RECT_ERROR * run.derived.ALPHA->value), 10 * run.derived.Q->se);
    bool named = false;
    for (const std::string& f : run.failures) named = named || f.find("C_SAMPLE = -") == 0;
    EXPECT_EQ(named, row.refused) << (run.failures.empty() ? "" : run.failures.front());
    EXPECT_EQ(run.exitCode, row.refused ? 1 : 0);
    EXPECT_EQ(run.derived.C_SAMPLE.has_value(), !row.refused);
    if (!row.refused) {
      EXPECT_LT(run.derived.C_SAMPLE->value, 0);  // the rule's error
      bool zero = false;
      for (const std::string& w : run.warnings)
        zero = zero || w.find("is 0 within its error") != std::string::npos;
      EXPECT_TRUE(zero);
    }
  }
}

}  // namespace
