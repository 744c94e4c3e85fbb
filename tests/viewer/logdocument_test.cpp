// The open log document alone, without widgets: reads, follow steps and
// filters, and the signals its observers get.
#include "app/model/logdocument.h"
#include "logfixture.h"
#include "treedump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

using namespace zeq;
using namespace std::chrono_literals;
using zeq::test::DumpTree;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;

namespace {

// Day/month/year settings, which the day texts and file rows below are written in.
const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

// Each signal as one line, in the order they came.
class TSignalLog {
public:
    // Connects to every signal the tests check, and each connection appends a line. readProgress
    // is only counted, because how many progress signals arrive depends on timing.
    explicit TSignalLog(TLogDocument& document)
    {
        QObject::connect(&document, &TLogDocument::readStarted, [this] { Lines.push_back("readStarted"); });
        QObject::connect(&document, &TLogDocument::readProgress, [this](qint64) { ++Progress; });
        QObject::connect(&document, &TLogDocument::readFinished, [this] { Lines.push_back("readFinished"); });
        QObject::connect(&document, &TLogDocument::sessionsAboutToBeReplaced,
                         [this] { Lines.push_back("aboutToBeReplaced"); });
        QObject::connect(&document, &TLogDocument::sessionsChanged,
                         [this](TLogDocument::TSessionsChange change, const TSessionChanges* changes) {
                             // Indexed by the change's value, so the names must stay in the enum's
                             // order.
                             static const char* const names[] = {"SessionsRead", "FollowAppended", "FollowReloaded"};
                             std::string line = std::string("changed:") + names[change];
                             // Only follow appends come with a change set here; a whole read or a
                             // reload gives none, so its line has no count, e.g.
                             // changed:SessionsRead against changed:FollowAppended:2.
                             if (changes)
                                 line += ":" + std::to_string(changes->Events.size());
                             Lines.push_back(line);
                         });
        QObject::connect(&document, &TLogDocument::filterRequested, [this] { Lines.push_back("filterRequested"); });
        QObject::connect(&document, &TLogDocument::filterShown, [this] { Lines.push_back("filterShown"); });
        QObject::connect(&document, &TLogDocument::followMessage, [this](const QString& text, bool trouble) {
            Lines.push_back(std::string(trouble ? "trouble:" : "fine:") + text.toStdString());
        });
    }

    // Hands back the lines so far and starts a fresh list, so each check sees only the signals
    // since the last Take.
    std::vector<std::string> Take() { return std::exchange(Lines, {}); }

    std::vector<std::string> Lines;
    int Progress = 0;
};

class LogDocumentTest : public ::testing::Test {
protected:
    // One QCoreApplication serves the whole suite, built on first use. QCoreApplication keeps a
    // reference to argc, so argc and argv are static to outlive it. Timers, queued signals and
    // processEvents all need it.
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "logdocument_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }

    void SetUp() override
    {
        // The name carries a month, app_202502, as the log file names do.
        FFile = FDir.filePath(QStringLiteral("app_202502.zeqlog"));
        // Two sessions: A on the 3rd, with one type-2 row that counts as the single error, and B
        // on the 4th.
        WriteLogFile(FFile, {{"03/02/2025 10:00:00", "Application Start", "A"},
                             {"03/02/2025 10:05:00", "Disk full", "A", "no room", 2},
                             {"04/02/2025 09:00:00", "Application Start", "B"},
                             {"04/02/2025 09:01:00", "Opened", "B", "plan.zeq"}});
    }

