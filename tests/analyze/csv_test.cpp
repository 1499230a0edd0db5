// calorimetry-analyze --csv: the class table holds the values of --json, row
// for row, in either decimal style, with a row for a file it cannot read; and
// --mass gives the specific heat in both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datat.h"
#include "measfile.h"
#include "toolrun.h"

namespace {

using Object = std::map<std::string, std::string>;

// The flat JSON object of one line as key -> text of the value; strings keep
// their quotes (the tool's texts hold no ", " between quotes here).
Object ParseJson(const std::string& text) {
  Object fields;
  const std::string body = text.substr(text.find('{') + 1, text.rfind('}') - text.find('{') - 1);
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t k0 = body.find('"', pos), k1 = body.find('"', k0 + 1);
    const size_t colon = body.find(':', k1);
    size_t end = body.find(", \"", colon);
    if (end == std::string::npos) end = body.size();
    std::string value = body.substr(colon + 1, end - colon - 1);
    value.erase(0, value.find_first_not_of(' '));
    fields[body.substr(k0 + 1, k1 - k0 - 1)] = value;
    pos = end + 2;
  }
  return fields;
}

// Rows of fields, as a spreadsheet reads them: quotes around a field allow
// the separator and line breaks in it, a doubled quote is one quote.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char sep) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == sep) {
      rows.back().emplace_back();
    } else if (c == '\n') {
      rows.emplace_back(1);
    } else {
      rows.back().back() += c;
    }
  }
  if (rows.back().size() == 1 && rows.back()[0].empty()) rows.pop_back();
  return rows;
}

class CsvTest : public ToolTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
    // Heating at 0.05 C/s with 2 V at its last record, then cooling as
    // 30 + 5 exp(-0.001 t), then flat: every analysis has something to do.
    std::vector<DATA_T> list(DATASIZE + 1);
    int n = 0;
    auto add = [&](double time, double t, double u) {
      DATA_T& r = list[++n];
      r.MTIME = time, r.T = t, r.T_OUT = 25, r.TC = 40, r.UOUT = u;
    };
    for (int i = 0; i < 4; ++i) add(10 + 10 * i, 25 + 0.5 * i, i == 3 ? 2.0 : 1.0);
    for (int k = 0; k <= 30; ++k) add(1000 + 100 * k, 30 + 5 * std::exp(-0.1 - 0.1 * k), 0);
    for (int k = 0; k < 5; ++k) add(5000 + 100 * k, 30, 0);
    ASSERT_TRUE(measfile::SaveRecords(dir_ + "/run.txt", list.data(), n).ok);
    // A name with the separator and a quote in it, and a cooling with noise.
    for (int k = 0; k <= 30; ++k) list[5 + k].T += 0.003 * ((k * 7919) % 13 - 6) / 6.0;
    ASSERT_TRUE(measfile::SaveRecords(dir_ + "/b, \"2\";.txt", list.data(), n).ok);
  }
};

const std::string Files = "run.txt missing.txt 'b, \"2\";.txt'";
const std::string Analyses = "--lin 10 40 --exp 1000 4000 --int 10 40 --heating 10 40 --mass 2.5";

