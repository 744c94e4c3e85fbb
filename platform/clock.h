#pragma once
// The local wall clock, replaceable in tests so that "three minutes later"
// or "midnight at the end of a month" need no waiting.
#include "platform/datetime.h"

#include <functional>

namespace zeq {

TDateTime Now();
TDateTime Date();  // today at 00:00

// Installs a replacement clock until the returned guard is destroyed.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(std::function<TDateTime()> clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

private:
    std::function<TDateTime()> FPrevious;
};

}  // namespace zeq
