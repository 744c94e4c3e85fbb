#pragma once
// Lets another thread follow a log read and stop it.
#include "platform/errors.h"

#include <atomic>
#include <cstdint>

namespace zeq {

// A read asked to stop through TReadControl::Cancel.
ZEQ_DECLARE_ERROR(EReadCancelled, EZeqError);

// Shared between the thread that reads and the threads that watch or stop it;
// every member is safe to call from any thread.
class TReadControl {
public:
    void Cancel() noexcept { FCancelled.store(true, std::memory_order_relaxed); }
    bool Cancelled() const noexcept { return FCancelled.load(std::memory_order_relaxed); }

    // Rows read so far (by the reader, for progress displays).
    std::int64_t RowsRead() const noexcept { return FRowsRead.load(std::memory_order_relaxed); }
    void AddRowsRead(std::int64_t count) noexcept { FRowsRead.fetch_add(count, std::memory_order_relaxed); }

private:
    std::atomic<bool> FCancelled{false};
    std::atomic<std::int64_t> FRowsRead{0};
};

// Sleeps for `seconds` in short slices, so that a cancel ends it soon.
void PauseUnlessCancelled(double seconds, const TReadControl& control);

}  // namespace zeq
