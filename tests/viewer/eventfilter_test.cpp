/*
 * Checks how the event tree model filters by text, expression, event type, dates and session, and
 * how it counts matches. It also checks stepping to the next match or error, applying a filter
 * from a worker thread, and expressions that cannot finish. SetUp writes a log file into a
 * temporary folder and reads it into a session list for each test. Most tests build a
 * TEventTreeModel from that list and compare DumpTree's "day/session/title;" string with what
 * Fresh gives: a model that had the filter before its tree was built. Model testers watch each
 * change, so a wrong signal fails at once.
 */
#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "treedump.h"
#include "viewerfixture.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zeq;
using zeq::test::LogRow;

namespace {

// UK formats give day labels such as "Mon 03 Feb" and read dates as day/month/year, so 07/02/2025
// is Friday 7 February.
const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

using Types = std::set<TZEQ_EventLogType>;

// The four sessions of the window tests, plus E with texts outside ASCII
// (on 07 Feb) and a long detail with the word at its very end.
std::vector<LogRow> Fixture()
{
    std::vector<LogRow> rows = zeq::test::FourSessions();
    rows.push_back({"07/02/2025 09:00:00", "Application Start", "{E0E0E0E0-AAAA-BBBB-CCCC-DDDDDDDDDDDD}", "", 0});
    rows.push_back({"07/02/2025 09:01:00", "Überprüfung", "{E0E0E0E0-AAAA-BBBB-CCCC-DDDDDDDDDDDD}",
                    "Datei ÄRGER.txt fehlt", 1});
    rows.push_back({"07/02/2025 09:02:00", "Report", "{E0E0E0E0-AAAA-BBBB-CCCC-DDDDDDDDDDDD}",
                    std::string(500, '.') + "needLE", 0});
    return rows;
}

class FilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test gets its own file and session list, so no model shares sessions with another
        // test.
        const QString path = FDir.filePath("log.zeqlog");
        zeq::test::WriteLogFile(path, Fixture());
        GetEventSessions(path, FSessions);
    }

    // What a fresh model shows for the filter.
    std::string Fresh(const TEventFilter& filter)
    {
        // Setting the filter before BuildEventTree means no earlier tree or filter can affect the
        // result. That makes this dump the reference for the incremental checks.
        TEventTreeModel model(nullptr, kUK);
        model.SetFilter(filter);
        model.BuildEventTree(FSessions);
        return zeq::test::DumpTree(model);
    }

    QTemporaryDir FDir;
    TLogSessionList FSessions;
};

}  // namespace

