// The images of calorimetry-analyze: which records each fit's residuals are
// taken over, the residuals image drawn in this process, and --plot and
// --residuals run through the tool as a script would, with no display.
#include "plots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "anastate.h"
#include "datat.h"
#include "measfile.h"
#include "overlay.h"
#include "toolrun.h"

namespace {

// Colours of the chart and the residuals image by the channel that stands
// out, since JPEG blurs a one-pixel line into paler neighbours.
bool IsBlue(QRgb c) {
  return qBlue(c) > qRed(c) + 60 && qBlue(c) > qGreen(c) + 60;
}
bool IsRed(QRgb c) {
  return qRed(c) > qGreen(c) + 60 && qRed(c) > qBlue(c) + 60;
}
// The first marker, (0, 255, 0).
bool IsLime(QRgb c) {
  return qGreen(c) > 180 && qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
}
// The points, (0, 128, 0).
bool IsGreen(QRgb c) {
  return qGreen(c) <= 180 && qGreen(c) > qRed(c) + 40 && qGreen(c) > qBlue(c) + 40;
}

int Count(const QImage& image, const QRect& area, bool (*is)(QRgb)) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (is(image.pixel(x, y))) ++n;
  return n;
}

bool OneColour(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != image.pixel(0, 0)) return false;
  return true;
}

// Row of a long red horizontal line within rows top..bottom, -1 if none. A
// third of the width: points lie over it here and there.
int ZeroLineRow(const QImage& image, int top, int bottom) {
  for (int y = top; y <= bottom; ++y)
    if (Count(image, QRect(0, y, image.width(), 1), IsRed) > image.width() / 3) return y;
  return -1;
}

