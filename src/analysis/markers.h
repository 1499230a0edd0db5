// Turning the two marker positions into a range of records.
#pragma once

#include <string>

#include "datat.h"

namespace analysis {

// Each marker selects the first record from 1 on whose time is not below its
// position, or record DataNum beyond the last one; N0 and N1 come out ordered.
// DataNum must not be 0.
void GetInterval(const DATA_T* list, int DataNum, double pos1, double pos2);

// The records N0..N1 that GetInterval would choose, leaving the analysis
// state as it is (for showing them while the markers move).
struct Interval {
  int N0 = 0, N1 = 0;
};
Interval IntervalOf(const DATA_T* list, int DataNum, double pos1, double pos2);

// The search for a marker's record stops at the first record whose time is
// not a number, so such a record cuts the interval short. The warning that
// names it, or "" when the interval the markers give holds no such stop.
std::string IntervalWarning(const DATA_T* list, int DataNum, double pos1, double pos2);

}  // namespace analysis
