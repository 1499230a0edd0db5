// The class table of calorimetry-analyze --csv: one row per file, with a
// header of column names and units, for a spreadsheet.
#pragma once

#include <string>
#include <vector>

#include "analysisrun.h"

namespace csvview {

// Dot as decimal point and commas between fields (what spreadsheets import by
// default), or decimal commas and semicolons for locales that expect them.
struct Style {
  bool decimalComma = false;
  // Every digit of every value (the shortest text that reads back as the
  // same double) instead of each value rounded to its standard error.
  bool fullPrecision = false;
};

// The header line: the column names with their units.
std::string Header(const Style& style);
// One row: the values the JSON view prints, empty where it prints null.
std::string Row(const analysis::FileRun& run, const Style& style);
// The set's summary below the rows: one row with the mean of C_USED,
// ALPHA_USED and C_SPECIFIC_USED over the runs that have them and the
// standard error of the mean in their SE_ columns, one with the standard
// deviations; the FILE column says which. Empty for fewer than two runs.
std::string SummaryRows(const std::vector<analysis::FileRun>& runs, const Style& style);

}  // namespace csvview
