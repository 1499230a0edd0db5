// calorimetry-analyze as a script sees it: a measurement file in a folder,
// the text or JSON on standard output, the reasons on stderr, the exit code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "datat.h"
#include "measfile.h"
#include "toolrun.h"

namespace {

class AnalyzeTest : public ToolTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());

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
  // No "param.dat": the built-in 4.6 ohms. The rows of the chart, then the
  // derived quantity with its standard error (round-off on exact records).
  EXPECT_TRUE(r.out.starts_with("a=0.05 C/s\nT_zero= 24.5 C\nC_p= 17.39J/C\nC_p = 17.39 \u00b1 "))
      << r.out;
  EXPECT_TRUE(r.out.ends_with(" J/C\n")) << r.out;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4);
  EXPECT_EQ(r.err, "");
}

TEST_F(AnalyzeTest, ResistanceFromParamFileOrOption) {
  WriteText("param.dat", "5.2\n");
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
      "Q=26.35 J,   C_sample=1.952 J/C\n";
  EXPECT_TRUE(r.out.starts_with(expected)) << r.out;
  // Then each derived quantity with its standard error.
  const std::string derived = r.out.substr(expected.size());
  size_t at = 0;
  for (const char* start : {"C_p = 17.39 \u00b1 ", "\u03b1 = 0.01739 \u00b1 ", "Q = 26.35 \u00b1 ",
                            "C_sample = 1.952 \u00b1 "}) {
    at = derived.find(start, at);
    EXPECT_NE(at, std::string::npos) << start << " in " << derived;
  }
}

