// The catalogue of quantities and its views: the window's results panel,
// calorimetry-analyze's --json, --csv and text list, for the same runs, the
// quantities the catalogue says, under its names and units, with the run's
// values. Each view is read back from its output, so that one that drops,
// renames or mixes up a quantity fails here.
#include "quantities.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "csvview.h"
#include "mainunit_parts.h"
#include "resulttable.h"
#include "runviews.h"

namespace {

using analysis::FileRun;
using analysis::Listed;
using analysis::Quantity;
using analysis::Reading;

// Every value a distinct number, so that a view showing the wrong field
// shows the wrong number.
struct Numbers {
  double next = 1.0;
  double operator()() { return next += 1.125; }
};

FileRun LinearOnly() {
  Numbers n;
  FileRun r;
  r.file = "lin.txt";
  r.request.lin = analysis::MarkerTimes{10, 40};
  r.lin.requested = r.lin.outcome.ok = r.LinFitB = true;
  r.A = n(), r.SE_A = n(), r.T_ZERO = n(), r.SE_T_ZERO = n(), r.U_H = n();
  r.RHO1_LIN = n(), r.SE_FACTOR_LIN = n(), r.REL_SE_U_H = n();
  r.derived.C_P = analysis::Estimate{n(), n()};
  return r;
}

// The linear and exponential fits, the integral with their C_p and α, and a
// heating fit with a lagging thermometer, with the sample's mass.
FileRun AllAnalyses() {
  Numbers n;
  FileRun r = LinearOnly();
  r.file = "all.txt";
  n.next = 100;
  r.request.exp = analysis::MarkerTimes{1000, 4000};
  r.request.integral = analysis::MarkerTimes{10, 40};
  r.request.heating = analysis::MarkerTimes{20, 30};
  r.request.mass = 2.5;
  r.exp.requested = r.exp.outcome.ok = r.ExpFitB = true;
  r.BETA = n(), r.SE_BETA = n(), r.T_0 = n(), r.SE_T_0 = n(), r.T_OUT = n(), r.SE_T_OUT = n();
  r.RHO1_EXP = n(), r.SE_FACTOR_EXP = n();
  r.derived.ALPHA = analysis::Estimate{n(), n()};
  r.integral.requested = r.integral.outcome.ok = r.IntB = true;
  r.INT = n(), r.DELTAT = n(), r.T1 = n(), r.T_INFT = n(), r.T_CHAM = n();
  r.derived.Q = analysis::Estimate{n(), n()};
  r.derived.C_SAMPLE = analysis::Estimate{n(), n()};
  r.C_SPECIFIC = analysis::Estimate{n(), n()};
  r.heatRequested = r.heat.outcome.ok = r.heat.fitted = r.heat.LAG = true;
  analysis::HeatResult& h = r.heat;
  h.C = n(), h.SE_C = n(), h.ALPHA = n(), h.SE_ALPHA = n(), h.T_S = n(), h.SE_T_S = n();
  h.COV_C_ALPHA = n(), h.U = n(), h.U_SPREAD = n(), h.T_OUT = n(), h.T_OUT_SPREAD = n();
  h.P = n(), h.REL_SE_P = n(), h.TAU = n(), h.SE_TAU = n(), h.RHO1 = n(), h.SE_FACTOR = n();
  return r;
}

// A heating fit and a drop in the integral's interval, with the mass: the
// loss-corrected answer.
FileRun HeatingWithDrop() {
  Numbers n;
  n.next = 500;
  FileRun r;
  r.file = "drop.txt";
  r.request.heating = analysis::MarkerTimes{20, 300};
  r.request.integral = analysis::MarkerTimes{400, 900};
  r.request.mass = 12.5;
  r.mass = 12.5;
  r.heatRequested = r.heat.outcome.ok = r.heat.fitted = true;
  analysis::HeatResult& h = r.heat;
  h.C = n(), h.SE_C = n(), h.ALPHA = n(), h.SE_ALPHA = n(), h.T_S = n(), h.SE_T_S = n();
  h.U = n(), h.T_OUT = n(), h.P = n(), h.RHO1 = n(), h.SE_FACTOR = 1;
  r.integral.requested = r.integral.outcome.ok = r.IntB = true;
  r.INT = n(), r.DELTAT = n(), r.T1 = n(), r.T_INFT = n(), r.T_CHAM = n();
  analysis::DropResult& d = r.drop;
  d.ok = d.found = d.marked = d.EXCHANGE = true;
  d.TD = n(), d.TAU = n(), d.SE_TAU = n(), d.INT_EXACT = n(), d.INT_RECT_ERROR = n();
  d.C_SAMPLE_RP = n(), d.C_SAMPLE_DICKINSON = n(), d.METHOD_SPREAD = n();
  r.heatDerived.Q = analysis::Estimate{n(), n()};
  r.heatDerived.C_SAMPLE = analysis::Estimate{n(), n()};
  r.C_SPECIFIC_HEAT = analysis::Estimate{n(), n()};
  return r;
}

// A heating fit asked for that failed: the voltage and outside temperature
// it read are known, its parameters are not.
FileRun FailedHeating() {
  FileRun r;
  r.file = "failed.txt";
  r.request.heating = analysis::MarkerTimes{0, 90};
  r.heatRequested = true;
  r.heat.outcome.ok = false;
  r.heat.outcome.reason = "output voltage is off";
  r.heat.U = 0, r.heat.T_OUT = 21.5, r.heat.P = 0;
  return r;
}

// The flat JSON object of one line: key -> the value's text (strings and
// lists as written).
std::map<std::string, std::string> ParseJson(const std::string& line) {
  std::map<std::string, std::string> out;
  size_t i = line.find('{') + 1;
  auto skipString = [&](size_t k) {  // k at the opening quote; returns past the closing one
    for (++k; line[k] != '"'; ++k)
      if (line[k] == '\\') ++k;
    return k + 1;
  };
  while (i < line.size() && line[i] != '}') {
    const size_t k0 = line.find('"', i), k1 = skipString(k0);
    const std::string key = line.substr(k0 + 1, k1 - k0 - 2);
    size_t v = line.find_first_not_of(' ', line.find(':', k1) + 1), e = v;
    if (line[v] == '"') {
      e = skipString(v);
    } else if (line[v] == '[') {
      for (e = v + 1; line[e] != ']';) e = line[e] == '"' ? skipString(e) : e + 1;
      ++e;
    } else {
      e = line.find_first_of(",}", v);
    }
    out[key] = line.substr(v, e - v);
    i = line.find_first_not_of(", ", e);
  }
  return out;
}

// One CSV line's fields (the separator ','; quotes allow it in a field).
std::vector<std::string> ParseCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size() && line[i] != '\n'; ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"')
      fields.back() += '"', ++i;
    else if (c == '"')
      quoted = !quoted;
    else if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

struct PanelRow {
  std::string name, value, unit, source;
};

std::string Unescape(std::string s) {
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}})
    for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
  return s;
}