TEST(ImageFormat, FollowsTheExtension) {
  const struct {
    const char* file;
    const char* format;
  } cases[] = {
      {"chart.png", "png"},  {"out/Chart.PNG", "png"}, {"a.b.jpg", "jpg"},
      {"chart.JPEG", "jpg"}, {"chart.gif", ""},        {"chart", ""},
      {"dir.png/chart", ""}, {"chart.png.txt", ""},    {"png", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(plots::ImageFormat(c.file), c.format) << c.file;
}

// Records at 0, 10, ..., 50 s; each fit's own deviations are added to its
// model, so a residual taken from a neighbouring record or against another
// model shows up as a wrong value.
TEST(Residuals, AreThoseOfTheRecordsEachFitUsed) {
  // The values come from the run, not from the analysis state.
  analysis::A = analysis::T_ZERO = analysis::T_0 = analysis::BETA = analysis::T_OUT = 99;
  analysis::FileRun run;
  run.A = 0.5;
  run.T_ZERO = 20;
  run.T_0 = 5;
  run.BETA = 0.01;
  run.T_OUT = 25;
  // Markers selecting records 2 to 5: the line fits 2..4, the exponential 3..5.
  run.lin.N0 = run.exp.N0 = 2;
  run.lin.N1 = run.exp.N1 = 5;
  const double dev[] = {0, 0.125, -0.25, 0.5, -1, 2, 0};
  std::vector<DATA_T> lin(8), exp(8);
  for (int k = 1; k <= 6; ++k) {
    const double t = 10.0 * (k - 1);
    lin[k].MTIME = exp[k].MTIME = t;
    lin[k].T = 20 + 0.5 * t + dev[k];
    exp[k].T = 25 + 5 * std::exp(-0.01 * t) + dev[k];
  }
  const struct {
    const char* fit;
    plots::ResidualPanel panel;
    std::vector<int> records;
    const char* titleStart;
  } cases[] = {
      {"linear",
       plots::LinResiduals(lin.data(), run),
       {2, 3, 4},
       "Residuals of the linear fit (records 2 to 4), rms "},
      {"exponential",
       plots::ExpResiduals(exp.data(), run),
       {3, 4, 5},
       "Residuals of the exponential fit (records 3 to 5), rms "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fit);
    ASSERT_EQ(c.panel.times.size(), c.records.size());
    ASSERT_EQ(c.panel.residuals.size(), c.records.size());
    double sum = 0;
    for (size_t i = 0; i < c.records.size(); ++i) {
      EXPECT_EQ(c.panel.times[i], 10.0 * (c.records[i] - 1));
      EXPECT_NEAR(c.panel.residuals[i], dev[c.records[i]], 1e-12);
      sum += dev[c.records[i]] * dev[c.records[i]];
    }
    EXPECT_EQ(c.panel.title,
              c.titleStart + analysis::FormatNumber(std::sqrt(sum / c.records.size())) + " C");
  }
}

class ResidualsImage : public ::testing::Test {
 protected:
  void TearDown() override { std::filesystem::remove(file_); }
  std::string file_ = "/tmp/calorimetry_plots_test_" + std::to_string(getpid()) + ".png";
};

// A panel per fit (the tool draws up to two, a caller may add more), each
// with its zero line and points on both sides of it.
TEST_F(ResidualsImage, HasAPanelPerFitWithItsZeroLine) {
  std::vector<plots::ResidualPanel> panels;
  for (int p = 0; p < 3; ++p) {
    plots::ResidualPanel panel;
    panel.title = "Panel " + std::to_string(p);
    for (int i = 0; i < 200; ++i) {
      panel.times.push_back(100.0 * p + i);
      // Different scales: each panel is scaled to its own residuals.
      panel.residuals.push_back(std::pow(10.0, -p) * std::sin(0.1 * i));
    }
    panels.push_back(panel);
    SCOPED_TRACE(panels.size());

    std::string reason;
    ASSERT_TRUE(plots::SaveResiduals(file_, panels, &reason)) << reason;
    const QImage image(QString::fromStdString(file_));
    const int n = static_cast<int>(panels.size());
    ASSERT_EQ(image.size(), QSize(plots::ResidualsWidth, plots::PanelHeight * n));
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(k);
      const int top = k * plots::PanelHeight, bottom = top + plots::PanelHeight - 1;
      const int zero = ZeroLineRow(image, top, bottom);
      ASSERT_GE(zero, 0);
      EXPECT_GT(Count(image, QRect(0, top, image.width(), zero - top), IsBlue), 100);
      EXPECT_GT(Count(image, QRect(0, zero + 1, image.width(), bottom - zero), IsBlue), 100);
    }
  }
}

TEST_F(ResidualsImage, WithoutPanelsNothingIsWritten) {
  std::string reason;
  EXPECT_FALSE(plots::SaveResiduals(file_, {}, &reason));
  EXPECT_NE(reason.find(file_), std::string::npos) << reason;
  EXPECT_FALSE(std::filesystem::exists(file_));
}

// The tool on a stored heating and cooling, in a temporary folder.
class AnalyzeImages : public ToolTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ToolTest::SetUp());
    // 120 J/C, 0.08 W/C, 4.6 ohm, outside 22 C: heated at 3.2 V for 600 s,
    // then cooling, one record a second with 0.002 C of noise.
    std::vector<DATA_T> list(DATASIZE + 1);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.002);
    double t = 22;
    for (int k = 1; k <= 1500; ++k) {
      DATA_T& r = list[k];
      r.MTIME = k - 1;
      r.UOUT = r.MTIME < 600 ? 3.2 : 0;
      r.T = t + noise(rng);
      r.T_OUT = 22;
      r.TC = 40;
      const double eq = 22 + r.UOUT * r.UOUT / 4.6 / 0.08;
      t = eq + (t - eq) * std::exp(-0.08 / 120);
    }
    ASSERT_TRUE(measfile::SaveRecords(dir_ + "/run.txt", list.data(), 1500).ok);
  }

  // The tool on run.txt and more.
  Outcome Analyze(const std::string& env, const std::string& args) const {
    return ToolTest::Analyze(env, "run.txt " + args);
  }

  QImage Image(const std::string& name, const char* format) {
    QImageReader reader(QString::fromStdString(dir_ + "/" + name));
    EXPECT_EQ(reader.format(), format) << name;
    return reader.read();
  }

  bool Exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
};

constexpr const char* Analyses = "--lin 120 590 --exp 650 1450 --int 600 1450 --resistance 4.6";

