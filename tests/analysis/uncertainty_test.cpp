// First-order propagation of the fits' standard errors, against the
// derivatives worked out by hand on a small fixture.
#include "uncertainty.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace {

using namespace analysis;

// Set into an input below, this quiet NaN must leave the derived quantity and everything computed
// from it without a value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// U_H = 2 V over R = 4 ohm: 1 W. A = 0.01 +- 0.0001 degC/s gives C_P = 100
// +- 1 J/C; BETA = 0.002 +- 0.0001 1/s gives ALPHA = 0.2 W/C; INT = 500 Cs
// and DELTAT = 3 C give Q = 400 J; chamber 40 C, final 30 C.
DerivedInputs Fixture() {
  DerivedInputs in;
  in.A = 0.01;
  in.SE_A = 0.0001;
  in.U_H = 2;
  in.R = 4;
  in.BETA = 0.002;
  in.SE_BETA = 0.0001;
  in.INT = 500;
  in.DELTAT = 3;
  // The chamber stands 10 C above the final temperature, so C_SAMPLE = Q / 10 = 400 / 10 = 40.
  in.T_CHAM = 40;
  in.T_INFT = 30;
  return in;
}

TEST(Derive, WorkedExample) {
  const Derived d = Derive(Fixture());
  ASSERT_TRUE(d.C_P && d.ALPHA && d.Q && d.C_SAMPLE);
  EXPECT_DOUBLE_EQ(d.C_P->value, 100);
  // C_P = P / A, so its relative error equals SE_A / A = 0.0001 / 0.01 = 1%, which is 1 J/C on
  // 100.
  EXPECT_DOUBLE_EQ(d.C_P->se, 1);
  // ALPHA = BETA C_P = 0.002 * 100 = 0.2 W/C.
  EXPECT_DOUBLE_EQ(d.ALPHA->value, 0.2);
  // (C_P SE_BETA)^2 + (BETA SE_C_P)^2 = 0.01^2 + 0.002^2
  EXPECT_DOUBLE_EQ(d.ALPHA->se, std::sqrt(1.04e-4));
  // Q = ALPHA INT + C_P DELTAT = 0.2 * 500 + 100 * 3 = 400 J.
  EXPECT_DOUBLE_EQ(d.Q->value, 400);
  // dQ/dC_P = BETA INT + DELTAT = 4 (times 1), dQ/dBETA = C_P INT = 5e4 (times 1e-4).
  EXPECT_DOUBLE_EQ(d.Q->se, std::sqrt(41.0));
  EXPECT_DOUBLE_EQ(d.C_SAMPLE->value, 40);
  // The temperature difference is exact, so the error divides by the same 10 as the value.
  EXPECT_DOUBLE_EQ(d.C_SAMPLE->se, std::sqrt(41.0) / 10);
}

// The standard errors against a numerical propagation: central differences
// of the plainly written formulas in the two fitted quantities A and BETA.
TEST(Derive, AgreesWithNumericalPropagation) {
  struct Case {
    double A, SE_A, BETA, SE_BETA, INT, DELTAT, T_CHAM, T_INFT;
  };
  const Case cases[] = {
      {0.01, 1e-4, 0.002, 1e-4, 500, 3, 40, 30},
      {-0.02, 3e-4, 7e-4, 2e-5, -200, -8, 25, 31},  // cooling, sample above the chamber
      {0.004, 1e-5, 0.01, 5e-3, 4e4, 0.5, 60, 22},
  };
  for (const Case& c : cases) {
    // Starting from the fixture keeps U_H and R at 2 V and 4 ohm, so the power stays 1 W in every
    // case.
    DerivedInputs in = Fixture();
    in.A = c.A;
    in.SE_A = c.SE_A;
    in.BETA = c.BETA;
    in.SE_BETA = c.SE_BETA;
    in.INT = c.INT;
    in.DELTAT = c.DELTAT;
    in.T_CHAM = c.T_CHAM;
    in.T_INFT = c.T_INFT;
    const Derived d = Derive(in);
    ASSERT_TRUE(d.C_P && d.ALPHA && d.Q && d.C_SAMPLE);

    // Only A and BETA carry errors here, so the reference is a function of those two alone, and
    // the other inputs are fixed per case.
    auto quantities = [&](double a, double beta) {
      const double cp = in.U_H * in.U_H / in.R / a;
      const double alpha = beta * cp;
      const double q = alpha * c.INT + cp * c.DELTAT;
      return std::array<double, 4>{cp, alpha, q, q / (c.T_CHAM - c.T_INFT)};
    };
    // The steps are relative, so they follow each case's scale; for A = -0.02 the step is
    // negative, and dividing by 2 ha keeps the derivative's sign right.
    const double ha = 1e-6 * c.A, hb = 1e-6 * c.BETA;
    const auto ap = quantities(c.A + ha, c.BETA), am = quantities(c.A - ha, c.BETA);
    const auto bp = quantities(c.A, c.BETA + hb), bm = quantities(c.A, c.BETA - hb);
    const Estimate* got[4] = {&*d.C_P, &*d.ALPHA, &*d.Q, &*d.C_SAMPLE};
    for (int k = 0; k < 4; ++k) {
      const double dA = (ap[k] - am[k]) / (2 * ha), dB = (bp[k] - bm[k]) / (2 * hb);
      // The two contributions are added in quadrature with no covariance term between A and BETA.
      const double se = std::hypot(dA * c.SE_A, dB * c.SE_BETA);
      // Checking a ratio gives one relative tolerance across cases whose errors differ by orders
      // of magnitude.
      EXPECT_NEAR(got[k]->se / se, 1, 1e-6) << "quantity " << k << ", A " << c.A;
      EXPECT_DOUBLE_EQ(got[k]->value, quantities(c.A, c.BETA)[k]);
    }
  }
}

