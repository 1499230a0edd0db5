// The results as the panel and the report print them: values rounded to
// their standard error, and a snapshot that shows only what succeeded on the
// measurement in the list.
#include "resulttable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "anastate.h"

namespace {

using analysis::FileRun;
using analysis::FormatWithError;

TEST(ResultTableTest, RoundsTheValueToItsStandardError) {
  const struct {
    double value, se;
    const char* text;
  } cases[] = {
      {119.974, 0.032, "119.97 \u00b1 0.03"},
      {0.08003, 0.00031, "0.0800 \u00b1 0.0003"},  // trailing zeros are digits here
      {120.013, 0.0149, "120.013 \u00b1 0.015"},   // an error starting with 1: two digits
      {120.0, 0.096, "120.0 \u00b1 0.1"},          // rounding carries into the next decade
      {-1599.9221, 0.0138, "-1599.922 \u00b1 0.014"},
      {44517.7, 35, "44520 \u00b1 40"},   // an error of tens: both to its leading digit
      {-0.00001, 0.2, "0.0 \u00b1 0.2"},  // no "-0.0"
      {5, 0, "5 \u00b1 0"},               // no error to round to: four digits each
      {NAN, 1, "NaN \u00b1 1"},
      {1.5, INFINITY, "1.5 \u00b1 Inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatWithError(c.value, c.se), c.text) << c.value << " " << c.se;
}

TEST(ResultTableTest, SnapshotDerivesOnlyFromWhatSucceeded) {
  analysis::A = 0.05, analysis::SE_A = 0.001, analysis::U_H = 2, analysis::R = 4.6;
  analysis::BETA = 0.001, analysis::SE_BETA = 1e-5;
  FileRun run;
  run.lin.requested = run.lin.outcome.ok = true;
  run.exp.requested = true;  // failed: its old BETA is not this measurement's
  analysis::SnapshotState(run);
  ASSERT_TRUE(run.derived.C_P);
  EXPECT_NEAR(run.derived.C_P->value, 2 * 2 / 4.6 / 0.05, 1e-12);
  EXPECT_FALSE(run.derived.ALPHA);
  EXPECT_EQ(run.R, 4.6);

  std::string names;
  for (const analysis::ResultLine& line : analysis::ResultLines(run)) names += line.name + " ";
  EXPECT_EQ(names, "a T_zero U_H C_p ");
  // One sentence per analysis asked for, failed or not, and one on the errors.
  EXPECT_EQ(analysis::MethodSentences(run).size(), 3u);
  EXPECT_TRUE(analysis::MethodSentences(FileRun{}).empty());
}

TEST(ResultTableTest, HeatingRow) {
  analysis::HeatResult h;
  h.outcome.ok = true;
  h.outcome.points = 100;
  h.C = 119.974, h.SE_C = 0.032, h.ALPHA = 0.08003, h.SE_ALPHA = 0.00031;
  EXPECT_EQ(analysis::PlainText(analysis::HeatRow(h)),
            "C_heat= 119.97 \u00b1 0.03 J/C   \u03b1_heat= 0.0800 \u00b1 0.0003 W/C");
}

}  // namespace
