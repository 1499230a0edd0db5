// The operator's masked records: a sorted list, looked up by bisection.
#include "recordmask.h"

#include <algorithm>

namespace recordmask {

// Kept sorted ascending, each number once and none below 1, by SetMasked and Assign; IsMasked's
// binary search relies on that order.
std::vector<int> Masked;

bool IsMasked(int record) {
  return std::binary_search(Masked.begin(), Masked.end(), record);
}

void SetMasked(int record, bool masked) {
  if (record < 1) return;
  // lower_bound gives both the lookup and the position that keeps the order; asking for the state
  // a record already has changes nothing.
  const auto at = std::lower_bound(Masked.begin(), Masked.end(), record);
  const bool present = at != Masked.end() && *at == record;
  if (masked && !present) Masked.insert(at, record);
  if (!masked && present) Masked.erase(at);
}

void Assign(std::vector<int> records) {
  std::erase_if(records, [](int r) { return r < 1; });
  std::sort(records.begin(), records.end());
  records.erase(std::unique(records.begin(), records.end()), records.end());
  Masked = std::move(records);
}

void Clear() {
  Masked.clear();
}

}  // namespace recordmask
