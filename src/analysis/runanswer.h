// The answer of one measurement, as a student hands it in: the calorimeter's
// heat capacity C and heat loss coefficient α that the sample's heat
// capacity was computed with, and the sample's specific heat c, with the
// method they came from. And the summary of several runs of the same
// experiment (mean, standard deviation, standard error of the mean). The
// report's answer box, the "Runs" panel and the class table read these;
// none of them chooses a route of its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "uncertainty.h"

namespace analysis {

struct Answer {
  // Which analyses gave C and α: "heating fit" or "linear and exponential
  // fits", with " and integral" when the sample's heat came from it; "" when
  // no C is known.
  std::string method;
  std::optional<Estimate> C;      // J/C
  std::optional<Estimate> ALPHA;  // W/C
  std::optional<Estimate> c;      // J/(g K), needs the sample's mass
  std::optional<double> mass;     // g
};

// The heating fit counts the heat lost while the calorimeter warms, the
// straight line does not: its C and α are used when it succeeded, else the
// linear fit's C_P and the exponential fit's α. c is the sample's heat
// capacity from the integral with that C and α, over the mass.
Answer AnswerOf(const FileRun& run);

// Mean, sample standard deviation (n - 1) and standard error of the mean of
// the runs that have the value; sd and sem are NaN below two values.
struct Spread {
  int n = 0;
  double mean = 0, sd = 0, sem = 0;
};
Spread SpreadOf(const std::vector<double>& values);

struct Summary {
  Spread C, ALPHA, c;
};
Summary Summarize(const std::vector<Answer>& answers);

// "120.1 ± 0.3 (SD 0.5, n = 3)" or "120.1 (n = 1)", rounded as the
// results table rounds; "" for no values.
std::string SpreadText(const Spread& s);

}  // namespace analysis
