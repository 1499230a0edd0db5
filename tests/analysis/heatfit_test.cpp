// The heating fit on synthetic heatings with known heat capacity and loss.
#include "heatfit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "anafixture.h"
#include "markers.h"
#include "unlfit.h"

namespace {

using namespace analysis;

// A calorimeter of heat capacity C and loss ALPHA, heated with U volts
// through R = 4.6 ohms from START degC, outside at 22 degC, one record a
// second from 100 s on, readings with Gaussian noise of NOISE degC.
struct Heating {
  double C = 120, ALPHA = 0.08, U = 3.2, START = 22, NOISE = 0;
  int SECONDS = 300;
};

class HeatFitTest : public AnalysisTest {
 protected:
  // Records the heating; returns the interval's first and last time.
  void Record(const Heating& h, unsigned seed = 1) {
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> noise(0, h.NOISE > 0 ? h.NOISE : 1);
    const double P = h.U * h.U / 4.6, TOUT = 22;
    for (int s = 0; s <= h.SECONDS; ++s) {
      const double exact =
          TOUT + P / h.ALPHA + (h.START - TOUT - P / h.ALPHA) * std::exp(-h.ALPHA / h.C * s);
      const double t = h.NOISE > 0 ? exact + noise(gen) : exact;
      const double tOut = h.NOISE > 0 ? TOUT + noise(gen) : TOUT;
      const double u = h.NOISE > 0 ? h.U + noise(gen) : h.U;  // the voltage is read too
      Add(100 + s, t, tOut, 30, u);
    }
    GetInterval(list_.data(), DataNum, 100, 100 + h.SECONDS);
  }
};

TEST_F(HeatFitTest, NoiseFreeHeatingsGiveTheCalorimeterExactly) {
  const Heating cases[] = {
      {.SECONDS = 60},
      {.SECONDS = 300},
      {.SECONDS = 3000},
      {.START = 32, .SECONDS = 120},
      {.START = 32, .SECONDS = 1000},
      {.C = 500, .ALPHA = 0.3, .U = 1.5, .START = 15, .SECONDS = 600},  // below outside
  };
  for (const Heating& h : cases) {
    SetUp();
    Record(h);
    const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
    SCOPED_TRACE(testing::Message() << h.SECONDS << " s from " << h.START << " C");
    ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
    EXPECT_EQ(fit.outcome.code, numerics::OptOk);
    EXPECT_EQ(fit.outcome.points, h.SECONDS + 1);
    EXPECT_NEAR(fit.C / h.C, 1, 1e-6);
    EXPECT_NEAR(fit.ALPHA / h.ALPHA, 1, 1e-6);
    EXPECT_NEAR(fit.T_S, h.START, 1e-6);
    EXPECT_NEAR(fit.P, h.U * h.U / 4.6, 1e-12);
    EXPECT_EQ(fit.U_SPREAD, 0);
    EXPECT_NEAR(HeatFunc(fit, 100 + h.SECONDS / 2.0), list_[1 + h.SECONDS / 2].T, 1e-6);
  }
}

TEST_F(HeatFitTest, NoisyHeatingsWithinHalfAPerCentAndFourStandardErrors) {
  struct Case {
    Heating h;
    bool withinHalfPerCent;  // what the noise allows over so short a time
  };
  const Case cases[] = {
      {{.NOISE = 0.002, .SECONDS = 120}, false},
      {{.NOISE = 0.002, .SECONDS = 300}, true},
      {{.NOISE = 0.002, .SECONDS = 1000}, true},
      {{.NOISE = 0.002, .SECONDS = 3000}, true},
      {{.START = 32, .NOISE = 0.002, .SECONDS = 120}, false},
      {{.START = 32, .NOISE = 0.002, .SECONDS = 300}, true},
      {{.START = 32, .NOISE = 0.002, .SECONDS = 3000}, true},
  };
  for (unsigned seed = 1; seed <= 3; ++seed) {
    for (const Case& c : cases) {
      SetUp();
      Record(c.h, seed);
      const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
      SCOPED_TRACE(testing::Message()
                   << c.h.SECONDS << " s from " << c.h.START << " C, seed " << seed);
      ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
      EXPECT_LT(std::fabs(fit.C - c.h.C), 4 * fit.SE_C) << fit.C << " +- " << fit.SE_C;
      EXPECT_LT(std::fabs(fit.ALPHA - c.h.ALPHA), 4 * fit.SE_ALPHA)
          << fit.ALPHA << " +- " << fit.SE_ALPHA;
      if (c.withinHalfPerCent) {
        EXPECT_LT(std::fabs(fit.C / c.h.C - 1), 0.005) << fit.C;
      }
      EXPECT_GT(fit.SE_C, fit.SE_C_FIT);  // the voltage's noise adds to the fit's
      EXPECT_GT(fit.T_OUT_SPREAD, 0);
      EXPECT_GT(fit.U_SPREAD, 0);
    }
  }
}

// Over a minute the loss bends the curve so little that C and ALPHA are
// almost fully correlated and the estimate's spread is no longer that of
// the linearised fit: the errors run about a quarter above the standard
// errors, and one heating in some tens strays past four of them.
TEST_F(HeatFitTest, OneMinuteHeatingsErrorsFollowTheirStandardErrors) {
  for (const double start : {22.0, 32.0}) {
    double sumZ2 = 0;
    constexpr int kRuns = 20;
    for (unsigned seed = 1; seed <= kRuns; ++seed) {
      SetUp();
      Record({.START = start, .NOISE = 0.002, .SECONDS = 60}, seed);
      const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
      ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
      const double z = (fit.C - 120) / fit.SE_C;
      EXPECT_LT(std::fabs(z), 5) << "from " << start << " C, seed " << seed;
      sumZ2 += z * z;
    }
    EXPECT_LT(std::sqrt(sumZ2 / kRuns), 1.5) << "from " << start << " C";
  }
}

TEST_F(HeatFitTest, RefusesWhatIsNoHeating) {
  struct Case {
    const char* what;
    Heating h;
    double R;
    double lastMarker;  // s after the first record
    const char* reason;
  };
  const Case cases[] = {
      {"output off", {.U = 0, .START = 30}, 4.6, 300, "output voltage is off"},
      {"nine records", {}, 4.6, 8, "at least 10 records"},
      {"no resistance", {}, 0, 300, "heater resistance"},
  };
  for (const Case& c : cases) {
    SetUp();
    Record(c.h);
    R = c.R;
    GetInterval(list_.data(), DataNum, 100, 100 + c.lastMarker);
    const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
    EXPECT_FALSE(fit.outcome.ok) << c.what;
    EXPECT_NE(fit.outcome.reason.find(c.reason), std::string::npos)
        << c.what << ": " << fit.outcome.reason;
  }
}

// Voltage and outside temperature read the same at every record: the fit
// that follows the records gives what the fit with their means gave, to
// 1e-6 (the figures of that fit on these records), and models no lag.
TEST_F(HeatFitTest, ConstantInputsGiveTheFitWithTheirMeans) {
  struct Case {
    int seconds;
    double C, ALPHA, T_S;
  };
  const Case cases[] = {
      {120, 119.45143968873911, 0.082317975529007145, 24.999370129978669},
      {1000, 119.96893870109605, 0.08003541636063162, 24.999365681534993},
  };
  for (const Case& c : cases) {
    SetUp();
    std::mt19937_64 gen(5);
    std::normal_distribution<double> noise(0, 0.002);
    const double P = 3.2 * 3.2 / 4.6;
    for (int s = 0; s <= c.seconds; ++s)
      Add(100 + s, 22 + P / 0.08 + (25 - 22 - P / 0.08) * std::exp(-0.08 / 120 * s) + noise(gen),
          22, 30, 3.2);
    GetInterval(list_.data(), DataNum, 100, 100 + c.seconds);
    const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
    ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
    EXPECT_FALSE(fit.LAG);
    EXPECT_EQ(fit.U_DEGREE, 0);
    EXPECT_EQ(fit.T_OUT_DEGREE, 0);
    EXPECT_NEAR(fit.C / c.C, 1, 1e-6) << c.seconds;
    EXPECT_NEAR(fit.ALPHA / c.ALPHA, 1, 1e-6) << c.seconds;
    EXPECT_NEAR(fit.T_S, c.T_S, 1e-6) << c.seconds;
    // Readings that do not scatter: the voltage's last digit is its error.
    EXPECT_NEAR(fit.REL_SE_P, 2 * 0.001 / std::sqrt(12.0) / 3.2, 1e-12);
  }
}

// What the physics rules out fails, with the reason; a lag forced on a
// thermometer that does not lag rests at 0 and says so.
TEST_F(HeatFitTest, RefusesWhatThePhysicsRulesOut) {
  // A thermometer 10 s behind the sample over two minutes: without the lag
  // the early heating looks slow and the loss comes out below 0.
  const double P = 3.2 * 3.2 / 4.6;
  double reading = 22;
  for (int s = 0; s <= 120; ++s) {
    Add(100 + s, reading, 22, 30, 3.2);
    for (int k = 0; k < 100; ++k) {
      const double t = s + k / 100.0;
      const double T = 22 + P / 0.08 * -std::expm1(-0.08 / 120 * t);
      reading += (T - reading) / 10 / 100;
    }
  }
  GetInterval(list_.data(), DataNum, 100, 220);
  const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R, HeatLag::Off);
  EXPECT_FALSE(fit.outcome.ok);
  EXPECT_NE(fit.outcome.reason.find("which no calorimeter can have"), std::string::npos)
      << fit.outcome.reason;
  // With the lag it is a heating like any other.
  const HeatResult lagged = HeatFit(list_.data(), {N0, N1}, R);
  ASSERT_TRUE(lagged.outcome.ok) << lagged.outcome.reason;
  EXPECT_TRUE(lagged.LAG);
  EXPECT_NEAR(lagged.TAU, 10, 0.2);
  EXPECT_NEAR(lagged.C / 120, 1, 0.01);

