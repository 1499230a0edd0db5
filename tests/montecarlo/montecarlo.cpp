// Synthetic stations and the Monte Carlo tallies of the analyses on them.
#include "montecarlo.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

#include "analysisrun.h"
#include "anastate.h"
#include "datat.h"
#include "heatfit.h"
#include "markers.h"
#include "uncertainty.h"

namespace mc {

void Tally::Add(double estimate, double se, double truth) {
  ++ok;
  const double err = estimate - truth;
  sumRel += err / truth;
  sumErr += err;
  sumSe += se;
  sumSe2 += se * se;
  const double z = se > 0 ? std::fabs(err) / se : INFINITY;
  sumZ2 += z * z;
  within1 += z <= 1;
  within2 += z <= 2;
  within3 += z <= 3;
}

double Tally::BiasInSe() const {
  return ok && sumSe2 > 0 ? (sumErr / ok) / std::sqrt(sumSe2 / ok) : 0;
}

namespace {

constexpr int kSubsteps = 20;  // per second, for the true temperatures

// One synthetic measurement: the records as the tool reads them and the true
// sample temperature at each record.
struct Measurement {
  std::vector<DATA_T> list;
  std::vector<double> T, TOUT;  // true sample and outside temperature, 1-based
  std::vector<double> Tm;       // the thermometer's true reading, 1-based
  int n = 0;
};

class Simulator {
 public:
  Simulator(const Station& s, std::mt19937_64& gen) : s_(s), gen_(gen) {
    std::uniform_real_distribution<double> phase(0, 2 * M_PI);
    phase_ = phase(gen_);
    if (s_.ripple > 0) ripplePhase_ = phase(gen_);
    if (s_.uDecimals >= 0) {
      const double unit = std::pow(10.0, -s_.uDecimals);
      std::uniform_real_distribution<double> offset(-0.5 * unit, 0.5 * unit);
      // The true voltage lies anywhere within the last digit of the reading.
      uTrue_ = std::round(s_.U / unit) * unit + offset(gen_);
    } else {
      uTrue_ = s_.U;
    }
  }

  // The heater is on only between tOn and tOff (s) as well.
  void Switches(double tOn, double tOff) { tOn_ = tOn, tOff_ = tOff; }
  bool On(double t, bool on) const { return on && t >= tOn_ && t < tOff_; }

  double U(double t, bool on) const {
    if (!On(t, on)) return 0;
    double rel = 1 + s_.wander * std::sin(2 * M_PI * t / 900 + phase_);
    if (s_.ripple > 0) rel += s_.ripple * std::sin(2 * M_PI * t / s_.ripplePeriod + ripplePhase_);
    return uTrue_ * rel;
  }
  double Tout(double t) const { return s_.T_OUT + s_.drift / 3600 * t; }

  // Advances the sample temperature T and the thermometer's Tm by one second
  // from time t, the heater on or off, with the loss coefficient alpha.
  void Step(double t, bool on, double alpha, double& T, double& Tm) const {
    const double h = 1.0 / kSubsteps;
    auto f = [&](double tt, double T0, double Tm0, double& dT, double& dTm) {
      const double u = U(tt, on);
      double loss = alpha * (T0 - Tout(tt));
      if (s_.radiation > 0) {
        const double a = T0 + 273.15, b = Tout(tt) + 273.15;
        loss += s_.radiation * (a * a * a * a - b * b * b * b);
      }
      dT = (u * u / s_.R - loss) / s_.C;
      dTm = s_.lag > 0 ? (T0 - Tm0) / s_.lag : dT;
    };
    for (int k = 0; k < kSubsteps; ++k) {
      const double tt = t + k * h;
      double a1, b1, a2, b2, a3, b3, a4, b4;
      f(tt, T, Tm, a1, b1);
      f(tt + h / 2, T + h / 2 * a1, Tm + h / 2 * b1, a2, b2);
      f(tt + h / 2, T + h / 2 * a2, Tm + h / 2 * b2, a3, b3);
      f(tt + h, T + h * a3, Tm + h * b3, a4, b4);
      T += h / 6 * (a1 + 2 * a2 + 2 * a3 + a4);
      Tm += h / 6 * (b1 + 2 * b2 + 2 * b3 + b4);
    }
  }

  // The readings at time t: the thermometer's Tm with correlated noise, the
  // outside temperature and the voltage with white noise (or the voltage
  // rounded).
  void Read(DATA_T& r, double t, double Tm, bool on) {
    std::normal_distribution<double> z(0, 1);
    ar_ = first_ ? z(gen_) : s_.phi * ar_ + std::sqrt(1 - s_.phi * s_.phi) * z(gen_);
    first_ = false;
    r.MTIME = t;
    r.T = Tm + s_.noise * ar_;
    if (s_.white > 0) r.T += s_.white * z(gen_);
    if (s_.quantum > 0) r.T = std::round(r.T / s_.quantum) * s_.quantum;
    r.T_OUT = Tout(t) + s_.noise * z(gen_);
    r.TC = s_.Tc;  // the chamber, for the sample's heat capacity
    if (s_.uDecimals >= 0) {
      const double unit = std::pow(10.0, -s_.uDecimals);
      r.UOUT = On(t, on) ? std::round(U(t, on) / unit) * unit : 0;
    } else {
      r.UOUT = On(t, on) ? U(t, on) + s_.noise * z(gen_) : 0;
    }
  }

