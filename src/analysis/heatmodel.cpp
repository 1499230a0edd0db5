// The heating model stepped exactly from record to record.
#include "heatmodel.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace analysis {

namespace {

// phi1, phi2 and their derivatives at x (see the header), with series below
// |x| = 0.1, where the closed forms lose digits to cancellation.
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

}  // namespace

// The readings alone, as StepHeating computes them (the same steps, so the
// same bits), for the objective, which needs no derivatives.
void StepHeatingValues(const HeatInputs& in, double C, double ALPHA, double TS, bool lag,
                       double TAU, HeatTrajectory& out) {
  const std::size_t n = in.t.size();
  out.value.resize(n);
  out.sample.resize(n);
  double* T = out.sample.data();
  T[0] = TS;
  // What depends on the step h alone is taken again only when h changes
  // (the records usually come at a steady pace), and each record's g once:
  // the same values as computed afresh at every step.
  // The running temperature stays in a register (stored, it would be read
  // back at every step), and without the lag it is the reading as well.
  const bool plain = !lag || !(TAU > 1e-9);
  double* V = plain ? out.value.data() : nullptr;
  if (V) V[0] = T[0];
  double lastH = NAN;
  Phi f{};
  double c1 = 0, c2 = 0;
  double g1 = n > 0 ? in.P[0] + ALPHA * in.TOUT[0] : 0;
  double Ti = TS;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = in.t[i + 1] - in.t[i];
    if (h != lastH) {
      f = PhiAt(ALPHA * h / C), lastH = h;
      c1 = h * (f.p1 - f.p2) / C, c2 = h * f.p2 / C;
    }
    const double g0 = g1;
    g1 = in.P[i + 1] + ALPHA * in.TOUT[i + 1];
    Ti = f.E * Ti + c1 * g0 + c2 * g1;
    T[i + 1] = Ti;
    if (V) V[i + 1] = Ti;
  }
  if (plain) return;
  out.value[0] = T[0];
  lastH = NAN;
  double a1 = 0, a2 = 0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double h = in.t[i + 1] - in.t[i];
    if (h != lastH) {
      const double z = h / TAU;
      f = PhiAt(z), lastH = h;
      a1 = z * (f.p1 - f.p2), a2 = z * f.p2;
    }
    out.value[i + 1] = f.E * out.value[i] + a1 * T[i] + a2 * T[i + 1];
  }
}

void StepHeating(const HeatInputs& in, double C, double ALPHA, double TS, bool lag, double TAU,
                 HeatTrajectory& out, bool derivs) {
  if (!derivs) {
    StepHeatingValues(in, C, ALPHA, TS, lag, TAU, out);
    return;
  }
  const std::size_t n = in.t.size();
  // Every element of value, sample and deriv is written below; the sample's
  // derivatives by C, ALPHA, T_S go straight to deriv, where the lag, when
  // modelled, then turns them into the reading's in place.
  out.value.resize(n);
  out.sample.resize(n);
  out.deriv.resize(n);
  if (n == 0) return;
  double* T = out.sample.data();
  std::array<double, 4>* D = out.deriv.data();
  T[0] = TS;
  D[0] = {0, 0, 1, 0};
  // As in StepHeatingValues, what depends on h alone only when h changes.
  double lastH = NAN;
  Phi f{};
  double c1 = 0, c2 = 0, dxC = 0, dxA = 0, dc1C = 0, dc2C = 0, dc1A = 0, dc2A = 0;
  double g1 = in.P[0] + ALPHA * in.TOUT[0];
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
    D[i + 1] = {S0, S1, S2, 0};
  }
  if (!lag || !(TAU > 1e-9)) {
    for (std::size_t i = 0; i < n; ++i) {
      out.value[i] = T[i];
      // A lag too short to resolve: y = T - TAU dT/dt to first order.
      if (lag) {
        const std::size_t a = i > 0 ? i - 1 : 0, b = i + 1 < n ? i + 1 : n - 1;
        D[i][3] = b > a ? -(T[b] - T[a]) / (in.t[b] - in.t[a]) : 0;
      }
    }
    return;
  }
  // The thermometer, settled at the first record: D[0] stays the sample's.
  // Each step reads the sample's derivatives at i and i + 1; those at i are
  // already the reading's in D, so they are carried over from the step
  // before.
  out.value[0] = T[0];
  lastH = NAN;
  double a1 = 0, a2 = 0, dE = 0, da1 = 0, da2 = 0;
  std::array<double, 4> Si = D[0];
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
    const std::array<double, 4> Sn = D[i + 1];  // the sample's
    for (int k = 0; k < 3; ++k) D[i + 1][k] = f.E * D[i][k] + a1 * Si[k] + a2 * Sn[k];
    D[i + 1][3] = f.E * D[i][3] + dE * y + da1 * T[i] + da2 * T[i + 1];
    Si = Sn;
  }
}

