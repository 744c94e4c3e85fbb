#pragma once
// How the C library's allocator grows its heaps, set once at a program's start,
// and giving memory back to the system.
#include <cstddef>

namespace zeq {

// Reading a month of events makes millions of small allocations; the
// allocator's default growth step (128 KB) turns that into thousands of
// system calls that remap the heap. Growing in large steps costs address
// space only: pages are not touched until used.
void TuneHeapForLargeReads();

// Gives back to the system what the allocator's heaps hold free, in every
// thread's heap: a read's working memory is freed on its worker thread,
// and the main thread's heap would not reuse it.
void ReleaseFreeHeapMemory();

// Tells the system that the whole pages inside [begin, begin + bytes) are not
// needed any more: they stop counting towards the program's memory at once,
// and read as zeros if touched again. For memory the caller owns, still
// allocated, whose contents it will not read again.
void ReleasePages(void* begin, std::size_t bytes);

}  // namespace zeq
