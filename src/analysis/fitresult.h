// What an analysis reports back to the window or the command-line tool.
#pragma once

#include <string>
#include <vector>

namespace analysis {

struct FitOutcome {
  bool ok = false;
  int code = 0;        // the toolkit's code of the regression
  int points = 0;      // points fitted
  std::string reason;  // plain words for the operator when !ok
  // What the operator should know about a result that stands: data the
  // model does not fully describe, a bias it implies, a correction applied.
  std::vector<std::string> warnings;
};

}  // namespace analysis
