// What calorimetry-analyze prints of an analysis run (analysisrun.h).
#pragma once

#include <string>

#include "analysisrun.h"

namespace runviews {

// One line: a JSON object with every value at full precision, null where a
// value is unknown.
std::string JsonLine(const analysis::FileRun& r);
void PrintJson(const analysis::FileRun& r);

// The overlay's rows, then "name = value ± SE unit" for each quantity listed
// Everywhere (quantities.h) that the run gave; with heading, under
// "== FILE ==".
std::string Text(const analysis::FileRun& r, bool heading);
void PrintText(const analysis::FileRun& r, bool heading);

}  // namespace runviews