TEST_F(CsvTest, TableHoldsTheValuesOfJsonInBothDecimalStyles) {
  const Outcome json = Analyze(Analyses + " --json " + Files);
  std::vector<Object> objects;
  std::istringstream lines(json.out);
  for (std::string line; std::getline(lines, line);) objects.push_back(ParseJson(line));
  ASSERT_EQ(objects.size(), 3u) << json.out;

  for (const bool comma : {false, true}) {
    SCOPED_TRACE(comma ? "decimal comma" : "decimal point");
    const Outcome csv =
        Analyze(Analyses + " --csv --full-precision " + (comma ? "--decimal-comma " : "") + Files);
    EXPECT_EQ(csv.exitCode, json.exitCode);
    EXPECT_EQ(csv.exitCode, 2);  // the file that cannot be read
    const auto rows = ParseCsv(csv.out, comma ? ';' : ',');
    // The three files, then the mean and the standard deviation of the two read.
    ASSERT_EQ(rows.size(), 6u) << csv.out;
    EXPECT_EQ(rows[4][0].rfind("mean of 2 runs", 0), 0u) << rows[4][0];
    const std::vector<std::string>& header = rows[0];
    EXPECT_EQ(header[0], "FILE");
    for (size_t r = 1; r < rows.size(); ++r) ASSERT_EQ(rows[r].size(), header.size()) << r;
    EXPECT_EQ(rows[1][0], "run.txt");
    EXPECT_EQ(rows[2][0], "missing.txt");
    EXPECT_EQ(rows[3][0], "b, \"2\";.txt");

    int compared = 0;
    for (size_t c = 0; c < header.size(); ++c) {
      // "C_P [J/C]": the JSON key and the unit.
      const std::string key = header[c].substr(0, header[c].find(" ["));
      if (key != header[c]) {
        EXPECT_EQ(header[c].back(), ']') << header[c];
      }
      for (size_t r = 1; r <= objects.size(); ++r) {
        const Object& o = objects[r - 1];
        if (!o.count(key) || key == "FILE" || key == "ERROR") continue;
        // A list (WARNINGS) is one cell of lines, not a number; a text
        // (METHOD) is the same text.
        if (!o.at(key).empty() && o.at(key).front() == '[') continue;
        if (!o.at(key).empty() && o.at(key).front() == '"') {
          EXPECT_EQ('"' + rows[r][c] + '"', o.at(key));
          continue;
        }
        std::string cell = rows[r][c];
        SCOPED_TRACE(key + " of " + rows[r][0] + ": " + cell + " vs " + o.at(key));
        if (o.at(key) == "null") {
          EXPECT_EQ(cell, "");
          continue;
        }
        if (comma) {
          EXPECT_EQ(cell.find('.'), std::string::npos);
          for (char& ch : cell)
            if (ch == ',') ch = '.';
        }
        // The same double, whatever the digits.
        EXPECT_EQ(std::stod(cell), std::stod(o.at(key)));
        ++compared;
      }
    }
    // Every value of the two readable files that JSON knows, the specific heat among them.
    EXPECT_GT(compared, 60);
    const auto column = [&](const std::string& name) {
      for (size_t c = 0; c < header.size(); ++c)
        if (header[c] == name || header[c].rfind(name + " [", 0) == 0) return c;
      ADD_FAILURE() << "no column " << name;
      return size_t{0};
    };
    EXPECT_EQ(header[column("C_SPECIFIC")], "C_SPECIFIC [J/(g K)]");
    EXPECT_NE(rows[1][column("C_SPECIFIC")], "");
    // The unreadable file: its error, and nothing else but its name.
    EXPECT_NE(rows[2][column("ERROR")].find("missing.txt"), std::string::npos);
    for (size_t c = 2; c < header.size(); ++c) EXPECT_EQ(rows[2][c], "") << header[c];
    // The heating fails on four records: why, in the row.
    EXPECT_NE(rows[1][column("FAILURES")], "");
    EXPECT_NE(csv.err.find(rows[1][column("FAILURES")]), std::string::npos) << csv.err;
  }
}

TEST_F(CsvTest, SpecificHeatIsTheSampleHeatCapacityPerGram) {
  const Outcome with = Analyze("--lin 10 40 --exp 1000 4000 --int 10 40 --mass 2.5 --json run.txt");
  ASSERT_EQ(with.exitCode, 0) << with.err;
  const Object o = ParseJson(with.out);
  EXPECT_DOUBLE_EQ(std::stod(o.at("C_SPECIFIC")) * 2.5, std::stod(o.at("C_SAMPLE")));
  EXPECT_DOUBLE_EQ(std::stod(o.at("SE_C_SPECIFIC")) * 2.5, std::stod(o.at("SE_C_SAMPLE")));
  EXPECT_NE(Analyze("--lin 10 40 --exp 1000 4000 --int 10 40 --mass 2.5 run.txt")
                .out.find("\nc_sample = "),
            std::string::npos);

  // No mass, or no sample heat capacity: no specific heat, and the latter says why.
  EXPECT_EQ(ParseJson(Analyze("--lin 10 40 --exp 1000 4000 --int 10 40 --json run.txt").out)
                .at("C_SPECIFIC"),
            "null");
  const Outcome lin = Analyze("--lin 10 40 --mass 2.5 --json run.txt");
  EXPECT_EQ(ParseJson(lin.out).at("C_SPECIFIC"), "null");
  EXPECT_NE(lin.err.find("no specific heat without C_SAMPLE"), std::string::npos) << lin.err;
}

