/*
 * Tests following log files as they change, with a tree model kept in step. Start makes a
 * TLogFollower over the paths, reads everything into FSessions and builds the tree. Poll takes one
 * follow step into the same list, then either rebuilds the tree after a reload or applies the
 * step's changes to it. Most tests compare the result with FreshTree, a new read of the same paths
 * through the same filter, so each step must leave exactly what reading from scratch would. A Qt
 * model tester watches FModel throughout, and persistent indexes check that rows survive a step.
 */
#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "app/model/logfilelist.h"
#include "app/model/logfollower.h"
#include "logfixture.h"
#include "logstore/zeqlogging.h"
#include "treedump.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;
using zeq::test::DumpTree;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;

namespace {

const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

// A followed log with a tree model on it, checked by Qt's model tester at
// every signal, as a view would see it.
class FollowTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }

    // The follower fills FSessions, and every later poll changes that same list, so the tree is
    // built from it before any poll.
    void Start(const QStringList& paths)
    {
        FFollower = std::make_unique<TLogFollower>(paths);
        FFollower->ReadAll(FSessions);
        FModel.BuildEventTree(FSessions);
    }

    TFollowResult Poll()
    {
        // Reloaded means the list was replaced, so the tree is built anew. Appended carries the
        // exact changes, which are applied so existing rows and persistent indexes stay. Unchanged
        // needs nothing.
        TFollowResult result = FFollower->Poll(FSessions);
        if (result.What == TFollowResult::Reloaded)
            FModel.BuildEventTree(FSessions);
        else if (result.What == TFollowResult::Appended)
            FModel.ApplyChanges(result.Changes);
        return result;
    }

    // What a fresh read of the same paths shows.
    std::string FreshTree(const QStringList& paths)
    {
        TLogSessionList sessions;
        GetEventSessions(ExpandLogPaths(paths), sessions);
        TEventTreeModel model(nullptr, kUK);
        model.SetFilter(FModel.Filter());
        model.BuildEventTree(sessions);
        return DumpTree(model);
    }

    QTemporaryDir FDir;
    TLogSessionList FSessions;
    TEventTreeModel FModel{nullptr, kUK};
    // Declared after FModel, so it is made after the model it watches and destroyed before it;
    // Fatal makes any inconsistent signal stop the test.
    QAbstractItemModelTester FTester{&FModel, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::unique_ptr<TLogFollower> FFollower;
};

}  // namespace

