// The list of the records that the fits use: the masked ones left out.
#include "unmasked.h"

#include "recordmask.h"

namespace analysis {

UnmaskedList Unmasked(const DATA_T* list, int count) {
  UnmaskedList out;
  const int masked = static_cast<int>(recordmask::Masked.size());
  out.records.reserve(count + 1 > masked ? count + 1 - masked : 1);
  out.number.reserve(out.records.capacity());
  out.records.push_back(DATA_T{});
  out.number.push_back(0);
  // The mask is sorted: walk it beside the records.
  auto next = recordmask::Masked.begin();
  for (int k = 1; k <= count; ++k) {
    while (next != recordmask::Masked.end() && *next < k) ++next;
    if (next != recordmask::Masked.end() && *next == k) continue;
    out.records.push_back(list[k]);
    out.number.push_back(k);
  }
  out.count = static_cast<int>(out.records.size()) - 1;
  return out;
}

int DropMasked(DATA_T* list, int count) {
  auto next = recordmask::Masked.begin();
  int kept = 0;
  for (int k = 1; k <= count; ++k) {
    while (next != recordmask::Masked.end() && *next < k) ++next;
    if (next != recordmask::Masked.end() && *next == k) continue;
    list[++kept] = list[k];
  }
  return kept;
}

}  // namespace analysis
