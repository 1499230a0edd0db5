// The measured points of the temperature chart (TempChartLineSeries): the
// series of (MTIME, T) and the layerable that draws it, each point a 3x3 px
// square with every pixel painted once, the masked points grey and the picked
// one ringed. Only the chart module (tempchart.cpp) uses it; the overlay asks
// it where the points lie.
#pragma once

#include <utility>
#include <vector>

#include "datat.h"

class QCustomPlot;
class QCPLayerable;

namespace tempchart::points {

// Forgets every point and mark, as a new chart starts.
void Reset();
// The series' layerable on plot's "main" layer; plot owns it.
QCPLayerable* Make(QCustomPlot* plot);

// Appends the point of X, the room grown by an eighth at a time as the
// measurement list grows.
void Append(const DATA_T& X);
// Appends the points of count records.
void Add(const DATA_T* records, int count);
// Removes every point and mark, and frees their room.
void Clear();
int Count();

// Paints every point one by one (the slow reference).
void SetNaive(bool naive);
// The masked points (indices into the series) and the picked one (-1: none).
void SetGrey(std::vector<int> indices);
void SetSelected(int index);
int Selected();
// The point nearest to the widget position (x, y) of plot within radius px,
// or -1.
int At(const QCustomPlot& plot, double x, double y, double radius);
// The pixels that hold a point square as the last repaint found them.
std::vector<std::pair<int, int>> CoveredPixels();

}  // namespace tempchart::points
