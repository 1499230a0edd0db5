// GetInterval: which records the two marker positions select.
#include "markers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "anafixture.h"

namespace {

// Serves both as a marker position and as a record time, so the tests cover a NaN on either side
// of the comparison.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class GetIntervalTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    // Records are indexed from 1, so record n has time 10·n: 10, 20, 30, 40 for records 1 to 4.
    for (double t : {10.0, 20.0, 30.0, 40.0}) Add(t, 25);
  }
};

// Each marker selects the first record whose time is not below it, clamped to records 1 to
// DataNum. For example, 21 and 29 both land on record 3, and 50 lands on record 4 because there is
// no later record.
TEST_F(GetIntervalTest, SelectsFirstRecordNotBeforeEachMarker) {
  struct Case {
    const char* what;
    double pos1, pos2;
    int n0, n1;
  };
  const Case cases[] = {
      {"both left of the data", 0, 5, 1, 1},
      {"both right of the data", 50, 60, 4, 4},
      {"exactly at records 2 and 4", 20, 40, 2, 4},
      {"just above record 2", std::nextafter(20.0, 100.0), 40, 3, 4},
      {"red marker left of lime: exchanged", 35, 15, 2, 4},
      {"both between the same records", 21, 29, 3, 3},
      {"NaN position stops at record 1", kNaN, 30, 1, 3},
      {"negative infinity", -INFINITY, INFINITY, 1, 4},
  };
  for (const Case& c : cases) {
    // Results come back in the globals analysis::N0 and N1, so each case reads them right after
    // its own call.
    analysis::GetInterval(list_.data(), DataNum, c.pos1, c.pos2);
    EXPECT_EQ(analysis::N0, c.n0) << c.what;
    EXPECT_EQ(analysis::N1, c.n1) << c.what;
  }
}

TEST_F(GetIntervalTest, NaNTimeEndsTheScan) {
  list_[2].MTIME = kNaN;
  // The markers are swapped: 5 gives record 1, and the scan for 35 stops at the record without a
  // time. N1 is 2, not the 4 it would be with record 3's time.
  analysis::GetInterval(list_.data(), DataNum, 35, 5);
  EXPECT_EQ(analysis::N0, 1);
  EXPECT_EQ(analysis::N1, 2);
}

// A record without a time that cuts the interval short is named; one outside
// the marked records, or none, gives no warning.
TEST_F(GetIntervalTest, NaNTimeThatCutsTheIntervalIsNamed) {
  const struct {
    int nanRecord;  // 0: none
    double pos1, pos2;
    const char* named;
  } cases[] = {
      {0, 5, 35, nullptr},
      {3, 5, 35, "record 3 "},
      {2, 5, 35, "record 2 "},
      {4, 5, 25, nullptr},  // beyond the marked records
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nanRecord);
    // Times are reset on every pass because the previous case may have left a NaN behind.
    for (int n = 1; n <= DataNum; ++n) list_[n].MTIME = 10.0 * n;
    if (c.nanRecord > 0) list_[c.nanRecord].MTIME = kNaN;
    const std::string why = analysis::IntervalWarning(list_.data(), DataNum, c.pos1, c.pos2);
    if (c.named)
      EXPECT_NE(why.find(c.named), std::string::npos) << why;
    else
      EXPECT_EQ(why, "");
  }
}

TEST_F(GetIntervalTest, SingleRecordIsAlwaysSelected) {
  // With DataNum given as 1, markers far outside the data on both sides still give N0 = N1 = 1.
  analysis::GetInterval(list_.data(), 1, 100, 0);
  EXPECT_EQ(analysis::N0, 1);
  EXPECT_EQ(analysis::N1, 1);
}

}  // namespace
