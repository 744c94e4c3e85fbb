// Problems: which details fall into one problem, and what is counted for each.
#include "app/model/eventfilter.h"
#include "app/model/logfilelist.h"
#include "app/model/problemreport.h"
#include "logfixture.h"
#include "logstore/logfileformat.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeq {
namespace {

using test::LogRow;

struct SameFault {
    const char* Name;
    const char* A;
    const char* B;
};

class ProblemSignatureSame : public ::testing::TestWithParam<SameFault> {};

// The message prints both raw details, so a failing pair can be told apart among the instantiated
// cases.
TEST_P(ProblemSignatureSame, FallIntoOneProblem)
{
    const SameFault& c = GetParam();
    EXPECT_EQ(ProblemSignature(QString::fromUtf8(c.A)), ProblemSignature(QString::fromUtf8(c.B)))
        << c.A << "\n" << c.B;
}

// Each case's Name becomes the test's name, so names must stay unique and usable as gtest
// identifiers. The pairs show what a signature ignores: decimal and grouped numbers, hex addresses
// with or without 0x, braced and bare GUIDs in either case, drive, share and Unix paths, text in
// single or double quotes, every line after the first (with either line ending), and runs of
// spaces at the ends or between words.
INSTANTIATE_TEST_SUITE_P(
    Details, ProblemSignatureSame,
    ::testing::Values(
        SameFault{"Numbers", "Timeout after 30 seconds on row 12", "Timeout after 5 seconds on row 1,207"},
        SameFault{"Decimals", "Heat loss 12.5 W/K above limit", "Heat loss 3.75 W/K above limit"},
        SameFault{"Addresses",
                  "Access violation at address 0040A1B2 in module 'Exe.exe'. Read of address 00000000",
                  "Access violation at address 7FF61C20 in module 'Other.dll'. Read of address 0000001C"},
        SameFault{"PrefixedHex", "Bad handle 0x1F passed", "Bad handle 0xDEADBEEF passed"},
        SameFault{"BracedGuids", "Session {0F8FAD5B-D9CB-469F-A165-70867728950E} not found",
                  "Session {7c9e6679-7425-40de-944b-e07fc1f90ae7} not found"},
        SameFault{"BareGuids", "Job 0f8fad5b-d9cb-469f-a165-70867728950e failed",
                  "Job 7C9E6679-7425-40DE-944B-E07FC1F90AE7 failed"},
        SameFault{"WindowsPaths", "Cannot open C:\\Users\\ann\\My Documents\\House 1.zeq for writing",
                  "Cannot open D:\\Jobs\\b.zeq for writing"},
        SameFault{"SharePaths", "Cannot reach \\\\server\\share\\jobs\\a.zeq.", "Cannot reach \\\\nas2\\x."},
        SameFault{"UnixPaths", "/home/ann/Logs/Exe_202502.zeqlog: permission denied",
                  "/tmp/x.zeqlog: permission denied"},
        SameFault{"SingleQuotedNames", "Table 'Fuel' has no row 'Mains gas'",
                  "Table 'Heating Systems' has no row 'Don't know'"},
        SameFault{"DoubleQuotedNames", "Cannot open file \"C:\\a b\\c.zeq\". Access is denied",
                  "Cannot open file \"/tmp/x\". Access is denied"},
        SameFault{"OtherLinesDiffer", "Save failed: disk full\nat TStore.Save line 10",
                  "Save failed: disk full\r\nat TOther.Write line 99"},
        SameFault{"SpacesAround", "  Save   failed  ", "Save failed"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Exact signatures, not just equality. Variable parts become <n>, <hex>, <guid> and <path>, while
// quoted text becomes <name> inside its kept quotes. The URL is left whole, "1.1" turns into a
// single <n>, and an empty detail gives an empty signature.
TEST(ProblemSignature, KeepsWhatNamesTheFault)
{
    struct Case {
        const char* Detail;
        const char* Signature;
    };
    const Case cases[] = {
        {"Timeout after 30 s", "Timeout after <n> s"},
        {"Read of address 0040A1B2 by {0F8FAD5B-D9CB-469F-A165-70867728950E}", "Read of address <hex> by <guid>"},
        {"Cannot open C:\\Jobs\\a.zeq.", "Cannot open <path>."},
        {"Table 'Fuel' missing", "Table '<name>' missing"},
        // Digits inside a name, apostrophes and words of hexadecimal letters stay.
        {"Win32 error: can't load SAP10 table; deface failed", "Win32 error: can't load SAP10 table; deface failed"},
        {"HTTP/1.1 status 503 from https://portal/api/", "HTTP/<n> status <n> from https://portal/api/"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProblemSignature(QString::fromUtf8(c.Detail)), QString::fromUtf8(c.Signature)) << c.Detail;
}

TEST(ProblemSignature, LooksAtABoundedPartOfAHugeLine)
{
    // Five million characters of plain word text contain nothing to replace. The signature can
    // stay within kMaxSignatureInput only if no more than that many characters of the input are
    // looked at.
    const QString huge = QStringLiteral("Bad value ") + QString(5'000'000, QLatin1Char('x'));
    // With the input cut to kMaxSignatureInput quotes, half as many pairs become '<name>', eight
    // characters each. That gives a length of exactly four times the bound.
    EXPECT_LE(ProblemSignature(huge).size(), kMaxSignatureInput);
    // Every pair of quotes becomes '<name>'.
    EXPECT_EQ(ProblemSignature(QString(100000, QLatin1Char('\''))).size(), 4 * kMaxSignatureInput);
}

// Program, Version, Machine, Events, First and Last keep their defaults. The next test shows that
// two default observations count two events, so a default observation weighs one event. All
// observations share session "S" unless one is given.
TProblemObservation Seen(TZEQ_EventLogType type, const char* title, const char* detail, const char* session = "S")
{
    TProblemObservation o;
    o.Type = type;
    o.Title = QString::fromUtf8(title);
    o.Detail = QString::fromUtf8(detail);
    o.Session = QString::fromUtf8(session);
    return o;
}

// A problem is keyed by type, title and first-line signature. The warning and the information
// observations are dropped entirely, leaving four problems. The doubled one comes first, and the
// other three tie at one event.
TEST(ProblemReport, OtherTitleTypeOrFirstLineIsAnotherProblem)
{
    TProblemReport report;
    report.Add(Seen(eltError, "Save failed", "Disk full at row 3"));
    report.Add(Seen(eltError, "Save failed", "Disk full at row 4"));      // same problem
    report.Add(Seen(eltError, "Load failed", "Disk full at row 3"));      // another title
    report.Add(Seen(eltException, "Save failed", "Disk full at row 3"));  // another type
    report.Add(Seen(eltError, "Save failed", "Disk missing at row 3"));   // another first line
    report.Add(Seen(eltWarning, "Save failed", "Disk full at row 3"));    // not a problem at all
    report.Add(Seen(eltInformation, "Save failed", "Disk full at row 3"));
    const std::vector<TProblem> problems = report.Problems();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0].Key, (TProblemKey{eltError, QStringLiteral("Save failed"), QStringLiteral("Disk full at row <n>")}));
    EXPECT_EQ(problems[0].Events, 2);
    for (std::size_t i = 1; i < problems.size(); ++i)
        EXPECT_EQ(problems[i].Events, 1);
}

// Each observation stands for Events events of one session, as when a session's events from one
// file are folded together before being added.
TEST(ProblemReport, WeightedObservationsSumEventsAndCountSessionsAndMachinesOnce)
{
    TProblemReport report;
    auto row = [](const char* session, const char* machine, const char* version, std::int64_t events, double first,
                  double last, const char* detail) {
        TProblemObservation o = Seen(eltException, "Unhandled", detail, session);
        o.Program = QStringLiteral("Exe");
        o.Version = QString::fromUtf8(version);
        o.Machine = QString::fromUtf8(machine);
        o.Events = events;
        o.First = first;
        o.Last = last;
        return o;
    };
    // Session A appears twice, once per monthly file. Sessions must therefore be counted as
    // distinct names rather than as observations.
    report.Add(row("A", "m1", "1.0", 5, 100.5, 101.0, "Access violation at 0040A1B2\nfirst trace"));
    report.Add(row("A", "m1", "1.0", 2, 102.0, 103.0, "Access violation at 7FF61C20\nlatest trace"));  // next month's file
    report.Add(row("B", "m2", "1.1", 1, 99.0, 99.5, "Access violation at 00000000"));
    // Session C has no machine, and an empty machine is not counted. Events sum to 5+2+1+1 = 9,
    // sessions A, B and C give 3, and machines m1 and m2 give 2. First is the smallest First
    // (99.0) and Last the largest Last (103.0). The example is the second observation's detail,
    // which both ends last and was added last.
    report.Add(row("C", "", "1.1", 1, 99.2, 99.2, "Access violation at 00000001"));
    ASSERT_TRUE(report.MachinesKnown());
    const std::vector<TProblem> problems = report.Problems();
    ASSERT_EQ(problems.size(), 1u);
    const TProblem& p = problems[0];
    EXPECT_EQ(p.Events, 9);
    EXPECT_EQ(p.Sessions, 3);
    EXPECT_EQ(p.Machines, 2);
    EXPECT_DOUBLE_EQ(p.First, 99.0);
    EXPECT_DOUBLE_EQ(p.Last, 103.0);
    EXPECT_EQ(p.Example, QStringLiteral("Access violation at 7FF61C20\nlatest trace"));
    // Version counts are weighted by events: 1.0 gets 5+2 = 7 and 1.1 gets 1+1 = 2.
    EXPECT_EQ(p.Versions, (std::vector<TProblemVersion>{{QStringLiteral("Exe"), QStringLiteral("1.0"), 7},
                                                        {QStringLiteral("Exe"), QStringLiteral("1.1"), 2}}));

    // With no observation naming a machine, MachinesKnown is false and Machines stays zero rather
    // than counting empty names.
    TProblemReport unknown;
    unknown.Add(Seen(eltError, "x", "y"));
    EXPECT_FALSE(unknown.MachinesKnown());
    EXPECT_EQ(unknown.Problems()[0].Machines, 0);
}

// Problems are ordered by summed events, not by observations or sessions. Heavy is one observation
// weighing 10, Common is three observations of weight one across sessions A and B, and Rare is 1.
TEST(ProblemReport, MostFrequentFirst)
{
    TProblemReport report;
    report.Add(Seen(eltError, "Rare", "r"));
    for (int i = 0; i < 3; ++i)
        report.Add(Seen(eltError, "Common", "c", i == 0 ? "A" : "B"));
    TProblemObservation heavy = Seen(eltException, "Heavy", "h");
    heavy.Events = 10;
    report.Add(heavy);
    const std::vector<TProblem> problems = report.Problems();
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0].Key.Title, QStringLiteral("Heavy"));
    EXPECT_EQ(problems[1].Key.Title, QStringLiteral("Common"));
    EXPECT_EQ(problems[1].Sessions, 2);
    EXPECT_EQ(problems[2].Key.Title, QStringLiteral("Rare"));
}

// Writes real log files under a temporary directory, so the whole path from file reading through
// session building to problem collection is exercised. In these rows, type 2 reads as eltError and
// type 3 as eltException. The single type 1 row ("Low disk") is not counted as a problem.
class ProblemsOfFiles : public ::testing::Test {
protected:
    QString File(const char* name, const std::vector<LogRow>& rows)
    {
        const QString path = FDir.filePath(QString::fromUtf8(name));
        test::WriteLogFile(path, rows);
        return path;
    }
    static LogRow Row(const char* time, const char* title, const char* guid, const char* detail, long long type)
    {
        return LogRow{time, title, guid, detail, type};
    }
    QTemporaryDir FDir;
};

TEST_F(ProblemsOfFiles, CountsEventsSessionsVersionsAndTimes)
{
    // A's second failure has an extra line but the same first-line signature. C has no start row
    // in this file, so its version is empty. The expected Versions order fits events descending,
    // then program and version ascending, which also matches the other tests.
    const QString file = File("Designer_202502.zeqlog", {
        Row("03/02/2025 09:00:00", "Application Start", "A", "Version 1.0.1.0", 0),
        Row("03/02/2025 09:10:00", "Save failed", "A", "Cannot write C:\\Jobs\\a.zeq", 2),
        Row("03/02/2025 09:20:00", "Save failed", "A", "Cannot write C:\\Jobs\\b.zeq\nsecond line", 2),
        Row("03/02/2025 09:30:00", "Low disk", "A", "90% full", 1),
        Row("04/02/2025 10:00:00", "Application Start", "B", "Version 1.0.2.0", 0),
        Row("04/02/2025 10:05:00", "Save failed", "B", "Cannot write D:\\x.zeq", 2),
        Row("04/02/2025 10:06:00", "Unhandled", "B", "Access violation at 0040A1B2", 3),
        Row("05/02/2025 11:00:00", "Save failed", "C", "Cannot write E:\\y.zeq", 2),  // began last month
    });
    TLogSessionList sessions;
    GetEventSessions(QStringList{file}, sessions);
    // CollectProblems turns each session's events into observations carrying the session's program
    // and the version from its start row.
    const std::vector<TProblem> problems = CollectProblems(sessions).Problems();
    ASSERT_EQ(problems.size(), 2u);

    const TProblem& save = problems[0];
    EXPECT_EQ(save.Key, (TProblemKey{eltError, QStringLiteral("Save failed"), QStringLiteral("Cannot write <path>")}));
    EXPECT_EQ(save.Events, 4);
    EXPECT_EQ(save.Sessions, 3);
    EXPECT_EQ(save.Versions, (std::vector<TProblemVersion>{{QStringLiteral("Designer"), QStringLiteral("1.0.1.0"), 2},
                                                           {QStringLiteral("Designer"), QString(), 1},
                                                           {QStringLiteral("Designer"), QStringLiteral("1.0.2.0"), 1}}));
    // The example is the detail of the latest failure, C's on 05/02.
    EXPECT_EQ(save.Example, QStringLiteral("Cannot write E:\\y.zeq"));
    // First and Last come from the times of the first and last counted failure, not from the start
    // rows around them.
    TDateTime first = 0, last = 0;
    ASSERT_TRUE(TryReadEventTime(QStringView(u"03/02/2025 09:10:00"), first));
    ASSERT_TRUE(TryReadEventTime(QStringView(u"05/02/2025 11:00:00"), last));
    EXPECT_DOUBLE_EQ(save.First, first);
    EXPECT_DOUBLE_EQ(save.Last, last);

    EXPECT_EQ(problems[1].Key.Type, eltException);
    EXPECT_EQ(problems[1].Versions,
              (std::vector<TProblemVersion>{{QStringLiteral("Designer"), QStringLiteral("1.0.2.0"), 1}}));

    // A filter narrows what is counted.
    TEventFilter after;
    // Moving From past the first failure drops A's two failures on 03/02. It leaves B's and C's,
    // two events in two sessions, while the exception still forms the second problem.
    after.From = first + 1;
    const TEventMatcher matcher(after);
    const std::vector<TProblem> later = CollectProblems(sessions, &matcher).Problems();
    ASSERT_EQ(later.size(), 2u);
    EXPECT_EQ(later[0].Events, 2);
    EXPECT_EQ(later[0].Sessions, 2);
}

TEST_F(ProblemsOfFiles, ASessionOverTwoMonthlyFilesIsOneSessionWithItsStartsVersion)
{
    const QString january = File("Designer_202501.zeqlog", {
        Row("31/01/2025 23:50:00", "Application Start", "A", "Version 2.0.0.1", 0),
        Row("31/01/2025 23:55:00", "Save failed", "A", "Disk full on drive 1", 2),
    });
    const QString february = File("Designer_202502.zeqlog", {
        Row("01/02/2025 00:05:00", "Save failed", "A", "Disk full on drive 2", 2),
        Row("01/02/2025 00:10:00", "Application Finish", "A", "", 0),
        Row("01/02/2025 09:00:00", "Application Start", "B", "Version 2.0.0.2", 0),
        Row("01/02/2025 09:05:00", "Save failed", "B", "Disk full on drive 3", 2),
    });
    TLogSessionList sessions;
    GetEventSessions(ExpandLogPaths({FDir.path()}), sessions);
    // The directory lists the newer month first, so the joining must not depend on reading a
    // session's start before its later events.
    ASSERT_EQ(QStringList({february, january}), ExpandLogPaths({FDir.path()}));
    const std::vector<TProblem> problems = CollectProblems(sessions).Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Events, 3);
    EXPECT_EQ(problems[0].Sessions, 2);
    EXPECT_EQ(problems[0].Versions, (std::vector<TProblemVersion>{{QStringLiteral("Designer"), QStringLiteral("2.0.0.1"), 2},
                                                                  {QStringLiteral("Designer"), QStringLiteral("2.0.0.2"), 1}}));
}