TEST_F(FilterTest, QueriesKeepMatchingEventsWithTheirSessionsAndDays)
{
    const TDateTime feb5 = EncodeDateTime(2025, 2, 5, 0, 0, 0);
    // In the expected trees days run newest first, and within a day sessions and events also run
    // newest first. For example, the "one day" case lists Unhandled at 08:30 before C's
    // Application Start.
    struct Case {
        const char* name;
        TEventFilter filter;
        const char* tree;
    } cases[] = {
        {"title, any case", {.Text = "LOW DISK"}, "Mon 03 Feb/A/Low disk;"},
        {"detail", {.Text = "violation"}, "Wed 05 Feb/C/Unhandled;"},
        {"title or detail", {.Text = "version"}, "Mon 03 Feb/A/Application Start;Mon 03 Feb/B/Application Start;"},
        {"end of a long detail", {.Text = "needle"}, "Fri 07 Feb/E/Report;"},
        {"outside ASCII, any case", {.Text = "ärger"}, "Fri 07 Feb/E/Überprüfung;"},
        {"outside ASCII in a title", {.Text = "ÜBERPRÜF"}, "Fri 07 Feb/E/Überprüfung;"},
        {"regular expression", {.Text = "^(save|unhandled)", .RegularExpression = true},
         "Wed 05 Feb/C/Unhandled;Mon 03 Feb/A/Save failed;"},
        {"expression over the detail", {.Text = "disk \\d+%", .RegularExpression = true}, "Mon 03 Feb/A/Low disk;"},
        {"expression outside ASCII over the detail, any case", {.Text = "ärger\\.TXT", .RegularExpression = true},
         "Fri 07 Feb/E/Überprüfung;"},
        {"word characters outside ASCII", {.Text = "^datei \\w+\\.txt", .RegularExpression = true},
         "Fri 07 Feb/E/Überprüfung;"},
        {"expression text taken literally without the switch", {.Text = "disk \\d+%"}, ""},
        {"errors and exceptions", {.Types = Types{eltError, eltException}},
         "Wed 05 Feb/C/Unhandled;Mon 03 Feb/A/Save failed;"},
        {"no type at all", {.Types = Types{}}, ""},
        {"warnings only", {.Types = Types{eltWarning}},
         "Fri 07 Feb/E/Überprüfung;Thu 06 Feb/D/No internet;Mon 03 Feb/A/Low disk;"},
        {"one day, inclusive bounds", {.From = feb5, .Until = EncodeDateTime(2025, 2, 5, 8, 30, 0)},
         "Wed 05 Feb/C/Unhandled;Wed 05 Feb/C/Application Start;"},
        {"from a moment on", {.From = EncodeDateTime(2025, 2, 6, 12, 30, 0)},
         "Fri 07 Feb/E/Report;Fri 07 Feb/E/Überprüfung;Fri 07 Feb/E/Application Start;"
         "Thu 06 Feb/D/Application Finish;"},
        // A's events after midnight stay under the day A started.
        {"until a moment", {.Until = EncodeDateTime(2025, 2, 3, 10, 0, 0)}, "Mon 03 Feb/B/Application Start;"},
        {"one session, case and braces aside", {.SessionGuid = "e0e0e0e0-aaaa-bbbb-cccc-dddddddddddd"},
         "Fri 07 Feb/E/Report;Fri 07 Feb/E/Überprüfung;Fri 07 Feb/E/Application Start;"},
        {"braced session", {.SessionGuid = "{d}"},
         "Thu 06 Feb/D/Application Finish;Thu 06 Feb/D/No internet;Thu 06 Feb/D/Application Start;"},
        {"all combined", {.Text = "application", .Types = Types{eltInformation}, .From = feb5, .SessionGuid = "C"},
         "Wed 05 Feb/C/Application Finish;Wed 05 Feb/C/Application Start;"},
        {"nothing matches", {.Text = "no such words anywhere"}, ""},
        {"unknown session", {.SessionGuid = "Z"}, ""},
    };
    // Both bounds are inclusive: Until 10:00 on 03 Feb keeps B's start at exactly 10:00. Without
    // RegularExpression the text is matched literally, so "disk \d+%" finds nothing.
    for (const Case& c : cases)
        EXPECT_EQ(Fresh(c.filter), c.tree) << c.name;
}

// Details are matched as the file's UTF-8 bytes; bytes that are not UTF-8
// are matched as the detail area shows them (U+FFFD in their place).
TEST(DetailExpressionTest, MatchesTheDetailAsTheDetailAreaShowsIt)
{
    // Each case gives an expression, the detail's raw bytes, and whether the expression must
    // match.
    struct Case {
        const char* name;
        QString pattern;
        QByteArray detail;
        bool matches;
    } cases[] = {
        {"plain", "disk \\d+%", "disk 90% full", true},
        {"no match", "disk \\d+%", "disk full", false},
        {"empty detail", "^$", "", true},
        {"case outside ASCII", "STRASSE ÄRGER", "strasse ärger", true},
        {"not UTF-8, around the bad byte", "bad .* end$", "bad \xff\xfe end", true},
        {"not UTF-8, the replacement character", "\\x{FFFD}", "bad \xff end", true},
        {"not UTF-8, no match", "^good", "bad \xff end", false},
        {"a line break in the detail", "^second", "first\nsecond", false},
    };
    for (const Case& c : cases) {
        TLogEvent event;
        event.SetTitle(QStringLiteral("Title"));
        event.SetDetailUtf8(c.detail);
        // RegularExpression is on, so the text is compiled as an expression and must be valid
        // before matching.
        const TEventMatcher matcher({.Text = c.pattern, .RegularExpression = true});
        ASSERT_TRUE(matcher.IsValid()) << c.name;
        EXPECT_EQ(matcher.MatchesEvent(event), c.matches) << c.name;
        // The same answer QRegularExpression gives on the decoded detail.
        const QRegularExpression reference(c.pattern, QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::UseUnicodePropertiesOption);
        // Decoding puts U+FFFD where bytes are invalid, so "bad .* end" and \x{FFFD} both match.
        // Without a multiline option, ^ anchors only at the detail's start, so "^second" fails on
        // "first\nsecond".
        EXPECT_EQ(reference.match(event.Detail()).hasMatch(), c.matches) << c.name;
    }
}

