// calorimetry-analyze as a script sees it: a measurement file in a folder,
// the text or JSON on standard output, the reasons on stderr, the exit code.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "datat.h"
#include "measfile.h"

namespace {

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

class AnalyzeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/calorimetry_analyze_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;

    // Records 1-4: heating at 0.05 degC/s, output 2 V at record 4.
    // Records 5-35: cooling as 30 + 5 exp(-0.001 t) from t = 1000 s.
    // Records 36-40: flat at 30 degC.
    std::vector<DATA_T> list(DATASIZE + 1);
    int n = 0;
    auto add = [&](double time, double t, double uOut) {
      DATA_T& r = list[++n];
      r.MTIME = time;
      r.T = t;
      r.T_OUT = 25;
      r.TC = 40;
      r.UOUT = uOut;
    };
    for (int i = 0; i < 4; ++i) add(10 + 10 * i, 25 + 0.5 * i, i == 3 ? 2.0 : 1.0);
    for (int k = 0; k <= 30; ++k) {
      const double t = 1000 + 100 * k;
      add(t, 30 + 5 * std::exp(-0.001 * t), 0);
    }
    for (int k = 0; k < 5; ++k) add(5000 + 100 * k, 30, 0);
    ASSERT_TRUE(measfile::SaveRecords(dir_ + "/run.txt", list.data(), n).ok);
  }

  void TearDown() override { std::filesystem::remove_all(dir_); }

  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ + "/" + name) << text;
  }

  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Runs the tool in the folder, so that it finds "param.dat" there.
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

// The flat JSON object as key -> text of the value.
std::map<std::string, std::string> ParseJson(const std::string& text) {
  std::map<std::string, std::string> fields;
  const auto open = text.find('{'), close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos) return fields;
  const std::string body = text.substr(open + 1, close - open - 1);
  size_t pos = 0;
  while (pos < body.size()) {
    const size_t k0 = body.find('"', pos), k1 = body.find('"', k0 + 1);
    const size_t colon = body.find(':', k1);
    size_t end = body.find(',', colon);
    if (end == std::string::npos) end = body.size();
    std::string value = body.substr(colon + 1, end - colon - 1);
    value.erase(0, value.find_first_not_of(' '));
    fields[body.substr(k0 + 1, k1 - k0 - 1)] = value;
    pos = end + 1;
  }
  return fields;
}

double Num(const std::map<std::string, std::string>& json, const std::string& key) {
  return std::stod(json.at(key));
}

