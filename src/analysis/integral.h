// Integral of sample minus outside temperature over the interval, and the heat.
#pragma once

#include "datat.h"

namespace analysis {

// Runs after GetInterval: sets INT, INT_RECT_ERROR, T1, T_INFT, T_CHAM,
// DELTAT, Q and IntB.
void Integral(const DATA_T* list);

}  // namespace analysis
