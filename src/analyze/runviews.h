// What calorimetry-analyze prints of an analysis run (analysisrun.h).
#pragma once

#include "analysisrun.h"

namespace runviews {

// One line: a JSON object with every value at full precision, null where a
// value is unknown.
void PrintJson(const analysis::FileRun& r);

// The overlay's rows and the derived quantities with their standard errors;
// with heading, under "== FILE ==".
void PrintText(const analysis::FileRun& r, bool heading);

}  // namespace runviews
