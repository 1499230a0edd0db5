// The results of one measurement as lines of a table (quantity, value with
// its standard error, unit, the analysis it came from), read through the
// catalogue of quantities (quantities.h); the heating fit's overlay row; and
// what each method assumes. The window's results panel and the report print
// these; neither computes anything or names any quantity of its own.
#pragma once

#include <string>
#include <vector>

#include "analysisrun.h"
#include "overlay.h"

namespace analysis {

// "value ± SE" rounded for print: the standard error to one significant
// digit (two when that digit would be a 1), the value to the same decimal
// place. 119.974, 0.032 -> "119.97 ± 0.03"; 0.08003, 0.00031 -> "0.0800 ±
// 0.0003". Non-finite or non-positive errors fall back to four significant
// digits each.
std::string FormatWithError(double value, double se);

// One line of the results table.
struct ResultLine {
  std::string name;  // plain text, Greek letters in Unicode ("C_p", "α")
  double value = 0;
  double se = 0;
  bool hasSe = false;  // the analysis gives a standard error for it
  std::string unit;    // "J/C", "W/C", "" for none
  std::string source;  // the analysis: "linear fit", "heating fit", ...
  std::string key;     // the quantity's key (quantities.h): "C_P"
  // The value as printed: FormatWithError when hasSe, else four digits.
  std::string Text() const;
};

// Every quantity of the results table (quantities.h) that the measurement
// gave, block by block in the window's order (linear, exponential, heating,
// integral), the derived quantities after the values they come from.
std::vector<ResultLine> ResultLines(const FileRun& run);

// The heating fit's overlay row, below the window's own rows:
// "C<sub>heat</sub>= 120.0 ± 0.1 J/C   ", "&alpha", "<sub>heat</sub>= ...".
OverlayRow HeatRow(const HeatResult& heat);

// What each analysis of the run assumes, one sentence per analysis that ran,
// and one on the standard errors.
std::vector<std::string> MethodSentences(const FileRun& run);

}  // namespace analysis
