// The answer of a run and the summary of several (see runanswer.h).
#include "runanswer.h"

#include <cmath>

#include "overlay.h"
#include "resulttable.h"

namespace analysis {

// The mass is copied before the error check, so a failed run still carries it. A successful
// heating fit takes precedence over the linear route. In either route c is the run's stored value,
// computed from the sample's heat capacity and the mass only when that value is missing.
Answer AnswerOf(const FileRun& run) {
  Answer a;
  a.mass = run.request.mass;
  if (!run.error.empty()) return a;
  if (run.heat.outcome.ok) {
    a.method = "heating fit";
    a.C = Estimate{run.heat.C, run.heat.SE_C};
    a.ALPHA = Estimate{run.heat.ALPHA, run.heat.SE_ALPHA};
    if (run.heatDerived.C_SAMPLE) {
      a.method += " and integral";
      a.c = run.C_SPECIFIC_HEAT;
      if (!a.c && a.mass) a.c = SpecificHeat(run.heatDerived.C_SAMPLE, *a.mass);
    }
    return a;
  }
  // No linear C_P means no C at all: method stays empty and C, ALPHA and c stay unset.
  if (!run.derived.C_P) return a;
  a.C = run.derived.C_P;
  a.ALPHA = run.derived.ALPHA;
  a.method = a.ALPHA ? "linear and exponential fits" : "linear fit";
  if (run.derived.C_SAMPLE) {
    a.method += " and integral";
    a.c = run.C_SPECIFIC;
    if (!a.c && a.mass) a.c = SpecificHeat(run.derived.C_SAMPLE, *a.mass);
  }
  return a;
}

// For 1, 2, 3: mean 2, sd = sqrt(2/2) = 1, sem = 1/sqrt 3 ≈ 0.577; an empty list leaves the mean
// at 0.
Spread SpreadOf(const std::vector<double>& values) {
  Spread s;
  s.n = static_cast<int>(values.size());
  if (s.n == 0) return s;
  double sum = 0;
  for (const double v : values) sum += v;
  s.mean = sum / s.n;
  if (s.n < 2) {
    s.sd = s.sem = NAN;
    return s;
  }
  double squares = 0;
  for (const double v : values) squares += (v - s.mean) * (v - s.mean);
  s.sd = std::sqrt(squares / (s.n - 1));
  s.sem = s.sd / std::sqrt(static_cast<double>(s.n));
  return s;
}

Summary Summarize(const std::vector<Answer>& answers) {
  std::vector<double> C, ALPHA, c;
  for (const Answer& a : answers) {
    if (a.C) C.push_back(a.C->value);
    if (a.ALPHA) ALPHA.push_back(a.ALPHA->value);
    if (a.c) c.push_back(a.c->value);
  }
  return {SpreadOf(C), SpreadOf(ALPHA), SpreadOf(c)};
}

std::string SpreadText(const Spread& s) {
  if (s.n == 0) return "";
  if (s.n == 1) return FormatNumber(s.mean) + " (n = 1)";
  // The mean to the standard error of the mean, as every value is rounded
  // to its own standard error.
  const std::string mean = FormatWithError(s.mean, s.sem);
  // The SD is rounded with the standard error of the mean so that it prints to the mean's decimal
  // place; only the part before " ±" is kept.
  const std::string sd = FormatWithError(s.sd, s.sem);
  return mean + " (SD " + sd.substr(0, sd.find(" \u00b1")) + ", n = " + std::to_string(s.n) + ")";
}

}  // namespace analysis
