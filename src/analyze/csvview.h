// The class table of calorimetry-analyze --csv: one row per file, with a
// header of column names and units, for a spreadsheet.
#pragma once

#include <string>

#include "analysisrun.h"

namespace csvview {

// Dot as decimal point and commas between fields (what spreadsheets import by
// default), or decimal commas and semicolons for locales that expect them.
struct Style {
  bool decimalComma = false;
};

// The header line: the column names with their units.
std::string Header(const Style& style);
// One row: the values the JSON view prints, empty where it prints null.
std::string Row(const analysis::FileRun& run, const Style& style);

}  // namespace csvview