    // Runs the event loop until `done` holds, or a generous limit passes.
    static bool SpinUntil(const std::function<bool()>& done)
    {
        QDeadlineTimer limit(10s);
        while (!done() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Checked once more, so a condition met on the last round still counts.
        return done();
    }

    QTemporaryDir FDir;
    QString FFile;
    TLogDocument FDocument{nullptr, new TEventTreeModel(nullptr, kUK)};
    // Declared after FDocument, so the document already exists when the log connects to it.
    TSignalLog FSignals{FDocument};
};

// Read returns only when the read is done, so the signals are already in: the read's start and
// finish, then the swap of sessions. DumpTree lists day/session/title with each session's newest
// event first.
TEST_F(LogDocumentTest, AReadFillsSessionsTreeAndTotalsAndTellsObserversInOrder)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    EXPECT_EQ(FSignals.Take(),
              (std::vector<std::string>{"readStarted", "readFinished", "aboutToBeReplaced", "changed:SessionsRead"}));
    EXPECT_EQ(FDocument.Paths(), QStringList{FFile});
    EXPECT_EQ(FDocument.Sessions().size(), 2u);
    EXPECT_EQ(DumpTree(*FDocument.Tree()),
              "Tue 04 Feb/B/Opened;Tue 04 Feb/B/Application Start;"
              "Mon 03 Feb/A/Disk full;Mon 03 Feb/A/Application Start;");
    EXPECT_EQ(FDocument.Totals().Days(), 2);
    EXPECT_EQ(FDocument.Totals().Events(), 4);
    EXPECT_EQ(FDocument.Totals().Errors(), 1);
    TDateTime first = 0;
    TDateTime last = 0;
    // Fills the earliest and latest event dates among the rows; here they span 10:00 on the 3rd to
    // 09:01 on the 4th.
    ASSERT_TRUE(FDocument.EventDateRange(first, last));
    EXPECT_LT(first, last);
}

// A file of 4096 'x' bytes is not a database, so Read throws. The full signal sequence still
// comes, the document ends empty, and the follower from the earlier good read is dropped.
TEST_F(LogDocumentTest, AFailedReadRaisesLeavesAnEmptyTreeAndFollowsNothing)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    const QString bad = FDir.filePath(QStringLiteral("bad.zeqlog"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    FSignals.Take();
    EXPECT_ANY_THROW(FDocument.Read({bad}));
    EXPECT_EQ(FSignals.Take(),
              (std::vector<std::string>{"readStarted", "readFinished", "aboutToBeReplaced", "changed:SessionsRead"}));
    EXPECT_EQ(FDocument.Tree()->rowCount(), 0);
    EXPECT_EQ(FDocument.Totals().Events(), 0);
    // The good file grows: nothing follows it any more.
    WriteLogFile(FFile, {{"04/02/2025 09:30:00", "Saved", "B"}});
    FDocument.PollFollower();
    EXPECT_TRUE(FSignals.Take().empty());
}

// The reader runs elsewhere while ReadWith keeps the event loop turning, which is why the 800 ms
// timer fires mid-read. The timer sees Reading() and cancels; the reader notices through control
// and throws EReadCancelled, and ReadWith returns false. No aboutToBeReplaced or changed follows,
// so the sessions shown, down to the same object, stay.
TEST_F(LogDocumentTest, ALongReadReportsProgressAndACancelKeepsThePreviousSessions)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    const TLogSession* shown = FDocument.Sessions().front().get();
    FSignals.Take();
    bool readingSeen = false;
    QTimer::singleShot(800, &FDocument, [&] {
        readingSeen = FDocument.Reading();
        FDocument.CancelRead();
    });
    const bool read = FDocument.ReadWith([](TLogSessionList&, TReadControl& control) {
        while (!control.Cancelled()) {
            // Each round reports 1000 rows, which is what produces the readProgress signals
            // counted.
            control.AddRowsRead(1000);
            std::this_thread::sleep_for(5ms);
        }
        throw EReadCancelled(QStringLiteral("cancelled"));
    });
    EXPECT_FALSE(read);
    EXPECT_TRUE(readingSeen);
    EXPECT_FALSE(FDocument.Reading());
    EXPECT_GT(FSignals.Progress, 0);
    EXPECT_EQ(FSignals.Take(), (std::vector<std::string>{"readStarted", "readFinished"}));
    ASSERT_EQ(FDocument.Sessions().size(), 2u);
    EXPECT_EQ(FDocument.Sessions().front().get(), shown);
    EXPECT_EQ(FDocument.Totals().Events(), 4);
    // Still followed: the cancelled read had a follower of its own.
    WriteLogFile(FFile, {{"04/02/2025 09:30:00", "Saved", "B"}});
    FDocument.PollFollower();
    EXPECT_EQ(FSignals.Take(), std::vector<std::string>{"changed:FollowAppended:1"});
}

// A poll with no new rows emits nothing. With new rows it emits one sessionsChanged whose change
// set lists the new events in file order.
TEST_F(LogDocumentTest, AFollowStepSaysWhatItAddedAndKeepsTreeAndTotalsUpToDate)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    FSignals.Take();
    FDocument.PollFollower();
    EXPECT_TRUE(FSignals.Take().empty()) << "nothing appended, nothing told";

