// The integral step: excess temperature over time and the heat exchanged.
#include "integral.h"

#include <gtest/gtest.h>

#include "anafixture.h"
#include "markers.h"

namespace {

using namespace analysis;

class IntegralTest : public AnalysisTest {
 protected:
  void SetUp() override {
    AnalysisTest::SetUp();
    // Sample cooling by 1 degC every 10 s, outside at 25, chamber at 40.
    Add(0, 30, 25, 40);
    Add(10, 29, 25, 41);
    Add(20, 28, 25, 42);
    Add(30, 27, 25, 43);
  }
};

TEST_F(IntegralTest, LeftEndpointRuleFromSecondRecord) {
  GetInterval(list_.data(), DataNum, 0, 30);
  Store(Integral(list_.data(), {N0, N1}, StateCoefficients()));

  EXPECT_EQ(INT, 70);  // records 2 and 3, each for 10 s: 4*10 + 3*10
  // The trapezoid rule over all three steps: 45 + 35 + 25.
  EXPECT_EQ(INT_RECT_ERROR, 70 - 105);
  EXPECT_EQ(DELTAT, -3);
  EXPECT_EQ(T1, 30);
  EXPECT_EQ(T_INFT, 27);
  EXPECT_EQ(T_CHAM, 40);     // chamber at the interval's first record
  EXPECT_EQ(Q, 67);          // C_P and ALPHA still 1.0
  EXPECT_FALSE(Q_CurrentB);  // ... so it is no result
  EXPECT_TRUE(IntB);
}

TEST_F(IntegralTest, HeatUsesLastDerivedCoefficients) {
  struct Case {
    bool cpCurrent, alphaCurrent, qCurrent;
  };
  for (const Case c :
       {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    C_P = 2;
    ALPHA = 0.5;
    C_P_CurrentB = c.cpCurrent;
    ALPHA_CurrentB = c.alphaCurrent;
    GetInterval(list_.data(), DataNum, 0, 30);
    Store(Integral(list_.data(), {N0, N1}, StateCoefficients()));
    EXPECT_EQ(Q, 0.5 * 70 + 2 * -3);
    EXPECT_EQ(Q_CurrentB, c.qCurrent);
  }
  // A new measurement leaves no derived value current.
  NewMeasurement();
  EXPECT_FALSE(C_P_CurrentB || ALPHA_CurrentB || Q_CurrentB || IntB);
  EXPECT_EQ(Q, 0.5 * 70 + 2 * -3);
}

TEST_F(IntegralTest, NeighbouringRecordsGiveNoIntegral) {
  INT = 123;
  GetInterval(list_.data(), DataNum, 10, 20);
  Store(Integral(list_.data(), {N0, N1}, StateCoefficients()));
  EXPECT_EQ(INT, 0);
  EXPECT_EQ(DELTAT, -1);
  EXPECT_EQ(T_CHAM, 41);
  EXPECT_EQ(Q, -1);
}

}  // namespace