TEST_F(FilterTest, EmptyFilterShowsEverythingAndTheCountsFollowTheFilter)
{
    // An unfiltered model counts every event. 9 + 3 + 1 + 1 = 14 events of the four listed types
    // plus 1 of another type make 15, over five sessions and four days.
    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(FSessions);
    TMatchCounts all;
    all.Events = 15;
    all.Sessions = 5;
    all.ByType = {9, 3, 1, 1};
    all.OtherTypes = 1;
    EXPECT_EQ(model.MatchCounts(), all);
    EXPECT_EQ(model.rowCount(), 4);

    // With "a", 8 + 1 + 1 + 1 = 11 events match and OtherTypes is 0, so the event of the other
    // type has no "a" in it. All five sessions keep at least one match.
    model.SetFilter({.Text = "a"});
    TMatchCounts someA;
    someA.Events = 11;  // every title or detail with an "a" in it
    someA.Sessions = 5;
    someA.ByType = {8, 1, 1, 1};
    EXPECT_EQ(model.MatchCounts(), someA) << zeq::test::DumpTree(model);

    // An empty type set lets no event through, so every count is zero and no day row remains.
    model.SetFilter({.Types = Types{}});
    EXPECT_EQ(model.MatchCounts(), TMatchCounts{});
    EXPECT_EQ(model.rowCount(), 0);

    // A default filter has no type restriction, unlike the empty set above, so it brings the full
    // counts back.
    model.SetFilter({});
    EXPECT_EQ(model.MatchCounts(), all);
}

TEST_F(FilterTest, InvalidExpressionShowsNothingAndSaysWhy)
{
    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(FSessions);
    // An unclosed group cannot compile. The matcher is invalid and carries an error text, and the
    // tree shows nothing rather than everything.
    model.SetFilter({.Text = "(unclosed", .RegularExpression = true});
    EXPECT_FALSE(model.Matcher().IsValid());
    EXPECT_FALSE(model.Matcher().ErrorText().isEmpty());
    EXPECT_EQ(model.rowCount(), 0);
    // Correcting it brings the matches back.
    model.SetFilter({.Text = "(unclosed|Odd)", .RegularExpression = true});
    // Only B's Odd event matches either branch of the corrected expression.
    EXPECT_EQ(zeq::test::DumpTree(model), "Mon 03 Feb/B/Odd;");
}

// Typing on narrows the current matches; any other change must look at every
// event again. Each step must show what a fresh model shows.
TEST_F(FilterTest, EachStepOfTypingShowsWhatAFreshFilterShows)
{
    // The steps narrow the previous filter, widen it, or change its kind, and the list mixes all
    // three.
    const std::vector<TEventFilter> steps = {
        {.Text = "a"},
        {.Text = "ap"},
        {.Text = "app"},
        {.Text = "ap"},                                      // deleting widens
        {.Text = "a"},                                       // ...also where "ap" brought nothing back
        {.Text = "ap", .Types = Types{eltInformation}},      // a narrower type set
        {.Text = "ap", .Types = Types{eltInformation, eltWarning}},
        {.Text = "o"},
        {.Text = "o", .RegularExpression = true},            // same text, other meaning
        {.Text = "o|x", .RegularExpression = true},
        {.Text = "o", .From = EncodeDateTime(2025, 2, 5, 0, 0, 0)},
        {.Text = "o", .From = EncodeDateTime(2025, 2, 4, 0, 0, 0)},  // earlier bound widens
        {.Text = "o", .SessionGuid = "A"},
        {.Text = "o", .SessionGuid = "B"},
        {},
    };
    TEventTreeModel model(nullptr, kUK);
    // The tester checks every signal and index the model gives while the filter changes, and stops
    // the test at the first inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.BuildEventTree(FSessions);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        model.SetFilter(steps[i]);
        // After each incremental change, the dump must equal that of a model built with the filter
        // from the start.
        EXPECT_EQ(zeq::test::DumpTree(model), Fresh(steps[i])) << "step " << i;
    }
}

