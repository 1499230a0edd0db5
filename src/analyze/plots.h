// Images of an analysis for calorimetry-analyze: the temperature chart as the
// window shows it after the analyses (drawn by the window's own chart code),
// and the residuals of each fit against time, one panel per fit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysisrun.h"
#include "chartgeometry.h"
#include "datat.h"
#include "heatfit.h"
#include "residuals.h"

namespace plots {

// "png" or "jpg" from the file name's extension (case ignored), "" when the
// extension names neither.
std::string ImageFormat(const std::string& file);

// The residual panels are the report's (residuals.h).
using residuals::ExpResiduals;
using residuals::HeatResiduals;
using residuals::LinResiduals;
using residuals::ResidualPanel;

// Width of the residuals image (the chart's) and height of each of its
// panels, px.
constexpr int ResidualsWidth = tempchart::ResidualWidth;
constexpr int PanelHeight = 260;

// Both need a QApplication.
// The chart's axes: time 0..timeMax as after loading the file, temperature
// over the plotted records. Markers shown at (pos1, pos2) when given.
struct ChartView {
  const DATA_T* list = nullptr;  // records at 1..DataNum
  int DataNum = 0;
  double timeMax = 0;
  std::optional<std::pair<double, double>> markers;
  const analysis::HeatResult* heat = nullptr;  // drawn with its row when it succeeded
  const analysis::FileRun* run = nullptr;      // its notes at moments are drawn
};
bool SaveChart(const std::string& file, const ChartView& view, std::string* reason);
bool SaveResiduals(const std::string& file, const std::vector<ResidualPanel>& panels,
                   std::string* reason);
// The report of run: the chart as SaveChart draws it, the residuals, the
// values, methods and warnings. An existing file is replaced.
bool SaveReport(const std::string& file, const ChartView& view, const analysis::FileRun& run,
                const std::string& resistanceSource, std::string* reason);

// What calorimetry-analyze asks for: the image files ("" for none), the
// records, and the marker times of each requested analysis.
struct Request {
  std::string chartFile, residualsFile;
  const DATA_T* list = nullptr;
  int DataNum = 0;
  double timeMax = 0;
  std::optional<std::pair<double, double>> lin, exp, integral, heating;
  const analysis::HeatResult* heat = nullptr;  // the heating fit, when one was asked for
  // The report (--report): its file ("" for none), the run it shows and
  // where the heater resistance came from.
  std::string reportFile;
  const analysis::FileRun* run = nullptr;
  std::string resistanceSource;
};

// Writes the requested images from the analysis state left by the analyses:
// the curves and residuals of the fits that succeeded (LinFitB, ExpFitB, and
// the heating fit when heat->outcome.ok).
// Creates the application on Qt's offscreen platform, so no display is
// needed. Returns false with the reasons on stderr when an image could not
// be written; when no fit succeeded there are no residuals and no residuals
// image, which is said but not a failure of its own.
bool WriteImages(const Request& request);

}  // namespace plots
