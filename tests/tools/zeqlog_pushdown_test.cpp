// zeqlog tree and sessions with filters that SQL narrows: what they print
// against the whole read filtered in memory, over two monthly files and over
// one of them alone.
#include "app/model/eventtreemodel.h"
#include "app/model/logfilelist.h"
#include "logfixture.h"
#include "logstore/logfileformat.h"
#include "tools/zeqlog/filteredread.h"
#include "tools/zeqlog/zeqlogcommands.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <sstream>
#include <gtest/gtest.h>

namespace zeq {
namespace {

using test::LogRow;

// X runs over the month's end with two starts; Z has no finish and two rows
// of one second; W has a lower-case GUID and text outside ASCII; V has
// neither start nor finish.
const std::string GX = "{AAAAAAAA-0000-4000-8000-000000000001}";
const std::string GY = "{BBBBBBBB-0000-4000-8000-000000000002}";
const std::string GZ = "{CCCCCCCC-0000-4000-8000-000000000003}";
const std::string GW = "{dddddddd-0000-4000-8000-00000000000d}";
const std::string GV = "{EEEEEEEE-0000-4000-8000-000000000005}";

LogRow Row(const char* time, const char* title, const std::string& guid, const char* detail, long long type)
{
    return LogRow{time, title, guid, detail, type};
}

class ZeqlogPushdown : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FLogs = FDir.filePath(QStringLiteral("Logs"));
        ASSERT_TRUE(QDir().mkpath(FLogs));
        FJanuary = FLogs + QStringLiteral("/Prog_202501.zeqlog");
        test::WriteLogFile(FJanuary, {
            Row("15/01/2025 08:00:00", "Application Start", GZ, "Version 1.0.1.0", 0),
            Row("15/01/2025 08:00:01", "Computer Name", GZ, "WS-01", 0),
            Row("15/01/2025 08:05:00", "Save failed", GZ, "DISK Full on drive C:", 2),
            Row("15/01/2025 08:05:00", "Save retried", GZ, "disk full again", 1),
            Row("20/01/2025 09:00:00", "Application Start", GW, "Version 1.0.2.0", 0),
            Row("20/01/2025 09:01:00", "Ошибка записи", GW, "Файл ЗАПИСАН не был", 2),
            Row("20/01/2025 09:02:00", "\u212Aelvin probe", GW, "Temperature read", 0),
            Row("20/01/2025 09:03:00", "Straße", GW, "\u017Ftreet name", 1),
            Row("20/01/2025 09:04:00", "Application Finish", GW, "", 0),
            Row("31/01/2025 23:50:00", "Application Start", GX, "Version 1.0.1.0", 0),
            Row("31/01/2025 23:55:00", "Disk Full", GX, "C: drive", 2),
            Row("31/01/2025 23:56:00", "Application Start", GX, "Version 1.0.1.1", 0),
        });
        test::WriteLogFile(FLogs + QStringLiteral("/Prog_202502.zeqlog"), {
            Row("01/02/2025 00:05:00", "Calculation Warning", GX, "Heat loss, walls", 1),
            Row("01/02/2025 00:07:00", "Unhandled", GX, "Access violation", 3),
            Row("01/02/2025 00:10:00", "Application Finish", GX, "", 0),
            Row("03/02/2025 10:00:00", "Application Start", GY, "Version 1.0.1.0", 0),
            Row("03/02/2025 10:01:00", "Exception", GY, "Access violation at address 00000000", 3),
            Row("03/02/2025 10:02:00", "Low disk", GY, "90% full", 1),
            Row("03/02/2025 10:03:00", "Application Finish", GY, "", 0),
            Row("04/02/2025 11:00:00", "Note", GV, "only information", 0),
        });
    }

    QTemporaryDir FDir;
    QString FLogs;
    QString FJanuary;
};