std::vector<PanelRow> ParsePanel(const QString& html) {
  const std::string page = html.toStdString();
  const std::regex row("<tr><td>(.*?)</td><td>(.*?)</td><td>(.*?)</td><td>(.*?)</td></tr>");
  std::vector<PanelRow> rows;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), row); it != std::sregex_iterator();
       ++it)
    rows.push_back(
        {Unescape((*it)[1]), Unescape((*it)[2]), Unescape((*it)[3]), Unescape((*it)[4])});
  return rows;
}

struct Case {
  const char* what;
  FileRun (*make)();
  size_t tableRows;  // counted by hand, so that a fixture that lost its values fails too
};

const Case Cases[] = {
    {"only a linear fit", LinearOnly, 4},
    {"all analyses", AllAnalyses, 23},
    {"a heating fit with a drop and the mass", HeatingWithDrop, 20},
    {"a heating fit that failed", FailedHeating, 3},
};

TEST(QuantitiesTest, EveryViewListsTheCataloguesQuantitiesWithTheirUnits) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.what);
    const FileRun run = c.make();

    // The results panel: the table's quantities that the run gave, in the
    // table's order, each with its value (± its error), unit and source.
    std::vector<PanelRow> expected;
    for (const Quantity* q : analysis::TableQuantities()) {
      const Reading v = q->read(run);
      if (!v.known) continue;
      expected.push_back(
          {q->name,
           q->seKey ? analysis::FormatWithError(v.value, v.se) : analysis::FormatNumber(v.value),
           q->unit, analysis::SourceIn(*q, run)});
    }
    EXPECT_EQ(expected.size(), c.tableRows);
    const std::vector<PanelRow> panel = ParsePanel(mainunit::ResultsHtml(run));
    ASSERT_EQ(panel.size(), expected.size());
    for (size_t k = 0; k < panel.size(); ++k) {
      SCOPED_TRACE(expected[k].name);
      EXPECT_EQ(panel[k].name, expected[k].name);
      EXPECT_EQ(panel[k].value, expected[k].value);
      EXPECT_EQ(panel[k].unit, expected[k].unit);
      EXPECT_EQ(panel[k].source, expected[k].source);
    }

    // --json and --csv: every quantity, with its error beside it, known or
    // not; the CSV header with the unit.
    const auto json = ParseJson(runviews::JsonLine(run));
    csvview::Style style;
    style.fullPrecision = true;
    const std::vector<std::string> header = ParseCsvLine(csvview::Header(style));
    const std::vector<std::string> row = ParseCsvLine(csvview::Row(run, style));
    ASSERT_EQ(row.size(), header.size());
    std::map<std::string, std::string> csv;
    for (size_t k = 0; k < header.size(); ++k) csv[header[k]] = row[k];
    for (const Quantity& q : analysis::Quantities()) {
      SCOPED_TRACE(q.key);
      const Reading v = q.read(run);
      std::vector<std::pair<std::string, double>> keys = {{q.key, v.value}};
      if (q.seKey) keys.push_back({q.seKey, v.se});
      for (const auto& [key, value] : keys) {
        ASSERT_TRUE(json.count(key)) << key;
        const std::string column = key + " [" + q.unit + "]";
        ASSERT_TRUE(csv.count(column)) << column;
        if (v.known) {
          EXPECT_EQ(std::stod(json.at(key)), value) << key;
          EXPECT_EQ(std::stod(csv.at(column)), value) << column;
        } else {
          EXPECT_EQ(json.at(key), "null") << key;
          EXPECT_EQ(csv.at(column), "") << column;
        }
      }
    }

    // The tool's text: below the chart's rows (none here), the quantities
    // listed Everywhere, in the table's order, named and with their units.
    // The heating fit's readings are said in one line of their own.
    std::vector<std::string> lines, heating;
    std::istringstream text(runviews::Text(run, false));
    for (std::string line; std::getline(text, line);)
      (line.starts_with("Heating: ") ? heating : lines).push_back(line);
    const bool heated = analysis::FindQuantity("U_HEAT")->read(run).known;
    ASSERT_EQ(heating.size(), heated ? 1u : 0u);
    for (const char* key :
         {"U_HEAT", "U_HEAT_SPREAD", "T_OUT_HEAT", "T_OUT_HEAT_SPREAD", "P_HEAT"}) {
      if (!heated) break;
      const Quantity& q = *analysis::FindQuantity(key);
      const std::string said = analysis::FormatNumber(q.read(run).value) + " " + q.unit;
      EXPECT_NE(heating[0].find(said), std::string::npos) << key << ": " << heating[0];
    }
    size_t k = 0;
    for (const Quantity* q : analysis::TableQuantities()) {
      if (q->listed != Listed::Everywhere || !q->read(run).known) continue;
      ASSERT_LT(k, lines.size()) << q->name;
      EXPECT_EQ(lines[k].rfind(std::string(q->name) + " = ", 0), 0u) << lines[k];
      EXPECT_TRUE(lines[k].ends_with(std::string(" ") + q->unit)) << lines[k];
      EXPECT_EQ(lines[k].find(" \u00b1 ") != std::string::npos, q->seKey != nullptr) << lines[k];
      ++k;
    }
    EXPECT_EQ(k, lines.size());
  }
}

