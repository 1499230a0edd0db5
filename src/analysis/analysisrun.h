// One analysis run over a measurement: the fits that were asked for, in the
// window's order, and everything they gave, kept as one value. The
// command-line tool prints it as text or JSON; the window and the report show
// the same value, so that no view computes anything of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "datat.h"
#include "drop.h"
#include "fitresult.h"
#include "heatfit.h"
#include "overlay.h"
#include "uncertainty.h"

namespace analysis {

// Marker positions of one analysis, in seconds of the measurement.
struct MarkerTimes {
  double pos1 = 0, pos2 = 0;
};

// Which analyses to run and where their markers stand.
struct RunRequest {
  std::optional<MarkerTimes> lin, exp, integral, heating;
  // Whether the heating fit models a lagging thermometer.
  HeatLag lag = HeatLag::Auto;
  // The sample's mass in grams, for its specific heat.
  std::optional<double> mass;
  // The drop's time within the integral's interval, when the operator gives
  // it; otherwise the integral finds it.
  std::optional<double> dropAt;
};

// One requested fit: what became of it and the records it used, so that its
// curve and residuals can be drawn again.
struct FitRun {
  bool requested = false;
  FitOutcome outcome;
  int N0 = 0, N1 = 0;
};

// Everything one measurement gave: the fits' outcomes, the values of the
// analysis state after them (kept here, since the next measurement
// overwrites the state), and the derived quantities with their standard
// errors.
struct FileRun {
  std::string file;
  // What was asked for: the markers of each analysis and the sample's mass.
  RunRequest request;
  // Who made the measurement and what they wrote about it (its settings
  // file): a note on the whole measurement, and notes at measurement times
  // ("sample dropped").
  std::string student, group, remarks;
  struct Annotation {
    double time = 0;  // s
    std::string text;
  };
  std::vector<Annotation> annotations;
  int exitCode = 0;   // 0 all well, 1 an analysis failed, 2 the file could not be read
  std::string error;  // why the file could not be analysed at all
  int DataNum = 0;
  // The records left out of every analysis (numbers in the whole file);
  // DataNum and the fits' record numbers count the others only.
  std::vector<int> masked;
  double timeMax = 0;  // the time axis after loading, as "Redrow" sets it
  double R = 0;        // the heater resistance the run used, ohm
  FitRun lin, exp, integral;
  bool heatRequested = false;
  HeatResult heat;
  std::vector<OverlayRow> rows;
  // A snapshot of the analysis state after the run.
  int N0 = 0, N1 = 0;
  double A = 0, T_ZERO = 0, U_H = 0, SE_A = 0, SE_T_ZERO = 0;
  double BETA = 0, T_0 = 0, T_OUT = 0, SE_T_0 = 0, SE_BETA = 0, SE_T_OUT = 0;
  // The residuals' serial correlation and what it does to the standard
  // errors of A and BETA (anastate.h), and U_H's relative error.
  double RHO1_LIN = 0, SE_FACTOR_LIN = 1, RHO1_EXP = 0, SE_FACTOR_EXP = 1, REL_SE_U_H = 0;
  double INT = 0, DELTAT = 0, T1 = 0, T_INFT = 0, T_CHAM = 0, INT_RECT_ERROR = 0;
  bool LinFitB = false, ExpFitB = false, IntB = false;
  Derived derived;
  HeatDerived heatDerived;
  // The drop in the integral's interval, analysed with the heating fit.
  DropResult drop;
  // The sample's mass in grams, when known.
  std::optional<double> mass;
  // The sample's specific heat, J/(g K), from the mass and derived.C_SAMPLE
  // (the straight line's, uncorrected) or heatDerived.C_SAMPLE (the heating
  // fit's, loss-corrected: the answer).
  std::optional<Estimate> C_SPECIFIC, C_SPECIFIC_HEAT;
  // Why an analysis failed, one line each, in the order they ran.
  std::vector<std::string> failures;
  // What the operator should know about the values: a fit the data do not
  // follow, an input that is not what the model assumes. One line each.
  std::vector<std::string> warnings;
  // Values left out for want of another analysis of this measurement.
  std::vector<std::string> notes;
};

// Runs the requested analyses on the records list[1..DataNum] of
// run.DataNum, in the window's order (linear, exponential, heating,
// integral), each followed by the overlay's derivation as a repaint would
// run it, and fills run with what they gave. The analysis state holds this
// measurement's results afterwards.
void RunAnalyses(const RunRequest& request, const DATA_T* list, FileRun& run);

// The derived quantities of the results now on the chart, as the window shows
// them: C_P, ALPHA and Q only where they were derived on this measurement
// (C_P_CurrentB and friends), with their standard errors.
Derived CurrentDerived();

// Copies the analysis state into run (N0, N1, the fits' values and errors)
// and derives C_P, ALPHA, Q and C_SAMPLE, and from the heating fit Q_HEAT and
// C_SAMPLE_HEAT (from run.drop when the integral holds a drop), and the
// specific heats with run.mass, from the analyses that run holds as
// succeeded (run.lin, run.exp, run.integral, run.heat); what the physics
// rules out goes to run.failures. The state's values are those of the latest fit of each kind,
// also after a first stage has taken them off the chart. RunAnalyses ends
// with it; the window takes it of its latest results.
void SnapshotState(FileRun& run);

// The loss-corrected answer of run: the sample's heat capacity from the
// heating fit's route and, with the mass, its specific heat.
struct LossCorrectedAnswer {
  std::optional<Estimate> C_SAMPLE, C_SPECIFIC;
};
LossCorrectedAnswer LossCorrected(const FileRun& run);

}  // namespace analysis