// Starts with A open, then appends rows of A and of a new session B, interleaved. The rows go to
// their sessions, B's new day appears on top, and the persistent index on Opened still points at
// it.
TEST_F(FollowTest, AppendedRowsJoinTheirSessionsAndNewSessionsAndDaysAppearInPlace)
{
    const QString file = Path("app_202502.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "Application Start", "A"},
                        {"03/02/2025 10:05:00", "Opened", "A", "plan.zeq"}});
    Start({file});
    const QModelIndex opened = FModel.index(0, 0, FModel.index(0, 0, FModel.index(0, 0)));
    ASSERT_EQ(zeq::test::DescribeEvent(FModel, opened), "Mon 03 Feb/A/Opened");
    const QPersistentModelIndex kept(opened);
    // A has no finish yet, so its message column says so.
    EXPECT_EQ(FModel.CellText(*FModel.NodeData(opened.parent()), 2), "No session end date");

    // Nothing has been written since the read, so the step reports Unchanged.
    EXPECT_EQ(Poll().What, TFollowResult::Unchanged);

    WriteLogFile(file, {{"03/02/2025 10:06:00", "Save failed", "A", "disk full", 2},
                        {"04/02/2025 09:00:00", "Application Start", "B"},
                        {"03/02/2025 10:07:00", "Application Finish", "A"},
                        {"04/02/2025 09:01:00", "No internet", "B", "", 1}});
    const TFollowResult result = Poll();
    ASSERT_EQ(result.What, TFollowResult::Appended);
    EXPECT_EQ(FFollower->State(), TFollowState::Following);

    // The tree now is the tree a fresh read gives, and the view's row stayed on its event.
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
    EXPECT_EQ(DumpTree(FModel), "Tue 04 Feb/B/No internet;Tue 04 Feb/B/Application Start;"
                                "Mon 03 Feb/A/Application Finish;Mon 03 Feb/A/Save failed;Mon 03 Feb/A/Opened;"
                                "Mon 03 Feb/A/Application Start;");
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(FModel.NodeData(kept)->LogEvent->Title(), "Opened");
    // A is now second in the list because B holds the newest event.
    EXPECT_EQ(FModel.IndexOfEvent(FSessions[1].get(), FModel.NodeData(kept)->LogEvent), QModelIndex(kept));
    EXPECT_EQ(FModel.IndexOfSession(FSessions[0].get()), FModel.index(0, 0, FModel.index(0, 0)));
    // The finished session's cells and the day turned as a fresh read would show them.
    const QModelIndex sessionA = kept.parent();
    // The appended Application Finish gave A an end, so the message clears.
    EXPECT_EQ(FModel.CellText(*FModel.NodeData(sessionA), 2), "");
    // Save failed is type 2, an error, so both A and its day turn red.
    EXPECT_EQ(FModel.data(sessionA, TEventTreeModel::ColorNumberRole), QVariant(kColorRed));
    EXPECT_EQ(FModel.data(sessionA.parent(), TEventTreeModel::ColorNumberRole), QVariant(kColorRed));
    EXPECT_EQ(FModel.MatchCounts().Events, 6);
    EXPECT_EQ(FModel.MatchCounts().Sessions, 2);

    // What changed, for printing new events as they come: rows in file order.
    std::vector<std::string> appended;
    // The change events come in the order the rows were written, interleaving A and B.
    for (const TAppendedEvent& e : result.Changes.Events)
        appended.push_back(e.Session->SessionGUID().toStdString() + ":" + e.Event->Title().toStdString());
    EXPECT_EQ(appended, (std::vector<std::string>{"A:Save failed", "B:Application Start", "A:Application Finish",
                                                  "B:No internet"}));
    ASSERT_EQ(FSessions.size(), 2u);
    EXPECT_EQ(FSessions[0]->SessionGUID(), "B");
    EXPECT_EQ(FSessions[1]->SessionEnd(), EncodeDateTime(2025, 2, 3, 10, 7, 0));
    EXPECT_EQ(FSessions[1]->FErrorCount, 1);
}

// Only errors and exceptions are shown. Opened and all of B are filtered out, and B's session is
// absent from the tree until its own error arrives; it then appears where a fresh read places it.
TEST_F(FollowTest, FilteredTreeTakesOnlyMatchingNewEvents)
{
    const QString file = Path("app_202502.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "Application Start", "A"},
                        {"03/02/2025 10:01:00", "Save failed", "A", "", 2}});
    Start({file});
    FModel.SetFilter({.Types = std::set<TZEQ_EventLogType>{eltError, eltException}});
    WriteLogFile(file, {{"03/02/2025 10:02:00", "Opened", "A"},
                        {"03/02/2025 10:03:00", "Unhandled", "A", "", 3},
                        {"03/02/2025 11:00:00", "Application Start", "B"},
                        {"03/02/2025 11:01:00", "Saved", "B"}});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);
    EXPECT_EQ(DumpTree(FModel), "Mon 03 Feb/A/Unhandled;Mon 03 Feb/A/Save failed;");
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
    EXPECT_EQ(FModel.MatchCounts().Sessions, 1);
    ASSERT_EQ(FSessions.front()->SessionGUID(), "B");
    EXPECT_FALSE(FModel.IndexOfSession(FSessions.front().get()).isValid());
    // A session hidden so far appears once it has a match.
    WriteLogFile(file, {{"03/02/2025 11:02:00", "Save failed", "B", "", 2}});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
    EXPECT_TRUE(FModel.IndexOfSession(FSessions.front().get()).isValid());
}