// What the command printed before SQL took its filters: every event read,
// the tree filtered in memory.
std::string OutputOf(const TZeqlogOptions& o, const TLogSessionList& sessions)
{
    TEventTreeModel model;
    model.SetFilter(o.Filter);
    model.BuildEventTree(sessions);
    std::ostringstream out;
    if (o.Command == QLatin1String("sessions"))
        o.Json ? WriteSessionsJson(model, out) : WriteSessionLines(model, out);
    else
        o.Json ? WriteTreeJson(model, out) : WriteTreeText(model, out);
    return out.str();
}

std::string WholeReadOutput(const TZeqlogOptions& o)
{
    TLogSessionList sessions;
    GetEventSessions(ExpandLogPaths(o.Paths), sessions);
    return OutputOf(o, sessions);
}

// Narrowed however many rows the filter lets through (the fixture is small).
const TFilteredReadLimits kAlways{.MostCandidateShare = 1};

struct FilterCase {
    const char* Name;
    QStringList Filter;
    bool Narrowed;     // whether SQL narrows the tree's reading
    bool ShowsEvents;  // over both files
};

TEST_F(ZeqlogPushdown, NarrowedReadingPrintsWhatTheWholeReadPrints)
{
    const QString x = QString::fromStdString(GX);
    const std::vector<FilterCase> cases = {
        {"errors", {"--type", "error"}, true, true},
        {"exceptions and warnings", {"--type", "exception,warning"}, true, true},
        {"information", {"--type", "information"}, true, true},
        {"a type no event has", {"--type", "7"}, true, false},
        {"a session crossing files", {"--session", x}, true, true},
        {"a session by another case, without braces", {"--session", "DDDDDDDD-0000-4000-8000-00000000000D"}, true, true},
        {"a session and a type", {"--session", x, "--type", "error"}, true, true},
        {"a word in either case", {"--grep", "disk"}, true, true},
        {"a word a title outside ASCII holds folded", {"--grep", "KELVIN"}, true, true},
        {"a word a detail outside ASCII holds folded", {"--grep", "street"}, true, true},
        {"a word outside ASCII", {"--grep", "файл"}, false, true},
        {"a regular expression", {"--grep", "disk\\s+full"}, false, true},
        {"a regular expression and a type", {"--grep", "acc.ss", "--type", "exception"}, true, true},
        {"a word and a type", {"--grep", "full", "--type", "warning"}, true, true},
        {"a word no event holds", {"--grep", "nowhere"}, true, false},
        {"a time range", {"--since", "2025-01-31", "--until", "2025-02-01"}, true, true},
    };
    for (const QString& path : {FLogs, FJanuary}) {
        for (const FilterCase& c : cases) {
            for (const QStringList& command : {QStringList{"tree"}, QStringList{"tree", "--json"},
                                               QStringList{"sessions"}, QStringList{"sessions", "--json"}}) {
                const QStringList arguments = command + c.Filter + QStringList{path};
                SCOPED_TRACE(c.Name + (" " + arguments.join(' ')).toStdString());
                const TZeqlogParse parse = ParseZeqlogArguments(arguments);
                ASSERT_TRUE(parse.Options) << parse.Error.toStdString();
                std::ostringstream out, err;
                EXPECT_EQ(RunZeqlog(arguments, out, err), 0) << err.str();
                EXPECT_EQ(err.str(), "");
                const std::string expected = WholeReadOutput(*parse.Options);
                EXPECT_EQ(out.str(), expected);
                if (path == FLogs && command == QStringList{"tree"}) {
                    EXPECT_EQ(expected.find("\n    ") != std::string::npos, c.ShowsEvents) << expected;
                }
                // Narrowed however many rows the filter lets through, with
                // too many sessions to summarise in the first scan (a second
                // scan then summarises the matching ones), and with each file
                // scanned in parts that cut through sessions.
                const bool whole = command.front() == QLatin1String("sessions");
                for (const TFilteredReadLimits& limits :
                     {kAlways, TFilteredReadLimits{.MostSessionsSummarised = 1, .MostCandidateShare = 1},
                      TFilteredReadLimits{.MostCandidateShare = 1, .LeastRowsPerPart = 1, .MostThreads = 3},
                      TFilteredReadLimits{.MostSessionsSummarised = 2, .MostCandidateShare = 1, .LeastRowsPerPart = 1,
                                          .MostThreads = 3}}) {
                    const TEventMatcher matcher(parse.Options->Filter);
                    TLogSessionList sessions;
                    const bool narrowed =
                        ReadFilteredSessions(ExpandLogPaths({path}), matcher, whole, sessions, nullptr, limits);
                    if (!whole) {
                        EXPECT_EQ(narrowed, c.Narrowed);
                    }
                    if (narrowed) {
                        EXPECT_EQ(OutputOf(*parse.Options, sessions), expected);
                    }
                }
            }
        }
    }
}

