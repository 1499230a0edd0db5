// What a derived quantity lacks: the one place that says which analysis or
// input is missing before C_P, ALPHA, Q or the specific heat can be given,
// phrased for the window and for calorimetry-analyze.
#pragma once

#include <string>

namespace analysis {

// The quantity whose missing inputs are asked for.
enum class Wanted { C_P, ALPHA, Q, C_SPECIFIC };

// What the analyses of the measurement hold, as far as the quantities need it.
struct Have {
  // A line was fitted whose last record has the output off: no heating.
  bool lineWithoutHeater = false;
  // C_P of this measurement; an exponential fit that gives ALPHA with it;
  // whether Q has its ALPHA (or the exponential fit for it: given C_P); the
  // integral; Q from C_P and ALPHA of this measurement.
  bool cp = false, expFit = false, alpha = false, integral = false, q = false;
  // The heating fit's route gives the sample's heat capacity.
  bool heatSample = false;
  // The sample's mass, and a specific heat by either route.
  bool mass = false, specific = false;
};

// Who reads the text: the window's notice after a click (what to do next),
// a note in the window's results, or a note of the command-line tool (its
// quantity names and options).
enum class Reader { WindowNotice, WindowNote, ToolNote };

// Why q is not given, or "" when nothing it needs is missing (or it is not
// asked for: an ALPHA without an exponential fit, a Q without an integral).
std::string MissingFor(Wanted q, const Have& have, Reader reader);

// What the analysis state holds now (the results on the chart); mass and
// specific heat are left out.
Have HaveInState();

}  // namespace analysis
