// The drop model: Newton's law for the vessel before and after a sample
// falls in, fitted to the records, and the heat balance integrated exactly.
#include "drop.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "dropestimates.h"
#include "heatchecks.h"
#include "noisecorr.h"

namespace analysis {

namespace {

constexpr int kMaxPar = 4;  // T_a, C_s, TAU, TD
using Par = std::array<double, kMaxPar>;

// Fewest records after the drop that show how the vessel settles.
constexpr int kMinAfter = 10;
// The exchange is modelled when it lowers the sum of squares by this many
// noise variances (two more parameters).
constexpr double kExchangeChi2 = 25;
// The heat still held by the sample at the interval's end that counts as
// "not settled", relative to Q.
constexpr double kSettledShare = 1e-3;

std::string Num(double v, int decimals) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The fixed part of the model.
struct Setup {
  double C = 0, ALPHA = 0, t0 = 0, TOUT = 0, P0 = 0, P1 = 0, TC = 0;
  bool exchange = false;
  double tdFixed = 0;  // the drop's time when it is not fitted
};

// The vessel after the drop: v - T_eq = sum av[i] exp(l[i] dt), the
// sample s - T_eq = sum as[i] exp(l[i] dt), dt = t - TD.
struct After {
  double teq = 0;
  std::array<double, 2> l{}, av{}, as{};
};

struct Model {
  Setup s;
  Par p{};
  double td = 0, k0 = 0, teq0 = 0;
  After a;

  Model(const Setup& setup, const Par& par) : s(setup), p(par) {
    td = s.exchange ? p[3] : s.tdFixed;
    k0 = s.ALPHA / s.C;
    teq0 = s.TOUT + s.P0 / s.ALPHA;
    a.teq = s.TOUT + s.P1 / s.ALPHA;
    const double vd = Before(td);
    const double Cs = p[1];
    const double xv = vd - a.teq, xs = s.TC - a.teq;
    if (!s.exchange) {
      a.l = {-s.ALPHA / (s.C + Cs), 0};
      const double mixed = (s.C * xv + Cs * xs) / (s.C + Cs);
      a.av = {mixed, 0};
      a.as = {mixed, 0};
      return;
    }
    const double K = Cs / p[2];
    const double m00 = -(s.ALPHA + K) / s.C, m01 = K / s.C, m10 = K / Cs, m11 = -K / Cs;
    const double tr = m00 + m11, det = s.ALPHA * K / (s.C * Cs);
    const double sq = std::sqrt((m00 - m11) * (m00 - m11) + 4 * m01 * m10);
    const double fast = (tr - sq) / 2, slow = det / fast;
    const double a1 = slow - m00, a2 = fast - m00;
    const double D = m01 * (fast - slow);
    const double c1 = (xv * a2 - m01 * xs) / D, c2 = (m01 * xs - a1 * xv) / D;
    a.l = {slow, fast};
    a.av = {c1 * m01, c2 * m01};
    a.as = {c1 * a1, c2 * a2};
  }