 private:
  const Station& s_;
  std::mt19937_64& gen_;
  double phase_ = 0, ripplePhase_ = 0, uTrue_ = 0, ar_ = 0;
  double tOn_ = -INFINITY, tOff_ = INFINITY;
  bool first_ = true;
};

// A heating with loss from the outside temperature over `seconds` s.
Measurement Heating(const Station& s, int seconds, std::mt19937_64& gen) {
  Measurement m;
  m.list.assign(DATASIZE + 1, DATA_T{});
  m.T.assign(seconds + 2, 0);
  m.TOUT.assign(seconds + 2, 0);
  m.Tm.assign(seconds + 2, 0);
  Simulator sim(s, gen);
  if (s.offBefore > 0 || s.offAfter > 0)
    sim.Switches(s.offBefore > 0 ? s.offBefore : -INFINITY,
                 s.offAfter > 0 ? seconds - s.offAfter : INFINITY);
  double T = s.T_OUT, Tm = s.T_OUT;
  for (int k = 0; k <= seconds; ++k) {
    sim.Read(m.list[k + 1], k, Tm, true);
    m.T[k + 1] = T;
    m.Tm[k + 1] = Tm;
    m.TOUT[k + 1] = sim.Tout(k);
    sim.Step(k, true, s.ALPHA, T, Tm);
  }
  m.n = seconds + 1;
  // Outliers away from the ends, each up or down.
  if (s.outliers > 0 && seconds > 40) {
    std::uniform_int_distribution<int> at(11, seconds - 9);
    std::bernoulli_distribution up(0.5);
    for (int j = 0; j < s.outliers; ++j)
      m.list[at(gen)].T += up(gen) ? s.outlierSize : -s.outlierSize;
  }
  return m;
}

// A heating without loss over `seconds` s, then the heater off and a cooling
// with loss over kCooling s.
constexpr int kCooling = 1500;
Measurement HeatingThenCooling(const Station& s, int seconds, std::mt19937_64& gen) {
  Measurement m;
  m.list.assign(DATASIZE + 1, DATA_T{});
  const int total = seconds + kCooling;
  m.T.assign(total + 2, 0);
  m.TOUT.assign(total + 2, 0);
  m.Tm.assign(total + 2, 0);
  Simulator sim(s, gen);
  double T = s.T_OUT, Tm = s.T_OUT;
  for (int k = 0; k <= total; ++k) {
    const bool on = k <= seconds;
    sim.Read(m.list[k + 1], k, Tm, on);
    m.T[k + 1] = T;
    m.Tm[k + 1] = Tm;
    m.TOUT[k + 1] = sim.Tout(k);
    sim.Step(k, k < seconds, k < seconds ? 0 : s.ALPHA, T, Tm);
  }
  m.n = total + 1;
  return m;
}

// The integral's heat and the sample's heat capacity from the true
// temperatures over records N0..N1, as the integral sums them.
void TrueHeat(const Measurement& m, int n0, int n1, double C, double ALPHA, double& Q,
              double& cSample) {
  double integral = 0;
  for (int k = n0 + 1; k <= n1 - 1; ++k)
    integral += (m.T[k] - m.TOUT[k]) * (m.list[k + 1].MTIME - m.list[k].MTIME);
  Q = ALPHA * integral + C * (m.T[n1] - m.T[n0]);
  cSample = Q / (m.list[n0].TC - m.T[n1]);
}

Tally& Get(CaseResult& r, const std::string& name) {
  for (Tally& t : r.tallies)
    if (t.name == name) return t;
  r.tallies.push_back(Tally{name});
  return r.tallies.back();
}

void Fail(CaseResult& r, const std::string& why) {
  ++r.failed;
  if (r.firstFailure.empty()) r.firstFailure = why;
}

void Optional(CaseResult& r, const char* name, const std::optional<analysis::Estimate>& e,
              double truth) {
  Tally& t = Get(r, name);
  ++t.runs;
  if (e) t.Add(e->value, e->se, truth);
}

// Counts a run that warned; with `about`, only a warning that holds it.
void Warnings(CaseResult& r, const analysis::FileRun& run, const std::string& about = "") {
  for (const std::string& w : run.warnings) {
    if (w.find(about) == std::string::npos) continue;
    ++r.warned;
    if (r.firstWarning.empty()) r.firstWarning = w;
    return;
  }
}

// One run through the analysis run that calorimetry-analyze makes.
void RunOnce(const Case& c, std::mt19937_64& gen, CaseResult& r) {
  using namespace analysis;
  Station s = c.station;
  // Readings in steps: the room, where the heating starts, lies anywhere
  // within a step, not on one (the first reading would then be exact).
  if (s.quantum > 0) s.T_OUT += std::uniform_real_distribution<double>(0, s.quantum)(gen);
  R = s.R;
  RunRequest request;
  request.lag = c.lagFit ? HeatLag::On : HeatLag::Auto;
  const double end = c.seconds + (c.kind == Kind::LinExp ? kCooling : 0);
  const Measurement m =
      c.kind == Kind::LinExp ? HeatingThenCooling(s, c.seconds, gen) : Heating(s, c.seconds, gen);
  if (c.kind == Kind::LinExp) {
    request.lin = MarkerTimes{0, double(c.seconds)};
    request.exp = MarkerTimes{double(c.seconds), end};
    request.integral = MarkerTimes{double(c.seconds), end};
  } else if (c.kind == Kind::Line) {
    request.lin = MarkerTimes{0, double(c.seconds)};
  } else {
    request.heating = MarkerTimes{0, double(c.seconds)};
    request.integral = MarkerTimes{0, double(c.seconds)};
  }
  FileRun run;
  run.DataNum = m.n;
  RunAnalyses(request, m.list.data(), run);
  Warnings(r, run,
           !c.warning.empty()     ? c.warning
           : c.kind == Kind::Line ? "the straight line overstates C_P"
                                  : "");
  r.anyWarning += !run.warnings.empty();
  r.outliersLeftOut += !run.heat.OUTLIERS.empty();
  if (!run.failures.empty()) return Fail(r, run.failures.front());
  double Qt = 0, cst = 0;
  if (request.integral) TrueHeat(m, N0, N1, s.C, s.ALPHA, Qt, cst);
  const Derived& d = run.derived;
  if (c.kind == Kind::LinExp) {
    Optional(r, "C_P", d.C_P, s.C);
    Optional(r, "ALPHA", d.ALPHA, s.ALPHA);
    Optional(r, "Q", d.Q, Qt);
    Optional(r, "C_SAMPLE", d.C_SAMPLE, cst);
    // The fits' own parameters: the loss-free line starts at the outside
    // temperature; the cooling is Newton's from its first fitted record.
    if (s.drift == 0 && s.lag == 0) {
      const double P = s.U * s.U / s.R;
      Optional(r, "A", run.LinFitB ? std::optional(Estimate{run.A, run.SE_A}) : std::nullopt,
               P / s.C);
      Optional(r, "T_ZERO",
               run.LinFitB ? std::optional(Estimate{run.T_ZERO, run.SE_T_ZERO}) : std::nullopt,
               s.T_OUT);
      const double beta = s.ALPHA / s.C;
      const int k1 = run.exp.N0 + 1;
      const double t0 = (m.T[k1] - s.T_OUT) * std::exp(beta * m.list[k1].MTIME);
      auto fromExp = [&](double v, double se) {
        return run.ExpFitB ? std::optional(Estimate{v, se}) : std::nullopt;
      };
      Optional(r, "BETA", fromExp(run.BETA, run.SE_BETA), beta);
      Optional(r, "T_0", fromExp(run.T_0, run.SE_T_0), t0);
      Optional(r, "T_OUT", fromExp(run.T_OUT, run.SE_T_OUT), s.T_OUT);
    }
    return;
  }
  if (c.kind == Kind::Line) return Optional(r, "C_P", d.C_P, s.C);
  const HeatResult& h = run.heat;
  r.lagChosen += h.LAG;
  Optional(r, "C_HEAT", Estimate{h.C, h.SE_C}, s.C);
  Optional(r, "ALPHA_HEAT", Estimate{h.ALPHA, h.SE_ALPHA}, s.ALPHA);
  Optional(r, "T_S_HEAT", Estimate{h.T_S, h.SE_T_S}, m.Tm[h.N0]);
  Optional(r, "Q_HEAT", run.heatDerived.Q, Qt);
  Optional(r, "C_SAMPLE_HEAT", run.heatDerived.C_SAMPLE, cst);
}

}  // namespace

CaseResult Run(const Case& c, int runs, std::uint64_t seed) {
  analysis::InitArrays();
  CaseResult r;
  for (int i = 0; i < runs; ++i) {
    std::mt19937_64 gen(seed + i);
    ++r.runs;
    RunOnce(c, gen, r);
  }
  return r;
}

double HeatFitMilliseconds(int records, int repeats) {
  analysis::InitArrays();
  std::mt19937_64 gen(7);
  const Measurement m = Heating(Station{}, records - 1, gen);
  analysis::R = Station{}.R;
  double best = INFINITY;
  for (int i = 0; i < repeats; ++i) {
    analysis::GetInterval(m.list.data(), m.n, 0, records - 1);
    const auto t0 = std::chrono::steady_clock::now();
    const analysis::HeatResult h =
        analysis::HeatFit(m.list.data(), {analysis::N0, analysis::N1}, analysis::R);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (h.outcome.ok) best = std::min(best, ms);
  }
  return best;
}

}  // namespace mc
