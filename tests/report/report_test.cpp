// The report of calorimetry-analyze --report read back as a reader would:
// its text holds the values that --json gives, rounded as printed, and the
// methods' sentences; it is A4; and the chart is drawn as vectors, not as a
// picture.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "datat.h"
#include "measfile.h"
#include "overlay.h"
#include "resulttable.h"
#include "tempdir.h"

namespace {

class ReportTest : public TempDirTest {
 protected:
  void SetUp() override {
    if (std::system("command -v pdftotext pdfinfo pdfimages >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "poppler-utils (pdftotext, pdfinfo, pdfimages) are not installed";
    ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
    // A heating of C = 120 J/C, alpha = 0.08 W/C at 3.2 V over 4.6 ohm from
    // the outside temperature of 22 C, one record a second, readings with
    // 2 mK / 2 mV of noise.
    std::vector<DATA_T> list(DATASIZE + 1);
    std::mt19937_64 gen(7);
    std::normal_distribution<double> noise(0, 0.002);
    double T = 22;
    for (int s = 1; s <= 900; ++s) {
      DATA_T& r = list[s];
      r.MTIME = s;
      r.T = T + noise(gen);
      r.T_OUT = 22 + noise(gen);
      r.TC = 40;
      r.UOUT = 3.2 + noise(gen);
      const double teq = 22 + 3.2 * 3.2 / 4.6 / 0.08;
      T = teq + (T - teq) * std::exp(-0.08 / 120);
    }
    ASSERT_TRUE(measfile::SaveRecords(dir_ + "/heat.txt", list.data(), 900).ok);
  }
  // Runs command in the folder; its standard output.
  std::string Run(const std::string& command, int* exitCode = nullptr) {
    const int status = std::system(("cd '" + dir_ + "' && " + command + " >out.txt").c_str());
    if (exitCode) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ReadText("out.txt");
  }
};

// The flat JSON object as key -> number (null left out).
std::map<std::string, double> ParseJson(const std::string& text) {
  std::map<std::string, double> out;
  static const std::regex field("\"([A-Z_0-9]+)\": (-?[0-9][0-9.eE+-]*)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), field);
       it != std::sregex_iterator(); ++it)
    out[(*it)[1]] = std::stod((*it)[2]);
  return out;
}

// Blanks and line breaks as one blank: the report wraps its sentences.
std::string Collapse(const std::string& s) {
  return std::regex_replace(s, std::regex("\\s+"), " ");
}

TEST_F(ReportTest, HoldsTheToolsValuesMethodsAndWarnings) {
  const std::string analyses = "--resistance 4.6 --lin 1 300 --heating 1 900 --int 1 900 heat.txt";
  int code = -1;
  const auto json = ParseJson(Run("'" ANALYZE_BIN "' --json " + analyses, &code));
  ASSERT_EQ(code, 0);
  Run("'" ANALYZE_BIN "' --report report.pdf " + analyses, &code);
  ASSERT_EQ(code, 0);
  const std::string text = Collapse(Run("pdftotext -enc UTF-8 report.pdf -"));

  // Every value with its standard error as printed, and those without one.
  using analysis::FormatNumber;
  using analysis::FormatWithError;
  const std::vector<std::string> printed = {
      FormatWithError(json.at("A"), json.at("SE_A")),
      FormatWithError(json.at("T_ZERO"), json.at("SE_T_ZERO")),
      FormatWithError(json.at("C_P"), json.at("SE_C_P")),
      FormatWithError(json.at("C_HEAT"), json.at("SE_C_HEAT")),
      FormatWithError(json.at("ALPHA_HEAT"), json.at("SE_ALPHA_HEAT")),
      FormatWithError(json.at("T_S_HEAT"), json.at("SE_T_S_HEAT")),
      FormatWithError(json.at("Q_HEAT"), json.at("SE_Q_HEAT")),
      FormatWithError(json.at("C_SAMPLE_HEAT"), json.at("SE_C_SAMPLE_HEAT")),
      FormatNumber(json.at("U_H")),
      FormatNumber(json.at("P_HEAT")),
      FormatNumber(json.at("INT")),
      FormatNumber(json.at("DELTAT")),
      FormatNumber(json.at("T_INFT")),
  };
  for (const std::string& value : printed)
    EXPECT_NE(text.find(value), std::string::npos) << value << " missing in:\n" << text;
  // The heating's figures are those of a 120 J/C calorimeter.
  EXPECT_NEAR(json.at("C_HEAT"), 120, 1);

  analysis::FileRun ran;
  ran.lin.requested = ran.integral.requested = true;
  ran.heatRequested = true;
  for (const std::string& sentence : analysis::MethodSentences(ran))
    EXPECT_NE(text.find(Collapse(sentence)), std::string::npos) << sentence;
  for (const char* part :
       {"heat.txt", "Heater resistance R = 4.6", "given with --resistance", "Records: 900",
        "calorimetry 1.", "Warnings", "no Q and C_SAMPLE without an exponential fit"})
    EXPECT_NE(text.find(part), std::string::npos) << part;
}

TEST_F(ReportTest, IsA4WithItsChartAsVectors) {
  int code = -1;
  Run("'" ANALYZE_BIN "' --report report.pdf --lin 1 300 --heating 1 900 heat.txt", &code);
  ASSERT_EQ(code, 0);
  const std::string info = Run("pdfinfo report.pdf");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  std::smatch pages;
  ASSERT_TRUE(std::regex_search(info, pages, std::regex("Pages: +([0-9]+)")));
  // As many pages as the text has page ends, and each numbered.
  const std::string text = Run("pdftotext report.pdf -");
  const int count = std::stoi(pages[1]);
  EXPECT_GE(count, 1);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), count);
  EXPECT_NE(text.find("Page " + std::to_string(count)), std::string::npos);