    std::vector<std::string> added;
    auto connection = QObject::connect(&FDocument, &TLogDocument::sessionsChanged,
                                       [&](TLogDocument::TSessionsChange, const TSessionChanges* changes) {
                                           // A fatal assertion inside the lambda returns only from
                                           // the lambda, recording the failure.
                                           ASSERT_NE(changes, nullptr);
                                           for (const TAppendedEvent& event : changes->Events)
                                               added.push_back(event.Event->Title().toStdString());
                                       });
    WriteLogFile(FFile, {{"04/02/2025 09:30:00", "Saved", "B"}, {"05/02/2025 08:00:00", "Application Start", "C"}});
    FDocument.PollFollower();
    QObject::disconnect(connection);
    EXPECT_EQ(FSignals.Take(), std::vector<std::string>{"changed:FollowAppended:2"});
    EXPECT_EQ(added, (std::vector<std::string>{"Saved", "Application Start"}));
    // A third day row comes from C on the 5th; the totals grow from 4 to 6 events and from 2 to 3
    // sessions.
    EXPECT_EQ(FDocument.Tree()->rowCount(), 3);
    EXPECT_EQ(FDocument.Totals().Sessions(), 3);
    EXPECT_EQ(FDocument.Totals().Events(), 6);

    // Turned off, the files are let go: a step changes nothing.
    FDocument.SetFollowing(false);
    WriteLogFile(FFile, {{"05/02/2025 08:10:00", "Saved", "C"}});
    FDocument.PollFollower();
    EXPECT_TRUE(FSignals.Take().empty());
    EXPECT_EQ(FDocument.Totals().Events(), 6);
}

// Renaming the file away leaves one trouble message on the next poll and the sessions as they
// were. A new file at the same path is read from scratch: the replace is announced, then the
// recovery message, then FollowReloaded, and only D remains.
TEST_F(LogDocumentTest, AReplacedFileIsReadAgainAndTroubleIsToldUntilItIsOver)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    FSignals.Take();
    const QString kept = FDir.filePath(QStringLiteral("kept.zeqlog"));
    ASSERT_TRUE(QFile::rename(FFile, kept));
    FDocument.PollFollower();
    const std::vector<std::string> missing = FSignals.Take();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].rfind("trouble:", 0), 0u) << missing[0];
    EXPECT_EQ(FDocument.Sessions().size(), 2u);

    // Back as a new file with other rows: read again from scratch.
    WriteLogFile(FFile, {{"06/02/2025 10:00:00", "Application Start", "D"}});
    FDocument.PollFollower();
    EXPECT_EQ(FSignals.Take(), (std::vector<std::string>{"aboutToBeReplaced", "fine:Following again: the log is readable.",
                                                         "changed:FollowReloaded"}));
    EXPECT_EQ(DumpTree(*FDocument.Tree()), "Thu 06 Feb/D/Application Start;");
    EXPECT_EQ(FDocument.Totals().Sessions(), 1);
}

