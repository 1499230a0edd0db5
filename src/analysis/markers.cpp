// Turning the two marker positions into the range of records N0..N1 that the
// linear fit, the exponential fit and the integral work on.
#include "markers.h"

#include <cmath>
#include <string>
#include <utility>

#include "anastate.h"

namespace analysis {

namespace {

// First record from 1 on whose time is not below pos, or DataNum. The test is
// written as "pos > time" on purpose: a NaN position or time compares false
// and stops the scan where it is.
int FirstRecordAt(const DATA_T* list, int DataNum, double pos) {
  int n = 1;
  while (pos > list[n].MTIME && n < DataNum) ++n;
  return n;
}

}  // namespace

void GetInterval(const DATA_T* list, int DataNum, double pos1, double pos2) {
  const Interval found = IntervalOf(list, DataNum, pos1, pos2);
  N0 = found.N0;
  N1 = found.N1;
}

Interval IntervalOf(const DATA_T* list, int DataNum, double pos1, double pos2) {
  Interval found{FirstRecordAt(list, DataNum, pos1), FirstRecordAt(list, DataNum, pos2)};
  if (found.N0 > found.N1) std::swap(found.N0, found.N1);
  return found;
}

std::string IntervalWarning(const DATA_T* list, int DataNum, double pos1, double pos2) {
  if (DataNum < 1) return {};
  const Interval in = IntervalOf(list, DataNum, pos1, pos2);
  for (int n = in.N0; n <= in.N1; ++n) {
    if (!std::isnan(list[n].MTIME)) continue;
    return "record " + std::to_string(n) +
           " has no valid time (not a number): the marked interval ends there, and the records "
           "after it are left out of the analysis";
  }
  return {};
}

}  // namespace analysis
