// The temperature chart's geometry and the limits of its time axis, declared
// once: the window lays the chart out at this size (at its designed size),
// calorimetry-analyze draws its --plot and report charts at it, and the
// residual panels of the report and of --residuals are as wide, so that
// their time axes read like the chart's.
#pragma once

namespace tempchart {

// The chart's size in the window at the designed window size, px.
constexpr int ChartWidth = 655, ChartHeight = 448;
// Width of a residual panel below the chart, px.
constexpr int ResidualWidth = ChartWidth;

// The right end of the time axis, s: at start, and at most (the time edit's
// range; a file's span beyond it is cut to it, on screen and in the tool's
// images alike).
constexpr double TimeAxisStart = 9000;
constexpr double TimeAxisLimit = 100000;

}  // namespace tempchart