TEST(QuantitiesTest, CatalogueNamesEachQuantityOnce) {
  std::set<std::string> keys, names;
  for (const Quantity& q : analysis::Quantities()) {
    SCOPED_TRACE(q.key);
    EXPECT_TRUE(keys.insert(q.key).second);
    if (q.seKey) {
      EXPECT_EQ(std::string(q.seKey), std::string("SE_") + q.key);
      EXPECT_TRUE(keys.insert(q.seKey).second);
    }
    EXPECT_TRUE(names.insert(q.name).second) << q.name;
    EXPECT_NE(std::string(q.unit), "");
    EXPECT_NE(std::string(q.source), "");
    EXPECT_EQ(analysis::FindQuantity(q.key), &q);
  }
  EXPECT_EQ(analysis::FindQuantity("NO_SUCH_KEY"), nullptr);
  // The JSON lists them in the catalogue's order, between the other fields.
  const std::string line = runviews::JsonLine(AllAnalyses());
  size_t at = 0;
  for (const Quantity& q : analysis::Quantities()) {
    const size_t found = line.find("\"" + std::string(q.key) + "\": ");
    ASSERT_NE(found, std::string::npos) << q.key;
    EXPECT_GT(found, at) << q.key;
    at = found;
  }
}

}  // namespace
