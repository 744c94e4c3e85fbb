#pragma once
// What the timeline above the tree draws: the events shown, counted per day
// (per hour when they span two days or less) and per type. Days are the date
// part of the event's own time, the same cut the tree makes for its day
// nodes; hours are those of the time of day.
#include "app/model/logsession.h"
#include "logstore/eventlogtype.h"
#include "platform/datetime.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace zeq {

class TEventMatcher;
class TEventTreeModel;

// The parts of a bar from the axis up. Exceptions and errors stand on the
// axis: there no taller part can push them out of view, and bars compare
// at a glance. Information, the bulk, goes last; odd types on top.
enum TTimelineLayer : std::uint8_t {
    tlException = 0,
    tlError = 1,
    tlWarning = 2,
    tlInformation = 3,
    tlOther = 4,
};
inline constexpr std::size_t kTimelineLayers = 5;
TTimelineLayer TimelineLayerOf(TZEQ_EventLogType type);

using TTimelineCounts = std::array<std::int64_t, kTimelineLayers>;

struct TTimelineBucket {
    TDateTime Start = 0;  // midnight or the full hour
    TDateTime End = 0;    // the next bucket's start
    TTimelineCounts Counts{};
    std::int64_t Total() const;
};

enum class TTimelineUnit { Hour, Day };

struct TTimeline {
    TTimelineUnit Unit = TTimelineUnit::Day;
    // Day buckets hold more than one day only when the log spans more days
    // than kMaxTimelineBuckets.
    int DaysPerBucket = 1;
    // Consecutive, empty ones included, from the first event's day (or its
    // midnight hour) to the last's; none when nothing is shown.
    std::vector<TTimelineBucket> Buckets;
    TTimelineCounts Totals{};
    std::int64_t MostInBucket = 0;
};

// A strip is a few hundred pixels wide: a decade of days is not drawn day by day.
inline constexpr int kMaxTimelineBuckets = 1500;

// Counts events in one pass, in any order. An event costs a compare and an
// add while events come in time order; otherwise a hash look-up.
class TTimelineCounter {
public:
    void Add(const TLogEvent& event)
    {
        const std::int64_t hour = HourIndex(event.EventDate());
        if (hour != FLastHour || !FLast) {
            FLast = &FHours[hour];
            FLastHour = hour;
        }
        ++(*FLast)[TimelineLayerOf(event.ZEQ_EventLogType())];
    }
    TTimeline Finish() const;

    // Hours since the tree's day 0 (30 December 1899), over the day of
    // std::trunc, as the tree's day nodes cut, and the time of day rounded
    // to the millisecond, as the texts show it.
    static std::int64_t HourIndex(TDateTime value)
    {
        const double day = std::trunc(value);
        const auto ms = static_cast<std::int64_t>(std::llround(std::fabs(value - day) * 86400000.0));
        const std::int64_t hour = ms >= 86400000 ? 23 : ms / 3600000;
        return static_cast<std::int64_t>(day) * 24 + hour;
    }
    // The first moment of an hour (or, with hour 0, of a day) so numbered.
    static TDateTime HourStart(std::int64_t hourIndex);

private:
    std::unordered_map<std::int64_t, TTimelineCounts> FHours;
    std::int64_t FLastHour = 0;
    TTimelineCounts* FLast = nullptr;
};

// The timeline of `sessions` as far as `matcher` lets events through (null: all).
TTimeline CountTimeline(const TLogSessionList& sessions, const TEventMatcher* matcher = nullptr);

// The timeline of what `tree` shows now, filtered or not.
TTimeline CountShownTimeline(const TEventTreeModel& tree);

// The bucket that holds `moment`, or -1.
int TimelineBucketAt(const TTimeline& timeline, TDateTime moment);

}  // namespace zeq
