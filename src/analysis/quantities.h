// The catalogue of the quantities of an analysis run: each named once, with
// its JSON key and CSV column, the name the results table shows, its unit,
// the analysis it comes from and how to read its value and standard error
// from a FileRun. calorimetry-analyze's --json, --csv and text, the window's
// "Results" panel and the report's table only format this list.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysisrun.h"

namespace analysis {

// Where a quantity is listed. --json and --csv list every one.
enum class Listed {
  Everywhere,  // the results table, and the tool's text below the chart's rows
  Table,       // the results table: the chart's rows or the tool's heating
               // line already give it (or, U_H, the input of one they give)
  Machine,     // --json and --csv only: the request, the answer (which has a
               // box of its own) and the numbers behind the standard errors
};

// The block a quantity belongs to, in the order of the results table.
// Within a block the table keeps the catalogue's order.
enum class Stage {
  Request,       // what the operator gave: the sample's mass, the markers
  Answer,        // the answer's C, α and c (runanswer.h)
  Linear,        // the linear fit and C_p from it
  Exponential,   // the exponential fit and α from it
  HeatingFit,    // the heating fit's parameters
  HeatingInput,  // the heater power and outside temperature it used
  Integral,      // the integral with the straight line's C_p and α
  Drop,          // the drop model of the integral's interval
  HeatBalance,   // the sample's heat capacity with the heating fit
  Specific,      // the sample's specific heat from it: the answer
};

// A quantity's value in one run; known false when the run did not give it.
struct Reading {
  bool known = false;
  double value = 0;
  double se = 0;  // meaningful only for a quantity with an error key
};

struct Quantity {
  const char* key;    // JSON key and CSV column: "C_P"
  const char* seKey;  // its standard error's ("SE_C_P"), nullptr when it has none
  const char* name;   // as the results table shows it, Greek in Unicode: "C_p", "α"
  const char* unit;   // "J/C"; "1" for a pure number
  Listed listed;
  Stage stage;
  const char* source;  // the analysis it came from, as the table says it
  Reading (*read)(const FileRun&);
  // The source where it depends on the run (uncorrected or not, marked
  // drop or found); nullptr: always source.
  const char* (*sourceOf)(const FileRun&) = nullptr;
};

// Every quantity, in the order of the JSON keys and the CSV columns.
const std::vector<Quantity>& Quantities();

// The quantities of the results table (listed Everywhere or Table), block by
// block in the table's order.
const std::vector<const Quantity*>& TableQuantities();

// The quantity with this key, or nullptr.
const Quantity* FindQuantity(std::string_view key);

// Where the quantity's value in run came from.
std::string SourceIn(const Quantity& q, const FileRun& run);

}  // namespace analysis
