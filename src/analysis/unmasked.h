// The measurement as the fits see it: the records of the list without the
// ones the operator masked (recordmask), numbered 1.. again. Every analysis
// runs on it, so a masked record changes a fit exactly as deleting its line
// from the measurement file would: the markers pick their records among the
// others, the linear fit leaves out the last unmasked record of the
// interval, the exponential fit the first, and the integral's rectangle rule
// weights the record before a masked one with the time to the record after
// it, so the masked time is still covered, at the temperature of the record
// before it (the rule the integral follows between any two records).
#pragma once

#include <vector>

#include "datat.h"

namespace analysis {

struct UnmaskedList {
  // Slot 0 is never filled, as in the measurement list.
  std::vector<DATA_T> records;
  // number[i]: the number in the whole list of records[i]; number[0] = 0.
  std::vector<int> number;
  int count = 0;  // records 1..count
};

// The records list[1..count] that recordmask::Masked does not name.
UnmaskedList Unmasked(const DATA_T* list, int count);

// Removes the masked records of list[1..count] in place, closing the gaps;
// returns the number of records left. For a list that nothing else shows.
int DropMasked(DATA_T* list, int count);

}  // namespace analysis
