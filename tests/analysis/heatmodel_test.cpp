// The heating model's derivatives, stepped in place, against the same
// recursion over separate arrays of the sample's and the reading's
// derivatives, as it was written before, on every kind of record spacing.
#include "heatmodel.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace analysis;

struct Phi {
  double E, p1, p2, d1, d2;
};

Phi PhiAt(double x) {
  Phi f;
  f.E = std::exp(-x);
  if (std::fabs(x) < 0.1) {
    // phi1 = sum (-x)^k / (k+1)!, phi2 = sum (-x)^k / (k+2)!.
    double p1 = 0, p2 = 0, d1 = 0, d2 = 0;
    double pw = 1;     // (-x)^k
    double pwd = 1;    // (-1)^k x^(k-1), for the derivatives
    double fact1 = 1;  // (k+1)!
    double fact2 = 2;  // (k+2)!
    for (int k = 0; k <= 12; ++k) {
      p1 += pw / fact1;
      p2 += pw / fact2;
      if (k >= 1) {
        d1 += k * pwd / fact1;
        d2 += k * pwd / fact2;
        pwd *= -x;
      } else {
        pwd = -1;
      }
      pw *= -x;
      fact1 *= k + 2;
      fact2 *= k + 3;
    }
    f.p1 = p1, f.p2 = p2, f.d1 = d1, f.d2 = d2;
    return f;
  }
  f.p1 = -std::expm1(-x) / x;
  f.p2 = (x + std::expm1(-x)) / (x * x);
  f.d1 = (f.E - f.p1) / x;
  f.d2 = (f.p1 - 2 * f.p2) / x;
  return f;
}

void StepHeatingBefore(const HeatInputs& in, double C, double ALPHA, double TS, bool lag,
                       double TAU, HeatTrajectory& out) {
  const std::size_t n = in.t.size();
  // Every element of value and deriv is written below.
  out.value.resize(n);
  out.deriv.resize(n);
  // The sample: T and its derivatives by C, ALPHA, T_S. Kept from call to
  // call: the regression steps the model once an iteration, and fresh
  // memory of a week's records costs more than the steps.
  thread_local std::vector<std::array<double, 4>> S;
  thread_local std::vector<double> T;
  S.resize(n);
  T.resize(n);
  T[0] = TS;
  S[0] = {0, 0, 1, 0};
  // As in StepHeatingValues, what depends on h alone only when h changes.
  double lastH = NAN;
  Phi f{};
  double c1 = 0, c2 = 0, dxC = 0, dxA = 0, dc1C = 0, dc2C = 0, dc1A = 0, dc2A = 0;
  double g1 = n > 0 ? in.P[0] + ALPHA * in.TOUT[0] : 0;
  double Tc = TS, S0 = 0, S1 = 0, S2 = 1;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = in.t[i + 1] - in.t[i];
    if (h != lastH) {
      const double x = ALPHA * h / C;
      f = PhiAt(x), lastH = h;
      c1 = h * (f.p1 - f.p2) / C, c2 = h * f.p2 / C;
      // By C: dx/dC = -x/C; by ALPHA: dx/dALPHA = h/C.
      dxC = -x / C, dxA = h / C;
      dc1C = h * (f.d1 - f.d2) * dxC / C - c1 / C;
      dc2C = h * f.d2 * dxC / C - c2 / C;
      dc1A = h * (f.d1 - f.d2) * dxA / C;
      dc2A = h * f.d2 * dxA / C;
    }
    const double g0 = g1;
    g1 = in.P[i + 1] + ALPHA * in.TOUT[i + 1];
    // The recursions' running values in registers, as in StepHeatingValues.
    const double Tn = f.E * Tc + c1 * g0 + c2 * g1;
    S0 = f.E * S0 - f.E * dxC * Tc + dc1C * g0 + dc2C * g1;
    S1 = f.E * S1 - f.E * dxA * Tc + dc1A * g0 + c1 * in.TOUT[i] + dc2A * g1 + c2 * in.TOUT[i + 1];
    S2 = f.E * S2;
    Tc = Tn;
    T[i + 1] = Tc;
    S[i + 1] = {S0, S1, S2, 0};
  }
  out.sample = T;
  if (!lag || !(TAU > 1e-9)) {
    for (std::size_t i = 0; i < n; ++i) {
      out.value[i] = T[i];
      out.deriv[i] = S[i];
      // A lag too short to resolve: y = T - TAU dT/dt to first order.
      if (lag) {
        const std::size_t a = i > 0 ? i - 1 : 0, b = i + 1 < n ? i + 1 : n - 1;
        out.deriv[i][3] = b > a ? -(T[b] - T[a]) / (in.t[b] - in.t[a]) : 0;
      }
    }
    return;
  }
  // The thermometer, settled at the first record.
  out.value[0] = T[0];
  out.deriv[0] = S[0];
  lastH = NAN;
  double a1 = 0, a2 = 0, dE = 0, da1 = 0, da2 = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = in.t[i + 1] - in.t[i];
    if (h != lastH) {
      const double z = h / TAU;
      f = PhiAt(z), lastH = h;
      a1 = z * (f.p1 - f.p2), a2 = z * f.p2;
      const double dz = -z / TAU;  // dz/dTAU
      dE = -f.E * dz;
      da1 = ((f.p1 - f.p2) + z * (f.d1 - f.d2)) * dz;
      da2 = (f.p2 + z * f.d2) * dz;
    }
    const double y = out.value[i];
    out.value[i + 1] = f.E * y + a1 * T[i] + a2 * T[i + 1];
    for (int k = 0; k < 3; ++k)
      out.deriv[i + 1][k] = f.E * out.deriv[i][k] + a1 * S[i][k] + a2 * S[i + 1][k];
    out.deriv[i + 1][3] = f.E * out.deriv[i][3] + dE * y + da1 * T[i] + da2 * T[i + 1];
  }
}