// The column of header whose name starts with name ("MASS [g]").
size_t Column(const std::vector<std::string>& header, const std::string& name) {
  for (size_t c = 0; c < header.size(); ++c)
    if (header[c] == name || header[c].rfind(name + " [", 0) == 0) return c;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

TEST_F(CsvTest, ClassTableTakesEachFilesOwnSettings) {
  // Three runs of a class, each saved with its own mass and markers.
  const struct {
    const char* name;
    double mass;
    const char* exp;
  } runs[] = {{"r1", 2.5, "1000 4000"}, {"r2", 3.0, "1100 4000"}, {"r3", 4.0, "1000 3500"}};
  for (const auto& run : runs) {
    std::filesystem::copy_file(dir_ + "/run.txt", dir_ + "/" + run.name + ".dat");
    std::ofstream(dir_ + "/" + run.name + ".settings.ini")
        << "student = " << run.name << " student\nmass = " << run.mass
        << "\nlin = 10 40\nexp = " << run.exp << "\nint = 10 40\n";
  }
  const Outcome full = Analyze("--csv --full-precision r1.dat r2.dat r3.dat");
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const auto rows = ParseCsv(full.out, ',');
  ASSERT_EQ(rows.size(), 6u) << full.out;
  const auto& h = rows[0];
  double sum = 0, squares = 0;
  std::vector<double> c;
  for (int k = 0; k < 3; ++k) {
    const auto& row = rows[k + 1];
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(std::stod(row[Column(h, "MASS")]), runs[k].mass);
    EXPECT_EQ(row[Column(h, "STUDENT")], std::string(runs[k].name) + " student");
    EXPECT_EQ(std::stod(row[Column(h, "EXP_T0")]), std::stod(runs[k].exp));
    EXPECT_EQ(row[Column(h, "METHOD")], "linear and exponential fits and integral");
    // The specific heat is this run's sample heat capacity over this run's mass.
    c.push_back(std::stod(row[Column(h, "C_SPECIFIC_USED")]));
    EXPECT_DOUBLE_EQ(c.back() * runs[k].mass, std::stod(row[Column(h, "C_SAMPLE")]));
    sum += c.back();
  }
  const double mean = sum / 3;
  for (const double v : c) squares += (v - mean) * (v - mean);
  EXPECT_NEAR(std::stod(rows[4][Column(h, "C_SPECIFIC_USED")]), mean, 1e-12);
  EXPECT_NEAR(std::stod(rows[4][Column(h, "SE_C_SPECIFIC_USED")]), std::sqrt(squares / 2 / 3),
              1e-12);
  EXPECT_NEAR(std::stod(rows[5][Column(h, "C_SPECIFIC_USED")]), std::sqrt(squares / 2), 1e-12);
  EXPECT_EQ(rows[5][Column(h, "SE_C_SPECIFIC_USED")], "");

  // The options win over the files' settings.
  const auto over = ParseCsv(Analyze("--csv --mass 5 r1.dat r2.dat").out, ',');
  ASSERT_GE(over.size(), 3u);
  EXPECT_EQ(over[1][Column(over[0], "MASS")], "5");
  EXPECT_EQ(over[2][Column(over[0], "MASS")], "5");
  const Outcome lin = Analyze("--json --lin 10 40 r1.dat");
  EXPECT_EQ(ParseJson(lin.out).at("EXP_T0"), "null");

  // A measurement without settings needs options: its row says why.
  const Outcome bare = Analyze("--csv r1.dat run.txt");
  EXPECT_EQ(bare.exitCode, 2);
  const auto bareRows = ParseCsv(bare.out, ',');
  ASSERT_GE(bareRows.size(), 3u);
  EXPECT_NE(bareRows[2][Column(bareRows[0], "ERROR")].find("run.settings.ini"), std::string::npos)
      << bare.out;
}

TEST_F(CsvTest, EachValueIsRoundedToItsStandardError) {
  const std::string analyses = "--lin 10 40 --exp 1000 4000 --int 10 40 --mass 2.5 --csv ";
  const auto rounded = ParseCsv(Analyze(analyses + "run.txt").out, ',');
  const auto full = ParseCsv(Analyze(analyses + "--full-precision run.txt").out, ',');
  ASSERT_EQ(rounded.size(), 2u);
  ASSERT_EQ(full.size(), 2u);
  const auto& h = full[0];
  int checked = 0;
  for (const char* key : {"C_P", "ALPHA", "BETA", "Q", "C_SAMPLE", "C_SPECIFIC", "C_USED"}) {
    SCOPED_TRACE(key);
    const size_t v = Column(h, key), se = Column(h, std::string("SE_") + key);
    const double error = std::stod(full[1][se]);
    ASSERT_GT(error, 0);
    // The standard error's second significant digit is the last one written.
    const double unit = std::pow(10.0, std::floor(std::log10(error)) - 1);
    const std::string cell = rounded[1][v];
    const size_t point = cell.find('.');
    const int decimals = point == std::string::npos ? 0 : static_cast<int>(cell.size() - point - 1);
    EXPECT_EQ(decimals, std::max(0, -static_cast<int>(std::lround(std::log10(unit))))) << cell;
    EXPECT_LE(std::fabs(std::stod(cell) - std::stod(full[1][v])), unit / 2 * (1 + 1e-9)) << cell;
    EXPECT_LE(std::fabs(std::stod(rounded[1][se]) - error), unit / 2 * (1 + 1e-9));
    ++checked;
  }
  EXPECT_EQ(checked, 7);
  // Counts stay whole, names as they are.
  EXPECT_EQ(rounded[1][Column(h, "RECORDS")], full[1][Column(h, "RECORDS")]);
}

TEST_F(CsvTest, OptionsThatDoNotGoTogetherAreRefused) {
  for (const char* args : {"--csv --json", "--decimal-comma", "--full-precision", "--mass 0",
                           "--mass -1", "--mass x"}) {
    const Outcome r = Analyze(std::string("--lin 10 40 ") + args + " run.txt");
    EXPECT_EQ(r.exitCode, 2) << args;
    EXPECT_EQ(r.out, "") << args;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << args;
  }
}

}  // namespace

