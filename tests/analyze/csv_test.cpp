// calorimetry-analyze --csv: the class table holds the values of --json, row
// for row, in either decimal style, with a row for a file it cannot read; and
// --mass gives the specific heat in both.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "datat.h"
#include "measfile.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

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

class CsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/calorimetry_csv_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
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
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  Outcome Analyze(const std::string& args) {
    const std::string cmd =
        "cd '" + dir_ + "' && '" ANALYZE_BIN "' " + args + " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    Outcome r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Read("out.txt");
    r.err = Read("err.txt");
    return r;
  }

  std::string dir_;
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
    const Outcome csv = Analyze(Analyses + " --csv " + (comma ? "--decimal-comma " : "") + Files);
    EXPECT_EQ(csv.exitCode, json.exitCode);
    EXPECT_EQ(csv.exitCode, 2);  // the file that cannot be read
    const auto rows = ParseCsv(csv.out, comma ? ';' : ',');
    ASSERT_EQ(rows.size(), 4u) << csv.out;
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
      for (size_t r = 1; r < rows.size(); ++r) {
        const Object& o = objects[r - 1];
        if (!o.count(key) || key == "FILE" || key == "ERROR") continue;
        // A list (WARNINGS) is one cell of lines, not a number.
        if (!o.at(key).empty() && o.at(key).front() == '[') continue;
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
        if (header[c].rfind(name, 0) == 0) return c;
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

TEST_F(CsvTest, OptionsThatDoNotGoTogetherAreRefused) {
  for (const char* args :
       {"--csv --json", "--decimal-comma", "--mass 0", "--mass -1", "--mass x"}) {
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
  const auto rows = ParseCsv(csv.out, ',');
  ASSERT_EQ(rows.size(), 6u) << csv.out;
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