bool Same(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// One record, two, three and longer heatings; records at a steady pace, with
// a gap, and at irregular times; without the lag, with one too short to
// resolve and with a lag of a few records.
TEST(HeatModelTest, DerivativesStepInPlaceWithTheSameBits) {
  const int sizes[] = {1, 2, 3, 4, 7, 33, 1000};
  const double taus[] = {0, 1e-12, 4.5};
  for (const int n : sizes) {
    for (int spacing = 0; spacing < 3; ++spacing) {
      std::mt19937_64 gen(n * 3 + spacing);
      std::uniform_real_distribution<double> jitter(0.5, 1.5);
      HeatInputs in;
      double t = 0;
      for (int i = 0; i < n; ++i) {
        in.t.push_back(t);
        t += spacing == 0 ? 1 : spacing == 1 ? (i == n / 2 ? 60 : 1) : jitter(gen);
        in.P.push_back(2.2 + 0.01 * std::sin(i));
        in.TOUT.push_back(22 + 0.001 * i);
      }
      for (const bool lag : {false, true}) {
        for (const double tau : taus) {
          HeatTrajectory want, got, values;
          StepHeatingBefore(in, 120, 0.08, 21.5, lag, tau, want);
          // Stale contents first: every element must be written.
          got.value.assign(n + 3, 7.0);
          got.sample.assign(n + 3, 7.0);
          got.deriv.assign(n + 3, {7, 7, 7, 7});
          got.value.resize(1), got.sample.resize(2), got.deriv.resize(n / 2);
          StepHeating(in, 120, 0.08, 21.5, lag, tau, got);
          StepHeating(in, 120, 0.08, 21.5, lag, tau, values, false);
          SCOPED_TRACE("n " + std::to_string(n) + ", spacing " + std::to_string(spacing) +
                       ", lag " + std::to_string(lag) + ", tau " + std::to_string(tau));
          ASSERT_EQ(got.value.size(), want.value.size());
          ASSERT_EQ(got.sample.size(), want.sample.size());
          ASSERT_EQ(got.deriv.size(), want.deriv.size());
          for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(Same(got.value[i], want.value[i])) << i;
            EXPECT_TRUE(Same(got.sample[i], want.sample[i])) << i;
            EXPECT_TRUE(Same(values.value[i], want.value[i])) << i;
            EXPECT_TRUE(Same(values.sample[i], want.sample[i])) << i;
            for (int k = 0; k < 4; ++k)
              EXPECT_TRUE(Same(got.deriv[i][k], want.deriv[i][k])) << i << " " << k;
          }
        }
      }
    }
  }
}

}  // namespace