// A March file created in the followed folder is picked up by the next poll. Its rows of A extend
// the February session, so A's start stays at 23:50 on 28 Feb and its end becomes 00:10 on 1 Mar.
TEST_F(FollowTest, NewMonthsFileInAFollowedFolderContinuesItsSession)
{
    QDir().mkpath(Path("logs"));
    WriteLogFile(Path("logs/app_202502.zeqlog"), {{"28/02/2025 23:50:00", "Application Start", "A"}});
    Start({Path("logs")});
    WriteLogFile(Path("logs/app_202503.zeqlog"), {{"01/03/2025 00:05:00", "Unhandled", "A", "boom", 3},
                                                  {"01/03/2025 00:10:00", "Application Finish", "A"},
                                                  {"01/03/2025 08:00:00", "Application Start", "B"}});
    const TFollowResult result = Poll();
    ASSERT_EQ(result.What, TFollowResult::Appended);
    EXPECT_EQ(FFollower->Files().size(), 2);
    ASSERT_EQ(FSessions.size(), 2u);
    EXPECT_EQ(FSessions[1]->SessionStart(), EncodeDateTime(2025, 2, 28, 23, 50, 0));
    EXPECT_EQ(FSessions[1]->SessionEnd(), EncodeDateTime(2025, 3, 1, 0, 10, 0));
    EXPECT_EQ(DumpTree(FModel), FreshTree({Path("logs")}));
    // Each change names the file its row came from.
    EXPECT_EQ(result.Changes.Events.front().FileName, Path("logs/app_202503.zeqlog"));
}

// Each case rebuilds the three-row file and starts afresh. Fewer rows, a deleted row replaced by a
// new one with the count unchanged, and another file renamed into place all force a full reread,
// after which following goes on by appends.
TEST_F(FollowTest, TruncatedOrReplacedFileIsReadAgain)
{
    const QString file = Path("app_202502.zeqlog");
    auto threeRows = [&](const QString& path) {
        WriteLogFile(path, {{"03/02/2025 10:00:00", "Application Start", "A"},
                            {"03/02/2025 10:01:00", "One", "A"},
                            {"03/02/2025 10:02:00", "Two", "A"}});
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        const char* tree;
    } cases[] = {
        {"last rows deleted",
         [&] { SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE).exec("delete from Logs where rowid > 1"); },
         "Mon 03 Feb/A/Application Start;"},
        {"rows deleted and as many appended",
         [&] {
             // The row count stays three, while the last row is no longer the one read before.
             SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
             db.exec("delete from Logs where rowid = 3");
             db.exec("insert into Logs (Title, SessionGuid, Detail, EventTime, EventType) "
                     "values ('Three', 'A', '', '03/02/2025 10:03:00', 0)");
         },
         "Mon 03 Feb/A/Three;Mon 03 Feb/A/One;Mon 03 Feb/A/Application Start;"},
        {"another file renamed over it",
         [&] {
             WriteLogFile(Path("other.zeqlog"), {{"05/02/2025 08:00:00", "Application Start", "C"}});
             // rename replaces the path in one step, so the follower meets another file under the
             // same name.
             ASSERT_EQ(::rename(QFile::encodeName(Path("other.zeqlog")).constData(),
                                QFile::encodeName(file).constData()), 0);
         },
         "Wed 05 Feb/C/Application Start;"},
    };
    for (const Case& c : cases) {
        // Removed first, so each case starts from exactly three rows.
        QFile::remove(file);
        threeRows(file);
        Start({file});
        c.change();
        EXPECT_EQ(Poll().What, TFollowResult::Reloaded) << c.name;
        EXPECT_EQ(DumpTree(FModel), c.tree) << c.name;
        EXPECT_EQ(FFollower->State(), TFollowState::Following) << c.name;
        // And it goes on following from there.
        WriteLogFile(file, {{"06/02/2025 08:00:00", "Later", "Z"}});
        EXPECT_EQ(Poll().What, TFollowResult::Appended) << c.name;
        EXPECT_EQ(DumpTree(FModel), FreshTree({file})) << c.name;
    }
}

