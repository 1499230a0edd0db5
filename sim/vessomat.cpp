// The simulated instrument: physics and command interpretation (see vessomat.h).
#include "vessomat.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vessomat {

namespace {

// Reads the whole of `text` as one finite number; anything else is no number.
bool ParseNumber(const std::string& text, double& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  double v = 0.0;
  auto [end, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || end != last || !std::isfinite(v)) return false;
  value = v;
  return true;
}

double HeaterPower(const State& state, const Setup& setup) {
  if (!state.OutputB) return 0.0;
  return state.UOUT_SET * state.UOUT_SET / setup.R;  // W
}

// One step of h simulated seconds with the output and the target held constant.
void Step(const Setup& setup, State& state, double h) {
  // Heater block.
  if (state.ManualB) {
    state.TC = setup.T_OUTSIDE + (state.TC - setup.T_OUTSIDE) * std::exp(-h / HEATER_DRIFT_TAU);
  } else {
    double rate = (state.T_TARGET - state.TC) / HEATER_TAU;
    rate = std::clamp(rate, -HEATER_RATE, HEATER_RATE);
    state.TC += rate * h;
  }

  // Calorimeter: C dT/dt = P - ALPHA (T - T_OUTSIDE), solved exactly over the
  // step, so that the step length does not bend the curve the fits look at.
  const double p = HeaterPower(state, setup);
  if (setup.ALPHA > 0.0) {
    const double t_eq = setup.T_OUTSIDE + p / setup.ALPHA;
    state.T = t_eq + (state.T - t_eq) * std::exp(-setup.ALPHA * h / state.C_TOTAL);
  } else {
    state.T += p * h / state.C_TOTAL;
  }

  state.SimTime += h;
  if (state.RunningB) state.MTIME += h;
}

// The sample, waiting at the heater block's temperature, falls into the
// calorimeter and mixes with it at once; from then on both heat up and cool as one.
void Drop(const Setup& setup, State& state) {
  state.T = (state.C_TOTAL * state.T + setup.DROP_C * state.TC) / (state.C_TOTAL + setup.DROP_C);
  state.C_TOTAL += setup.DROP_C;
  state.DropDoneB = true;
}

void Reset(const Setup& setup, State& state) {
  // The temperatures are physical and stay; the electronics start afresh.
  state.RunningB = false;
  state.MTIME = 0.0;
  state.ManualB = false;
  state.OutputB = false;
  state.UOUT_SET = 0.0;
  state.T_TARGET = setup.T_OUTSIDE;
}

}  // namespace

State PowerUp(const Setup& setup) {
  State state;
  state.T_TARGET = setup.T_OUTSIDE;
  state.TC = setup.T_OUTSIDE;
  state.T = setup.T_START;
  state.C_TOTAL = setup.C;
  return state;
}

void AdvanceTo(const Setup& setup, State& state, double sim_time) {
  while (state.SimTime < sim_time) {
    double h = std::min(STEP, sim_time - state.SimTime);
    const bool drop_due =
        setup.DropB && !state.DropDoneB && state.RunningB && state.MTIME + h >= setup.DROP_AT;
    if (drop_due) {
      // End the step at the drop so that it happens at its measurement time exactly.
      h = std::max(0.0, setup.DROP_AT - state.MTIME);
      Step(setup, state, h);
      Drop(setup, state);
      continue;
    }
    Step(setup, state, h);
  }
}

Answer Obey(const Setup& setup, State& state, const std::string& line) {
  static const std::string TTARGET = "TTARGET ";
  static const std::string UOUT = "UOUT ";
  double value = 0.0;

  if (line == "RESET") {
    Reset(setup, state);
    return Answer::Banner;
  }
  if (line == "GETDATA") return Answer::Data;
  if (line == "START 1") {
    // Every measurement counts its own time from zero.
    state.RunningB = true;
    state.MTIME = 0.0;
  } else if (line == "START 0") {
    state.RunningB = false;  // MTIME keeps its last value
  } else if (line == "MANUAL 0") {
    state.ManualB = false;
  } else if (line == "MANUAL 1") {
    state.ManualB = true;
  } else if (line == "UOUTSTART 1") {
    state.OutputB = true;
  } else if (line == "UOUTSTART 0") {
    state.OutputB = false;
  } else if (line.starts_with(TTARGET) && ParseNumber(line.substr(TTARGET.size()), value)) {
    state.T_TARGET = value;
  } else if (line.starts_with(UOUT) && ParseNumber(line.substr(UOUT.size()), value)) {
    state.UOUT_SET = value;
  }
  return Answer::None;
}

Reading Measure(const Setup& setup, const State& state, std::mt19937_64& noise) {
  // normal_distribution rejects a zero σ; zero noise means exact readings.
  auto noisy = [&](double v) {
    if (setup.NOISE <= 0.0) return v;
    return v + std::normal_distribution<double>(0.0, setup.NOISE)(noise);
  };

  Reading r{};
  r.UOUT_SET = state.UOUT_SET;
  // An open output reads exactly 0 V; only a live voltage picks up noise.
  r.UOUT = state.OutputB ? noisy(state.UOUT_SET) : 0.0;
  r.T_TARGET = state.T_TARGET;
  r.TC = noisy(state.TC);
  r.T = noisy(state.T);
  r.T_OUT = noisy(setup.T_OUTSIDE);
  r.POWER = r.UOUT * r.UOUT / setup.R;  // W, from the measured voltage
  r.MTIME = state.MTIME;
  return r;
}

}  // namespace vessomat