// A request is matched in the background and leaves FilterPending set until it is done. The second
// request makes the first moot, so only it is shown, and once. Matching ignores case here: opened
// finds Opened.
TEST_F(LogDocumentTest, ANewerFilterSupersedesOneStillBeingMatched)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    FSignals.Take();
    FDocument.RequestFilter(TEventFilter{.Text = QStringLiteral("disk")});
    FDocument.RequestFilter(TEventFilter{.Text = QStringLiteral("opened")});
    EXPECT_EQ(FDocument.RequestedFilter().Text, QStringLiteral("opened"));
    ASSERT_TRUE(SpinUntil([&] { return !FDocument.FilterPending(); }));
    // Whatever the first one had done, only the second is shown, once.
    QCoreApplication::processEvents();
    EXPECT_EQ(FSignals.Take(), (std::vector<std::string>{"filterRequested", "filterRequested", "filterShown"}));
    EXPECT_EQ(FDocument.ShownFilter().Text, QStringLiteral("opened"));
    EXPECT_EQ(DumpTree(*FDocument.Tree()), "Tue 04 Feb/B/Opened;");
    EXPECT_EQ(FDocument.MatchCounts().Events, 1);
    EXPECT_TRUE(FDocument.FilterError().isEmpty());

    // SetFilter applies at once, since both signals are already in without spinning. A lone ( is
    // not a valid pattern, so the tree shows nothing and FilterError holds the reason.
    FDocument.SetFilter(TEventFilter{.Text = QStringLiteral("("), .RegularExpression = true});
    EXPECT_EQ(FSignals.Take(), (std::vector<std::string>{"filterRequested", "filterShown"}));
    EXPECT_EQ(FDocument.Tree()->rowCount(), 0);
    EXPECT_FALSE(FDocument.FilterError().isEmpty());
}

// A poll while a filter is still matching first waits for the filter and shows it, then adds the
// step's rows through it. Only Saved matches, but the totals count all six events.
TEST_F(LogDocumentTest, AFollowStepWaitsForThePendingFilterAndKeepsItsRowsOut)
{
    ASSERT_TRUE(FDocument.Read({FFile}));
    FDocument.RequestFilter(TEventFilter{.Text = QStringLiteral("saved")});
    FSignals.Take();
    WriteLogFile(FFile, {{"04/02/2025 09:30:00", "Saved", "B"}, {"04/02/2025 09:31:00", "Closed", "B"}});
    FDocument.PollFollower();
    // The filter is shown first; the step's rows then join it as it lets them.
    EXPECT_EQ(FSignals.Take(), (std::vector<std::string>{"filterShown", "changed:FollowAppended:2"}));
    EXPECT_EQ(DumpTree(*FDocument.Tree()), "Tue 04 Feb/B/Saved;");
    EXPECT_EQ(FDocument.Totals().Events(), 6);
}

// ReadHere reads on the calling thread with no event loop. With totals off they stay 0 while
// filter matches are still counted: start finds the two Application Start rows. A control
// cancelled before the read makes it throw EReadCancelled and leaves the shown rows as they were.
TEST_F(LogDocumentTest, ReadingHereNeedsNoEventLoopAndCanBeStopped)
{
    FDocument.SetCountTotals(false);
    FDocument.SetFilter(TEventFilter{.Text = QStringLiteral("start")});
    FDocument.ReadHere({FFile});
    EXPECT_EQ(FDocument.MatchCounts().Events, 2);
    EXPECT_EQ(FDocument.Totals().Events(), 0);

    TReadControl control;
    control.Cancel();
    EXPECT_THROW(FDocument.ReadHere({FFile}, &control), EReadCancelled);
    EXPECT_EQ(FDocument.MatchCounts().Events, 2) << "a stopped read keeps what was shown";
}

}  // namespace
