// The result overlay: number format, rows and their order, and the heat
// capacity and heat loss coefficient derived while the rows are built.
#include "overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "anafixture.h"
#include "heatcapacity.h"
#include "missing.h"

namespace {

using namespace analysis;

TEST(FormatNumber, FourSignificantDigitsInGeneralFormat) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {17.3913, "17.39"},
      {12345.6, "1.235E4"},
      {-12345.6, "-1.235E4"},
      {99999, "1E5"},
      {10000, "1E4"},
      {9999, "9999"},
      {9999.5, "1E4"},  // rounds up into the next decade, then goes scientific
      {0.0000012, "1.2E-6"},
      {0.00001234, "0.00001234"},
      {0.0000099999, "0.00001"},  // rounds up to the plain limit
      {0.000009999, "9.999E-6"},
      {0.000099996, "0.0001"},
      {25.4321, "25.43"},
      {0.0123456, "0.01235"},
      {0.0173913, "0.01739"},
      {1234.56, "1235"},
      {3, "3"},
      {-3, "-3"},
      {0.05, "0.05"},
      {-0.5, "-0.5"},
      {1e300, "1E300"},
      {-2.5e-300, "-2.5E-300"},
      {0.0, "0"},
      {-0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {INFINITY, "Inf"},
      {-INFINITY, "-Inf"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.v), c.text) << c.v;
}

TEST(Fixed, DecimalsWithAPointAndNoNegativeZero) {
  struct Case {
    double v;
    int decimals;
    const char* text;
  };
  const Case cases[] = {
      {0.951, 2, "0.95"}, {-1.25, 1, "-1.2"},  {-0.001, 2, "0.00"}, {-0.0, 0, "0"},
      {3, 0, "3"},        {1e300, 2, "1E300"}, {12.5, 3, "12.500"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fixed(c.v, c.decimals), c.text) << c.v;
}

TEST(RowPitch, RoundsHalfToEven) {
  EXPECT_EQ(RowPitch(13), 20);  // 19.5
  EXPECT_EQ(RowPitch(15), 22);  // 22.5
  EXPECT_EQ(RowPitch(17), 26);  // 25.5
  EXPECT_EQ(RowPitch(14), 21);
}

class OverlayTest : public AnalysisTest {
 protected:
  // What a repaint writes: the derived values first, then the rows.
  static std::vector<OverlayRow> Rows() {
    DeriveHeatCapacity();
    return OverlayRows();
  }
  void SetLinear(double a) {
    LinFitB = true;
    A = a;
    T_ZERO = 24.5;
    U_H = 2;
  }
  void SetExp() {
    ExpFitB = true;
    BETA = 0.001;
    T_0 = 5;
    T_OUT = 30;
  }
  void SetIntegral() {
    IntB = true;
    Q_CurrentB = true;
    INT = 70;
    DELTAT = -3;
    T1 = 30;
    T_INFT = 27;
    T_CHAM = 40;
    Q = 67;
  }
};

TEST_F(OverlayTest, NoFlagNoRowsNothingDerived) {
  A = 0.05;
  U_H = 2;
  BETA = 0.001;
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(C_P, 1.0);
  EXPECT_EQ(ALPHA, 1.0);
}

TEST_F(OverlayTest, LinearBlockDerivesHeatCapacity) {
  SetLinear(0.05);
  const std::vector<OverlayRow> expected = {
      {"a", "=", "0.05 C/s"},
      {"T<sub>zero</sub>= 24.5 C"},
      {"C<sub>p</sub>= 17.39J/C"},
  };
  EXPECT_EQ(Rows(), expected);
  EXPECT_NEAR(C_P, 2.0 * 2.0 / 4.6 / 0.05, 1e-12);
  EXPECT_EQ(PlainText(expected[2]), "C_p= 17.39J/C");
}

TEST_F(OverlayTest, FlatLineShowsNoHeatCapacityAndKeepsIt) {
  C_P = 3.5;
  SetLinear(0);
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(C_P, 3.5);
}

TEST_F(OverlayTest, ExponentialBlockFollowsHeatCapacityRow) {
  SetLinear(0.05);
  SetExp();
  const std::vector<OverlayRow> rows = Rows();
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[3], (OverlayRow{"&beta", "=", "0.001 1/s"}));
  EXPECT_EQ(rows[4], OverlayRow{"T<sub>0</sub>= 5 C"});
  EXPECT_EQ(rows[5], OverlayRow{"T<sub>out</sub>= 30 C"});
  EXPECT_EQ(rows[6], (OverlayRow{"&alpha", "=", "0.01739 W/C"}));
  EXPECT_NEAR(ALPHA, 0.0173913, 1e-7);
  EXPECT_EQ(PlainText(rows[3]), "\u03b2=0.001 1/s");
  EXPECT_EQ(PlainText(rows[6]), "\u03b1=0.01739 W/C");
}