TEST_F(AnalyzeTest, PrintsOverlayRowsAsText) {
  const Outcome r = Analyze("run.txt --lin 10 40");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // No "param.dat": the built-in 4.6 ohms.
  EXPECT_EQ(r.out, "a=0.05 C/s\nT_zero= 24.5 C\nC_p= 17.39J/C\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(AnalyzeTest, ResistanceFromParamFileOrOption) {
  Write("param.dat", "5.2\n");
  EXPECT_NE(Analyze("run.txt --lin 10 40").out.find("C_p= 15.38J/C\n"), std::string::npos);
  EXPECT_NE(Analyze("run.txt --lin 10 40 --resistance 4").out.find("C_p= 20J/C\n"),
            std::string::npos);
}

TEST_F(AnalyzeTest, AllThreeAnalysesInOrder) {
  const Outcome r = Analyze("run.txt --int 10 40 --exp 1000 4000 --lin 10 40");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string expected =
      "a=0.05 C/s\nT_zero= 24.5 C\nC_p= 17.39J/C\n"
      "\u03b2=0.001 1/s\nT_0= 5 C\nT_out= 30 C\n\u03b1=0.01739 W/C\n"
      "Int=15 Cs\n\u0394T= 1.5 C\nT_1=25 C,   T_2=26.5 C,   T_chamber=40 C\n"
      "Q=26.35 W,   C_sample=1.952 J/C\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(AnalyzeTest, JsonHoldsEveryValueAtFullPrecision) {
  const Outcome r = Analyze("run.txt --lin 10 40 --exp 1000 4000 --int 10 40 --json");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto json = ParseJson(r.out);
  std::set<std::string> keys;
  for (const auto& [k, v] : json) keys.insert(k);
  const std::set<std::string> expectedKeys = {
      "N0",     "N1",        "A",        "T_ZERO",   "U_H",      "C_P",        "BETA",
      "T_0",    "T_OUT",     "ALPHA",    "INT",      "DELTAT",   "T1",         "T_INFT",
      "T_CHAM", "Q",         "C_SAMPLE", "LIN_CODE", "EXP_CODE", "LIN_POINTS", "EXP_POINTS",
      "SE_A",   "SE_T_ZERO", "SE_T_0",   "SE_BETA",  "SE_T_OUT"};
  EXPECT_EQ(keys, expectedKeys);

  EXPECT_EQ(json.at("N0"), "1");  // of the integral, run last
  EXPECT_EQ(json.at("N1"), "4");
  EXPECT_NEAR(Num(json, "A"), 0.05, 1e-14);
  EXPECT_NEAR(Num(json, "T_ZERO"), 24.5, 1e-12);
  EXPECT_EQ(Num(json, "U_H"), 2);
  const double cp = 2.0 * 2.0 / 4.6 / 0.05;
  EXPECT_NEAR(Num(json, "C_P"), cp, 1e-10);  // beyond the 4 digits of the chart
  EXPECT_NEAR(Num(json, "BETA"), 0.001, 1e-9);
  EXPECT_NEAR(Num(json, "T_0"), 5, 1e-5);
  EXPECT_NEAR(Num(json, "T_OUT"), 30, 1e-5);
  const double alpha = Num(json, "BETA") * cp;
  EXPECT_NEAR(Num(json, "ALPHA"), alpha, 1e-12);
  EXPECT_NEAR(Num(json, "INT"), 15, 1e-12);
  EXPECT_NEAR(Num(json, "DELTAT"), 1.5, 1e-12);
  EXPECT_EQ(Num(json, "T1"), 25);
  EXPECT_EQ(Num(json, "T_INFT"), 26.5);
  EXPECT_EQ(Num(json, "T_CHAM"), 40);
  EXPECT_NEAR(Num(json, "Q"), alpha * 15 + cp * 1.5, 1e-9);
  EXPECT_NEAR(Num(json, "C_SAMPLE"), (alpha * 15 + cp * 1.5) / 13.5, 1e-9);
  EXPECT_EQ(json.at("LIN_CODE"), "0");
  EXPECT_EQ(json.at("EXP_CODE"), "0");
  EXPECT_EQ(json.at("LIN_POINTS"), "3");
  EXPECT_EQ(json.at("EXP_POINTS"), "30");
  EXPECT_NEAR(Num(json, "SE_A"), 0, 1e-12);
  EXPECT_NEAR(Num(json, "SE_BETA"), 0, 1e-9);
  // Full precision: 17 significant digits, not the overlay's 4.
  EXPECT_GT(json.at("C_P").size(), 12u);
}

TEST_F(AnalyzeTest, JsonLeavesAnalysesNotRunAsNull) {
  const auto json = ParseJson(Analyze("run.txt --lin 10 40 --json").out);
  for (const char* key :
       {"BETA", "T_0", "T_OUT", "ALPHA", "INT", "DELTAT", "T1", "T_INFT", "T_CHAM", "Q", "C_SAMPLE",
        "EXP_CODE", "EXP_POINTS", "SE_T_0", "SE_BETA", "SE_T_OUT"})
    EXPECT_EQ(json.at(key), "null") << key;
  EXPECT_NE(json.at("A"), "null");
}

TEST_F(AnalyzeTest, FailedAnalysisExitsOneWithReason) {
  // Markers on neighbouring records: too few points for the linear fit; the
  // exponential fit still runs and is printed.
  const Outcome r = Analyze("run.txt --lin 10 20 --exp 1000 4000 --json");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("The linear fit needs at least 3 records between the markers; there are 1."),
            std::string::npos)
      << r.err;
  const auto json = ParseJson(r.out);
  EXPECT_EQ(json.at("A"), "null");
  EXPECT_EQ(json.at("C_P"), "null");
  EXPECT_EQ(json.at("SE_A"), "null");
  EXPECT_EQ(json.at("LIN_CODE"), "-3");
  EXPECT_EQ(json.at("LIN_POINTS"), "1");
  EXPECT_NEAR(Num(json, "BETA"), 0.001, 1e-9);
  // Without a heat capacity from this run, ALPHA uses the start-up C_P of 1.
  EXPECT_NEAR(Num(json, "ALPHA"), Num(json, "BETA"), 1e-15);
}

TEST_F(AnalyzeTest, RegressionChatterStaysOffStandardOutput) {
  // A flat stretch gives a starting rate of exactly 0, which the regression
  // refuses with a "TRUE" on its standard output.
  const Outcome r = Analyze("run.txt --exp 5000 5400 --json");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.front(), '{');
  EXPECT_EQ(r.out.find("TRUE"), std::string::npos);
  EXPECT_EQ(ParseJson(r.out).at("EXP_CODE"), "-7");
  EXPECT_NE(r.err.find("same at both ends"), std::string::npos) << r.err;
}

TEST_F(AnalyzeTest, PartialFileIsAnalysedWithWarning) {
  // The header and records 1-4, then a line that is no record.
  const std::string text = Read("run.txt");
  size_t end = 0;
  for (int line = 0; line < 5; ++line) end = text.find('\n', end) + 1;
  Write("cut.txt", text.substr(0, end) + "    50.000000 garbage\n");
  const Outcome r = Analyze("cut.txt --lin 10 40");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning"), std::string::npos);
  EXPECT_NE(r.out.find("a=0.05 C/s"), std::string::npos);
}

TEST_F(AnalyzeTest, BadArgumentsOrUnreadableFileExitTwo) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"", "no measurement file"},
      {"run.txt", "no analysis requested"},
      {"run.txt --json", "no analysis requested"},
      {"run.txt --lin 10", "--lin needs more values"},
      {"run.txt --exp 10 x", "\"x\" is not a number"},
      {"run.txt --lin 10 40 --lin 10 40", "--lin given twice"},
      {"run.txt --int 10 40 --fast", "unknown option --fast"},
      {"run.txt other.txt --lin 10 40", "more than one file"},
      {"run.txt --lin 10 40 --resistance 4,6", "is not a number"},
  };
  for (const Case& c : cases) {
    const Outcome r = Analyze(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find("usage:"), std::string::npos) << c.args;
    EXPECT_EQ(r.out, "") << c.args;
  }

  const Outcome missing = Analyze("missing.txt --lin 10 40");
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("missing.txt"), std::string::npos) << missing.err;
  EXPECT_EQ(missing.out, "");
}

}  // namespace
