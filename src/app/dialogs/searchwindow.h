// The start-up search for the instrument, run off the window's thread, with
// a small window that says which port is being tried and for how long and
// lets the operator skip the port or give up.
#pragma once

#include <QString>

class QDialog;

namespace searchwindow {

// The search of comusb::StartUSB on a thread of its own; the event loop runs
// meanwhile. The window, when it appears, has caption as its title. Returns
// StartUSB's result (0 found, -1 not found or given up).
int Search(const QString& caption);

// How long the search runs before its window appears, in ms. Negative (the
// default): a little longer than an answering instrument needs for its
// identification, so that a normal start shows nothing extra.
extern int ShowAfterMs;

// The search window while it is shown, otherwise nullptr (tests look at it).
extern QDialog* Current;

}  // namespace searchwindow