TEST_F(FilterTest, NextMatchWalksTheTreeOrderBothWays)
{
    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(FSessions);
    // Eight events match "application", so with nine calls in each direction the last call wraps.
    model.SetFilter({.Text = "application"});
    std::vector<std::string> forward, backward;
    QModelIndex at;
    for (int i = 0; i < 9; ++i) {
        // From an invalid index the search starts at the first match in tree order, or at the last
        // match when going backward.
        at = model.NextMatch(at);
        forward.push_back(zeq::test::DescribeEvent(model, at));
    }
    at = {};
    for (int i = 0; i < 9; ++i) {
        at = model.NextMatch(at, true);
        backward.push_back(zeq::test::DescribeEvent(model, at));
    }
    const std::vector<std::string> order = {
        "Fri 07 Feb/E/Application Start", "Thu 06 Feb/D/Application Finish", "Thu 06 Feb/D/Application Start",
        "Wed 05 Feb/C/Application Finish", "Wed 05 Feb/C/Application Start", "Mon 03 Feb/A/Application Finish",
        "Mon 03 Feb/A/Application Start",  "Mon 03 Feb/B/Application Start"};
    std::vector<std::string> expectForward = order;
    expectForward.push_back(order.front());  // wraps round
    std::vector<std::string> expectBackward(order.rbegin(), order.rend());
    expectBackward.push_back(order.back());
    EXPECT_EQ(forward, expectForward);
    EXPECT_EQ(backward, expectBackward);
    // Without wrapping the ends stop it.
    EXPECT_FALSE(model.NextMatch(model.NextMatch({}, true), false, false).isValid());
    EXPECT_FALSE(model.NextMatch(model.NextMatch({}), true, false).isValid());
}

TEST_F(FilterTest, NextErrorOrExceptionFromAnyRow)
{
    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(FSessions);
    // Days run Fri 07, Thu 06, Wed 05, Mon 03, so row 3 is Monday and row 2 is Wednesday, whose
    // first session is C.
    const QModelIndex monday = model.index(3, 0);
    ASSERT_EQ(model.CellText(*model.NodeData(monday), 0), "Mon 03 Feb");
    const QModelIndex sessionC = model.index(0, 0, model.index(2, 0));
    struct Case {
        const char* name;
        QModelIndex from;
        bool backward, wrap;
        const char* expected;
    } cases[] = {
        {"from nothing", {}, false, true, "Wed 05 Feb/C/Unhandled"},
        {"from nothing, backward", {}, true, true, "Mon 03 Feb/A/Save failed"},
        {"from a day row", monday, false, true, "Mon 03 Feb/A/Save failed"},
        {"from a day row, backward", monday, true, true, "Wed 05 Feb/C/Unhandled"},
        {"from a session row", sessionC, false, true, "Wed 05 Feb/C/Unhandled"},
        {"from a session row, backward", sessionC, true, true, "Mon 03 Feb/A/Save failed"},
        {"from a session row, backward, no wrap", sessionC, true, false, "none"},
        {"from the error itself (column 2)", model.NextErrorOrException({}).siblingAtColumn(2), false, true,
         "Mon 03 Feb/A/Save failed"},
        {"past the last", model.NextErrorOrException({}, true), false, false, "none"},
        {"past the last, wrapping", model.NextErrorOrException({}, true), false, true, "Wed 05 Feb/C/Unhandled"},
    };
    // A day or session row starts the search at its place in tree order. Forward from Monday
    // reaches Monday's Save failed, and backward reaches Wednesday's Unhandled. The start index's
    // column is ignored.
    for (const Case& c : cases)
        EXPECT_EQ(zeq::test::DescribeEvent(model, model.NextErrorOrException(c.from, c.backward, c.wrap)), c.expected) << c.name;

    // The search looks only at shown events. Once errors and exceptions are filtered out none is
    // found, and with no type allowed NextMatch finds nothing either.
    model.SetFilter({.Types = Types{eltWarning}});
    EXPECT_FALSE(model.NextErrorOrException({}).isValid());
    model.SetFilter({.Types = Types{}});
    EXPECT_FALSE(model.NextMatch({}).isValid());
}

