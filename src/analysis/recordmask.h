// Records the operator leaves out of every fit (a spike, a record taken with
// the lid open). The measurement file keeps them; the fits, the integral and
// the heating fit skip them, the chart shows them greyed, and the settings
// file beside the measurement lists them. Record numbers are 1-based, as in
// the measurement list.
#pragma once

#include <vector>

namespace recordmask {

// Masked record numbers, sorted, each once.
extern std::vector<int> Masked;

bool IsMasked(int record);
void SetMasked(int record, bool masked);
// Takes a list in any order; numbers below 1 and repeats are dropped.
void Assign(std::vector<int> records);
void Clear();

}  // namespace recordmask