TEST_F(OverlayTest, ExponentialAloneUsesLastHeatCapacityOfThisMeasurement) {
  C_P = 20;
  C_P_CurrentB = true;  // derived earlier on this measurement
  SetLinear(0);         // no C_P row: the block starts right after T_zero
  SetExp();
  const std::vector<OverlayRow> rows = Rows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[2][0], "&beta");
  EXPECT_EQ(rows[5][0], "&alpha");
  EXPECT_NEAR(ALPHA, 0.02, 1e-15);
  EXPECT_TRUE(ALPHA_CurrentB);
  EXPECT_EQ(MissingFor(Wanted::ALPHA, HaveInState(), Reader::WindowNotice), "");
}

// A heat capacity never derived, or derived on a measurement since replaced,
// gives no alpha, and a Q from such values is no result: the rows go, every
// other row stays where it was.
TEST_F(OverlayTest, PlaceholdersAndOldMeasurementsGiveNoRow) {
  struct Case {
    const char* what;
    bool cpCurrent, alphaCurrent, qCurrent;
    size_t rows;  // exponential and integral blocks
    const char* missingAlpha;
    const char* missingQ;
  };
  const Case cases[] = {
      {"nothing derived", false, false, false, 6, "linear fit",
       "a linear fit (for C_p) and an "
       "exponential fit"},
      // The exponential block now shown derives alpha from the current C_P.
      {"C_P but no alpha before the integral", true, false, false, 7, "", "made before"},
      {"both, integral made before them", true, true, false, 7, "", "made before"},
      {"all of this measurement", true, true, true, 8, "", ""},
  };
  for (const Case& c : cases) {
    SetUp();
    C_P = 20;
    ALPHA = 0.5;
    C_P_CurrentB = c.cpCurrent;
    ALPHA_CurrentB = c.alphaCurrent;
    SetExp();
    SetIntegral();
    Q_CurrentB = c.qCurrent;
    const std::vector<OverlayRow> rows = Rows();
    ASSERT_EQ(rows.size(), c.rows) << c.what;
    EXPECT_EQ(rows[2], OverlayRow{"T<sub>out</sub>= 30 C"}) << c.what;
    const size_t intAt = c.cpCurrent ? 4 : 3;  // the alpha row, if any, comes first
    EXPECT_EQ(rows[intAt], (OverlayRow{"Int=", "70 Cs"})) << c.what;
    EXPECT_EQ(rows.back()[0] == "Q=", c.qCurrent) << c.what;
    EXPECT_EQ(ALPHA, c.cpCurrent ? 0.02 : 0.5) << c.what;  // no ALPHA from a placeholder
    const std::string alphaNote = MissingFor(Wanted::ALPHA, HaveInState(), Reader::WindowNotice),
                      qNote = MissingFor(Wanted::Q, HaveInState(), Reader::WindowNotice);
    EXPECT_EQ(alphaNote.empty(), *c.missingAlpha == 0) << c.what;
    EXPECT_NE(alphaNote.find(c.missingAlpha), std::string::npos) << c.what << ": " << alphaNote;
    EXPECT_EQ(qNote.empty(), *c.missingQ == 0) << c.what;
    EXPECT_NE(qNote.find(c.missingQ), std::string::npos) << c.what << ": " << qNote;
  }
}

TEST_F(OverlayTest, AllThreeBlocks) {
  SetLinear(0.05);
  SetExp();
  SetIntegral();
  const std::vector<OverlayRow> rows = Rows();
  ASSERT_EQ(rows.size(), 11u);
  EXPECT_EQ(rows[7], (OverlayRow{"Int=", "70 Cs"}));
  EXPECT_EQ(rows[8], (OverlayRow{"&Delta", "T= -3 C"}));
  EXPECT_EQ(rows[9], (OverlayRow{"T<sub>1</sub>=", "30 C,   T<sub>2</sub>=",
                                 "27 C,   T<sub>chamber</sub>=", "40 C"}));
  EXPECT_EQ(rows[10], (OverlayRow{"Q=", "67 J,   C<sub>sample</sub>=", "5.154 J/C"}));
  EXPECT_EQ(PlainText(rows[8]), "\u0394T= -3 C");
  EXPECT_EQ(PlainText(rows[9]), "T_1=30 C,   T_2=27 C,   T_chamber=40 C");
}

TEST_F(OverlayTest, EqualChamberAndFinalTemperatureShowsInfinity) {
  SetIntegral();
  T_CHAM = T_INFT;
  EXPECT_EQ(Rows().back().back(), "Inf J/C");
}

TEST_F(OverlayTest, RowsOnlyFormatWhatWasDerived) {
  // The rows show C_P and ALPHA as they stand; only DeriveHeatCapacity
  // changes them, however often the overlay is drawn.
  C_P = 3.5;
  SetLinear(0.05);
  SetExp();
  const std::vector<OverlayRow> before = OverlayRows();
  EXPECT_EQ(C_P, 3.5);
  EXPECT_EQ(ALPHA, 1.0);
  EXPECT_EQ(before[2], OverlayRow{"C<sub>p</sub>= 3.5J/C"});
  DeriveHeatCapacity();
  EXPECT_NEAR(C_P, 2.0 * 2.0 / 4.6 / 0.05, 1e-12);
  EXPECT_NEAR(ALPHA, 0.001 * C_P, 1e-15);
  EXPECT_EQ(OverlayRows(), Rows());
}

}  // namespace