// Off the main thread: the tree keeps the old filter until the new one is
// ready, a newer request wins over an older one, and waiting applies it at once.
TEST_F(FilterTest, RequestedFilterIsAppliedFromAWorkerThread)
{
    // A QCoreApplication is needed so that queued deliveries from the worker and QSignalSpy::wait
    // have an event loop.
    int argc = 1;
    char name[] = "viewer_filter_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TEventTreeModel model(nullptr, kUK);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.BuildEventTree(FSessions);
    const std::string everything = zeq::test::DumpTree(model);
    QSignalSpy applied(&model, &TEventTreeModel::filterApplied);

    const TEventFilter errors{.Types = Types{eltError, eltException}};
    // Two requests are sent back to back, and only the newer may be applied, with one
    // filterApplied signal. The assertions allow for the worker having finished before they are
    // reached.
    model.RequestFilter({.Text = "application"});
    model.RequestFilter(errors);
    ASSERT_TRUE(model.FilterPending() || applied.count() == 1);
    ASSERT_TRUE(applied.wait(10000) || applied.count() == 1);
    // Processing events lets any queued delivery of the older request arrive. The count staying at
    // 1 shows that delivery was dropped.
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 1);
    EXPECT_FALSE(model.FilterPending());
    EXPECT_EQ(model.Filter(), errors);
    EXPECT_EQ(zeq::test::DumpTree(model), Fresh(errors));
    // The errors and exceptions are Save failed and Unhandled: two events.
    EXPECT_EQ(model.MatchCounts().Events, 2);

    model.RequestFilter({.Text = "disk"});
    // WaitForFilter blocks until the requested filter is applied, so the tree is correct without
    // the event loop running.
    model.WaitForFilter();
    EXPECT_EQ(zeq::test::DumpTree(model), "Mon 03 Feb/A/Low disk;");
    EXPECT_EQ(applied.count(), 2);
    // The queued delivery of a request already shown changes nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(applied.count(), 2);

    model.RequestFilter({});
    // A synchronous SetFilter after a pending request must win. The request's queued result must
    // not replace it when events are processed.
    model.SetFilter({.Text = "unhandled"});  // supersedes the request
    QCoreApplication::processEvents();
    EXPECT_EQ(zeq::test::DumpTree(model), "Wed 05 Feb/C/Unhandled;");
    model.SetFilter({});
    EXPECT_EQ(zeq::test::DumpTree(model), everything);
}

// Trees past the size freed on the model's thread go to a thread of their
// own: the tree shown must stay whole through replacements and superseded
// requests.
TEST(LargeFilterTest, ReplacedTreesAreFreedAsTheNextOneShows)
{
    int argc = 1;
    char name[] = "viewer_filter_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    TLogSessionList sessions;
    // Each session holds one event. Every third title is "Saved", giving 10000 saved and 20000
    // opened, spread over 28 days by i % 28.
    constexpr int kSessions = 30000;
    for (int i = 0; i < kSessions; ++i) {
        auto session = std::make_unique<TLogSession>();
        session->SetSessionGUID(QString::number(i));
        auto event = std::make_unique<TLogEvent>();
        event->SetTitle(i % 3 == 0 ? QStringLiteral("Saved") : QStringLiteral("Opened"));
        event->SetDetail(QStringLiteral("file %1").arg(i));
        event->SetEventDate(EncodeDateTime(2025, 2, 1 + i % 28, 9, 0, 0));
        session->AddEvent(std::move(event));
        sessions.push_back(std::move(session));
    }
    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(sessions);
    // Counts the event rows reachable through day and session rows, so a tree that was freed or
    // only partly replaced shows up as a wrong number.
    auto shownEvents = [&] {
        std::int64_t events = 0;
        for (int d = 0; d < model.rowCount(); ++d) {
            const QModelIndex day = model.index(d, 0);
            for (int s = 0; s < model.rowCount(day); ++s)
                events += model.rowCount(model.index(s, 0, day));
        }
        return events;
    };
    struct Step {
        TEventFilter Filter;
        std::int64_t Events;
        bool Supersede;  // another request comes before this one shows
    } steps[] = {
        {{.Text = "opened"}, kSessions - kSessions / 3, false},
        {{.Text = "saved"}, kSessions / 3, true},
        {{.Text = "file 1"}, 11111, false},  // 1, 10-19, 100-199, 1000-1999, 10000-19999
        {{}, kSessions, true},
        {{}, kSessions, false},
    };
    for (const Step& step : steps) {
        if (step.Supersede)
            model.RequestFilter({.Text = "Saved", .RegularExpression = true});
        model.RequestFilter(step.Filter);
        model.WaitForFilter();
        // Both the match counts and the rows actually shown must equal the step's expected number
        // of events.
        EXPECT_EQ(model.MatchCounts().Events, step.Events) << step.Filter.Text.toStdString();
        EXPECT_EQ(shownEvents(), step.Events) << step.Filter.Text.toStdString();
    }
}