TEST_F(AnalyzeImages, WritesChartAndResidualsWithoutADisplay) {
  const Outcome plain = Analyze("", Analyses);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  const struct {
    const char* env;  // no X server to be had either way
    const char* chart;
    const char* residuals;
    const char* chartFormat;
    const char* residualsFormat;
  } cases[] = {
      {"env -u DISPLAY", "chart.png", "residuals.png", "png", "png"},
      {"DISPLAY=:97 QT_QPA_PLATFORM=xcb", "chart.jpg", "residuals.jpeg", "jpeg", "jpeg"},
      {"DISPLAY=nowhere:0", "chart.JPG", "residuals.PNG", "jpeg", "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env + std::string(" ") + c.chart);
    const Outcome r = Analyze(
        c.env, std::string(Analyses) + " --plot " + c.chart + " --residuals " + c.residuals);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, plain.err);  // the analyses' warnings, and no word from the drawing
    EXPECT_EQ(r.out, plain.out);  // the images change nothing in the results

    const QImage chart = Image(c.chart, c.chartFormat);
    ASSERT_EQ(chart.size(), QSize(655, 448));
    EXPECT_FALSE(OneColour(chart));
    // What the window shows: the overlay's blue rows in the corner the
    // curve leaves free (never above the top row's place), green points, the
    // lime and red markers, the red curves.
    EXPECT_GT(Count(chart, chart.rect(), IsBlue), 500);
    EXPECT_EQ(Count(chart, chart.rect().adjusted(0, 0, 0, -(448 - analysis::Y0 + 12)), IsBlue), 0);
    EXPECT_GT(Count(chart, chart.rect(), IsGreen), 1000);
    EXPECT_GT(Count(chart, chart.rect(), IsLime), 200);
    EXPECT_GT(Count(chart, chart.rect(), IsRed), 300);

    const QImage residuals = Image(c.residuals, c.residualsFormat);
    ASSERT_EQ(residuals.size(), QSize(plots::ResidualsWidth, 2 * plots::PanelHeight));
    EXPECT_FALSE(OneColour(residuals));
    for (int k = 0; k < 2; ++k)
      EXPECT_GE(ZeroLineRow(residuals, k * plots::PanelHeight, (k + 1) * plots::PanelHeight - 1), 0)
          << "panel " << k;
  }
}

// A batch draws each file's images under a name of its own, and the heating
// fit gets a residuals panel like the other fits.
TEST_F(AnalyzeImages, BatchNamesEachFilesImagesAndDrawsTheHeating) {
  std::filesystem::copy_file(dir_ + "/run.txt", dir_ + "/second.txt");
  const Outcome r =
      Analyze("",
              "second.txt --lin 120 590 --heating 0 590 --resistance 4.6 --plot c.png "
              "--residuals r.jpg");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(Exists("c.png"));
  EXPECT_FALSE(Exists("r.jpg"));
  for (const char* stem : {"run", "second"}) {
    SCOPED_TRACE(stem);
    const QImage chart = Image(std::string("c_") + stem + ".png", "png");
    EXPECT_EQ(chart.size(), QSize(655, 448));
    const QImage residuals = Image(std::string("r_") + stem + ".jpg", "jpeg");
    ASSERT_EQ(residuals.size(), QSize(plots::ResidualsWidth, 2 * plots::PanelHeight));
    for (int k = 0; k < 2; ++k)
      EXPECT_GE(ZeroLineRow(residuals, k * plots::PanelHeight, (k + 1) * plots::PanelHeight - 1), 0)
          << "panel " << k;
  }
}

TEST_F(AnalyzeImages, RefusesOrSaysWhatItCannotDraw) {
  const struct {
    const char* args;
    int exitCode;
    const char* message;
    bool chartWritten;
  } cases[] = {
      {"--int 600 1450 --residuals r.png", 2, "--residuals needs --lin, --exp or --heating", false},
      {"--lin 120 590 --plot c.gif", 2, "neither .png nor .jpg", false},
      {"--lin 120 590 --plot", 2, "--plot needs a file name", false},
      {"--lin 120 590 --plot missing/c.png", 2, "missing/c.png", false},
      // A warming interval: the exponential fit fails, the chart is still
      // drawn (without its curve), the residuals have nothing to show.
      {"--exp 100 500 --plot c.png --residuals r.png", 1, "r.png is not written", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = Analyze("", c.args);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Exists("c.png"), c.chartWritten);
    EXPECT_FALSE(Exists("r.png"));
    std::filesystem::remove(dir_ + "/c.png");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests at build time needs no display.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