namespace {

// A file name that a spreadsheet would evaluate ("=HYPERLINK(...)") reaches
// the table as inert text, while a negative number stays a number; a file
// name that is not UTF-8 still gives valid JSON.
TEST_F(CsvTest, TextsNeverBecomeFormulasNorBreakJson) {
  const char* names[] = {"=HYPERLINK(\"x\").txt", "+1.txt", "-2.txt", "@SUM(1+1).txt", "ok.txt"};
  std::string files;
  for (const char* name : names) {
    std::filesystem::copy_file(dir_ + "/run.txt", dir_ + "/" + name);
    std::string quoted;
    for (const char* p = name; *p; ++p)
      quoted += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    files += " '" + quoted + "'";
  }
  // A cooling: the slope A is negative.
  const Outcome csv = Analyze("--lin 1000 4000 --csv --" + files);
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  auto rows = ParseCsv(csv.out, ',');
  // The five files, then the set's mean and standard deviation.
  ASSERT_EQ(rows.size(), 8u) << csv.out;
  EXPECT_EQ(rows[6][0].rfind("mean of 5 runs", 0), 0u);
  rows.resize(6);
  size_t slope = 0;
  for (size_t c = 0; c < rows[0].size(); ++c)
    if (rows[0][c] == "A [C/s]") slope = c;
  ASSERT_GT(slope, 0u);
  for (size_t r = 1; r < rows.size(); ++r) {
    const std::string name = names[r - 1];
    const bool formula = name.front() != 'o';
    EXPECT_EQ(rows[r][0], formula ? "'" + name : name);
    EXPECT_EQ(rows[r][slope].front(), '-') << rows[r][slope];
    EXPECT_LT(std::stod(rows[r][slope]), 0);
  }

  // "résumé.txt" with its é as the Latin-1 byte 0xE9, and a lone UTF-8
  // continuation byte.
  const std::string latin1 = "r\xe9sum\xe9.txt", stray = "x\x80y.txt";
  std::filesystem::copy_file(dir_ + "/run.txt", dir_ + "/" + latin1);
  std::filesystem::copy_file(dir_ + "/run.txt", dir_ + "/" + stray);
  const Outcome json = Analyze("--lin 1000 4000 --json '" + latin1 + "' '" + stray + "' ok.txt");
  ASSERT_EQ(json.exitCode, 0) << json.err;
  std::istringstream lines(json.out);
  std::vector<Object> objects;
  for (std::string line; std::getline(lines, line);) {
    for (const char ch : line) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << line;
    objects.push_back(ParseJson(line));
  }
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(objects[0]["FILE"], "\"r\\u00e9sum\\u00e9.txt\"");
  EXPECT_EQ(objects[1]["FILE"], "\"x\\u0080y.txt\"");
  EXPECT_EQ(objects[2]["FILE"], "\"ok.txt\"");
}

}  // namespace