  SetUp();
  Record({.NOISE = 0.002, .SECONDS = 300});
  const HeatResult forced = HeatFit(list_.data(), {N0, N1}, R, HeatLag::On);
  ASSERT_TRUE(forced.outcome.ok) << forced.outcome.reason;
  EXPECT_GE(forced.TAU, 0);
  if (!forced.LAG) {
    ASSERT_FALSE(forced.outcome.warnings.empty());
    EXPECT_NE(forced.outcome.warnings[0].find("no thermometer lag"), std::string::npos);
  } else {
    EXPECT_LT(forced.TAU, 3 * forced.SE_TAU);
  }
}

// A station with what the closed form above cannot hold: a loss with a
// radiation term, a heater that switches inside the interval, a record that
// reads off. The heat balance integrated numerically (RK4, 20 steps a
// second), readings with 2 mK / 2 mV of noise, outside at 22 C, one record a
// second from 100 s on.
struct Station {
  double U = 3.2;
  int SECONDS = 300;
  double RADIATION = 0;       // W/K^4 on the absolute temperatures' fourth powers
  double ON = -1, OFF = 1e9;  // the heater is on between these seconds
  int OUTLIER = -1;           // the second whose reading is 0.3 C off
};

void Simulate(const Station& st, std::vector<DATA_T>& list, int& n, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(0, 0.002);
  const double C = 120, ALPHA = 0.08, TOUT = 22, R = 4.6;
  auto on = [&](double t) { return t >= st.ON && t < st.OFF; };
  auto dTdt = [&](double t, double T) {
    const double P = on(t) ? st.U * st.U / R : 0;
    const double a = T + 273.15, b = TOUT + 273.15;
    return (P - ALPHA * (T - TOUT) - st.RADIATION * (a * a * a * a - b * b * b * b)) / C;
  };
  double T = TOUT;
  n = 0;
  for (int s = 0; s <= st.SECONDS; ++s) {
    DATA_T& r = list[++n];
    r.MTIME = 100 + s;
    r.T = T + noise(gen) + (s == st.OUTLIER ? 0.3 : 0);
    r.T_OUT = TOUT + noise(gen);
    r.TC = 30;
    r.UOUT = on(s) ? st.U + noise(gen) : 0;
    constexpr int kSub = 20;
    const double h = 1.0 / kSub;
    for (int k = 0; k < kSub; ++k) {
      const double t = s + k * h;
      const double k1 = dTdt(t, T), k2 = dTdt(t + h / 2, T + h / 2 * k1),
                   k3 = dTdt(t + h / 2, T + h / 2 * k2), k4 = dTdt(t + h, T + h * k3);
      T += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
    }
  }
}