  double Before(double t) const { return teq0 + (p[0] - teq0) * std::exp(-k0 * (t - s.t0)); }
  double Vessel(double t) const {
    // A record at the drop's very time already shows the sample in.
    if (t < td) return Before(t);
    const double dt = t - td;
    return a.teq + a.av[0] * std::exp(a.l[0] * dt) + a.av[1] * std::exp(a.l[1] * dt);
  }
  double Sample(double t) const {
    if (t < td) return s.TC;
    const double dt = t - td;
    return a.teq + a.as[0] * std::exp(a.l[0] * dt) + a.as[1] * std::exp(a.l[1] * dt);
  }
  // The exact integral of v - T_eq (each piece's own T_eq) from t0 to t.
  double ExcessIntegral(double t) const {
    const double tb = std::min(t, td);
    double I = (p[0] - teq0) * -std::expm1(-k0 * (tb - s.t0)) / k0;
    if (t > td)
      for (int i = 0; i < 2; ++i)
        if (a.av[i] != 0) I += a.av[i] * std::expm1(a.l[i] * (t - td)) / a.l[i];
    return I;
  }
  // Heat from the sample into the vessel from t0 to t, from the vessel's balance.
  double Heat(double t) const { return s.C * (Vessel(t) - p[0]) + s.ALPHA * ExcessIntegral(t); }
  // The exact integral of v - T_out from t0 to t.
  double OutsideIntegral(double t) const {
    const double tb = std::min(t, td);
    return ExcessIntegral(t) + (teq0 - s.TOUT) * (tb - s.t0) +
           (t > td ? (a.teq - s.TOUT) * (t - td) : 0);
  }
};

// The records being fitted.
struct Data {
  std::vector<double> t, y;
};

struct Fit {
  bool ok = false;
  int p = 2;
  Par par{};
  double ssr = INFINITY;
  std::vector<double> J, r;
};

double Ssr(const Setup& s, const Par& par, const Data& d, std::vector<double>* r = nullptr) {
  const Model m(s, par);
  double ssr = 0;
  if (r) r->resize(d.t.size());
  for (std::size_t i = 0; i < d.t.size(); ++i) {
    const double e = d.y[i] - m.Vessel(d.t[i]);
    if (r) (*r)[i] = e;
    ssr += e * e;
  }
  return std::isfinite(ssr) ? ssr : INFINITY;
}

// Keeps the parameters where the model means something.
void Clamp(const Setup& s, Par& par, double tdLo, double tdHi) {
  if (s.exchange) {
    par[1] = std::max(par[1], 1e-6 * s.C);
    par[2] = std::clamp(par[2], 0.05, 1e5);
    par[3] = std::clamp(par[3], tdLo, tdHi);
  } else {
    par[1] = std::max(par[1], -0.999 * s.C);
  }
}

double Step(int k, const Par& par) {
  return 1e-6 * std::max(std::fabs(par[k]), k == 3 ? 1.0 : 1e-3);
}

void Jacobian(const Setup& s, const Par& par, int p, const Data& d, std::vector<double>& J) {
  const std::size_t n = d.t.size();
  J.assign(n * p, 0);
  for (int k = 0; k < p; ++k) {
    Par hi = par, lo = par;
    const double h = Step(k, par);
    hi[k] += h;
    lo[k] -= h;
    const Model mh(s, hi), ml(s, lo);
    for (std::size_t i = 0; i < n; ++i)
      J[i * p + k] = (mh.Vessel(d.t[i]) - ml.Vessel(d.t[i])) / (2 * h);
  }
}

// Solves the p x p system A x = b by Gaussian elimination with pivoting.
bool Solve(std::array<std::array<double, kMaxPar>, kMaxPar> A, std::array<double, kMaxPar> b, int p,
           std::array<double, kMaxPar>& x) {
  for (int c = 0; c < p; ++c) {
    int piv = c;
    for (int r = c + 1; r < p; ++r)
      if (std::fabs(A[r][c]) > std::fabs(A[piv][c])) piv = r;
    if (!(std::fabs(A[piv][c]) > 0)) return false;
    std::swap(A[c], A[piv]);
    std::swap(b[c], b[piv]);
    for (int r = c + 1; r < p; ++r) {
      const double f = A[r][c] / A[c][c];
      for (int k = c; k < p; ++k) A[r][k] -= f * A[c][k];
      b[r] -= f * b[c];
    }
  }
  for (int c = p - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < p; ++k) v -= A[c][k] * x[k];
    x[c] = v / A[c][c];
  }
  return true;
}

// Levenberg-Marquardt from start.
Fit LeastSquares(const Setup& s, Par start, const Data& d, double tdLo, double tdHi) {
  Fit f;
  f.p = s.exchange ? 4 : 2;
  const int p = f.p;
  const std::size_t n = d.t.size();
  Clamp(s, start, tdLo, tdHi);
  f.par = start;
  f.ssr = Ssr(s, f.par, d);
  if (!std::isfinite(f.ssr)) return f;
  double lambda = 1e-3;
  bool converged = false;
  for (int iter = 0; iter < 200 && !converged; ++iter) {
    std::vector<double> r, J;
    Ssr(s, f.par, d, &r);
    Jacobian(s, f.par, p, d, J);
    std::array<std::array<double, kMaxPar>, kMaxPar> A{};
    std::array<double, kMaxPar> g{};
    for (std::size_t i = 0; i < n; ++i)
      for (int a = 0; a < p; ++a) {
        g[a] += J[i * p + a] * r[i];
        for (int b = 0; b < p; ++b) A[a][b] += J[i * p + a] * J[i * p + b];
      }
    bool improved = false;
    for (int tries = 0; tries < 30 && !improved; ++tries) {
      auto M = A;
      for (int a = 0; a < p; ++a) M[a][a] += lambda * (A[a][a] > 0 ? A[a][a] : 1);
      std::array<double, kMaxPar> dx{};
      if (!Solve(M, g, p, dx)) {
        lambda *= 10;
        continue;
      }
      Par next = f.par;
      for (int a = 0; a < p; ++a) next[a] += dx[a];
      Clamp(s, next, tdLo, tdHi);
      const double ssr = Ssr(s, next, d);
      if (ssr <= f.ssr) {
        const double gain = f.ssr - ssr;
        f.par = next;
        improved = true;
        lambda = std::max(lambda / 10, 1e-12);
        converged = gain <= 1e-14 * f.ssr + 1e-300;
        f.ssr = ssr;
      } else {
        lambda *= 10;
      }
    }
    if (!improved) break;
  }
  Ssr(s, f.par, d, &f.r);
  Jacobian(s, f.par, p, d, f.J);
  f.ok = std::isfinite(f.ssr);
  return f;
}

}  // namespace