TEST_F(ZeqlogPushdown, SessionsOfAFilteredTreeHoldOnlyTheirMatchesButWholeSessionCounts)
{
    TEventFilter filter;
    filter.Types = std::set<TZEQ_EventLogType>{eltError};
    const TEventMatcher matcher(filter);
    TLogSessionList sessions;
    ASSERT_TRUE(ReadFilteredSessions(ExpandLogPaths({FLogs}), matcher, false, sessions, nullptr, kAlways));
    // Newest first: X (its finish in February), then W and Z of January.
    ASSERT_EQ(sessions.size(), 3u);
    const TLogSession& x = *sessions[0];
    EXPECT_EQ(x.SessionGUID().toStdString(), GX);
    ASSERT_EQ(x.FEvents.size(), 1u);
    EXPECT_EQ(x.FEvents[0]->Title(), QStringLiteral("Disk Full"));
    EXPECT_EQ(x.FErrorCount, 1);
    EXPECT_EQ(x.FExceptionCount, 1);  // in the other file
    // The earlier of its two starts, as the whole read keeps it; the finish from February.
    TDateTime start = 0, finish = 0;
    ASSERT_TRUE(TryReadEventTime(std::string_view("31/01/2025 23:50:00"), start));
    ASSERT_TRUE(TryReadEventTime(std::string_view("01/02/2025 00:10:00"), finish));
    EXPECT_EQ(x.FSessionStart, start);
    EXPECT_EQ(x.FSessionEnd, finish);
    EXPECT_EQ(sessions[1]->SessionGUID().toStdString(), GW);
    EXPECT_EQ(sessions[2]->SessionGUID().toStdString(), GZ);
    EXPECT_EQ(sessions[2]->FSessionEnd, NoSessionDate);

    // The session lines count every event: only a filter on the session alone narrows them.
    EXPECT_FALSE(ReadFilteredSessions(ExpandLogPaths({FLogs}), matcher, true, sessions, nullptr, kAlways));
    EXPECT_TRUE(sessions.empty());

    // A filter that lets through most of the first rows reads every event.
    TEventFilter most;
    most.Types = std::set<TZEQ_EventLogType>{eltInformation, eltWarning};
    EXPECT_FALSE(ReadFilteredSessions(ExpandLogPaths({FLogs}), TEventMatcher(most), false, sessions));
}