// An expression that backtracks without end on a text is stopped there and
// says so: the event is neither shown nor taken as "no match" unsaid.
TEST(UndecidedMatchTest, AnEventTheExpressionCannotDecideIsCountedNotTakenAsNoMatch)
{
    TLogSessionList sessions;
    auto session = std::make_unique<TLogSession>();
    session->SetSessionGUID(QStringLiteral("A"));
    // Every added event gets the same date in session A. The title is decoded as UTF-8, and the
    // detail is stored as raw bytes.
    auto add = [&](const char* title, const std::string& detail) {
        auto event = std::make_unique<TLogEvent>();
        event->SetTitle(QString::fromUtf8(title));
        event->SetDetailUtf8(QByteArray::fromStdString(detail));
        event->SetEventDate(EncodeDateTime(2025, 2, 3, 10, 0, 0));
        session->AddEvent(std::move(event));
    };
    // 5000 letters a followed by "!" make "(a+)+$" backtrack far past the step limit. Stuck's
    // detail and the last event's title therefore cannot be decided.
    add("Stuck", std::string(5000, 'a') + "!");
    add("Found", "aaa");
    add("Plain", "bbb");
    add(std::string(5000, 'a').append("!").c_str(), "title stuck too");
    sessions.push_back(std::move(session));

    TEventTreeModel model(nullptr, kUK);
    model.BuildEventTree(sessions);
    model.SetFilter({.Text = "(a+)+$", .RegularExpression = true});
    // Only Found's "aaa" matches. Plain's "bbb" fails quickly, so it is decided but not shown.
    EXPECT_EQ(zeq::test::DumpTree(model), "Fri 01 Jan/A/Found;");
    EXPECT_EQ(model.MatchCounts().Events, 1);
    EXPECT_EQ(model.MatchCounts().Undecided, 2);
    EXPECT_EQ(model.Matcher().UndecidedEvents(), 2);
    // Typing on may not look at the matches alone: the undecided ones are not among them.
    EXPECT_FALSE(model.Matcher().IsNarrowedBy({.Text = "(a+)+$", .RegularExpression = true}));

    // Bytes that are not UTF-8 are matched as U+FFFD, not left undecided.
    sessions.front()->FEvents[2]->SetDetailUtf8(QByteArray("x\xFFy"));
    model.SetFilter({.Text = "x\\x{FFFD}y", .RegularExpression = true});
    EXPECT_EQ(zeq::test::DumpTree(model), "Fri 01 Jan/A/Plain;");
    // With this pattern every event is decided quickly, so the undecided count drops back to zero.
    EXPECT_EQ(model.MatchCounts().Undecided, 0);
}

// Each match is bounded well below PCRE2's own default of ten million steps.
TEST(UndecidedMatchTest, AMatchNeedingAMillionStepsIsUndecided)
{
    // TUtf8Expression matches raw UTF-8 bytes given as a pointer and length, or a QString. It
    // answers Match, NoMatch or Undecided.
    const TUtf8Expression expression(QStringLiteral("(a+)+$"));
    ASSERT_TRUE(expression.IsValid());
    // About 2^20 steps to fail: within PCRE2's default, above ours.
    const std::string text = std::string(20, 'a') + "!";
    EXPECT_EQ(expression.Matches(text.data(), text.size()), TUtf8Match::Undecided);
    const std::string shorter = std::string(8, 'a') + "!";
    // Eight letters a fail within the limit, giving a plain NoMatch, while "xaaaa" matches at its
    // end.
    EXPECT_EQ(expression.Matches(shorter.data(), shorter.size()), TUtf8Match::NoMatch);
    EXPECT_EQ(expression.Matches(QStringLiteral("xaaaa")), TUtf8Match::Match);
}
