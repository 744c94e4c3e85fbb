#include "platform/heaptuning.h"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ where it applies
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/mman.h>
#include <unistd.h>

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

void ReleasePages(void* begin, std::size_t bytes)
{
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = (from + page - 1) / page * page;
    const std::uintptr_t end = (from + bytes) / page * page;
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
}

}  // namespace zeq