TEST_F(ZeqlogPushdown, PartsOfAFileScannedApartTellWhatOneScanTells)
{
    // Each row a part of its own: each session has rows in several. Y comes
    // first by its newest row and keeps its earlier start, both in later
    // parts than its first row; Z's error count takes two parts.
    const QString file = FDir.filePath(QStringLiteral("Cut_202503.zeqlog"));
    test::WriteLogFile(file, {
        Row("05/03/2025 10:10:00", "Application Start", GY, "", 0),
        Row("05/03/2025 10:20:00", "Save failed", GZ, "", 2),
        Row("05/03/2025 10:00:00", "Application Start", GY, "", 0),
        Row("05/03/2025 10:30:00", "Disk full", GY, "", 2),
        Row("05/03/2025 10:25:00", "Save failed again", GZ, "", 2),
    });
    const QStringList arguments{"tree", "--json", "--type", "error", file};
    const TZeqlogParse parse = ParseZeqlogArguments(arguments);
    ASSERT_TRUE(parse.Options);
    const TEventMatcher matcher(parse.Options->Filter);
    TLogSessionList sessions;
    ASSERT_TRUE(ReadFilteredSessions({file}, matcher, false, sessions, nullptr,
                                     {.MostCandidateShare = 1, .LeastRowsPerPart = 1, .MostThreads = 2}));
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->SessionGUID().toStdString(), GY);
    TDateTime start = 0;
    ASSERT_TRUE(TryReadEventTime(std::string_view("05/03/2025 10:00:00"), start));
    EXPECT_EQ(sessions[0]->FSessionStart, start);
    EXPECT_EQ(sessions[1]->FErrorCount, 2);
    EXPECT_EQ(OutputOf(*parse.Options, sessions), WholeReadOutput(*parse.Options));
}

TEST_F(ZeqlogPushdown, TypesStoredAsAnyKindOfValueAreTakenAsTheWholeReadTakesThem)
{
    // A filter of types alone is tested by the summary, not by SQL: a NULL,
    // values past one byte, text and a real must pass as they would there.
    const QString file = FDir.filePath(QStringLiteral("Types_202503.zeqlog"));
    test::WriteLogFile(file, {
        Row("05/03/2025 10:00:00", "Application Start", GY, "", 0),
        LogRow{"05/03/2025 10:01:00", "No type", GY, "", std::nullopt},
        Row("05/03/2025 10:02:00", "Past a byte", GY, "", 258),
        Row("05/03/2025 10:03:00", "Below zero", GY, "", -254),
        Row("05/03/2025 10:04:00", "Text with a number first", GZ, "", 0),
        Row("05/03/2025 10:05:00", "A real", GZ, "", 0),
        Row("05/03/2025 10:06:00", "Text without one", GZ, "", 0),
        Row("05/03/2025 10:07:00", "Warning", GZ, "", 1),
    });
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("update Logs set EventType = '2 of them' where Title = 'Text with a number first';"
                "update Logs set EventType = 2.7 where Title = 'A real';"
                "update Logs set EventType = 'none' where Title = 'Text without one'");
    }
    for (const char* types : {"error", "information", "error,information", "warning"}) {
        SCOPED_TRACE(types);
        const TZeqlogParse parse = ParseZeqlogArguments({"tree", "--json", "--type", types, file});
        ASSERT_TRUE(parse.Options);
        TLogSessionList sessions;
        ASSERT_TRUE(ReadFilteredSessions({file}, TEventMatcher(parse.Options->Filter), false, sessions, nullptr, kAlways));
        EXPECT_EQ(OutputOf(*parse.Options, sessions), WholeReadOutput(*parse.Options));
    }
}

TEST_F(ZeqlogPushdown, RowsTheWholeReadRefusesLeaveTheReadingToIt)
{
    // A time that is not one in a candidate row: the whole read reports it.
    // (Rows that no filter reads are no longer looked at.)
    const QString file = FDir.filePath(QStringLiteral("Bad_202503.zeqlog"));
    test::WriteLogFile(file, {
        Row("05/03/2025 10:00:00", "Application Start", GY, "", 0),
        Row("not a time", "Save failed", GY, "", 2),
    });
    TEventFilter filter;
    filter.Types = std::set<TZEQ_EventLogType>{eltError};
    TLogSessionList sessions;
    EXPECT_FALSE(ReadFilteredSessions({file}, TEventMatcher(filter), false, sessions, nullptr, kAlways));
    std::ostringstream out, err;
    EXPECT_EQ(RunZeqlog({"tree", "--type", "error", file}, out, err), 1);
    EXPECT_NE(err.str().find("is not a valid date and time"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace zeq