// Each warning fires where its cause is, names it, and leaves a figure
// that holds; clean heatings, from room temperature to 80 C, warn of
// nothing and model no lag.
TEST_F(HeatFitTest, WarnsOfWhatTheModelDoesNotHoldAndOfNothingElse) {
  struct Case {
    const char* what;
    Station st;
    const char* warning;                  // nullptr: no warning at all
    int firstRecord = 1, lastRecord = 0;  // the records fitted (0: the last)
    int outlier = 0;                      // the record left out
    bool figureHolds = true;              // C within 4 standard errors of 120
  };
  const double radiation = 0.9 * 5.67e-8 * 0.003;  // emissivity 0.9 over 30 cm^2
  const Case cases[] = {
      {"clean", {}, nullptr},
      {"clean, to 80 C", {.U = 8, .SECONDS = 600}, nullptr},
      {"record 151 reads 0.3 C high",
       {.OUTLIER = 150},
       "record 151 (t = 250.0 s) stands out of the heating fit",
       1,
       0,
       151},
      {"the heater switches on 1.5 s after the first marker",
       {.ON = 1.5},
       "the heater switches on between records 2 and 3 (t = 102.0 s)",
       3},
      {"the heater switches off 1.5 s before the second marker",
       {.OFF = 298.5},
       "the heater switches off between records 299 and 300 (t = 399.0 s)",
       1,
       299},
      {"radiation beside Newton's loss, to 80 C",
       {.U = 8, .SECONDS = 600, .RADIATION = radiation},
       "the heat loss is not proportional to T - T_out",
       1,
       0,
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    int n = 0;
    Simulate(c.st, list_, n, 11);
    DataNum = n;
    GetInterval(list_.data(), DataNum, 100, 100 + c.st.SECONDS);
    const HeatResult fit = HeatFit(list_.data(), {N0, N1}, R);
    ASSERT_TRUE(fit.outcome.ok) << fit.outcome.reason;
    EXPECT_FALSE(fit.LAG);
    EXPECT_EQ(fit.N0, c.firstRecord);
    EXPECT_EQ(fit.N1, c.lastRecord ? c.lastRecord : n);
    if (c.warning == nullptr) {
      EXPECT_TRUE(fit.outcome.warnings.empty()) << fit.outcome.warnings.front();
    } else {
      bool found = false;
      for (const std::string& w : fit.outcome.warnings)
        found = found || w.find(c.warning) != std::string::npos;
      EXPECT_TRUE(found) << (fit.outcome.warnings.empty() ? "no warning"
                                                          : fit.outcome.warnings.front());
    }
    EXPECT_EQ(fit.OUTLIERS, c.outlier ? std::vector<int>{c.outlier} : std::vector<int>{});
    if (c.figureHolds) {
      EXPECT_LT(std::fabs(fit.C - 120), 4 * fit.SE_C) << fit.C << " +- " << fit.SE_C;
    }
  }
}

}  // namespace
