/*
 * Checks the event tree model on hand-built session lists: day rows on top, session rows under the
 * day each session started, and event rows under their session, each with date, type and message
 * columns. Each test fills FSessions through MakeSession and calls Build to turn the list into the
 * tree. It then reads cells through Text and colours through Color, both of which first move to
 * the wanted column of the same row. The last test runs Qt's model tester over a build and a
 * Clear, so the signals a view relies on are checked as well.
 */
#include "app/model/eventtreemodel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace zeq;

namespace {

// United Kingdom settings give the day/month/year dates and 24-hour times that the expected texts
// below are written in, e.g. 03/02/2025 14:05:09.
const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

struct EventRow {
    TDateTime When;
    const char* Title;
    TZEQ_EventLogType Type = eltInformation;
};

// Start and end are taken as given, not from the events, and set after every event is added; pass
// NoSessionDate to leave either out.
std::unique_ptr<TLogSession> MakeSession(const char* guid, TDateTime start, TDateTime end,
                                         const std::vector<EventRow>& events = {})
{
    auto s = std::make_unique<TLogSession>();
    s->SetSessionGUID(QString::fromLatin1(guid));
    for (const EventRow& row : events) {
        auto e = std::make_unique<TLogEvent>();
        e->SetEventDate(row.When);
        e->SetTitle(QString::fromLatin1(row.Title));
        e->SetZEQ_EventLogType(row.Type);
        s->AddEvent(std::move(e));
    }
    s->SetSessionStart(start);
    s->SetSessionEnd(end);
    return s;
}

class TreeTest : public ::testing::Test {
protected:
    void Build()
    {
        FModel.BuildEventTree(FSessions);
    }
    QString Text(const QModelIndex& index, int column) const
    {
        // siblingAtColumn keeps the row and the parent, so one index per row serves every column.
        return FModel.data(index.siblingAtColumn(column)).toString();
    }
    QVariant Color(const QModelIndex& index, int column) const
    {
        // An invalid QVariant means the model gives that cell no colour.
        return FModel.data(index.siblingAtColumn(column), TEventTreeModel::ColorNumberRole);
    }

    TLogSessionList FSessions;
    TEventTreeModel FModel{nullptr, kUK};
};

// Whole days; adding a fraction picks a time of day, e.g. Feb3 + 0.5 is 12:00:00, as
// SessionDateText shows below.
const TDateTime Feb3 = EncodeDate(2025, 2, 3);
const TDateTime Feb4 = EncodeDate(2025, 2, 4);

}  // namespace

TEST_F(TreeTest, EmptyListGivesEmptyTree)
{
    Build();
    EXPECT_EQ(FModel.rowCount(), 0);
    EXPECT_EQ(FModel.headerData(0, Qt::Horizontal).toString(), "Event date");
    EXPECT_EQ(FModel.headerData(1, Qt::Horizontal).toString(), "Event Type");
    EXPECT_EQ(FModel.headerData(2, Qt::Horizontal).toString(), "Message");
}

// In this case the day rows come newest day first, and the sessions in each day keep list order: d
// starts earlier than a on the 4th but still follows it. c starts at 23:59 on the 3rd (23/24 +
// 59/1440 of a day) and ends on the 4th, yet stays under the 3rd. e has no end and is still placed
// by its start.
TEST_F(TreeTest, SessionsFallUnderTheDayTheyStartedInListOrder)
{
    FSessions.push_back(MakeSession("a", Feb4 + 0.5, Feb4 + 0.6));
    FSessions.push_back(MakeSession("b", Feb3 + 0.2, Feb3 + 0.3));
    FSessions.push_back(MakeSession("c", Feb3 + 23.0 / 24 + 59.0 / 1440, Feb4 + 0.01));  // 23:59, ends next day
    FSessions.push_back(MakeSession("d", Feb4 + 0.1, Feb4 + 0.2));
    FSessions.push_back(MakeSession("e", Feb3 + 0.9, NoSessionDate));
    Build();
    ASSERT_EQ(FModel.rowCount(), 2);
    const QModelIndex day4 = FModel.index(0, 0);
    const QModelIndex day3 = FModel.index(1, 0);
    EXPECT_EQ(Text(day4, 0), "Tue 04 Feb");
    EXPECT_EQ(Text(day3, 0), "Mon 03 Feb");
    auto guids = [&](const QModelIndex& day) {
        QStringList out;
        for (int r = 0; r < FModel.rowCount(day); ++r)
            out << FModel.NodeData(FModel.index(r, 0, day))->LogSession->SessionGUID();
        return out.join(',');
    };
    EXPECT_EQ(guids(day4), "a,d");
    EXPECT_EQ(guids(day3), "b,c,e");
}

// Every session with no start goes under one day row with a fixed DayDate, shown as Fri 01 Jan,
// whatever its end; b's end on the 3rd does not move it.
TEST_F(TreeTest, SessionsWithoutStartShareOneDay)
{
    FSessions.push_back(MakeSession("a", NoSessionDate, NoSessionDate));
    FSessions.push_back(MakeSession("b", NoSessionDate, Feb3));
    Build();
    ASSERT_EQ(FModel.rowCount(), 1);
    EXPECT_EQ(Text(FModel.index(0, 0), 0), "Fri 01 Jan");
    EXPECT_EQ(FModel.NodeData(FModel.index(0, 0))->DayDate, -657434.0);
    EXPECT_EQ(FModel.rowCount(FModel.index(0, 0)), 2);
}

