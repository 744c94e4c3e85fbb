/*
 * Turns log events into a per-type count timeline. A TTimelineCounter accumulates counts per hour
 * index as events are added. Finish then lays those hours out as consecutive equal-width buckets:
 * one hour each when the events span at most two days, otherwise whole days, widened until no more
 * than kMaxTimelineBuckets remain. CountTimeline feeds the counter the events of sessions a
 * matcher passes, and CountShownTimeline feeds it what the tree shows. TimelineBucketAt maps a
 * moment back to a bucket from the first bucket's start and width, so it relies on Finish making
 * every bucket equally wide.
 */
#include "app/model/timelinebuckets.h"

#include "app/model/eventfilter.h"
#include "app/model/eventtreemodel.h"

#include <algorithm>
#include <limits>

namespace zeq {

// Types this switch does not list land in tlOther.
TTimelineLayer TimelineLayerOf(TZEQ_EventLogType type)
{
    switch (type) {
    case eltInformation: return tlInformation;
    case eltWarning: return tlWarning;
    case eltError: return tlError;
    case eltException: return tlException;
    }
    return tlOther;
}

std::int64_t TTimelineBucket::Total() const
{
    std::int64_t total = 0;
    for (const std::int64_t count : Counts)
        total += count;
    return total;
}

// Inverse of HourIndex, day part negative before day 0: hourIndex -5 gives day 0 and hour -5,
// corrected to day -1 and hour 19, so the result is -1 - 19/24 = -1.7917, which HourIndex maps
// back to -1*24 + 19 = -5.
TDateTime TTimelineCounter::HourStart(std::int64_t hourIndex)
{
    // Floor division: hours before day 0 still count forward within their day.
    std::int64_t day = hourIndex / 24;
    std::int64_t hour = hourIndex % 24;
    if (hour < 0) {
        hour += 24;
        --day;
    }
    // Before day 0 the fraction's magnitude is the time of day.
    const double fraction = static_cast<double>(hour) / 24.0;
    return day < 0 ? static_cast<double>(day) - fraction : static_cast<double>(day) + fraction;
}

TTimeline TTimelineCounter::Finish() const
{
    // With no events added, the default timeline is returned with no buckets and zero totals.
    TTimeline timeline;
    if (FHours.empty())
        return timeline;
    std::int64_t first = std::numeric_limits<std::int64_t>::max();
    std::int64_t last = std::numeric_limits<std::int64_t>::min();
    for (const auto& [hour, counts] : FHours) {
        first = std::min(first, hour);
        last = std::max(last, hour);
    }
    // Floors toward minus infinity, matching the day part HourIndex built: hour -5 gives (-5 - 23)
    // / 24 = -1.
    auto dayOf = [](std::int64_t hour) { return hour >= 0 ? hour / 24 : (hour - 23) / 24; };
    const std::int64_t firstDay = dayOf(first);
    const std::int64_t lastDay = dayOf(last);
    const std::int64_t days = lastDay - firstDay + 1;
    std::int64_t firstSlot = 0;  // in hours
    std::int64_t slotHours = 0;
    std::int64_t bucketCount = 0;
    // Two days or fewer: hour buckets from midnight of the first day, 24 per day, so 48 for two
    // days.
    if (days <= 2) {
        timeline.Unit = TTimelineUnit::Hour;
        firstSlot = firstDay * 24;
        slotHours = 1;
        bucketCount = days * 24;
    } else {
        timeline.Unit = TTimelineUnit::Day;
        // Ceiling division keeps the count at or under kMaxTimelineBuckets: 4000 days give 3 days
        // per bucket and ceil(4000 / 3) = 1334 buckets of 72 hours.
        const std::int64_t perBucket = (days + kMaxTimelineBuckets - 1) / kMaxTimelineBuckets;
        timeline.DaysPerBucket = static_cast<int>(perBucket);
        firstSlot = firstDay * 24;
        slotHours = perBucket * 24;
        bucketCount = (days + perBucket - 1) / perBucket;
    }
    timeline.Buckets.resize(static_cast<std::size_t>(bucketCount));
    for (std::int64_t i = 0; i < bucketCount; ++i) {
        TTimelineBucket& bucket = timeline.Buckets[static_cast<std::size_t>(i)];
        bucket.Start = HourStart(firstSlot + i * slotHours);
        bucket.End = HourStart(firstSlot + (i + 1) * slotHours);
    }
    for (const auto& [hour, counts] : FHours) {
        // Every hour lies between firstSlot and the end of the last day, so this index is never
        // negative and always below bucketCount.
        TTimelineBucket& bucket = timeline.Buckets[static_cast<std::size_t>((hour - firstSlot) / slotHours)];
        for (std::size_t layer = 0; layer < kTimelineLayers; ++layer) {
            bucket.Counts[layer] += counts[layer];
            timeline.Totals[layer] += counts[layer];
        }
    }
    // The tallest bucket's total, against which the strip scales every bar.
    for (const TTimelineBucket& bucket : timeline.Buckets)
        timeline.MostInBucket = std::max(timeline.MostInBucket, bucket.Total());
    return timeline;
}

TTimeline CountTimeline(const TLogSessionList& sessions, const TEventMatcher* matcher)
{
    TTimelineCounter counter;
    // One title cache serves every event of this call.
    TTitleMatchCache titles;
    // A session the matcher rejects is skipped whole, before any of its events are tested.
    for (const auto& session : sessions) {
        if (matcher && !matcher->MatchesSession(*session))
            continue;
        for (const auto& event : session->FEvents)
            if (!matcher || matcher->MatchesEvent(*event, &titles))
                counter.Add(*event);
    }
    return counter.Finish();
}

TTimeline CountShownTimeline(const TEventTreeModel& tree)
{
    TTimelineCounter counter;
    tree.ForEachShownEvent([&counter](const TLogEvent& event) { counter.Add(event); });
    return counter.Finish();
}

// Buckets are equally wide, so the index is the offset in hours divided by the width: with width
// 72, an hour 150 past the first start falls in bucket 2.
int TimelineBucketAt(const TTimeline& timeline, TDateTime moment)
{
    const auto& buckets = timeline.Buckets;
    if (buckets.empty())
        return -1;
    const std::int64_t hour = TTimelineCounter::HourIndex(moment);
    const std::int64_t first = TTimelineCounter::HourIndex(buckets.front().Start);
    const std::int64_t width = TTimelineCounter::HourIndex(buckets.front().End) - first;
    if (hour < first || width <= 0)
        return -1;
    const std::int64_t at = (hour - first) / width;
    // A moment past the last bucket's end gives -1, as one before the first does.
    return at < static_cast<std::int64_t>(buckets.size()) ? static_cast<int>(at) : -1;
}

}  // namespace zeq
