// The timeline's counts: per day and per hour against the rows written to a
// file and read back, through a filter as the tree shows it, and the cut of
// days and hours at the edges.
#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "app/model/timelinebuckets.h"
#include "logfixture.h"
#include "viewerfixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace zeq {
namespace {

using test::LogRow;

const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

// What a bucket holds, keyed by its start as the rows write times.
using TExpected = std::map<std::string, TTimelineCounts>;

// Straight from the rows' texts ("dd/mm/yyyy hh:nn:ss"): the day, or the day and hour.
TExpected ExpectedFromRows(const std::vector<LogRow>& rows, bool hours, int onlyType = -1)
{
    TExpected expected;
    for (const LogRow& row : rows) {
        if (onlyType >= 0 && *row.EventType != onlyType)
            continue;
        const std::string& time = *row.EventTime;
        const std::string key = hours ? time.substr(0, 13) + ":00" : time.substr(0, 10);
        ++expected[key][TimelineLayerOf(static_cast<TZEQ_EventLogType>(*row.EventType))];
    }
    return expected;
}

// The non-empty buckets, keyed alike.
TExpected NonEmptyBuckets(const TTimeline& timeline)
{
    TExpected found;
    const bool hours = timeline.Unit == TTimelineUnit::Hour;
    for (const TTimelineBucket& bucket : timeline.Buckets)
        if (bucket.Total() > 0)
            found[FormatDateTime(hours ? u"dd/mm/yyyy hh:nn" : u"dd/mm/yyyy", bucket.Start, kUK).toStdString()] =
                bucket.Counts;
    return found;
}

class TimelineTest : public ::testing::Test {
protected:
    TLogSessionList Read(const std::vector<LogRow>& rows)
    {
        const QString file = FDir.filePath(QStringLiteral("timeline.zeqlog"));
        QFile::remove(file);
        test::WriteLogFile(file, rows);
        TLogSessionList sessions;
        GetEventSessions(file, sessions);
        return sessions;
    }
    QTemporaryDir FDir;
};

TEST_F(TimelineTest, CountsPerDayMatchTheRowsWithEmptyDaysBetween)
{
    std::vector<LogRow> rows = test::FourSessions();
    rows.push_back({"09/02/2025 07:00:00", "Late", "E", "", 3});
    const TLogSessionList sessions = Read(rows);
    const TTimeline timeline = CountTimeline(sessions);

    ASSERT_EQ(timeline.Unit, TTimelineUnit::Day);
    EXPECT_EQ(timeline.DaysPerBucket, 1);
    // 3 to 9 February, one bucket each; 7 and 8 February are empty.
    ASSERT_EQ(timeline.Buckets.size(), 7u);
    EXPECT_EQ(timeline.Buckets.front().Start, EncodeDate(2025, 2, 3));
    EXPECT_EQ(timeline.Buckets.back().End, EncodeDate(2025, 2, 10));
    EXPECT_EQ(timeline.Buckets[4].Total(), 0);
    EXPECT_EQ(NonEmptyBuckets(timeline), ExpectedFromRows(rows, false));
    // Session A's events after midnight count on 4 February, their own day.
    EXPECT_EQ(timeline.Buckets[1].Counts, (TTimelineCounts{0, 1, 1, 1, 0}));
    EXPECT_EQ(timeline.Totals, (TTimelineCounts{2, 1, 2, 7, 1}));
    EXPECT_EQ(timeline.MostInBucket, 3);
}

TEST_F(TimelineTest, TwoDaysOrLessAreCountedPerHour)
{
    const std::vector<LogRow> rows = {
        {"03/02/2025 00:00:00", "Application Start", "A", "", 0}, {"03/02/2025 00:59:59", "Saved", "A", "", 0},
        {"03/02/2025 13:30:00", "Save failed", "A", "", 2},       {"03/02/2025 13:31:00", "Crash", "A", "", 3},
        {"04/02/2025 23:59:59", "Low disk", "B", "", 1},
    };
    const TTimeline timeline = CountTimeline(Read(rows));
    ASSERT_EQ(timeline.Unit, TTimelineUnit::Hour);
    // Both whole days, hour by hour.
    ASSERT_EQ(timeline.Buckets.size(), 48u);
    EXPECT_EQ(timeline.Buckets.front().Start, EncodeDate(2025, 2, 3));
    EXPECT_NEAR(timeline.Buckets[13].Start, EncodeDateTime(2025, 2, 3, 13, 0, 0), 1e-9);
    EXPECT_NEAR(timeline.Buckets[13].End, EncodeDateTime(2025, 2, 3, 14, 0, 0), 1e-9);
    EXPECT_EQ(NonEmptyBuckets(timeline), ExpectedFromRows(rows, true));

    // One day alone is a day of hours too.
    const TTimeline oneDay = CountTimeline(Read({rows[2]}));
    EXPECT_EQ(oneDay.Unit, TTimelineUnit::Hour);
    EXPECT_EQ(oneDay.Buckets.size(), 24u);
    // Three days are days.
    EXPECT_EQ(CountTimeline(Read({rows[0], {"05/02/2025 08:00:00", "Late", "B", "", 0}})).Unit, TTimelineUnit::Day);
}

TEST_F(TimelineTest, TheTreesFilterAndItsDayNodesGiveTheSameCounts)
{
    // No session runs past midnight here: each day node holds that day's events.
    std::vector<LogRow> rows = test::FourSessions();
    rows.erase(rows.begin(), rows.begin() + 4);  // session A
    rows.push_back({"05/02/2025 08:40:00", "Save failed", "C", "", 2});
    rows.push_back({"06/02/2025 12:10:00", "Save failed", "D", "", 2});
    const TLogSessionList sessions = Read(rows);
    TEventTreeModel tree;
    tree.BuildEventTree(sessions);

    const TTimeline all = CountShownTimeline(tree);
    EXPECT_EQ(all.Totals, CountTimeline(sessions).Totals);
    for (int row = 0; row < tree.rowCount(); ++row) {
        const QModelIndex day = tree.index(row, 0);
        std::int64_t events = 0;
        for (int s = 0; s < tree.rowCount(day); ++s)
            events += tree.rowCount(tree.index(s, 0, day));
        const int bucket = TimelineBucketAt(all, tree.NodeData(day)->DayDate);
        ASSERT_GE(bucket, 0);
        EXPECT_EQ(all.Buckets[static_cast<std::size_t>(bucket)].Total(), events) << row;
    }

    // Errors only: the tree's filter, and a matcher over the sessions, count alike.
    const TEventFilter errors{.Types = std::set<TZEQ_EventLogType>{eltError}};
    tree.SetFilter(errors);
    const TTimeline shown = CountShownTimeline(tree);
    EXPECT_EQ(NonEmptyBuckets(shown), ExpectedFromRows(rows, true, eltError));
    const TEventMatcher matcher(errors);
    EXPECT_EQ(NonEmptyBuckets(CountTimeline(sessions, &matcher)), NonEmptyBuckets(shown));
    // The range is what is shown: 5 and 6 February, hour by hour.
    ASSERT_EQ(shown.Unit, TTimelineUnit::Hour);
    EXPECT_EQ(shown.Buckets.size(), 48u);
}

TEST(TimelineCounterTest, HoursAndDaysCutAsTheTreeCuts)
{
    struct Case {
        TDateTime When;
        std::int64_t Hour;
    };
    const Case cases[] = {
        {0.0, 0},
        {0.5, 12},
        {1.0 - 0.4 / 86400000.0, 23},  // rounds to midnight, but stays in its day as std::trunc keeps it
        {2.0 + 1.0 / 24 - 1e-12, 49},  // 01:00 less a hair rounds to 01:00
        {-1.25, -24 + 6},              // before day 0: day -1, 06:00
        {-0.25, 6},                    // day 0 either side of zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.When);
        EXPECT_EQ(TTimelineCounter::HourIndex(c.When), c.Hour);
        // The start of the hour lies in the same hour.
        EXPECT_EQ(TTimelineCounter::HourIndex(TTimelineCounter::HourStart(c.Hour)), c.Hour);
    }
}

TEST(TimelineCounterTest, OrderDoesNotMatterAndLongSpansGroupDays)
{
    auto event = [](TDateTime when, TZEQ_EventLogType type) {
        TLogEvent e;
        e.SetEventDate(when);
        e.SetZEQ_EventLogType(type);
        return e;
    };
    const TDateTime day = EncodeDate(2020, 1, 1);
    TTimelineCounter counter;
    // Back and forth over ten years, with an odd type.
    for (const TDateTime when : {day + 3650.5, day + 0.1, day + 3650.7, day + 1.2, day + 0.3})
        counter.Add(event(when, eltWarning));
    counter.Add(event(day + 2, static_cast<TZEQ_EventLogType>(7)));
    const TTimeline timeline = counter.Finish();
    ASSERT_EQ(timeline.Unit, TTimelineUnit::Day);
    EXPECT_EQ(timeline.DaysPerBucket, 3);  // 3651 days in at most 1500 buckets
    EXPECT_LE(timeline.Buckets.size(), static_cast<std::size_t>(kMaxTimelineBuckets));
    EXPECT_EQ(timeline.Buckets.front().Counts[tlWarning], 3);  // the first three days
    EXPECT_EQ(timeline.Buckets.front().Counts[tlOther], 1);
    EXPECT_EQ(timeline.Buckets.back().Counts[tlWarning], 2);
    EXPECT_EQ(TimelineBucketAt(timeline, day + 3650.6), static_cast<int>(timeline.Buckets.size()) - 1);
    EXPECT_EQ(TimelineBucketAt(timeline, day - 1), -1);
    EXPECT_EQ(TimelineBucketAt(timeline, day + 4000), -1);

    // Nothing shown: no buckets.
    EXPECT_TRUE(TTimelineCounter().Finish().Buckets.empty());
}

}  // namespace
}  // namespace zeq
