#include "platform/heaptuning.h"

#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zeq {

void TuneHeapForLargeReads()
{
#if defined(__GLIBC__)
    // 64 MB, a thread heap's largest size: each new heap is then made
    // writable whole at once instead of a page at a time as it fills.
    // Smaller pads still grow thread heaps page by page.
    constexpr int kHeapGrowthStep = 64 * 1024 * 1024;
    mallopt(M_TOP_PAD, kHeapGrowthStep);
#endif
}

void ReleaseFreeHeapMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace zeq