double DropFunc(const DropResult& drop, double t) {
  const std::vector<double>& x = drop.TIMES;
  if (x.empty()) return NAN;
  if (!(t > x.front())) return drop.MODEL.front();
  if (!(t < x.back())) return drop.MODEL.back();
  const std::size_t k = std::upper_bound(x.begin(), x.end(), t) - x.begin();
  const double w = (t - x[k - 1]) / (x[k] - x[k - 1]);
  return drop.MODEL[k - 1] + w * (drop.MODEL[k] - drop.MODEL[k - 1]);
}

DropResult DropAnalysis(const DATA_T* list, Interval marked, const HeatResult& heat, double R,
                        std::optional<double> dropAt) {
  const int n0 = marked.N0, n1 = marked.N1;
  DropResult out;
  int k = 0;
  if (dropAt) {
    out.marked = true;
    if (*dropAt < list[n0].MTIME) k = n0 - 1;
    for (int i = n0; i <= n1 && list[i].MTIME < *dropAt; ++i) k = i;
  } else {
    k = FindDrop(list, n1);
  }
  if (k == 0) return out;  // no drop: a plain integral
  out.found = true;
  out.K = k;
  out.TD = dropAt ? *dropAt : 0.5 * (list[k].MTIME + list[k + 1].MTIME);
  if (k < n0) {
    out.reason = "The integral's interval starts " + Num(list[n0].MTIME - out.TD, 1) +
                 " s after the drop at t = " + Num(out.TD, 1) +
                 " s: the heat the sample gave off before it is not in the records "
                 "between the markers. Put the first marker before the drop.";
    return out;
  }
  if (k >= n1) {
    out.found = false;
    return out;
  }
  const int after = n1 - k;
  if (after < kMinAfter) {
    out.reason = "The integral's interval ends " + Num(list[n1].MTIME - out.TD, 1) +
                 " s after the drop, with " + std::to_string(after) +
                 " records after it: too few to tell how the vessel settles (at least " +
                 std::to_string(kMinAfter) + "). Put the second marker later.";
    return out;
  }

  Setup s;
  s.C = heat.C;
  s.ALPHA = heat.ALPHA;
  s.t0 = list[n0].MTIME;
  double tout = 0, tc = 0, p0 = 0, p1 = 0;
  for (int i = n0; i <= n1; ++i) tout += list[i].T_OUT / (n1 - n0 + 1);
  for (int i = n0; i <= k; ++i) {
    tc += list[i].TC / (k - n0 + 1);
    p0 += list[i].UOUT * list[i].UOUT / R / (k - n0 + 1);
  }
  for (int i = k + 1; i <= n1; ++i) p1 += list[i].UOUT * list[i].UOUT / R / (n1 - k);
  s.TOUT = tout, s.TC = tc, s.P0 = p0, s.P1 = p1;
  s.tdFixed = out.TD;
  out.T_CHAM = tc, out.P0 = p0, out.P1 = p1, out.T_OUT = tout;

  Data d;
  for (int i = n0; i <= n1; ++i) d.t.push_back(list[i].MTIME), d.y.push_back(list[i].T);
  const std::size_t kk = static_cast<std::size_t>(k - n0);  // the last record before, in d
  const double tdLo = kk > 0 ? d.t[kk - 1] : d.t[0], tdHi = d.t[kk + 1];

  // Start: the vessel at the first record, the sample from the step.
  Par start{};
  start[0] = d.y[0];
  start[1] = s.C * (d.y[kk + 1] - d.y[kk]) / (s.TC - d.y[kk + 1]);
  if (!(start[1] > 0)) start[1] = 0.1 * s.C;
  Fit inst = LeastSquares(s, start, d, tdLo, tdHi);
  Setup sx = s;
  sx.exchange = true;
  Fit exch;
  for (const double tau : {2.0, 8.0, 30.0}) {
    Par st = inst.par;
    st[1] = std::max(st[1], 0.1 * s.C);
    st[2] = tau;
    st[3] = out.TD;
    Fit f = LeastSquares(sx, st, d, tdLo, tdHi);
    if (f.ok && f.ssr < exch.ssr) exch = std::move(f);
  }
  const std::size_t n = d.t.size();
  const bool useExchange = exch.ok && exch.ssr < inst.ssr &&
                           (inst.ssr - exch.ssr) / (exch.ssr / double(n - 4)) > kExchangeChi2 &&
                           exch.par[2] > 0.2;
  Fit& f = useExchange ? exch : inst;
  const Setup& su = useExchange ? sx : s;
  if (!f.ok) {
    out.reason = "The drop model could not be fitted to the records between the markers.";
    return out;
  }
  SerialFit ser = SerialCovariance(f.J, f.p, f.r);
  if (!ser.ok) {
    out.reason = "The records between the markers do not determine the drop model (singular fit).";
    return out;
  }
  // ALPHA comes from the heating fit, and its error is counted below; an
  // ALPHA a standard error off bends the model away from a long cooling,
  // which must not count as slow noise as well. (C's own misfit the
  // sample's heat capacity takes up.)
  {
    Setup hi = su, lo = su;
    const double h = 1e-4 * su.ALPHA;
    hi.ALPHA += h, lo.ALPHA -= h;
    const Model mh(hi, f.par), ml(lo, f.par);
    std::vector<double> col(d.t.size());
    for (std::size_t i = 0; i < d.t.size(); ++i)
      col[i] = (mh.Vessel(d.t[i]) - ml.Vessel(d.t[i])) / (2 * h);
    ser.cov = CovarianceBeside(Linear{true, f.p, f.J, f.r, ser, 0}, {col});
  }
  out.EXCHANGE = useExchange;
  out.NOISE = std::sqrt(ser.s2);
  const double t1 = d.t.back();
  auto results = [&](const Setup& st, const Par& par, double& cs, double& q) {
    const Model m(st, par);
    q = m.Heat(t1);
    cs = q / (st.TC - m.Sample(t1));
  };
  double cs = 0, q = 0;
  results(su, f.par, cs, q);
  const Model m(su, f.par);
  if (useExchange) out.TD = f.par[3];
  out.TAU = useExchange ? f.par[2] : 0;
  out.SE_TAU = useExchange ? std::sqrt(ser.cov[2][2]) : 0;
  out.SETTLE = useExchange ? -1 / m.a.l[1] : 0;
  out.T_END = m.Vessel(t1);
  out.T_SAMPLE_END = m.Sample(t1);
  out.INT_EXACT = m.OutsideIntegral(t1);
  double rect = 0;
  for (std::size_t i = 1; i + 1 < n; ++i)
    rect += (d.y[i] - list[n0 + i].T_OUT) * (d.t[i + 1] - d.t[i]);
  // The records' sum covers the time from the second record to the last.
  out.INT_RECT_ERROR = rect - (out.INT_EXACT - m.OutsideIntegral(d.t[1]));

  // Standard errors: the fit's parameters (their covariance under the
  // residuals' serial correlation), C and ALPHA of the heating fit, the
  // chamber temperature, and a drop time fixed at the middle of its gap.
  std::array<double, kMaxPar> gC{}, gQ{};
  for (int a = 0; a < f.p; ++a) {
    Par hi = f.par, lo = f.par;
    const double h = Step(a, f.par) * 10;
    hi[a] += h, lo[a] -= h;
    double csh, qh, csl, ql;
    results(su, hi, csh, qh);
    results(su, lo, csl, ql);
    gC[a] = (csh - csl) / (2 * h), gQ[a] = (qh - ql) / (2 * h);
  }
  double varC = 0, varQ = 0;
  for (int a = 0; a < f.p; ++a)
    for (int b = 0; b < f.p; ++b)
      varC += gC[a] * ser.cov[a][b] * gC[b], varQ += gQ[a] * ser.cov[a][b] * gQ[b];
  // An input changed by +-delta, the model fitted again from the solution.
  auto refit = [&](auto change, double delta, double& dcs, double& dq) {
    Setup hi = su, lo = su;
    change(hi, delta), change(lo, -delta);
    const Fit fh = LeastSquares(hi, f.par, d, tdLo, tdHi);
    const Fit fl = LeastSquares(lo, f.par, d, tdLo, tdHi);
    double csh, qh, csl, ql;
    results(hi, fh.par, csh, qh);
    results(lo, fl.par, csl, ql);
    dcs = (csh - csl) / (2 * delta), dq = (qh - ql) / (2 * delta);
  };
  double cC, qC, cA, qA, cT, qT;
  refit([](Setup& x, double v) { x.C += v; }, std::max(heat.SE_C, 1e-6 * heat.C), cC, qC);
  refit([](Setup& x, double v) { x.ALPHA += v; }, std::max(heat.SE_ALPHA, 1e-6 * heat.ALPHA), cA,
        qA);
  refit([](Setup& x, double v) { x.TC += v; }, 0.01, cT, qT);
  const double seTc = out.NOISE / std::sqrt(double(k - n0 + 1));
  auto inputs = [&](double gc, double ga, double gt) {
    return gc * gc * heat.SE_C * heat.SE_C + ga * ga * heat.SE_ALPHA * heat.SE_ALPHA +
           2 * gc * ga * heat.COV_C_ALPHA + gt * gt * seTc * seTc;
  };
  varC += inputs(cC, cA, cT);
  varQ += inputs(qC, qA, qT);
  if (!useExchange && !out.marked) {
    const double gap = d.t[kk + 1] - d.t[kk];
    double cD, qD;
    refit([](Setup& x, double v) { x.tdFixed += v; }, gap / 4, cD, qD);
    varC += cD * cD * gap * gap / 12;
    varQ += qD * qD * gap * gap / 12;
  }
  out.C_SAMPLE = cs, out.SE_C_SAMPLE = std::sqrt(varC);
  out.Q = q, out.SE_Q = std::sqrt(varQ);
  out.TIMES = d.t;
  out.MODEL.resize(n);
  for (std::size_t i = 0; i < n; ++i) out.MODEL[i] = m.Vessel(d.t[i]);

  if (!(cs > 0) || !std::isfinite(cs)) {
    out.reason = "The drop gives C_sample = " + Num(cs, 2) +
                 " J/C, and a heat capacity is above 0: the chamber temperature (" + Num(s.TC, 2) +
                 " C) must lie beyond the vessel's temperatures (" + Num(out.T_END, 2) +
                 " C at the end), on the side the vessel moves to.";
    return out;
  }
  // Has the sample settled by the interval's end?
  // The fast mode's gap between sample and vessel at the end: the heat still
  // on its way. (In the slow mode the sample stays a little warmer than the
  // vessel for as long as the vessel cools; that is no unsettled sample.)
  const double pending =
      useExchange ? cs * (m.a.as[1] - m.a.av[1]) * std::exp(m.a.l[1] * (t1 - m.td)) : 0;
  const double since = t1 - out.TD;
  if (useExchange && std::fabs(pending) > std::max(kSettledShare * std::fabs(q), out.SE_Q)) {
    if (since < 2 * out.SETTLE) {
      out.reason = "The integral's interval ends " + Num(since, 1) +
                   " s after the drop, before the sample has settled: it exchanges heat with "
                   "the vessel with a time constant of about " +
                   Num(out.SETTLE, 1) +
                   " s, and the records after the drop are too few to follow that. Put the "
                   "second marker at least " +
                   Num(5 * out.SETTLE, 0) + " s after the drop.";
      return out;
    }
    out.warnings.push_back(
        "the integral's interval ends " + Num(since, 1) +
        " s after the drop, before the sample has settled (it exchanges heat with the vessel "
        "with a time constant of about " +
        Num(out.SETTLE, 1) + " s and has " + Num(pending, 2) +
        " J still to give off): C_sample is corrected from the fitted tail; for a direct "
        "reading put the second marker at least " +
        Num(5 * out.SETTLE, 0) + " s after the drop");
  }
  if (!out.marked && !useExchange)
    out.notes.push_back("the drop found between t = " + Num(d.t[kk], 1) + " s and " +
                        Num(d.t[kk + 1], 1) + " s is taken at its middle");

  // The classical estimates need a few records of steady drift before and
  // after the sample settles.
  const double settled = out.TD + 5 * out.SETTLE;
  std::size_t ka = kk + 1;
  while (ka < n && d.t[ka] < settled) ++ka;
  if (kk >= 4 && ka + 5 <= n) {
    ClassicalEstimates(d.t, d.y, kk, ka, s.C, s.TC, out);
    if (out.C_SAMPLE_RP && out.C_SAMPLE_DICKINSON) {
      const double hi = std::max({cs, *out.C_SAMPLE_RP, *out.C_SAMPLE_DICKINSON});
      const double lo = std::min({cs, *out.C_SAMPLE_RP, *out.C_SAMPLE_DICKINSON});
      out.METHOD_SPREAD = (hi - lo) / 2;
    }
  } else {
    out.notes.push_back(
        "no Regnault-Pfaundler and Dickinson estimates: they need at least 5 records before "
        "the drop and 5 after the sample has settled");
  }
  out.ok = true;
  return out;
}

}  // namespace analysis