  // No raster image as big as the chart: its points, curves and text are
  // drawn, not pasted in. pdfimages lists one line per image after two
  // header lines; width and height are the 4th and 5th columns.
  const std::string images = Run("pdfimages -list report.pdf");
  std::istringstream lines(images);
  std::string line;
  int row = 0;
  while (std::getline(lines, line)) {
    if (++row <= 2) continue;
    std::istringstream cols(line);
    std::string page, num, type;
    int width = 0, height = 0;
    cols >> page >> num >> type >> width >> height;
    EXPECT_LT(width, 200) << line;
    EXPECT_LT(height, 200) << line;
  }
}

TEST_F(ReportTest, FirstPageHasTheAnswerAsHandedIn) {
  // The measurement saved with its settings: who, the mass, the analyses,
  // a note.
  std::ofstream(dir_ + "/heat.settings.ini")
      << "student = Ana Novak\ngroup = B2\nmass = 2.5\nresistance = 4.6\n"
         "heating = 1 900\nint = 1 900\nnotes = first run of three\n"
         "annotation = 300 lid open\nmasked = 5 6\n";
  int code = -1;
  const std::string line = Run("'" ANALYZE_BIN "' --json heat.txt", &code);
  ASSERT_EQ(code, 0) << line;
  const auto json = ParseJson(line);
  Run("'" ANALYZE_BIN "' --report report.pdf heat.txt", &code);
  ASSERT_EQ(code, 0);
  const std::string text = Run("pdftotext -enc UTF-8 report.pdf -");
  const std::string first = Collapse(text.substr(0, text.find('\f')));
  using analysis::FormatWithError;
  for (const std::string& part : {
           std::string("Answer"),
           std::string("Student: Ana Novak"),
           std::string("Group: B2"),
           std::string("Sample mass: 2.5 g"),
           "c = " + FormatWithError(json.at("C_SPECIFIC_USED"), json.at("SE_C_SPECIFIC_USED")) +
               " J/(g\u00b7K)",
           std::string("Method: heating fit and integral"),
           "C = " + FormatWithError(json.at("C_HEAT"), json.at("SE_C_HEAT")) + " J/C",
           "\u03b1 = " + FormatWithError(json.at("ALPHA_HEAT"), json.at("SE_ALPHA_HEAT")) + " W/C",
           std::string("Records left out of the fits: 5, 6"),
           std::string("first run of three"),
           std::string("At 300 s: lid open"),
       })
    EXPECT_NE(first.find(part), std::string::npos) << part << " missing on page 1:\n" << first;
  // The answer is the heating's, the heat capacity per gram of this mass.
  EXPECT_DOUBLE_EQ(json.at("C_SPECIFIC_USED") * 2.5, json.at("C_SAMPLE_HEAT"));
}

TEST_F(ReportTest, SeveralFilesGetAReportEach) {
  std::filesystem::copy_file(dir_ + "/heat.txt", dir_ + "/second.txt");
  int code = -1;
  Run("'" ANALYZE_BIN "' --report out.pdf --heating 1 900 heat.txt second.txt", &code);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/out_heat.pdf"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/out_second.pdf"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/out.pdf"));
  Run("'" ANALYZE_BIN "' --report out.png --heating 1 900 heat.txt 2>/dev/null", &code);
  EXPECT_EQ(code, 2);
}

}  // namespace