std::vector<Smoothed> SmoothReadings(const std::vector<double>& t,
                                     const std::vector<const std::vector<double>*>& vs) {
  const std::size_t n = t.size(), m = vs.size();
  std::vector<Smoothed> out(m);
  std::vector<double> mean(m, 0);
  for (std::size_t s = 0; s < m; ++s) {
    const std::vector<double>& v = *vs[s];
    Smoothed& sm = out[s];
    for (const double x : v) mean[s] += x;
    mean[s] /= n;
    sm.value.assign(n, mean[s]);
    // The noise from second differences, var = 6 s^2, which a ripple of
    // tens of records passes almost untouched; from first differences for
    // fewer than three readings.
    double d2 = 0;
    if (n >= 3) {
      for (std::size_t i = 1; i + 1 < n; ++i) {
        const double d = v[i + 1] - 2 * v[i] + v[i - 1];
        d2 += d * d;
      }
      sm.noise = std::sqrt(d2 / (6.0 * (n - 2)));
    } else {
      for (std::size_t i = 0; i + 1 < n; ++i) d2 += (v[i + 1] - v[i]) * (v[i + 1] - v[i]);
      sm.noise = n > 1 ? std::sqrt(d2 / (2.0 * (n - 1))) : 0;
    }
  }
  std::vector<double> first(n, 1 / std::sqrt(double(n)));
  const int maxDegree = std::min<int>(kMaxInputDegree, static_cast<int>(n) / 4);
  if (maxDegree < 1 || !(t.back() > t.front())) {
    for (Smoothed& sm : out) sm.basis.assign(1, first);
    return out;
  }

  // Orthonormal polynomials over the records (Legendre values made
  // orthonormal by modified Gram-Schmidt), which depend on the times
  // alone, and each series' coefficients.
  std::vector<std::vector<double>> q;
  std::vector<std::vector<double>> c(m);
  q.push_back(std::move(first));
  for (std::size_t s = 0; s < m; ++s) c[s].push_back(mean[s] * std::sqrt(double(n)));
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = 2 * (t[i] - t.front()) / (t.back() - t.front()) - 1;
  std::vector<double> Pkm1(n, 1), Pk(x);  // Legendre P_{k-1}, P_k
  std::vector<int> chosen(m, 0);
  std::vector<double> ck(m);
  // Each pass over the readings finishes one projection and takes the next
  // one's inner product from the values just made, so that every sum runs
  // in the readings' order over the same values as one projection a pass.
  for (int k = 1; k <= maxDegree; ++k) {
    std::vector<double> col(Pk);
    double d = 0;
    {
      const double* b = q[0].data();
      for (std::size_t i = 0; i < n; ++i) d += b[i] * col[i];
    }
    double norm = 0;
    for (std::size_t j = 0; j < q.size(); ++j) {
      const double* b = q[j].data();
      const double dj = d;
      if (j + 1 < q.size()) {
        const double* next = q[j + 1].data();
        d = 0;
        for (std::size_t i = 0; i < n; ++i) {
          col[i] -= dj * b[i];
          d += next[i] * col[i];
        }
      } else {
        for (std::size_t i = 0; i < n; ++i) {
          col[i] -= dj * b[i];
          norm += col[i] * col[i];
        }
      }
    }
    norm = std::sqrt(norm);
    if (!(norm > 1e-9)) break;
    std::fill(ck.begin(), ck.end(), 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      col[i] /= norm;
      for (std::size_t s = 0; s < m; ++s) ck[s] += col[i] * (*vs[s])[i];
      // P_{k+1} = ((2k+1) x P_k - k P_{k-1}) / (k+1)
      const double next = ((2 * k + 1) * x[i] * Pk[i] - k * Pkm1[i]) / (k + 1);
      Pkm1[i] = Pk[i];
      Pk[i] = next;
    }
    q.push_back(std::move(col));
    for (std::size_t s = 0; s < m; ++s) {
      c[s].push_back(ck[s]);
      if (std::fabs(ck[s]) > 4 * out[s].noise + 1e-9 * std::fabs(c[s][0])) chosen[s] = k;
    }
  }
  for (std::size_t s = 0; s < m; ++s) {
    const std::vector<double>& v = *vs[s];
    Smoothed& sm = out[s];
    const double noise = sm.noise;
    for (int k = 1; k <= chosen[s]; ++k)
      for (std::size_t i = 0; i < n; ++i) sm.value[i] += c[s][k] * q[k][i];
    sm.degree = chosen[s];
    // Does the polynomial leave more than the noise? Then the readings
    // change faster than it can follow (a ripple, a switch), and they are
    // taken as recorded: their noise then enters the model, but the noise
    // is small against what the polynomial would miss.
    double rest = 0;
    for (std::size_t i = 0; i < n; ++i) rest += (v[i] - sm.value[i]) * (v[i] - sm.value[i]);
    rest /= static_cast<double>(n) - chosen[s] - 1;
    const double limit = noise * noise * (1 + 6 / std::sqrt(double(n)));
    if (rest > limit && rest > 1e-20 * mean[s] * mean[s]) {
      sm.raw = true;
      sm.value = v;
      sm.basis = q;  // the slow components of the readings' noise
    } else {
      sm.basis.assign(q.begin(), q.begin() + chosen[s] + 1);
    }
  }
  return out;
}

Smoothed SmoothReadings(const std::vector<double>& t, const std::vector<double>& v) {
  return std::move(SmoothReadings(t, std::vector<const std::vector<double>*>{&v})[0]);
}

}  // namespace analysis