TEST_F(AnalyzeTest, JsonHoldsEveryValueAtFullPrecision) {
  const Outcome r = Analyze("run.txt --lin 10 40 --exp 1000 4000 --int 10 40 --json");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto json = ParseJson(r.out);
  std::set<std::string> keys;
  for (const auto& [k, v] : json) keys.insert(k);
  const std::set<std::string> expectedKeys = {
      "FILE", "ERROR", "N0", "N1", "A", "T_ZERO", "U_H", "C_P", "BETA", "T_0", "T_OUT", "ALPHA",
      "INT", "DELTAT", "T1", "T_INFT", "T_CHAM", "Q", "C_SAMPLE", "LIN_CODE", "EXP_CODE",
      "LIN_POINTS", "EXP_POINTS", "SE_A", "SE_T_ZERO", "SE_T_0", "SE_BETA", "SE_T_OUT", "SE_C_P",
      "SE_ALPHA", "SE_Q", "SE_C_SAMPLE", "C_HEAT", "ALPHA_HEAT", "T_S_HEAT", "SE_C_HEAT",
      "SE_ALPHA_HEAT", "SE_T_S_HEAT", "HEAT_CODE", "HEAT_POINTS", "U_HEAT", "U_HEAT_SPREAD",
      "T_OUT_HEAT", "T_OUT_HEAT_SPREAD", "P_HEAT", "Q_HEAT", "C_SAMPLE_HEAT", "SE_Q_HEAT",
      "SE_C_SAMPLE_HEAT", "COV_C_ALPHA_HEAT", "REL_SE_P_HEAT", "RHO1_LIN", "SE_FACTOR_LIN",
      "REL_SE_U_H", "RHO1_EXP", "SE_FACTOR_EXP", "U_DEGREE_HEAT", "T_OUT_DEGREE_HEAT", "TAU_HEAT",
      "SE_TAU_HEAT", "RHO1_HEAT", "SE_FACTOR_HEAT", "WARNINGS", "C_SPECIFIC", "SE_C_SPECIFIC",
      // Who, the mass, the answer and the markers.
      "STUDENT", "GROUP", "MASS", "METHOD", "C_USED", "SE_C_USED", "ALPHA_USED", "SE_ALPHA_USED",
      "C_SPECIFIC_USED", "SE_C_SPECIFIC_USED", "LIN_T0", "LIN_T1", "EXP_T0", "EXP_T1", "INT_T0",
      "INT_T1", "HEAT_T0", "HEAT_T1", "MASKED",
      // The loss-corrected answer and the drop.
      "C_SPECIFIC_HEAT", "SE_C_SPECIFIC_HEAT", "T_DROP", "TAU_DROP", "SE_TAU_DROP", "INT_HEAT",
      "INT_RECT_ERROR", "C_SAMPLE_RP", "C_SAMPLE_DICKINSON", "C_SAMPLE_METHOD_SPREAD"};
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
  // Without a heat capacity from this run there is no ALPHA: the start-up
  // C_P of 1 would give a plainly wrong one. The note says what is missing.
  EXPECT_EQ(json.at("ALPHA"), "null");
  EXPECT_EQ(json.at("SE_ALPHA"), "null");
  EXPECT_NE(r.err.find("linear fit"), std::string::npos) << r.err;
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
  const std::string text = ReadText("run.txt");
  size_t end = 0;
  for (int line = 0; line < 5; ++line) end = text.find('\n', end) + 1;
  WriteText("cut.txt", text.substr(0, end) + "    50.000000 garbage\n");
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
      {"run.txt --lin 10 40 --resistance 4,6", "is not a number"},
      {"run.txt --lin 10 40 --resistance 0", "must be above 0 ohms"},
      {"run.txt --lin 10 40 --resistance -4.6", "must be above 0 ohms"},
      {"run.txt --lin 10 40 --resistance nan", "\"nan\" is not a finite number"},
      {"run.txt --lin 10 40 --resistance inf", "\"inf\" is not a finite number"},
      {"run.txt --lin 10 40 --resistance 1e400", "is not a number"},
      {"run.txt --lin nan 40", "\"nan\" is not a finite number"},
      {"run.txt --exp 10 inf", "\"inf\" is not a finite number"},
      {"run.txt --int -infinity 40", "is not a finite number"},
      {"run.txt --lin 10 40 --lag", "--lag needs --heating"},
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

// A calorimeter of 120 J/C losing 0.08 W/C to an outside at 22 C, heated at
// 3.2 V through 4.6 ohms from 100 s to 1100 s, left to cool until 1400 s and
// heated again (from about 10 C above the outside) until 2400 s; one record a
// second with the instrument's noise of 0.002 C and 0.002 V. The chamber
// stands at 60 C, above every temperature of the calorimeter.
void WriteHeatings(const std::string& path, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> noise(0, 0.002);
  std::vector<DATA_T> list(DATASIZE + 1);
  const double C = 120, ALPHA = 0.08, TOUT = 22, U = 3.2;
  double T = TOUT;
  for (int s = 0; s <= 2400; ++s) {
    const bool on = (s >= 100 && s < 1100) || s >= 1400;
    DATA_T& r = list[s + 1];
    r.MTIME = s;
    r.T = T + noise(gen);
    r.T_OUT = TOUT + noise(gen);
    r.TC = 60;
    r.UOUT = on ? U + noise(gen) : 0;
    // Exact over the second to the next record.
    const double TEQ = TOUT + (on ? U * U / 4.6 : 0) / ALPHA;
    T = TEQ + (T - TEQ) * std::exp(-ALPHA / C);
  }
  ASSERT_TRUE(measfile::SaveRecords(path, list.data(), 2401 + 1).ok);
}

TEST_F(AnalyzeTest, HeatingFitFindsTheCalorimeterWhereTheLineDoesNot) {
  WriteHeatings(dir_ + "/heat.txt", 7);
  struct Case {
    const char* interval;
    double tooHighBy;  // the straight line's C_P at least this much above the truth
  };
  const Case cases[] = {{"100 1099", 1.3}, {"1400 2400", 1.5}};
  for (const Case& c : cases) {
    const std::string iv = c.interval;
    const Outcome r =
        Analyze("heat.txt --heating " + iv + " --lin " + iv + " --int " + iv + " --json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto json = ParseJson(r.out);
    const double cHeat = Num(json, "C_HEAT"), se = Num(json, "SE_C_HEAT");
    EXPECT_LT(std::fabs(cHeat / 120 - 1), 0.005) << cHeat << " from " << iv;
    EXPECT_LT(std::fabs(cHeat - 120), 4 * se) << cHeat << " +- " << se;
    EXPECT_LT(std::fabs(Num(json, "ALPHA_HEAT") - 0.08), 4 * Num(json, "SE_ALPHA_HEAT"));
    EXPECT_GT(Num(json, "C_P"), c.tooHighBy * 120) << iv;
    EXPECT_EQ(json.at("HEAT_CODE"), "0");
    EXPECT_EQ(json.at("HEAT_POINTS"),
              std::to_string(1 + std::stoi(iv.substr(iv.find(' '))) - std::stoi(iv)));
    EXPECT_NEAR(Num(json, "U_HEAT"), 3.2, 0.001);
    EXPECT_GT(Num(json, "U_HEAT_SPREAD"), 0);
    EXPECT_NEAR(Num(json, "T_OUT_HEAT"), 22, 0.001);
    // The integral's heat with the heating fit's coefficients.
    const double q = Num(json, "ALPHA_HEAT") * Num(json, "INT") + cHeat * Num(json, "DELTAT");
    EXPECT_NEAR(Num(json, "Q_HEAT"), q, 1e-9 * std::fabs(q));
    EXPECT_GT(Num(json, "SE_Q_HEAT"), 0);
    EXPECT_NEAR(Num(json, "C_SAMPLE_HEAT"), q / (Num(json, "T_CHAM") - Num(json, "T_INFT")),
                1e-9 * std::fabs(q));
  }

  // The text output: the heating's records and readings, then the values.
  const Outcome text = Analyze("heat.txt --heating 100 1099");
  EXPECT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("Heating: 1000 records, U = 3.2 V (spread "), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("C_heat = 120"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\u03b1_heat = 0.08"), std::string::npos) << text.out;
}

TEST_F(AnalyzeTest, HeatingWithoutHeatOrRecordsFails) {
  WriteHeatings(dir_ + "/heat.txt", 8);
  struct Case {
    const char* args;
    const char* reason;
    const char* code;
  };
  const Case cases[] = {
      {"--heating 0 90", "output voltage is off", "null"},
      {"--heating 200 205", "at least 10 records", "null"},
  };
  for (const Case& c : cases) {
    const Outcome r = Analyze(std::string("heat.txt --json ") + c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.args << ": " << r.err;
    const auto json = ParseJson(r.out);
    for (const char* key : {"C_HEAT", "ALPHA_HEAT", "SE_C_HEAT", "SE_ALPHA_HEAT", "Q_HEAT"})
      EXPECT_EQ(json.at(key), "null") << c.args << " " << key;
    EXPECT_EQ(json.at("HEAT_CODE"), c.code) << c.args;
  }
}

TEST_F(AnalyzeTest, StandardErrorsOfDerivedQuantities) {
  WriteHeatings(dir_ + "/heat.txt", 9);
  // The heating before a cooling, the cooling, and the integral over the
  // second heating (a heat Q > 0 from the chamber's side).
  const Outcome r = Analyze("heat.txt --lin 100 600 --exp 1100 1399 --int 1400 2400 --json");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto j = ParseJson(r.out);
  // The derived quantities carry the fits' errors, which are widened for
  // serially correlated residuals (SE_A and SE_BETA themselves carry the
  // widening), and U_H's error; Q and C_SAMPLE add the noise of the
  // readings at the ends.
  const double cp = Num(j, "C_P"), seCp = Num(j, "SE_C_P");
  const double seA = Num(j, "SE_A");
  const double seBeta = Num(j, "SE_BETA");
  EXPECT_GE(Num(j, "SE_FACTOR_LIN"), 1);
  EXPECT_GE(Num(j, "SE_FACTOR_EXP"), 1);
  EXPECT_NEAR(seCp, std::hypot(cp / Num(j, "A") * seA, 2 * cp * Num(j, "REL_SE_U_H")), 1e-12 * cp);
  EXPECT_NEAR(Num(j, "SE_ALPHA"), std::hypot(cp * seBeta, Num(j, "BETA") * seCp), 1e-12 * cp);
  const double dCp = Num(j, "BETA") * Num(j, "INT") + Num(j, "DELTAT");
  const double dBeta = cp * Num(j, "INT");
  const double seQFits = std::hypot(dCp * seCp, dBeta * seBeta);
  EXPECT_GE(Num(j, "SE_Q"), seQFits);
  EXPECT_LT(Num(j, "SE_Q"), 1.1 * seQFits);
  EXPECT_NEAR(Num(j, "SE_C_SAMPLE"),
              Num(j, "SE_Q") / std::fabs(Num(j, "T_CHAM") - Num(j, "T_INFT")),
              0.02 * Num(j, "SE_C_SAMPLE"));
  // A line over 500 s of a heating with loss bends: the tool says so, with
  // the bias.
  EXPECT_NE(r.err.find("the straight line overstates C_P by about"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("\"WARNINGS\": [\"the straight line overstates C_P by about"),
            std::string::npos)
      << r.out;
  for (const char* key : {"SE_C_P", "SE_ALPHA", "SE_Q", "SE_C_SAMPLE"}) EXPECT_GT(Num(j, key), 0);

  // Over the cooling no sample gave off heat: Q and C_sample are 0 within
  // their errors, and one below 0 says so.
  const Outcome cooling = Analyze("heat.txt --lin 100 600 --exp 1100 1399 --int 1100 1399 --json");
  EXPECT_EQ(cooling.exitCode, 0) << cooling.err;
  const auto c = ParseJson(cooling.out);
  EXPECT_LT(std::fabs(Num(c, "Q")), 3 * Num(c, "SE_Q"));
  EXPECT_LT(std::fabs(Num(c, "C_SAMPLE")), 3 * Num(c, "SE_C_SAMPLE"));
  EXPECT_EQ(Num(c, "C_SAMPLE") < 0,
            cooling.err.find("is 0 within its error: no heat from a sample") != std::string::npos)
      << cooling.err;

  // Without the linear fit nothing that needs C_P is given, nor its error.
  const auto k = ParseJson(Analyze("heat.txt --exp 1100 1399 --int 1100 1399 --json").out);
  for (const char* key :
       {"C_P", "SE_C_P", "ALPHA", "SE_ALPHA", "Q", "SE_Q", "C_SAMPLE", "SE_C_SAMPLE"})
    EXPECT_EQ(k.at(key), "null") << key;
  EXPECT_NE(k.at("INT"), "null");
}

TEST_F(AnalyzeTest, BatchOfFilesOneUnreadable) {
  WriteHeatings(dir_ + "/heat.txt", 10);
  const Outcome r = Analyze("--lin 100 600 --json run.txt missing.txt heat.txt");
  EXPECT_EQ(r.exitCode, 2);  // the worst: a file that cannot be read
  EXPECT_NE(r.err.find("missing.txt"), std::string::npos) << r.err;
  std::istringstream lines(r.out);
  std::vector<std::map<std::string, std::string>> objects;
  for (std::string line; std::getline(lines, line);) objects.push_back(ParseJson(line));
  ASSERT_EQ(objects.size(), 3u) << r.out;
  EXPECT_EQ(objects[0].at("FILE"), "\"run.txt\"");
  EXPECT_EQ(objects[1].at("FILE"), "\"missing.txt\"");
  EXPECT_EQ(objects[2].at("FILE"), "\"heat.txt\"");
  EXPECT_EQ(objects[0].at("ERROR"), "null");
  EXPECT_NE(objects[1].at("ERROR"), "null");
  EXPECT_EQ(objects[1].at("A"), "null");
  // run.txt has no records between 100 and 600 s: its fit fails, and the
  // heating's succeeds (a slope below the initial P/C, as heat is lost).
  EXPECT_EQ(objects[0].at("A"), "null");
  EXPECT_GT(Num(objects[2], "A"), 0.015);
  EXPECT_LT(Num(objects[2], "A"), 3.2 * 3.2 / 4.6 / 120);

  // Text: a heading per file, the results under it; the worst code is 1.
  const Outcome text = Analyze("--lin 100 600 run.txt heat.txt");
  EXPECT_EQ(text.exitCode, 1);
  const size_t second = text.out.find("== heat.txt ==\na=0.01");
  EXPECT_EQ(text.out.find("== run.txt ==\n== heat.txt"), 0u) << text.out;
  EXPECT_NE(second, std::string::npos) << text.out;
  EXPECT_NE(text.err.find("run.txt: The linear fit needs"), std::string::npos) << text.err;
  EXPECT_EQ(Analyze("--lin 10 40 run.txt heat.txt").exitCode, 0);
}

// With -j the files are analysed in worker processes; what the tool prints
// must not depend on how many: the same bytes on standard output and on
// standard error, and the same exit code, in every output format, over
// files that succeed, fail an analysis, cannot be read or are cut short.
TEST_F(AnalyzeTest, ParallelJobsPrintWhatOneJobPrints) {
  std::string files = "run.txt missing.txt";
  for (unsigned k = 0; k < 5; ++k) {
    const std::string name = "heat" + std::to_string(k) + ".txt";
    WriteHeatings(dir_ + "/" + name, 20 + k);
    files += " " + name;
  }
  WriteText("short.txt", ReadText("heat0.txt").substr(0, 3000));
  files += " short.txt run.txt";
  const char* formats[] = {"", "--json", "--csv", "--csv --decimal-comma"};
  for (const char* format : formats) {
    const std::string args = std::string(format) +
                             " --lin 100 600 --exp 1100 1390 --int 1100 1390 --heating 100 1099 " +
                             files;
    const Outcome one = Analyze("-j 1 " + args);
    EXPECT_EQ(one.exitCode, 2) << format;  // missing.txt
    EXPECT_NE(one.out.find("heat4.txt"), std::string::npos) << format << one.out;
    for (const char* jobs : {"-j 2", "-j3", "--jobs 16", ""}) {
      const Outcome many = Analyze(std::string(jobs) + " " + args);
      EXPECT_EQ(many.exitCode, one.exitCode) << format << " " << jobs;
      EXPECT_EQ(many.out, one.out) << format << " " << jobs;
      EXPECT_EQ(many.err, one.err) << format << " " << jobs;
    }
  }
  for (const char* bad : {"-j 0", "-j", "-j two", "--jobs -1"})
    EXPECT_EQ(Analyze(std::string(bad) + " --lin 10 40 run.txt").exitCode, 2) << bad;
}

TEST_F(AnalyzeTest, UnreadableParameterFileStopsUnlessResistanceGiven) {
  struct Case {
    const char* content;
    const char* found;
  };
  const Case cases[] = {{"4,6\n", "\"4,6\" is not a number"},
                        {"4.6Ohm\n", "\"4.6Ohm\" is not a number"},
                        {"", "it is empty"},
                        {"  \n\t\n", "it holds only blanks and line breaks"}};
  for (const Case& c : cases) {
    WriteText("param.dat", c.content);
    const Outcome r = Analyze("run.txt --lin 10 40");
    EXPECT_EQ(r.exitCode, 2) << c.content;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("\"param.dat\""), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.found), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("heat capacities cannot be computed"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--resistance"), std::string::npos) << r.err;

    const Outcome given = Analyze("run.txt --lin 10 40 --resistance 4.6");
    EXPECT_EQ(given.exitCode, 0) << given.err;
    EXPECT_NE(given.out.find("C_p= 17.39J/C"), std::string::npos);
  }
}

// Where the line ends decides whether it gives a heat capacity: with the
// heater off at its last record there is none (a cooling, or a line over a
// switch-off), unless only that last record was after the switch-off.
TEST_F(AnalyzeTest, HeatCapacityNeedsTheHeaterOnAtTheLinesEnd) {
  WriteHeatings(dir_ + "/heat.txt", 11);  // heater on from 100 s to 1099 s
  struct Case {
    const char* lin;
    int exitCode;
    bool cp;              // C_P given
    const char* message;  // on standard error
  };
  const Case cases[] = {
      {"--lin 100 300", 0, true, ""},
      {"--lin 900 1100", 0, true, "C_P takes the voltage of the record before it"},
      {"--lin 1000 1200", 0, false, "C_p is not shown: the output voltage is off"},
      {"--lin 1150 1300", 0, false, "C_p is not shown: the output voltage is off"},
      {"--lin 1150 1300 --exp 1150 1300", 0, false, "no ALPHA without"},
  };
  for (const Case& c : cases) {
    const Outcome r = Analyze(std::string("heat.txt --json ") + c.lin);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.lin << ": " << r.err;
    const auto j = ParseJson(r.out);
    EXPECT_EQ(j.at("C_P") != "null", c.cp) << c.lin;
    EXPECT_EQ(j.at("SE_C_P") != "null", c.cp) << c.lin;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.lin << ": " << r.err;
    if (c.cp) {
      EXPECT_GT(Num(j, "C_P"), 100) << c.lin;
    }
  }
  // The heater on while the temperature falls: a heat capacity below 0 is
  // no result.
  const Outcome falling = Analyze("heat.txt --json --lin 1400 1450 --resistance 4.6");
  EXPECT_EQ(falling.exitCode, 0) << falling.err;  // from 10 C above: still rising
  std::vector<DATA_T> list(DATASIZE + 1);
  for (int s = 0; s <= 100; ++s) {
    DATA_T& rec = list[s + 1];
    rec.MTIME = s;
    rec.T = 40 - 0.01 * s;
    rec.T_OUT = 22;
    rec.UOUT = 1;
  }
  ASSERT_TRUE(measfile::SaveRecords(dir_ + "/cool.txt", list.data(), 102).ok);
  const Outcome cooling = Analyze("cool.txt --json --lin 0 100");
  EXPECT_EQ(cooling.exitCode, 1) << cooling.err;
  EXPECT_NE(cooling.err.find("a heat capacity is above 0"), std::string::npos) << cooling.err;
  EXPECT_EQ(ParseJson(cooling.out).at("C_P"), "null");
}

}  // namespace

namespace {

// The lines of text, without the ones numbered in gone (1 = the first).
std::string WithoutLines(const std::string& text, const std::set<int>& gone) {
  std::istringstream in(text);
  std::string line, out;
  for (int n = 1; std::getline(in, line); ++n)
    if (!gone.count(n)) out += line + "\n";
  return out;
}

TEST_F(AnalyzeTest, MaskedRecordsAnalyseAsIfTheirLinesWereDeleted) {
  const std::string analyses = " --lin 10 40 --exp 1000 4000 --int 1000 4000 --json";
  struct Case {
    std::string mask;
    std::set<int> records;
  };
  // Record k is on line k + 1 (after the header). The linear fit's middle
  // record, the cooling's first and last records, a run inside it, and
  // numbers beyond the file (ignored).
  const Case cases[] = {{"2", {2}}, {"5,35", {5, 35}}, {"12,13,14", {12, 13, 14}}, {"20,99", {20}}};
  for (const Case& c : cases) {
    std::set<int> lines;
    for (const int k : c.records) lines.insert(k + 1);
    WriteText("cut.txt", WithoutLines(ReadText("run.txt"), lines));
    const Outcome masked = Analyze("run.txt" + analyses + " --mask " + c.mask);
    const Outcome cut = Analyze("cut.txt" + analyses);
    ASSERT_EQ(masked.exitCode, cut.exitCode) << masked.err;
    ASSERT_NE(masked.out.find("\"FILE\": \"run.txt\""), std::string::npos) << masked.out;
    std::string renamed = masked.out;
    renamed.replace(renamed.find("run.txt"), 7, "cut.txt");
    // The masked run counts the records it left out; the cut file has none.
    const std::string count = "\"MASKED\": " + std::to_string(c.records.size());
    ASSERT_NE(renamed.find(count), std::string::npos) << c.mask << ": " << renamed;
    renamed.replace(renamed.find(count), count.size(), "\"MASKED\": 0");
    EXPECT_EQ(renamed, cut.out) << c.mask;
    // The mask did change something.
    EXPECT_NE(masked.out, Analyze("run.txt" + analyses).out) << c.mask;
  }
  for (const char* bad : {"0", "x", "3,,4", "-2", ""}) {
    const Outcome r = Analyze(std::string("run.txt --lin 10 40 --mask '") + bad + "'");
    EXPECT_EQ(r.exitCode, 2) << bad;
    EXPECT_NE(r.err.find("--mask"), std::string::npos) << bad << ": " << r.err;
  }
}

}  // namespace