TEST(Derive, MissingOrNonFiniteInputsGiveNoValue) {
  struct Case {
    const char* what;
    void (*change)(DerivedInputs&);
    bool cp, alpha, q, cSample;
  };
  // Each case changes one fixture input, and the missing values cascade down the chain: C_P needs
  // A, its error and R; ALPHA needs C_P and BETA; Q needs ALPHA and INT; C_SAMPLE needs Q and a
  // nonzero temperature difference.
  const Case cases[] = {
      {"flat line", [](DerivedInputs& in) { in.A = 0.0; }, false, false, false, false},
      {"no linear fit", [](DerivedInputs& in) { in.A.reset(); }, false, false, false, false},
      {"R = 0", [](DerivedInputs& in) { in.R = 0; }, false, false, false, false},
      {"NaN error of A", [](DerivedInputs& in) { in.SE_A = NaN; }, false, false, false, false},
      {"no exponential fit", [](DerivedInputs& in) { in.BETA.reset(); }, true, false, false, false},
      {"infinite BETA", [](DerivedInputs& in) { in.BETA = INFINITY; }, true, false, false, false},
      {"no integral", [](DerivedInputs& in) { in.INT.reset(); }, true, true, false, false},
      {"NaN integral", [](DerivedInputs& in) { in.INT = NaN; }, true, true, false, false},
      {"chamber at the final temperature", [](DerivedInputs& in) { in.T_CHAM = in.T_INFT; }, true,
       true, true, false},
  };
  for (const Case& c : cases) {
    DerivedInputs in = Fixture();
    c.change(in);
    const Derived d = Derive(in);
    EXPECT_EQ(d.C_P.has_value(), c.cp) << c.what;
    EXPECT_EQ(d.ALPHA.has_value(), c.alpha) << c.what;
    EXPECT_EQ(d.Q.has_value(), c.q) << c.what;
    EXPECT_EQ(d.C_SAMPLE.has_value(), c.cSample) << c.what;
  }
}

TEST(DeriveHeat, CorrelatedHeatCapacityAndLoss) {
  // Q = 0.08 * 1000 + 120 * 5 = 680 J; variance 1000^2 0.002^2 + 5^2 1^2
  // + 2 * 1000 * 5 * 0.0015 = 4 + 25 + 15.
  const HeatDerived d = DeriveHeat({120, 1}, {0.08, 0.002}, 0.0015, 1000, 5, 40, 30);
  ASSERT_TRUE(d.Q && d.C_SAMPLE);
  EXPECT_DOUBLE_EQ(d.Q->value, 680);
  EXPECT_DOUBLE_EQ(d.Q->se, std::sqrt(44.0));
  // 680 / (40 - 30) = 68.
  EXPECT_DOUBLE_EQ(d.C_SAMPLE->value, 68);
  EXPECT_DOUBLE_EQ(d.C_SAMPLE->se, std::sqrt(44.0) / 10);

  // A NaN integral leaves Q without a value.
  EXPECT_FALSE(DeriveHeat({120, 1}, {0.08, 0.002}, 0, NaN, 5, 40, 30).Q);
  // Equal chamber and final temperatures still give Q, but C_SAMPLE would divide by zero and stays
  // empty.
  const HeatDerived flat = DeriveHeat({120, 1}, {0.08, 0.002}, 0, 1000, 5, 30, 30);
  EXPECT_TRUE(flat.Q);
  EXPECT_FALSE(flat.C_SAMPLE);
}

}  // namespace