// Each case spoils the file, polls twice to see the trouble hold steady, then mends it. While the
// file is broken the step reports Unchanged, the state names the trouble, one problem message
// names the file, and the tree keeps what it showed. Once mended, the file is read again in full.
TEST_F(FollowTest, FileThatGoesBadKeepsWhatWasShownAndResumes)
{
    const QString file = Path("app_202502.zeqlog");
    const std::vector<LogRow> rows = {{"03/02/2025 10:00:00", "Application Start", "A"}};
    struct Case {
        const char* name;
        std::function<void()> spoil;
        TFollowState state;
        std::function<void()> mend;
        TFollowResult::Kind resumed;
    } cases[] = {
        {"deleted", [&] { QFile::remove(file); }, TFollowState::Missing,
         [&] { WriteLogFile(file, rows); }, TFollowResult::Reloaded},
        {"replaced by text",
         [&] {
             QFile::remove(file);
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         },
         TFollowState::Unreadable,
         [&] {
             QFile::remove(file);
             WriteLogFile(file, rows);
         },
         TFollowResult::Reloaded},
        {"a bad row appended",
         [&] { WriteLogFile(file, {{"not a date", "Broken", "A"}}); }, TFollowState::Unreadable,
         [&] { SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE).exec("update Logs set EventTime = "
                                                                                   "'03/02/2025 10:09:00' where "
                                                                                   "Title = 'Broken'"); },
         TFollowResult::Reloaded},
    };
    for (const Case& c : cases) {
        QFile::remove(file);
        WriteLogFile(file, rows);
        Start({file});
        const std::string before = DumpTree(FModel);
        c.spoil();
        for (int poll = 0; poll < 2; ++poll) {  // and stays so while it lasts
            EXPECT_EQ(Poll().What, TFollowResult::Unchanged) << c.name;
            EXPECT_EQ(FFollower->State(), c.state) << c.name;
            ASSERT_EQ(FFollower->Problems().size(), 1u) << c.name;
            EXPECT_TRUE(FFollower->Problems()[0].Message.contains(file)) << c.name;
            EXPECT_EQ(DumpTree(FModel), before) << c.name;
        }
        c.mend();
        EXPECT_EQ(Poll().What, c.resumed) << c.name;
        EXPECT_EQ(FFollower->State(), TFollowState::Following) << c.name;
        EXPECT_EQ(DumpTree(FModel), FreshTree({file})) << c.name;
    }
}

TEST_F(FollowTest, LockedFileIsTriedAgainWithoutLosingRows)
{
    const QString file = Path("app_202502.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "Application Start", "A"}});
    {
        // The window reads with a control that ends with the read; the
        // connection kept for the polls must not wait through it.
        TReadControl control;
        FFollower = std::make_unique<TLogFollower>(QStringList{file});
        FFollower->ReadAll(FSessions, &control);
        FModel.BuildEventTree(FSessions);
    }
    SQLite::Database writer(file.toStdString(), SQLite::OPEN_READWRITE);
    // An exclusive transaction keeps readers out until COMMIT. The poll finds the file locked and
    // reports Unchanged, and the poll after COMMIT still picks up the Held row, so no row is lost.
    writer.exec("BEGIN EXCLUSIVE");
    writer.exec("insert into Logs (Title, SessionGuid, Detail, EventTime, EventType) "
                "values ('Held', 'A', '', '03/02/2025 10:01:00', 0)");
    EXPECT_EQ(Poll().What, TFollowResult::Unchanged);
    EXPECT_EQ(FFollower->State(), TFollowState::Locked);
    writer.exec("COMMIT");
    EXPECT_EQ(Poll().What, TFollowResult::Appended);
    EXPECT_EQ(FFollower->State(), TFollowState::Following);
    EXPECT_EQ(DumpTree(FModel), "Mon 03 Feb/A/Held;Mon 03 Feb/A/Application Start;");
}

// The programs of the family write with the logger, one process each.
TEST_F(FollowTest, EventsLoggedByAnotherProcessAppearInTheFollowedFolder)
{
    const QString folder = Path("Logs");
    QDir().mkpath(folder);
    auto logInChild = [&](const char* guid, std::vector<const char*> titles) {
        // Each child process writes as a separate program and leaves through _exit, which skips
        // the atexit handlers and static destructors it shares with the test process. Exit code 1
        // reports an exception to the parent.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int code = 0;
            try {
                TdmZeqLogging logger(folder, QString::fromLatin1(guid));
                for (const char* title : titles)
                    logger.SaveEventlogMessage(QString::fromLatin1(title), QString(), eltInformation);
            } catch (...) {
                code = 1;
            }
            _exit(code);
        }
        int status = 0;
        // The parent waits for the child, so the child's rows are in the file before the next
        // poll.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    };
    Start({folder});
    // The new folder holds no files yet, so nothing is read.
    EXPECT_TRUE(FSessions.empty());
    logInChild("{11111111-1111-1111-1111-111111111111}", {"Application Start", "Opened"});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);  // the month's file appeared
    logInChild("{11111111-1111-1111-1111-111111111111}", {"Saved", "Application Finish"});
    logInChild("{22222222-2222-2222-2222-222222222222}", {"Application Start"});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);
    ASSERT_EQ(FSessions.size(), 2u);
    // Within one second the order of the two is the file's; find the first by its GUID.
    const auto& first = FSessions[0]->SessionGUID().startsWith("{1") ? FSessions[0] : FSessions[1];
    // Two runs with the same GUID make one session of four events, which gets its start and end
    // from the Application Start and Application Finish rows.
    EXPECT_EQ(first->FEvents.size(), 4u);
    EXPECT_NE(first->SessionStart(), NoSessionDate);
    EXPECT_NE(first->SessionEnd(), NoSessionDate);
    // Five events in all: the first session's four and the second's one.
    EXPECT_EQ(FModel.MatchCounts().Events, 5);
    EXPECT_EQ(DumpTree(FModel), FreshTree({folder}));
}

