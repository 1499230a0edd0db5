// The answer of a run takes the route the analyses give (the heating fit
// before the straight line), and the summary of several runs is the mean,
// the sample standard deviation and the standard error of the mean.
#include "runanswer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using analysis::Answer;
using analysis::Estimate;
using analysis::FileRun;

TEST(RunAnswerTest, SummaryOfThreeRunsIsTheHandComputedOne) {
  // C: 118, 120, 125 -> mean 121, squares 9 + 1 + 16 = 26, SD sqrt(13),
  // SE of the mean sqrt(13/3). alpha: 0.080, 0.082, 0.078 -> mean 0.080,
  // SD 0.002, SE 0.002/sqrt(3). c: only two runs have a mass: 0.90, 0.96 ->
  // mean 0.93, SD 0.03 sqrt(2), SE 0.03.
  std::vector<Answer> runs(3);
  const double C[] = {118, 120, 125}, alpha[] = {0.080, 0.082, 0.078};
  for (int k = 0; k < 3; ++k) {
    runs[k].C = Estimate{C[k], 0.5};
    runs[k].ALPHA = Estimate{alpha[k], 0.001};
  }
  runs[0].c = Estimate{0.90, 0.01};
  runs[2].c = Estimate{0.96, 0.01};
  const analysis::Summary s = analysis::Summarize(runs);
  EXPECT_EQ(s.C.n, 3);
  EXPECT_DOUBLE_EQ(s.C.mean, 121);
  EXPECT_NEAR(s.C.sd, std::sqrt(13.0), 1e-12);
  EXPECT_NEAR(s.C.sem, std::sqrt(13.0 / 3), 1e-12);
  EXPECT_NEAR(s.ALPHA.mean, 0.080, 1e-15);
  EXPECT_NEAR(s.ALPHA.sd, 0.002, 1e-15);
  EXPECT_NEAR(s.ALPHA.sem, 0.002 / std::sqrt(3.0), 1e-15);
  EXPECT_EQ(s.c.n, 2);
  EXPECT_NEAR(s.c.mean, 0.93, 1e-15);
  EXPECT_NEAR(s.c.sd, 0.03 * std::sqrt(2.0), 1e-15);
  EXPECT_NEAR(s.c.sem, 0.03, 1e-15);
  // As the panel and the set's report print it: the mean to its SE.
  EXPECT_EQ(analysis::SpreadText(s.C), "121 \u00b1 2 (SD 4, n = 3)");
  EXPECT_EQ(analysis::SpreadText(s.c), "0.93 \u00b1 0.03 (SD 0.04, n = 2)");

  // One run has no spread; none has no summary.
  const analysis::Spread one = analysis::SpreadOf({5.0});
  EXPECT_EQ(one.n, 1);
  EXPECT_TRUE(std::isnan(one.sd));
  EXPECT_EQ(analysis::SpreadText(one), "5 (n = 1)");
  EXPECT_EQ(analysis::SpreadText(analysis::SpreadOf({})), "");
}

TEST(RunAnswerTest, HeatingFitIsPreferredOverTheStraightLine) {
  FileRun lines;
  lines.request.mass = 2.5;
  lines.derived.C_P = Estimate{125, 1};
  lines.derived.ALPHA = Estimate{0.08, 0.002};
  lines.derived.C_SAMPLE = Estimate{2.25, 0.05};

  FileRun heating = lines;
  heating.heat.outcome.ok = true;
  heating.heat.C = 120, heating.heat.SE_C = 0.2;
  heating.heat.ALPHA = 0.079, heating.heat.SE_ALPHA = 0.001;
  heating.heatDerived.C_SAMPLE = Estimate{2.0, 0.04};

  FileRun noIntegral = lines;
  noIntegral.derived.C_SAMPLE.reset();
  FileRun noMass = lines;
  noMass.request.mass.reset();
  FileRun unread = lines;
  unread.error = "cannot open";

  const struct {
    const char* name;
    const FileRun& run;
    const char* method;
    double C, c;  // NaN: none
  } cases[] = {
      {"lines", lines, "linear and exponential fits and integral", 125, 2.25 / 2.5},
      {"heating", heating, "heating fit and integral", 120, 2.0 / 2.5},
      {"no integral", noIntegral, "linear and exponential fits", 125, NAN},
      {"no mass", noMass, "linear and exponential fits and integral", 125, NAN},
      {"unread", unread, "", NAN, NAN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Answer a = analysis::AnswerOf(c.run);
    EXPECT_EQ(a.method, c.method);
    EXPECT_EQ(a.C.has_value(), !std::isnan(c.C));
    if (a.C) {
      EXPECT_DOUBLE_EQ(a.C->value, c.C);
    }
    EXPECT_EQ(a.c.has_value(), !std::isnan(c.c));
    if (a.c) {
      EXPECT_DOUBLE_EQ(a.c->value, c.c);
    }
  }
  // The heating route's c carries the error of its sample heat capacity.
  EXPECT_DOUBLE_EQ(analysis::AnswerOf(heating).c->se, 0.04 / 2.5);
  EXPECT_DOUBLE_EQ(analysis::AnswerOf(heating).ALPHA->value, 0.079);
}

}  // namespace
