// The allocator's settings for long fits (glibc's mallopt and malloc_trim).
#include "uheap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace numerics {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  // 32 MiB is the largest threshold glibc takes; blocks beyond it are
  // mapped on their own. A fixed threshold also stops glibc from raising it
  // by itself, which it would do only after the first large block went back.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace numerics
