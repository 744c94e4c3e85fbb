#pragma once
// How the C library's allocator grows its heaps, set once at a program's start.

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

}  // namespace zeq