// A session row shows Session in column 0 and nothing in column 1; column 2 says which dates are
// missing, or is empty when both exist. The no-start day comes first because its first session,
// both, heads the list; start and full share the 3rd.
TEST_F(TreeTest, SessionMessages)
{
    FSessions.push_back(MakeSession("both", NoSessionDate, NoSessionDate));
    FSessions.push_back(MakeSession("start", Feb3, NoSessionDate));
    FSessions.push_back(MakeSession("end", NoSessionDate, Feb3));
    FSessions.push_back(MakeSession("full", Feb3 + 0.1, Feb3 + 0.2));
    Build();
    struct Case {
        int day, row;
        const char* message;
    } cases[] = {{0, 0, "No session start or end dates"}, {0, 1, "No session start date"},
                 {1, 0, "No session end date"}, {1, 1, ""}};
    for (const Case& c : cases) {
        const QModelIndex session = FModel.index(c.row, 0, FModel.index(c.day, 0));
        EXPECT_EQ(Text(session, 0), "Session");
        EXPECT_EQ(Text(session, 1), "");
        EXPECT_EQ(Text(session, 2), c.message);
    }
    // What the detail labels show for a session with a start and no finish.
    EXPECT_EQ(FModel.SessionDateText(Feb3 + 0.5), "03/02/2025 12:00:00");
    // No date gives an empty text rather than a fixed day.
    EXPECT_EQ(FModel.SessionDateText(NoSessionDate), "");
}

// Column 0 holds the event date and time, column 1 a short type name and column 2 the title. Only
// column 1 is coloured, and only for warnings, errors and exceptions; information and the unknown
// type 7 get no colour, and type 7 gets no name. The last event falls exactly at midnight, so its
// date is shown without a time.
TEST_F(TreeTest, EventCellsAndColours)
{
    const TDateTime t = EncodeDateTime(2025, 2, 3, 14, 5, 9);
    FSessions.push_back(MakeSession("s", t, NoSessionDate,
                                    {{t, "Info", eltInformation},
                                     {t, "Warn", eltWarning},
                                     {t, "Err", eltError},
                                     {t, "Exc", eltException},
                                     {Feb3, "Seven", static_cast<TZEQ_EventLogType>(7)}}));
    Build();
    const QModelIndex session = FModel.index(0, 0, FModel.index(0, 0));
    struct Case {
        const char* date;
        const char* type;
        QVariant color;
    } cases[] = {{"03/02/2025 14:05:09", "Inf", {}},
                 {"03/02/2025 14:05:09", "Warn", 32896},
                 {"03/02/2025 14:05:09", "Err", 255},
                 {"03/02/2025 14:05:09", "Except", 255},
                 {"03/02/2025", "", {}}};
    ASSERT_EQ(FModel.rowCount(session), 5);
    for (int row = 0; row < 5; ++row) {
        const QModelIndex e = FModel.index(row, 0, session);
        EXPECT_EQ(Text(e, 0), cases[row].date) << row;
        EXPECT_EQ(Text(e, 1), cases[row].type) << row;
        EXPECT_EQ(Color(e, 1), cases[row].color) << row;
        EXPECT_FALSE(Color(e, 0).isValid()) << row;
        EXPECT_FALSE(Color(e, 2).isValid()) << row;
    }
    EXPECT_EQ(Text(FModel.index(0, 0, session), 2), "Info");
}

// Runs once per type with a fresh list each time. An error or exception in loud turns its session
// row and its day red in column 0 while quiet stays plain; a warning colours neither.
TEST_F(TreeTest, ErrorsAndExceptionsColourTheSessionAndItsDay)
{
    struct Case {
        TZEQ_EventLogType type;
        bool red;
    } cases[] = {{eltInformation, false}, {eltWarning, false}, {eltError, true}, {eltException, true}};
    for (const Case& c : cases) {
        FSessions.clear();
        FSessions.push_back(MakeSession("quiet", Feb3 + 0.1, NoSessionDate, {{Feb3 + 0.1, "x"}}));
        FSessions.push_back(MakeSession("loud", Feb3 + 0.2, NoSessionDate, {{Feb3 + 0.2, "y", c.type}}));
        Build();
        const QModelIndex day = FModel.index(0, 0);
        EXPECT_EQ(Color(day, 0), c.red ? QVariant(255) : QVariant()) << int(c.type);
        EXPECT_FALSE(Color(FModel.index(0, 0, day), 0).isValid());
        EXPECT_EQ(Color(FModel.index(1, 0, day), 0), c.red ? QVariant(255) : QVariant()) << int(c.type);
        // The session's message column stays uncoloured even when the session itself is red.
        EXPECT_FALSE(Color(FModel.index(1, 2, day), 2).isValid());
    }
}

// The tester is attached before Build, so the reset that Build makes is checked too.
TEST_F(TreeTest, ModelIsConsistentForViews)
{
    const TDateTime t = EncodeDateTime(2025, 2, 3, 14, 5, 9);
    FSessions.push_back(MakeSession("a", t, t, {{t, "1"}, {t, "2", eltError}}));
    FSessions.push_back(MakeSession("b", Feb4, NoSessionDate, {{Feb4, "3"}}));
    FSessions.push_back(MakeSession("c", t, NoSessionDate, {}));
    QAbstractItemModelTester tester(&FModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    Build();
    // Day 0 is the 3rd because a heads the list; session a is its first row, and event row 1 is
    // its second event, "2", taken at column 2.
    const QModelIndex event = FModel.index(1, 2, FModel.index(0, 0, FModel.index(0, 0)));
    ASSERT_TRUE(event.isValid());
    EXPECT_EQ(FModel.parent(event), FModel.index(0, 0, FModel.index(0, 0)));
    EXPECT_EQ(FModel.parent(FModel.parent(event)), FModel.index(0, 0));
    EXPECT_EQ(FModel.NodeData(event)->LogEvent->Title(), "2");
    // Clear leaves no day rows.
    FModel.Clear();
    EXPECT_EQ(FModel.rowCount(), 0);
}