// The program is taken from the part of each file's name before the underscore. With no start
// rows, both versions are empty. Both rows share type, title and detail, so they form one problem
// split only by program.
TEST_F(ProblemsOfFiles, ProgramsComeFromEachFilesName)
{
    const QString a = File("Designer_202502.zeqlog", {Row("03/02/2025 09:10:00", "Save failed", "A", "x", 2)});
    const QString b = File("Checker_202502.zeqlog", {Row("03/02/2025 09:20:00", "Save failed", "B", "x", 2)});
    TLogSessionList sessions;
    GetEventSessions(QStringList{a, b}, sessions);
    const std::vector<TProblem> problems = CollectProblems(sessions).Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].Versions, (std::vector<TProblemVersion>{{QStringLiteral("Checker"), QString(), 1},
                                                                  {QStringLiteral("Designer"), QString(), 1}}));
}

}  // namespace
}  // namespace zeq

namespace zeq {
namespace {

TEST(ProblemFilter, LetsThroughTheEventsOfOneProblemOnly)
{
    auto event = [](TZEQ_EventLogType type, const char* title, const char* detail) {
        TLogEvent e;
        e.SetZEQ_EventLogType(type);
        e.SetTitle(QString::fromUtf8(title));
        e.SetDetail(QString::fromUtf8(detail));
        return e;
    };
    TEventFilter filter;
    filter.Problem = TProblemKey{eltError, QStringLiteral("Save failed"), QStringLiteral("Disk <n> full")};
    EXPECT_FALSE(filter.IsEmpty());
    const TEventMatcher matcher(filter);
    // Only the first line of the detail is compared, so "\nmore" does not stop the match. A
    // different type, title or first-line signature each rejects the event.
    EXPECT_TRUE(matcher.MatchesEvent(event(eltError, "Save failed", "Disk 2 full\nmore")));
    EXPECT_FALSE(matcher.MatchesEvent(event(eltException, "Save failed", "Disk 2 full")));
    EXPECT_FALSE(matcher.MatchesEvent(event(eltError, "Load failed", "Disk 2 full")));
    EXPECT_FALSE(matcher.MatchesEvent(event(eltError, "Save failed", "Disk missing")));
    // Re-filtering from this problem's matches is right only for the same problem.
    TEventFilter other = filter;
    // Problem is held optionally, so a copied filter can change just its title.
    other.Problem->Title = QStringLiteral("Load failed");
    // IsNarrowedBy decides whether the current matches can be filtered again instead of reading
    // everything again. The same problem qualifies, while another problem or an empty filter would
    // need events this matcher has already dropped.
    EXPECT_TRUE(matcher.IsNarrowedBy(filter));
    EXPECT_FALSE(matcher.IsNarrowedBy(other));
    EXPECT_FALSE(matcher.IsNarrowedBy(TEventFilter{}));
    // An empty matcher passes every event, so any problem filter narrows it.
    EXPECT_TRUE(TEventMatcher(TEventFilter{}).IsNarrowedBy(filter));
}

}  // namespace
}  // namespace zeq
