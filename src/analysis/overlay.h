// The result overlay's rows: the texts the chart writes in its top left
// corner.
// The window draws the pieces; the command-line tool prints them.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace analysis {

// A value with 4 significant digits: 17.3913 -> "17.39", 12345.6 -> "1.235E4".
std::string FormatNumber(double v);
// A value with a fixed number of decimals, "." whatever the locale (the
// window takes the user's), and no sign on a value that rounds to 0:
// (0.951, 2) -> "0.95", (-0.001, 2) -> "0.00"; one too large for the
// buffer as FormatNumber writes it.
std::string Fixed(double x, int decimals);

// One row: pieces of rich text drawn left to right ("<sub>..</sub>" for
// subscripts, "&beta", "&alpha", "&Delta" as pieces of their own).
using OverlayRow = std::vector<std::string>;

// The rows of the set flags, in the order linear, exponential, integral,
// with C_P and ALPHA as DeriveHeatCapacity left them: call that first. The
// C_p row appears when the line gives a heat capacity; the alpha row and the
// Q row only for values derived on the measurement now in the list
// (C_P_CurrentB and friends).
std::vector<OverlayRow> OverlayRows();

// Why a row is left out: MissingFor (missing.h).

// A row as plain text: Greek letters as Unicode, a subscript as "_" and its text.
std::string PlainText(const OverlayRow& row);

// Layout: left edge and first row of the overlay, in pixels of the chart.
constexpr int X0 = 100;
constexpr int Y0 = 20;
// Row pitch from the height of "A": 1.5 x height, half to even.
int RowPitch(double heightOfA);

// Where the overlay's rows (width x height px) go so as not to hide the
// curve: at (X0, Y0) unless points (the pixels that hold one) lie under them
// there and the top right, bottom left or bottom right corner of the plot
// area (left, top, right, bottom, px) has fewer, in that order of preference.
struct PlotArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};
struct Corner {
  int x = X0, y = Y0;
};
Corner OverlayCornerOf(const std::vector<std::pair<int, int>>& points, PlotArea area, int width,
                       int height);

}  // namespace analysis
