// Masking records: every analysis must give exactly what it gives on the
// measurement with those records deleted, both through the copy the window
// analyses (Unmasked) and through the list the command-line tool closes up
// (DropMasked), and a mask must really change what it touches.
#include "unmasked.h"

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "anafixture.h"
#include "analysisrun.h"
#include "recordmask.h"

namespace {

using analysis::FileRun;
using analysis::MarkerTimes;
using analysis::RunRequest;

class UnmaskedTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    recordmask::Clear();
    // A heating under 3 V with heat loss for 300 s (C 800 J/C, alpha 1.2
    // W/C), then the cooling back towards 22 C, one record every 2 s with
    // 3 mC of noise.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.003);
    const double C = 800, alpha = 1.2, P = 9 / 4.6, rise = P / alpha;
    const double top = rise * (1 - std::exp(-alpha * 300 / C));
    for (int i = 1; i <= 300; ++i) {
      const double t = 2.0 * i;
      const bool heating = t <= 300;
      const double excess =
          heating ? rise * (1 - std::exp(-alpha * t / C)) : top * std::exp(-alpha * (t - 300) / C);
      Add(t, 22 + excess + noise(rng), 22, 30, heating ? 3.0 : 0.0);
    }
  }
  void TearDown() override { recordmask::Clear(); }

  FileRun Run(const RunRequest& request, const DATA_T* list, int count) {
    FileRun run;
    run.DataNum = count;
    analysis::RunAnalyses(request, list, run);
    return run;
  }

  // The measurement with the records deleted, built without the module.
  std::vector<DATA_T> Deleted(const std::vector<int>& records) {
    std::vector<DATA_T> out(1);
    for (int k = 1; k <= DataNum; ++k) {
      bool gone = false;
      for (const int m : records) gone = gone || m == k;
      if (!gone) out.push_back(list_[k]);
    }
    out.resize(DATASIZE + 1);
    return out;
  }
};

// The values that each analysis gives, side by side.
void ExpectSame(const FileRun& a, const FileRun& b, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(a.N0, b.N0);
  EXPECT_EQ(a.N1, b.N1);
  EXPECT_EQ(a.lin.outcome.ok, b.lin.outcome.ok);
  EXPECT_EQ(a.A, b.A);
  EXPECT_EQ(a.T_ZERO, b.T_ZERO);
  EXPECT_EQ(a.SE_A, b.SE_A);
  EXPECT_EQ(a.U_H, b.U_H);
  EXPECT_EQ(a.exp.outcome.ok, b.exp.outcome.ok);
  EXPECT_EQ(a.BETA, b.BETA);
  EXPECT_EQ(a.T_0, b.T_0);
  EXPECT_EQ(a.T_OUT, b.T_OUT);
  EXPECT_EQ(a.INT, b.INT);
  EXPECT_EQ(a.DELTAT, b.DELTAT);
  EXPECT_EQ(a.T1, b.T1);
  EXPECT_EQ(a.T_INFT, b.T_INFT);
  EXPECT_EQ(a.heat.outcome.ok, b.heat.outcome.ok);
  EXPECT_EQ(a.heat.C, b.heat.C);
  EXPECT_EQ(a.heat.ALPHA, b.heat.ALPHA);
  EXPECT_EQ(a.heat.N0, b.heat.N0);
  EXPECT_EQ(a.heat.N1, b.heat.N1);
}

// The one value of the case's analysis that the mask has to move.
double Figure(const FileRun& run, const char* analysis) {
  const std::string a = analysis;
  if (a == "lin") return run.A;
  if (a == "exp") return run.BETA;
  if (a == "int") return run.INT + run.DELTAT;
  return run.heat.C;
}

TEST_F(UnmaskedTest, MaskingARecordIsDeletingItForEveryAnalysis) {
  struct Case {
    const char* analysis;  // lin, exp, int or heat
    double from, to;       // marker times, s
    std::vector<int> masked;
    bool changes;  // whether the analysis's figure must move
  };
  // Record k is at 2k seconds. The first interval record of the linear and
  // the heating fit, the last of the exponential fit and the integral are
  // where a wrong off-by-one would show.
  const Case cases[] = {
      {"lin", 40, 280, {70}, true},              // a record inside
      {"lin", 40, 280, {20}, true},              // the first record, where the marker stands
      {"lin", 40, 280, {139, 140}, true},        // the last record, left out by the fit anyway
      {"lin", 40, 280, {5, 200}, false},         // outside the interval
      {"exp", 320, 580, {160}, true},            // the first record, left out by the fit anyway
      {"exp", 320, 580, {200, 201, 202}, true},  // a run of records inside
      {"exp", 320, 580, {290}, true},            // the last record, the fit's asymptote start
      {"int", 100, 560, {150}, true},            // the integral holds the record before
      {"int", 100, 560, {50}, true},             // its first record: T1 and DELTAT move
      {"int", 100, 560, {280}, true},            // its last record
      {"heat", 10, 300, {60}, true},             // inside the heating
      {"heat", 10, 300, {5, 6}, true},           // its first records
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.analysis) + " " + std::to_string(c.from) + ".." +
                             std::to_string(c.to) + " masking " + std::to_string(c.masked[0]);
    RunRequest request;
    const MarkerTimes m{c.from, c.to};
    const std::string a = c.analysis;
    // C_P and ALPHA of the same measurement give the integral its Q.
    if (a == "lin" || a == "int") request.lin = MarkerTimes{40, 280};
    if (a == "exp" || a == "int") request.exp = MarkerTimes{320, 580};
    if (a == "lin") request.lin = m;
    if (a == "exp") request.exp = m;
    if (a == "int") request.integral = m;
    if (a == "heat") request.heating = m;

    const FileRun whole = Run(request, list_.data(), DataNum);
    const std::vector<DATA_T> deleted = Deleted(c.masked);
    const FileRun reference =
        Run(request, deleted.data(), DataNum - static_cast<int>(c.masked.size()));

    recordmask::Assign(c.masked);
    const analysis::UnmaskedList view = analysis::Unmasked(list_.data(), DataNum);
    const FileRun window = Run(request, view.records.data(), view.count);
    std::vector<DATA_T> closed = list_;
    const int kept = analysis::DropMasked(closed.data(), DataNum);
    const FileRun tool = Run(request, closed.data(), kept);
    recordmask::Clear();

    ExpectSame(window, reference, what + " (window)");
    ExpectSame(tool, reference, what + " (tool)");
    EXPECT_EQ(view.count, kept);
    // The records keep their numbers in the whole measurement.
    for (int i = 1; i <= view.count; ++i) EXPECT_EQ(view.records[i].MTIME, 2.0 * view.number[i]);
    if (c.changes)
      EXPECT_NE(Figure(window, c.analysis), Figure(whole, c.analysis)) << what;
    else
      EXPECT_EQ(Figure(window, c.analysis), Figure(whole, c.analysis)) << what;
  }
}

}  // namespace