// A has no start row, so it sits in the fixed no-start day, Fri 01 Jan. When its start row
// arrives, the step flags StartChanged and the session moves to Mon 03 Feb, and the persistent
// index on Opened follows it.
TEST_F(FollowTest, SessionThatGetsItsStartMovesToItsDay)
{
    const QString file = Path("app_202502.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "Opened", "A"}, {"04/02/2025 08:00:00", "Application Start", "B"}});
    Start({file});
    ASSERT_EQ(DumpTree(FModel), "Tue 04 Feb/B/Application Start;Fri 01 Jan/A/Opened;");
    const QPersistentModelIndex opened = FModel.index(0, 0, FModel.index(0, 0, FModel.index(1, 0)));
    WriteLogFile(file, {{"03/02/2025 09:00:00", "Application Start", "A"}});
    const TFollowResult result = Poll();
    ASSERT_EQ(result.What, TFollowResult::Appended);
    EXPECT_TRUE(result.Changes.Sessions.at(0).StartChanged);
    EXPECT_EQ(DumpTree(FModel), "Tue 04 Feb/B/Application Start;Mon 03 Feb/A/Opened;Mon 03 Feb/A/Application Start;");
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
    ASSERT_TRUE(opened.isValid());
    EXPECT_EQ(FModel.NodeData(opened)->LogEvent->Title(), "Opened");
}

TEST_F(FollowTest, AnEarlierStartMovesTheSessionAndTheChangeKeepsTheOneBefore)
{
    const QString file = Path("app_202502.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "Application Start", "A"}});
    Start({file});
    // An older start lands last in the session, so it becomes the start.
    WriteLogFile(file, {{"02/02/2025 23:00:00", "Application Start", "A"}});
    const TFollowResult result = Poll();
    ASSERT_EQ(result.What, TFollowResult::Appended);
    const TSessionChange& change = result.Changes.Sessions.at(0);
    EXPECT_TRUE(change.StartChanged);
    // The change keeps the start it replaced, 10:00 on the 3rd, beside the new start of 23:00 on
    // the 2nd.
    EXPECT_EQ(change.PreviousStart, EncodeDateTime(2025, 2, 3, 10, 0, 0));
    EXPECT_EQ(change.Session->SessionStart(), EncodeDateTime(2025, 2, 2, 23, 0, 0));
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
}

// zeqlog follow prints only what comes after it started: none of the rows
// before are read, every row after is, and a new month's file whole.
TEST_F(FollowTest, StartedAtTheEndTakesOnlyRowsAppendedLater)
{
    const QString february = Path("app_202502.zeqlog");
    WriteLogFile(february, {{"03/02/2025 10:00:00", "Application Start", "A"},
                            {"03/02/2025 10:05:00", "Opened", "A", "plan.zeq"}});
    // Follows the whole temporary folder.
    TLogFollower follower({FDir.path()});
    // StartAtEnd reads no rows but notes the files already present, here only February.
    follower.StartAtEnd(FSessions);
    EXPECT_TRUE(FSessions.empty());
    EXPECT_EQ(follower.Files(), QStringList{february});
    EXPECT_EQ(follower.Poll(FSessions).What, TFollowResult::Unchanged);

    auto appended = [](const TFollowResult& result) {
        std::vector<std::string> titles;
        for (const TAppendedEvent& e : result.Changes.Events)
            titles.push_back(e.Session->SessionGUID().toStdString() + ":" + e.Event->Title().toStdString());
        return titles;
    };
    WriteLogFile(february, {{"28/02/2025 23:59:00", "Save failed", "A", "disk full", 2}});
    EXPECT_EQ(appended(follower.Poll(FSessions)), (std::vector<std::string>{"A:Save failed"}));

    WriteLogFile(Path("app_202503.zeqlog"), {{"01/03/2025 00:00:01", "Saved", "A"},
                                             {"01/03/2025 00:01:00", "Application Finish", "A"}});
    EXPECT_EQ(appended(follower.Poll(FSessions)), (std::vector<std::string>{"A:Saved", "A:Application Finish"}));
    ASSERT_EQ(FSessions.size(), 1u);
    // Only the three rows written after StartAtEnd.
    EXPECT_EQ(FSessions[0]->FEvents.size(), 3u);

    // A replaced file is taken up from its new end, not read again.
    QFile::remove(february);
    WriteLogFile(february, {{"03/02/2025 10:00:00", "Application Start", "C"}});
    // The list ends empty because the new file's one row was there before the follower took the
    // file up.
    EXPECT_EQ(follower.Poll(FSessions).What, TFollowResult::Reloaded);
    EXPECT_TRUE(FSessions.empty());
    WriteLogFile(february, {{"03/02/2025 10:01:00", "Opened", "C"}});
    EXPECT_EQ(appended(follower.Poll(FSessions)), (std::vector<std::string>{"C:Opened"}));
}

// Rows sort by their EventTime texts, not their moments: with one-digit
// days or hours and 12-hour clocks the two orders differ, and a follow step
// must still show exactly what a fresh read of the file shows. Also a
// session that gets the newest event moves ahead of its day's others.
TEST_F(FollowTest, EachStepPlacesRowsWhereAFreshReadOfTheFilePutsThem)
{
    struct Layout {
        const char* Name;
        std::vector<LogRow> First;
        std::vector<std::vector<LogRow>> Steps;
    };
    // Each layout is a first file plus the rows appended at each step. The steps mix earlier
    // times, new days and equal texts, so text order and time order differ.
    const std::vector<Layout> layouts = {
        {"two-digit fields, 24-hour clock",
         {{"03/03/2025 09:00:00", "Application Start", "A"}, {"03/03/2025 10:00:00", "Application Start", "B"}},
         {{{"03/03/2025 11:00:00", "Late", "A"}},  // A now holds the newest row: it goes first in its day
          {{"03/03/2025 12:00:00", "Saved", "B"}, {"03/03/2025 12:00:00", "Saved", "C"}},  // equal texts
          {{"04/03/2025 08:00:00", "Application Start", "D"}, {"03/03/2025 12:00:00", "Again", "B"}}}},
        {"one-digit days",
         {{"9/03/2025 10:00:00", "Application Start", "A"}, {"9/03/2025 10:05:00", "Opened", "A"}},
         {{{"10/03/2025 09:00:00", "Application Start", "B"}},
          {{"9/03/2025 11:00:00", "Application Finish", "A"}, {"10/03/2025 09:30:00", "Saved", "B"}},
          {{"1/03/2025 08:00:00", "Application Start", "C"}, {"11/03/2025 08:00:00", "Application Start", "D"},
           {"2/03/2025 08:00:00", "Opened", "B"}}}},
        {"one-digit hours",
         {{"09/03/2025 9:00:00", "Application Start", "A"}, {"09/03/2025 10:00:00", "Application Start", "B"}},
         {{{"09/03/2025 9:30:00", "Opened", "B"}},
          {{"09/03/2025 11:00:00", "Saved", "A"}, {"09/03/2025 8:00:00", "Early", "C"}}}},
        {"12-hour clock",
         {{"09/03/2025 09:05:00 AM", "Application Start", "A"}, {"09/03/2025 12:30:00 PM", "Opened", "A"}},
         {{{"09/03/2025 01:00:00 PM", "Application Start", "B"}, {"09/03/2025 10:00:00 AM", "Saved", "A"}},
          {{"09/03/2025 12:05:00 AM", "Application Start", "C"}, {"09/03/2025 11:59:00 PM", "Application Finish", "B"}},
          {{"9/03/2025 1:00:00 PM", "Odd", "A"}}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.Name);
        // Names each file by the layout's position, 0.zeqlog to 3.zeqlog, so every layout has a
        // file of its own.
        const QString file = Path(QStringLiteral("%1.zeqlog").arg(&layout - layouts.data()));
        WriteLogFile(file, layout.First);
        Start({file});
        EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
        for (std::size_t step = 0; step < layout.Steps.size(); ++step) {
            SCOPED_TRACE(step);
            WriteLogFile(file, layout.Steps[step]);
            ASSERT_EQ(Poll().What, TFollowResult::Appended);
            EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
            // The session list itself is in the fresh read's order.
            TLogSessionList fresh;
            // The GUID order of FSessions must match a fresh read too, not just the tree.
            GetEventSessions(file, fresh);
            ASSERT_EQ(fresh.size(), FSessions.size());
            for (std::size_t i = 0; i < fresh.size(); ++i)
                EXPECT_EQ(FSessions[i]->SessionGUID(), fresh[i]->SessionGUID()) << i;
        }
    }
}

// As texts, 9/03/2025 10:00:00 sorts above 10/03/2025 09:00:00 because '9' comes after '1'. So the
// 9th, though earlier, ranks as newer and comes first, just as in a fresh read.
TEST_F(FollowTest, OneDigitDaysKeepTheDaysInTheOrderOfTheirTexts)
{
    const QString file = Path("days.zeqlog");
    WriteLogFile(file, {{"9/03/2025 10:00:00", "Application Start", "A"}});
    Start({file});
    WriteLogFile(file, {{"10/03/2025 09:00:00", "Application Start", "B"}});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);
    QStringList days;
    for (int row = 0; row < FModel.rowCount(); ++row)
        days << FModel.index(row, 0).data().toString();
    EXPECT_EQ(days, (QStringList{"Sun 09 Mar", "Mon 10 Mar"}));
}

// Filtered, the same: the sessions and days shown follow the fresh tree.
TEST_F(FollowTest, AFilteredTreeFollowsTheSameOrder)
{
    const QString file = Path("filtered.zeqlog");
    WriteLogFile(file, {{"9/03/2025 10:00:00", "Application Start", "A"},
                        {"9/03/2025 10:01:00", "Save failed", "A", "", 2},
                        {"9/03/2025 11:00:00", "Application Start", "B"}});
    Start({file});
    // Only errors are shown, and the filter is set after the read, so the following step goes
    // through it.
    FModel.SetFilter({.Types = std::set<TZEQ_EventLogType>{eltError}});
    // New errors for C on the 10th and for B and A on the 9th, written out of time order.
    WriteLogFile(file, {{"10/03/2025 08:00:00", "Save failed", "C", "", 2},
                        {"9/03/2025 11:30:00", "Save failed", "B", "", 2},
                        {"9/03/2025 12:00:00", "Save failed", "A", "", 2}});
    ASSERT_EQ(Poll().What, TFollowResult::Appended);
    EXPECT_EQ(DumpTree(FModel), FreshTree({file}));
}
