#include "app/host_heap.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orbeka {

void tuneHostHeap() {
#if defined(__GLIBC__)
    // Setting it also stops glibc from moving the trim threshold with it.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHostMapThresholdBytes));
#endif
}

}  // namespace orbeka
