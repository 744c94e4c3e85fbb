/*
 * Returns the local time as a TDateTime from the system clock, unless a ScopedClockOverride has
 * installed a replacement function. Nested overrides each put back the one they displaced when
 * destroyed.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <cmath>
#include <mutex>

namespace zeq {

namespace {
std::mutex gClockLock;
std::function<TDateTime()> gClock;

TDateTime SystemNow()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}
}  // namespace

TDateTime Now()
{
    std::function<TDateTime()> clock;
    {
        std::lock_guard lock(gClockLock);
        // The clock is copied under the lock and called after it is released, so a clock function
        // may itself call Now or install an override without deadlocking on the non-recursive
        // mutex.
        clock = gClock;
    }
    return clock ? clock() : SystemNow();
}

TDateTime Date()
{
    return std::trunc(Now());
}

ScopedClockOverride::ScopedClockOverride(std::function<TDateTime()> clock)
{
    std::lock_guard lock(gClockLock);
    FPrevious = std::exchange(gClock, std::move(clock));
}

ScopedClockOverride::~ScopedClockOverride()
{
    std::lock_guard lock(gClockLock);
    gClock = std::move(FPrevious);
}

}  // namespace zeq
