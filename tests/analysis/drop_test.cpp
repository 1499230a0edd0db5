// The drop analysis through the analysis run, on drops made from the physics
// with known heat capacities.
#include <gtest/gtest.h>

#include <random>

#include "anafixture.h"
#include "analysisrun.h"
#include "dropstation.h"

namespace {

using analysis::FileRun;

struct DropRow {
  const char* name;
  double tau;  // the sample's exchange time constant, s (0: mixes at once)
  double int0, int1;
  double tcRead;     // the chamber's reading (NAN: the sample's temperature)
  bool ok;           // a loss-corrected C_sample comes out
  const char* says;  // a failure or a warning holds this (empty: no warning at all)
};

class DropTest : public AnalysisTest {
 protected:
  FileRun Analyse(const mc::DropStation& s, double int0, double int1, std::uint64_t seed,
                  std::optional<double> mass = std::nullopt) {
    std::mt19937_64 gen(seed);
    m_ = mc::MakeDrop(s, gen);
    analysis::R = s.R;
    analysis::RunRequest request;
    request.heating = analysis::MarkerTimes{0, 590};
    request.integral = analysis::MarkerTimes{int0, int1};
    request.mass = mass;
    FileRun run;
    run.DataNum = m_.n;
    analysis::RunAnalyses(request, m_.list.data(), run);
    return run;
  }
  mc::DropMeasurement m_;
};

TEST_F(DropTest, EachKindOfDropGivesTheSampleOrRefusesWithTheReason) {
  const double kNo = NAN;
  const DropRow rows[] = {
      {"instant, long interval", 0, 650, 1500, kNo, true, ""},
      {"exchanging 16 s, long interval", 16, 650, 1500, kNo, true, ""},
      {"exchanging 16 s, ends 60 s after", 16, 650, 760.3, kNo, true,
       "before the sample has settled"},
      {"exchanging 16 s, ends 8 s after", 16, 650, 708.3, kNo, false, "too few"},
      {"first marker 5 s after the drop", 16, 705.3, 1500, kNo, false, "starts"},
      {"instant, first marker 5 s after", 0, 705.3, 1500, kNo, false, "starts"},
      {"chamber below the final temperature", 0, 650, 1500, 28, false,
       "a heat capacity is above 0"},
  };
  for (const DropRow& row : rows) {
    SCOPED_TRACE(row.name);
    mc::DropStation s;
    s.tau = row.tau;
    s.TcRead = row.tcRead;
    const FileRun run = Analyse(s, row.int0, row.int1, 3, 40.0);
    const auto& cs = run.heatDerived.C_SAMPLE;
    ASSERT_EQ(cs.has_value(), row.ok);
    auto holds = [&](const std::vector<std::string>& lines) {
      for (const std::string& l : lines)
        if (l.find(row.says) != std::string::npos) return true;
      return false;
    };
    if (row.ok) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_LT(std::fabs(cs->value - s.Cs), 3 * cs->se) << cs->value << " +- " << cs->se;
      EXPECT_LT(cs->se, 0.02 * s.Cs);
      EXPECT_EQ(run.drop.EXCHANGE, row.tau > 0);
      // The answer: its specific heat from the same figure.
      ASSERT_TRUE(run.C_SPECIFIC_HEAT);
      EXPECT_DOUBLE_EQ(run.C_SPECIFIC_HEAT->value, cs->value / 40);
      if (*row.says)
        EXPECT_TRUE(holds(run.warnings));
      else
        EXPECT_TRUE(run.warnings.empty()) << run.warnings.front();
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_FALSE(run.C_SPECIFIC_HEAT);
      EXPECT_TRUE(holds(run.failures)) << (run.failures.empty() ? "" : run.failures.front());
    }
  }
}

// On records without noise the model's exact integral leaves no quadrature
// error in Q, where the records' rectangle rule would.
TEST_F(DropTest, ExactIntegralLeavesNoQuadratureError) {
  for (const double tau : {0.0, 16.0}) {
    SCOPED_TRACE(tau);
    mc::DropStation s;
    s.noise = 1e-7;
    s.tau = tau;
    s.dropAt = 700.5;  // where a drop between two records is taken
    const FileRun run = Analyse(s, 650, 1500, 1);
    ASSERT_TRUE(run.heatDerived.Q);
    const double truth = s.Cs * (s.Tc - m_.Ts[analysis::N1]);
    const double miss = run.heatDerived.Q->value - truth;
    EXPECT_NEAR(run.heatDerived.C_SAMPLE->value, s.Cs, 1e-5 * s.Cs);
    // The rectangle rule over the same records misses by far more.
    EXPECT_LT(std::fabs(miss) * 10, std::fabs(s.ALPHA * run.drop.INT_RECT_ERROR))
        << miss << " J exact, the rule " << s.ALPHA * run.drop.INT_RECT_ERROR << " J";
  }
}

// The standard errors are a claim: a seeded handful of runs per case lands
// within 2 SE of the truth about as often as it should.
TEST(DropMonteCarlo, StandardErrorsHoldOnSeededRuns) {
  for (const double tau : {0.0, 16.0}) {
    for (const double end : {760.3, 1500.0}) {
      mc::DropCase c;
      c.station.tau = tau;
      c.int1 = end;
      const mc::CaseResult r = mc::RunDrop(c, 40, 11);
      SCOPED_TRACE(std::to_string(tau) + " s, end " + std::to_string(end));
      EXPECT_EQ(r.failed, 0) << r.firstFailure;
      for (const mc::Tally& t : r.tallies) {
        SCOPED_TRACE(t.name);
        EXPECT_GE(t.Share(t.within2), 0.85);
        EXPECT_LE(std::fabs(t.BiasInSe()), 1.0);
      }
    }
  }
}

}  // namespace
