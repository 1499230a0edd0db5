// The drop's place among the records, and the classical estimates of the
// sample's heat capacity from the drifts before and after it.
#include "dropestimates.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// The longest fore and after periods of the classical estimates, s.
constexpr double kPeriod = 180;

// The records' times (s) and temperatures (degC).
struct Records {
  const std::vector<double>& t;
  const std::vector<double>& y;
};

// A straight line through records a..b: slope, mean time and mean value.
struct Line {
  double slope = 0, tm = 0, ym = 0;
  double At(double t) const { return ym + slope * (t - tm); }
};
Line LineFit(const Records& d, std::size_t a, std::size_t b) {
  Line L;
  const double n = double(b - a + 1);
  for (std::size_t i = a; i <= b; ++i) L.tm += d.t[i] / n, L.ym += d.y[i] / n;
  double sxy = 0, sxx = 0;
  for (std::size_t i = a; i <= b; ++i) {
    sxy += (d.t[i] - L.tm) * (d.y[i] - L.ym);
    sxx += (d.t[i] - L.tm) * (d.t[i] - L.tm);
  }
  L.slope = sxx > 0 ? sxy / sxx : 0;
  return L;
}

}  // namespace

void ClassicalEstimates(const std::vector<double>& t, const std::vector<double>& y, std::size_t kf,
                        std::size_t ka, double C, double TC, DropResult& out) {
  const Records d{t, y};
  // Periods of a few minutes at most, over which the drifts are straight.
  std::size_t first = 0, last = ka;
  while (first < kf && d.t[kf] - d.t[first] > kPeriod) ++first;
  while (last + 1 < d.t.size() && d.t[last + 1] - d.t[ka] <= kPeriod) ++last;
  const Line fore = LineFit(d, first, kf), after = LineFit(d, ka, last);
  // Regnault-Pfaundler: the drift taken linear in the temperature between
  // the two periods' mean temperatures, integrated over the main period.
  if (std::fabs(after.ym - fore.ym) > 0) {
    auto drift = [&](double T) {
      return fore.slope + (after.slope - fore.slope) * (T - fore.ym) / (after.ym - fore.ym);
    };
    double loss = 0;
    for (std::size_t i = kf; i < ka; ++i)
      loss += 0.5 * (drift(d.y[i]) + drift(d.y[i + 1])) * (d.t[i + 1] - d.t[i]);
    const double rise = d.y[ka] - d.y[kf] - loss;
    const double cs = C * rise / (TC - (d.y[kf] + rise));
    if (std::isfinite(cs)) out.C_SAMPLE_RP = cs;
  }
  // Dickinson: the time tx at which the areas between the curve and the two
  // extrapolated drifts balance; the rise is the drifts' gap at tx.
  std::vector<double> left(ka - kf + 1, 0), right(ka - kf + 1, 0);
  for (std::size_t i = kf; i < ka; ++i) {
    const double h = d.t[i + 1] - d.t[i];
    left[i - kf + 1] =
        left[i - kf] + 0.5 * h * ((d.y[i] - fore.At(d.t[i])) + (d.y[i + 1] - fore.At(d.t[i + 1])));
  }
  for (std::size_t i = ka; i > kf; --i) {
    const double h = d.t[i] - d.t[i - 1];
    right[i - 1 - kf] =
        right[i - kf] +
        0.5 * h * ((after.At(d.t[i]) - d.y[i]) + (after.At(d.t[i - 1]) - d.y[i - 1]));
  }
  for (std::size_t j = 0; j + 1 < left.size(); ++j) {
    const double f0 = left[j] - right[j], f1 = left[j + 1] - right[j + 1];
    if ((f0 <= 0 && f1 >= 0) || (f0 >= 0 && f1 <= 0)) {
      const double w = f1 != f0 ? f0 / (f0 - f1) : 0;
      const double tx = d.t[kf + j] + w * (d.t[kf + j + 1] - d.t[kf + j]);
      const double rise = after.At(tx) - fore.At(tx);
      const double cs = C * rise / (TC - after.At(tx));
      if (std::isfinite(cs)) out.C_SAMPLE_DICKINSON = cs, out.DICKINSON_TX = tx;
      break;
    }
  }
}

int FindDrop(const DATA_T* list, int n1) {
  if (n1 < 3) return 0;
  std::vector<double> d;
  for (int k = 1; k < n1; ++k) d.push_back(list[k + 1].T - list[k].T);
  std::vector<double> sorted(d);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double med = sorted[sorted.size() / 2];
  for (double& x : sorted) x = std::fabs(x - med);
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double spread = 1.4826 * sorted[sorted.size() / 2];
  const double threshold = std::max(12 * spread, 0.05);
  int best = 0;
  double bestJump = 0;
  // The level five records on against five records back, less what the
  // usual step brings between them (a heating rises by itself): a drop
  // stays, one or two stray readings do not.
  constexpr int kLevel = 5;
  auto level = [&](int a) {
    double v[kLevel];
    for (int i = 0; i < kLevel; ++i) v[i] = list[std::clamp(a + i, 1, n1)].T;
    std::nth_element(v, v + kLevel / 2, v + kLevel);
    return v[kLevel / 2];
  };
  for (int k = 1; k < n1; ++k) {
    const double jump = d[k - 1] - med;
    const double towards = list[k].TC - list[k].T;
    if (!(std::fabs(jump) > threshold) || !(jump * towards > 0)) continue;
    const double stays = level(k + 1) - level(k - kLevel + 1) - kLevel * med;
    if (!(stays * jump > 0) || !(std::fabs(stays) > 0.5 * std::fabs(jump))) continue;
    if (std::fabs(jump) > bestJump) bestJump = std::fabs(jump), best = k;
  }
  return best;
}

}  // namespace analysis
