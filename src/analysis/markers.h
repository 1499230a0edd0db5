// Turning the two marker positions into a range of records.
#pragma once

#include "datat.h"

namespace analysis {

// Each marker selects the first record from 1 on whose time is not below its
// position, or record DataNum beyond the last one; N0 and N1 come out ordered.
// DataNum must not be 0.
void GetInterval(const DATA_T* list, int DataNum, double pos1, double pos2);

}  // namespace analysis
