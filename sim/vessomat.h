// The simulated instrument ("Vessomat"): its settings, the physics of the heater
// block and the calorimeter, and what it does with each command line. Moves no
// bytes and reads no clock itself: main.cpp feeds it lines and simulated time.
#pragma once

#include <random>
#include <string>

namespace vessomat {

// The simulated set-up, fixed for the whole run (from the command line).
struct Setup {
  double C = 120.0;         // heat capacity of the empty calorimeter, J/°C
  double ALPHA = 0.08;      // heat loss coefficient to the outside, W/°C
  double R = 4.6;           // heater resistance on the output, ohm
  double T_OUTSIDE = 22.0;  // temperature outside the chamber, °C
  double T_START = 22.0;    // sample temperature at power-up, °C
  double NOISE = 0.002;     // σ of every measured reading, in its own unit (°C, V)
  bool DropB = false;       // a sample drop is scheduled
  double DROP_AT = 0.0;     // measurement time of the drop, simulated s
  double DROP_C = 0.0;      // heat capacity of the dropped sample, J/°C
};

// Heater block controller. In remote operation the block approaches its target
// as a first-order system whose speed is limited, as a real heater's power is.
inline constexpr double HEATER_TAU = 20.0;  // s
inline constexpr double HEATER_RATE = 0.2;  // °C/s, fastest change of the block
// In manual operation nobody drives the block and it drifts to the outside temperature.
inline constexpr double HEATER_DRIFT_TAU = 600.0;  // s
// Longest integration step, simulated s.
inline constexpr double STEP = 0.05;

// Everything the instrument knows at one moment.
struct State {
  double SimTime = 0.0;    // simulated seconds since power-up
  bool RunningB = false;   // a measurement runs ("START 1")
  double MTIME = 0.0;      // measurement time, simulated s since the last "START 1"
  bool ManualB = false;    // manual operation: the heater controller is off
  bool OutputB = false;    // output switched on ("UOUTSTART 1")
  double UOUT_SET = 0.0;   // set output voltage, V
  double T_TARGET = 0.0;   // heater target, °C
  double TC = 0.0;         // heater block temperature, °C
  double T = 0.0;          // sample (calorimeter) temperature, °C
  double C_TOTAL = 0.0;    // heat capacity of the calorimeter and anything dropped in, J/°C
  bool DropDoneB = false;  // the drop happens once per run, a reset does not undo it
};

// One data reply, the eight values in the order they are sent.
struct Reading {
  double UOUT_SET, UOUT, T_TARGET, TC, T, T_OUT, POWER, MTIME;
};

// What a command line asks of the link layer.
enum class Answer { None, Banner, Data };

State PowerUp(const Setup& setup);

// Integrates the physics up to simulated time `sim_time` (never backwards).
void AdvanceTo(const Setup& setup, State& state, double sim_time);

// Interprets one received line (without its line end) and changes the state.
// Unknown or malformed lines change nothing and ask for nothing.
Answer Obey(const Setup& setup, State& state, const std::string& line);

// The readings of this moment, with the set-up's noise on the measured ones.
Reading Measure(const Setup& setup, const State& state, std::mt19937_64& noise);

}  // namespace vessomat
