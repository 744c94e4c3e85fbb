/*
 * Tests TdmZeqLogging end to end against real files in a temporary folder. They cover the name of
 * the monthly file, the schema and first version row, how single events and batches are stored,
 * waiting on and failing over locks held by other connections, failures that must leave files
 * untouched, and the viewer's session reader. The fixture pins the logger's clock to FNow and
 * records every TEventLogMessageSaved announcement with its sender. Tests then compare the
 * logger's remembered last event and its announcements with rows read back by the independent
 * helpers.
 */
#include "logstore/zeqlogging.h"

#include "app/model/eventsessionreader.h"
#include "logfile_rows.h"
#include "logstore/logfileformat.h"
#include "logstore/notifications.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/messaging.h"
#include "platform/process.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using namespace zeq;
using namespace zeq::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Fixed session GUID that the fixture's logger writes into every row.
const QString kGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Hour, minute, second and millisecond default to zero, so At(y, mo, d) is midnight.
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return EncodeDateTime(y, mo, d, h, mi, s, ms);
}

// Builds the expected path "<folder>/<executable>_<yyyymm>.zeqlog" independently of the logger so
// the two can be compared.
QString LogFile(const QString& folder, const char* yyyymm)
{
    return folder + "/" + ExecutableBaseName() + "_" + yyyymm + ".zeqlog";
}

QByteArray ReadBytes(const QString& file)
{
    QFile f(file);
    // An empty array when the file cannot be opened, such as after its folder was removed, so
    // callers can still compare.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    // An ASSERT in a void helper returns only from this helper; the calling test carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Subscribes on the shared default manager, so callbacks may arrive from whatever threads
        // save events; FSavedLock guards FSaved for that reason.
        FSubscription = TMessageManager::DefaultManager().SubscribeToMessage<TEventLogMessageSaved>(
            [this](const void* sender, const TEventLogMessageSaved& m) {
                std::lock_guard lock(FSavedLock);
                FSaved.push_back({sender, m.ZEQ_EventLogType()});
            });
    }
    // Unsubscribing keeps later tests from calling back into this destroyed fixture.
    void TearDown() override { TMessageManager::DefaultManager().Unsubscribe(FSubscription); }

    // Types announced by `logger`, in order.
    std::vector<TZEQ_EventLogType> Announced(const TdmZeqLogging& logger)
    {
        // Messages are matched to a logger only by sender address, so a logger at a reused address
        // inherits older entries unless FSaved is cleared.
        std::lock_guard lock(FSavedLock);
        std::vector<TZEQ_EventLogType> types;
        for (const auto& [sender, type] : FSaved)
            if (sender == &logger)
                types.push_back(type);
        return types;
    }

    QTemporaryDir FDir;
    // Atomic because logging threads read it through the clock override while the test changes it.
    // It starts at 2025-02-03 14:05:09.750.
    std::atomic<TDateTime> FNow{At(2025, 2, 3, 14, 5, 9, 750)};
    ScopedClockOverride FClock{[this] { return FNow.load(); }};
    // Member order matters: FDir and FClock are constructed before FLogger, which takes the folder
    // path and the pinned clock.
    TdmZeqLogging FLogger{FDir.path(), kGuid};
    std::mutex FSavedLock;
    std::vector<std::pair<const void*, TZEQ_EventLogType>> FSaved;
    // Stays 0 until SetUp subscribes.
    TSubscriptionId FSubscription = 0;
};

}  // namespace

// A trailing slash on the folder is not doubled, and an empty folder gives the bare file name; the
// month is taken from the given date.
TEST_F(LoggerTest, FileNameFollowsTheExecutableAndTheMonth)
{
    const QString name = ExecutableBaseName();
    struct Case {
        QString folder;
        TDateTime date;
        QString expected;
    } cases[] = {
        {"/var/logs", At(2025, 2, 3), "/var/logs/" + name + "_202502.zeqlog"},
        {"/var/logs/", At(2025, 12, 31, 23, 59, 59, 999), "/var/logs/" + name + "_202512.zeqlog"},
        {"", At(2026, 1, 1), name + "_202601.zeqlog"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TdmZeqLogging(c.folder, kGuid).GetEventLogFileNameForDate(c.date), c.expected) << c.folder.toStdString();

    // GetCurrentFileName reads the clock, so 2025-03-01 selects the 202503 file.
    FNow = At(2025, 3, 1, 0, 0, 5);
    EXPECT_EQ(FLogger.GetCurrentFileName(), LogFile(FDir.path(), "202503"));

    // An embedded NUL character makes the path invalid. Construction still succeeds; the error is
    // raised when the name is asked for.
    const TdmZeqLogging invalid(QStringLiteral("/tmp/a") + QChar(0) + "b", kGuid);
    EXPECT_THROW(invalid.GetCurrentFileName(), EInvalidPathError);
}

TEST_F(LoggerTest, FirstEventCreatesTheFileWithSchemaVersionRowAndEvent)
{
    FLogger.SaveEventlogMessage("Application Start", "Version 1.0.1.0", eltInformation);
    FNow = At(2025, 2, 3, 14, 6, 0);
    FLogger.SaveEventlogMessage(QString::fromUtf8("Fehler \u00e4\u20ac"), "", eltError);

    const QString file = LogFile(FDir.path(), "202502");
    const auto rows = ReadLogRows(file);
    ASSERT_EQ(rows.size(), 2u);
    // Id is declared "int Primary key", not INTEGER PRIMARY KEY, so it is not the rowid and stays
    // NULL when the logger omits it.
    EXPECT_FALSE(rows[0].Id.has_value());
    EXPECT_FALSE(rows[1].Id.has_value());
    EXPECT_EQ(rows[0].Title, "Application Start");
    EXPECT_EQ(rows[0].Detail, "Version 1.0.1.0");
    // Stored as dd/mm/yyyy hh:mm:ss; the 750 ms of the clock are dropped.
    EXPECT_EQ(rows[0].EventTime, "03/02/2025 14:05:09");
    // As stored, eltInformation is 0 and eltError is 2.
    EXPECT_EQ(rows[0].EventType, 0);
    EXPECT_EQ(rows[0].SessionGuid, kGuid.toStdString());
    EXPECT_EQ(rows[1].Title, "Fehler \u00e4\u20ac");
    EXPECT_EQ(rows[1].Detail, "");
    EXPECT_EQ(rows[1].EventType, 2);
    // A single DbVersion row with a NULL Id and Version 1.
    EXPECT_THAT(ReadVersionRows(file), ElementsAre("NULL,1"));

    SQLite::Database db(file.toStdString());
    // Compares the DDL text verbatim, so any change to the schema text the logger writes breaks
    // this test.
    EXPECT_EQ(db.execAndGet("select sql from sqlite_master where name = 'Logs'").getString(),
              "CREATE TABLE Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, SessionGuid VARCHAR[50] NOT "
              "NULL, Detail text, EventTime varchar[50], EventType int )");

    // The milliseconds are not kept.
    TDateTime read = 0;
    // TryReadEventTime parses the stored text back; the result equals the whole second 14:05:09.
    ASSERT_TRUE(TryReadEventTime(QString::fromStdString(rows[0].EventTime), read));
    EXPECT_EQ(read, At(2025, 2, 3, 14, 5, 9));

    EXPECT_THAT(Announced(FLogger), ElementsAre(eltInformation, eltError));
    // The remembered event reflects the second save, whose clock value was 14:06:00.
    const TLogEvent last = FLogger.LastLogEvent();
    EXPECT_EQ(last.Title(), QString::fromUtf8("Fehler \u00e4\u20ac"));
    EXPECT_EQ(last.Detail(), "");
    EXPECT_EQ(last.ZEQ_EventLogType(), eltError);
    EXPECT_EQ(last.EventDate(), At(2025, 2, 3, 14, 6, 0));
}

TEST_F(LoggerTest, EventAtMidnightHasNoTimePart)
{
    FNow = At(2025, 2, 3);
    FLogger.SaveEventlogMessage("Midnight", "", eltInformation);
    const auto rows = ReadLogRows(LogFile(FDir.path(), "202502"));
    ASSERT_EQ(rows.size(), 1u);
    // At exactly midnight the stored text is the date alone, and TryReadEventTime still accepts
    // it.
    EXPECT_EQ(rows[0].EventTime, "03/02/2025");
    TDateTime read = -1;
    ASSERT_TRUE(TryReadEventTime(QString::fromStdString(rows[0].EventTime), read));
    EXPECT_EQ(read, At(2025, 2, 3));
}

// Recurring errors must all reach the log: no event is dropped for repeating
// the last one, however soon or late it comes.
TEST_F(LoggerTest, RepeatsAreStoredWhateverTheirDistanceAndTheMemoryFollows)
{
    const TDateTime start = At(2025, 2, 3, 10, 0, 0);
    struct Step {
        int seconds;  // after start
        const char* title;
        const char* detail;
        TZEQ_EventLogType type;
    } steps[] = {
        {0, "A", "d", eltInformation},
        {30, "A", "d", eltInformation},   // 30 s after the last one
        {119, "A", "d", eltInformation},  // 1:29 after it
        {239, "A", "d", eltInformation},  // exactly 2:00 after it
        {420, "A", "d", eltInformation},  // three minutes after it
        {420, "A", "d", eltWarning},      // only the type differs
        {430, "a", "D", eltWarning},
        {430, "a", "D", eltWarning},      // the same moment
    };
    std::vector<std::string> expectedTitles;
    std::vector<TZEQ_EventLogType> expectedTypes;
    for (const auto& s : steps) {
        // TDateTime counts days, so seconds are divided by 86400; for example 30 s adds 30/86400 ≈
        // 0.000347 days.
        FNow = start + s.seconds / 86400.0;
        FLogger.SaveEventlogMessage(s.title, s.detail, s.type);
        expectedTitles.push_back(std::string(s.title) + "/" + s.detail);
        expectedTypes.push_back(s.type);
        const TLogEvent last = FLogger.LastLogEvent();
        // The remembered event takes each event's own time, including repeats.
        EXPECT_EQ(last.EventDate(), FNow) << "at second " << s.seconds;
        EXPECT_EQ(last.Title(), s.title);
        EXPECT_EQ(last.Detail(), s.detail);
        EXPECT_EQ(last.ZEQ_EventLogType(), s.type);
    }

    std::vector<std::string> titles;
    for (const auto& r : ReadLogRows(LogFile(FDir.path(), "202502")))
        titles.push_back(r.Title + "/" + r.Detail);
    // All eight steps are stored, including the last two, which share title, detail, type and
    // moment.
    EXPECT_EQ(titles, expectedTitles);
    EXPECT_EQ(Announced(FLogger), expectedTypes);
}

TEST_F(LoggerTest, AnEmptyFirstEventIsStoredThoughItEqualsTheFreshMemory)
{
    // Empty title and detail, like the logger's starting memory, which reports EventDate 0 before
    // any save; the event is still stored and announced.
    FLogger.SaveEventlogMessage("", "", eltInformation);
    EXPECT_EQ(ReadLogRows(LogFile(FDir.path(), "202502")).size(), 1u);
    EXPECT_EQ(Announced(FLogger), std::vector<TZEQ_EventLogType>{eltInformation});
    // The memory keeps the full clock value including the 750 ms, unlike the stored text.
    EXPECT_EQ(FLogger.LastLogEvent().EventDate(), FNow);
}

// The file is chosen by each event's own time. 23:59:50 on 28 February goes to 202502 and 00:00:05
// on 1 March to 202503, both with the same session GUID, and the new file gets its own version
// row.
TEST_F(LoggerTest, FirstEventOfAMonthStartsANewFile)
{
    FNow = At(2025, 2, 28, 23, 59, 50);
    FLogger.SaveEventlogMessage("Late", "", eltInformation);
    FNow = At(2025, 3, 1, 0, 0, 5);
    FLogger.SaveEventlogMessage("Early", "", eltInformation);

    const auto february = ReadLogRows(LogFile(FDir.path(), "202502"));
    const auto march = ReadLogRows(LogFile(FDir.path(), "202503"));
    ASSERT_EQ(february.size(), 1u);
    ASSERT_EQ(march.size(), 1u);
    EXPECT_EQ(february[0].Title, "Late");
    EXPECT_EQ(march[0].Title, "Early");
    EXPECT_EQ(march[0].EventTime, "01/03/2025 00:00:05");
    EXPECT_EQ(march[0].SessionGuid, february[0].SessionGuid);
    EXPECT_THAT(ReadVersionRows(LogFile(FDir.path(), "202503")), ElementsAre("NULL,1"));
}

TEST_F(LoggerTest, ThreadsOfOneProcessEachStoreEveryEventOnce)
{
    constexpr int kThreads = 4, kEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                FLogger.SaveEventlogMessage("Thread event", QString("%1/%2").arg(t).arg(i), eltInformation);
        });
    for (auto& t : threads)
        t.join();

    // FNow never changes here, so every thread's rows land in the one February file.
    const auto rows = ReadLogRows(LogFile(FDir.path(), "202502"));
    std::multiset<std::string> details;
    for (const auto& r : rows) {
        EXPECT_FALSE(r.Id.has_value());
        EXPECT_EQ(r.SessionGuid, kGuid.toStdString());
        details.insert(r.Detail);
    }
    EXPECT_EQ(rows.size(), std::size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(details.count(QString("%1/%2").arg(t).arg(i).toStdString()), 1u);
    // One announcement per stored event, from every thread.
    EXPECT_EQ(Announced(FLogger).size(), std::size_t(kThreads * kEach));
}

// A new file whose tables exist but whose version row is not yet written, as
// a writer in another process leaves it for a moment. Separate loggers have
// separate locks, as separate processes do.
TEST_F(LoggerTest, WritersFindingTheVersionRowMissingTogetherAddOnlyOne)
{
    constexpr int kWriters = 4;
    const QString file = LogFile(FDir.path(), "202502");
    // Creates the tables with the format's own statements but writes no version row.
    SQLite::Database holder(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    holder.exec(kCreateLogsTableSql);
    holder.exec(kCreateDbVersionTableSql);
    // Holding the write lock lets every writer read the empty table before any can write.
    holder.exec("BEGIN IMMEDIATE");

    std::vector<std::unique_ptr<TdmZeqLogging>> loggers;
    for (int w = 0; w < kWriters; ++w)
        loggers.push_back(std::make_unique<TdmZeqLogging>(FDir.path(), QString("{writer %1}").arg(w)));
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] { loggers[w]->SaveEventlogMessage("First", "", eltInformation); });
    // The writer threads wait on the held lock during this pause instead of failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The tables were created outside this transaction and stay; rolling back only releases the
    // lock.
    holder.exec("ROLLBACK");
    for (auto& t : threads)
        t.join();

    // Only one version row, even though all four writers found the table empty.
    EXPECT_THAT(ReadVersionRows(file), ElementsAre("NULL,1"));
    EXPECT_EQ(ReadLogRows(file).size(), std::size_t(kWriters));
}

TEST_F(LoggerTest, WaitsForAnotherWriterInsteadOfFailing)
{
    FLogger.SaveEventlogMessage("Before", "", eltInformation);
    const QString file = LogFile(FDir.path(), "202502");
    std::promise<void> locked;
    std::thread other([&] {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        // An exclusive transaction under a rollback journal keeps even readers out until COMMIT.
        db.exec("BEGIN EXCLUSIVE");
        db.exec("INSERT INTO Logs (Title, SessionGuid) VALUES ('Other', 'x')");
        // Signalled only after the lock is taken, so the logger's save below starts while the file
        // is locked.
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        db.exec("COMMIT");
    });
    locked.get_future().wait();
    FLogger.SaveEventlogMessage("After", "", eltInformation);
    other.join();

    std::vector<std::string> titles;
    for (const auto& r : ReadLogRows(file))
        titles.push_back(r.Title);
    // "After" follows "Other", so the logger waited for the other commit rather than failing or
    // skipping.
    EXPECT_THAT(titles, ElementsAre("Before", "Other", "After"));
}

TEST_F(LoggerTest, FailuresNameTheFileAndLeaveEverythingAsItWas)
{
    struct Case {
        const char* name;
        std::function<void(const QString& folder, const QString& marchFile)> sabotage;
        std::function<void(TdmZeqLogging&)> expectThrow;
        std::function<void(const QString& folder, const QString& marchFile)> check;
    };
    // A second attempt raises the same error type, so the first failure left no state behind.
    const auto raisesInOut = [](TdmZeqLogging& l) {
        EXPECT_THROW(l.SaveEventlogMessage("Second", "", eltWarning), EInOutError);
    };
    // Three ways to spoil the March target: remove the folder, replace the folder with a plain
    // file, or pre-fill the March file with 4096 'x' bytes that are not a SQLite header.
    const Case cases[] = {
        {"missing folder", [](const QString& folder, const QString&) { QDir(folder).removeRecursively(); },
         raisesInOut,
         [](const QString& folder, const QString&) { EXPECT_FALSE(QFileInfo::exists(folder)); }},
        {"folder is a file",
         [](const QString& folder, const QString&) {
             QDir(folder).removeRecursively();
             WriteBytes(folder, "plain file");
         },
         raisesInOut, [](const QString& folder, const QString&) { EXPECT_EQ(ReadBytes(folder), "plain file"); }},
        {"not a database",
         [](const QString&, const QString& marchFile) { WriteBytes(marchFile, QByteArray(4096, 'x')); },
         [](TdmZeqLogging& l) { EXPECT_THROW(l.SaveEventlogMessage("Second", "", eltWarning), EDatabaseError); },
         [](const QString&, const QString& marchFile) { EXPECT_EQ(ReadBytes(marchFile), QByteArray(4096, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own subfolder, so one case's damage does not reach the next.
        const QString folder = FDir.filePath(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        TdmZeqLogging logger(folder, kGuid);
        {
            std::lock_guard lock(FSavedLock);
            FSaved.clear();  // an earlier case's logger may have had the same address
        }
        FNow = At(2025, 2, 3, 12, 0, 0);
        // The February save succeeds before any damage, and its file bytes are kept for
        // comparison.
        logger.SaveEventlogMessage("First", "", eltInformation);
        const QByteArray february = ReadBytes(LogFile(folder, "202502"));

        // Moving the clock into March makes the next save target a file that does not exist yet.
        FNow = At(2025, 3, 1, 12, 0, 0);
        const QString marchFile = LogFile(folder, "202503");
        c.sabotage(folder, marchFile);
        try {
            logger.SaveEventlogMessage("Second", "", eltWarning);
            ADD_FAILURE() << "no error raised";
        } catch (const EZeqError& e) {
            // Whatever the cause, the error message contains the March file's path.
            EXPECT_THAT(e.Message().toStdString(), HasSubstr(marchFile.toStdString()));
        }
        c.expectThrow(logger);
        c.check(folder, marchFile);

        // Failed saves change neither the remembered event nor the announcements.
        EXPECT_EQ(logger.LastLogEvent().Title(), "First");
        EXPECT_EQ(logger.LastLogEvent().EventDate(), At(2025, 2, 3, 12, 0, 0));
        EXPECT_THAT(Announced(logger), ElementsAre(eltInformation));
        // Skipped when the folder is gone or has become a plain file.
        if (QFileInfo(folder).isDir()) {
            EXPECT_EQ(ReadBytes(LogFile(folder, "202502")), february);
        }
    }
}

TEST_F(LoggerTest, AFileLockedPastTheTimeOutFailsWithoutTouchingIt)
{
    FLogger.SaveEventlogMessage("First", "", eltInformation);
    const QString file = LogFile(FDir.path(), "202502");
    SQLite::Database holder(file.toStdString(), SQLite::OPEN_READWRITE);
    // The lock is held through the whole save attempt, longer than the logger is willing to wait,
    // unlike the 300 ms hold above.
    holder.exec("BEGIN EXCLUSIVE");

    FNow = At(2025, 2, 3, 14, 7, 0);
    try {
        FLogger.SaveEventlogMessage("Second", "", eltWarning);
        ADD_FAILURE() << "no error raised";
    } catch (const EDatabaseError& e) {
        EXPECT_THAT(e.Message().toStdString(), HasSubstr(file.toStdString()));
        EXPECT_THAT(e.Message().toStdString(), HasSubstr("locked"));
    }
    // Released only after the failure is caught, so the rows read below show what the failed save
    // left.
    holder.exec("ROLLBACK");

    const auto rows = ReadLogRows(file);
    // Only the first row exists; the refused second save wrote nothing.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Title, "First");
    EXPECT_EQ(FLogger.LastLogEvent().Title(), "First");
    EXPECT_THAT(Announced(FLogger), ElementsAre(eltInformation));
}

TEST_F(LoggerTest, TheViewerShowsTheSessionsOfTheLoggedFile)
{
    const QString otherGuid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    TdmZeqLogging other(FDir.path(), otherGuid);
    struct Step {
        TdmZeqLogging* logger;
        int h, m, s;
        const char* title;
        const char* detail;
        TZEQ_EventLogType type;
    } steps[] = {
        {&FLogger, 9, 0, 0, "Application Start", "Version 1.0.1.0", eltInformation},
        {&FLogger, 9, 0, 1, "Computer Name", "host", eltInformation},
        {&other, 9, 30, 0, "Application Start", "Version 1.0.1.0", eltInformation},
        {&other, 9, 31, 0, "Error connecting to internet", "timeout", eltError},
        {&other, 9, 32, 0, "Caught", "boom", eltException},
        {&FLogger, 10, 0, 0, "Application Finish", "", eltInformation},
        {&other, 10, 15, 0, "Application Finish", "", eltInformation},
    };
    for (const auto& step : steps) {
        // Each step adds 400 ms, yet session start and end come back as whole seconds because the
        // file drops milliseconds.
        FNow = At(2025, 2, 3, step.h, step.m, step.s, 400);
        step.logger->SaveEventlogMessage(step.title, step.detail, step.type);
    }

    TLogSessionList sessions;
    GetEventSessions(LogFile(FDir.path(), "202502"), sessions);
    // Two loggers with different GUIDs writing into one file give exactly two sessions.
    ASSERT_EQ(sessions.size(), 2u);
    std::map<QString, const TLogSession*> byGuid;
    for (const auto& s : sessions)
        byGuid[s->SessionGUID()] = s.get();
    ASSERT_TRUE(byGuid.count(kGuid) && byGuid.count(otherGuid));

    const TLogSession& mine = *byGuid[kGuid];
    EXPECT_EQ(mine.SessionStart(), At(2025, 2, 3, 9, 0, 0));
    EXPECT_EQ(mine.SessionEnd(), At(2025, 2, 3, 10, 0, 0));
    EXPECT_EQ(mine.FEvents.size(), 3u);
    const TLogSession& theirs = *byGuid[otherGuid];
    EXPECT_EQ(theirs.SessionStart(), At(2025, 2, 3, 9, 30, 0));
    EXPECT_EQ(theirs.SessionEnd(), At(2025, 2, 3, 10, 15, 0));
    EXPECT_EQ(theirs.FEvents.size(), 4u);
    // The one eltError step and the one eltException step are counted separately.
    EXPECT_EQ(theirs.FErrorCount, 1);
    EXPECT_EQ(theirs.FExceptionCount, 1);
}

// ---------------------------------------------------------------------------
// Batches: many events in one transaction.

namespace {

// The header's file change counter: SQLite adds one for every transaction
// that changed the file (rollback journal, as the logger's files use).
quint32 ChangeCounter(const QString& file)
{
    // The counter is bytes 24 to 27 of the 100-byte database header.
    const QByteArray header = ReadBytes(file).left(28);
    // 0 for a missing or shorter file.
    if (header.size() < 28)
        return 0;
    // Big-endian; for example, bytes 00 00 01 02 give 258.
    return (quint32(quint8(header[24])) << 24) | (quint32(quint8(header[25])) << 16)
           | (quint32(quint8(header[26])) << 8) | quint32(quint8(header[27]));
}

// Returns count numbered events cycling through four types, then a copy of the last one and an
// empty Information event, so NumberedBatch(3) holds 5 entries and NumberedBatch(100) holds 102.
std::vector<TEventLogMessage> NumberedBatch(int count)
{
    static const TZEQ_EventLogType kTypes[] = {eltWarning, eltError, eltInformation, eltException};
    std::vector<TEventLogMessage> batch;
    for (int i = 0; i < count; ++i)
        batch.push_back({QStringLiteral("Batch \u00e9v\u00e9nement"), QString::number(i), kTypes[i % 4]});
    batch.push_back(batch.back());  // a repeat is stored too
    batch.push_back({QString(), QString(), eltInformation});
    return batch;
}

}  // namespace

TEST_F(LoggerTest, ABatchIsStoredInOrderAsOneCommitThatOthersSeeWholeOrNotAtAll)
{
    FLogger.SaveEventlogMessage("Before", "", eltInformation);
    const QString file = LogFile(FDir.path(), "202502");
    const quint32 commitsBefore = ChangeCounter(file);
    // Above zero because the "Before" event was already committed.
    ASSERT_GT(commitsBefore, 0u);
    const std::vector<TEventLogMessage> batch = NumberedBatch(20000);

    // Another connection keeps counting the rows while the batch is written.
    std::atomic<bool> written{false};
    std::set<long long> countsSeen;
    std::string readerFailure;
    std::thread reader([&] {
        try {
            // A separate connection that keeps counting rows until the batch returns, then counts
            // once more.
            const auto db = OpenDatabase(file, OpenMode::ExistingOnly);
            do {
                countsSeen.insert(db->execAndGet("select count(*) from Logs").getInt64());
            } while (!written.load());
            countsSeen.insert(db->execAndGet("select count(*) from Logs").getInt64());
        } catch (const std::exception& e) {
            readerFailure = e.what();
        }
    });
    FLogger.SaveEventlogMessages(batch);
    written = true;
    reader.join();

    EXPECT_EQ(readerFailure, "");
    // Exactly one more transaction for all 20002 rows.
    EXPECT_EQ(ChangeCounter(file), commitsBefore + 1);
    // Only 1 row (before the batch) or 1 plus the batch size (after it) may have been seen; any
    // other count would be a partial batch.
    countsSeen.erase(1);
    countsSeen.erase(1 + long(batch.size()));
    EXPECT_TRUE(countsSeen.empty()) << countsSeen.size() << " partial counts seen, the first " << *countsSeen.begin();

    const auto rows = ReadLogRows(file);
    ASSERT_EQ(rows.size(), 1 + batch.size());
    std::vector<TZEQ_EventLogType> expectedTypes{eltInformation};
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const StoredRow& row = rows[i + 1];
        ASSERT_EQ(row.Title, batch[i].MessageTitle.toStdString()) << i;
        ASSERT_EQ(row.Detail, batch[i].Detail.toStdString()) << i;
        ASSERT_EQ(row.EventType, int(batch[i].EventType)) << i;
        // Every row carries the same time, the clock's 14:05:09.750 without its milliseconds.
        ASSERT_EQ(row.EventTime, "03/02/2025 14:05:09") << i;
        ASSERT_EQ(row.SessionGuid, kGuid.toStdString()) << i;
        ASSERT_FALSE(row.Id.has_value()) << i;
        expectedTypes.push_back(batch[i].EventType);
    }
    // The batch is announced row by row, in order, after the one "Before" announcement.
    EXPECT_EQ(Announced(FLogger), expectedTypes);
    const TLogEvent last = FLogger.LastLogEvent();
    // The memory ends on the batch's empty last entry.
    EXPECT_EQ(last.Title(), "");
    EXPECT_EQ(last.EventDate(), FNow.load());
}

TEST_F(LoggerTest, ABatchAtTheMonthBoundaryGoesWholeIntoTheFileOfItsStart)
{
    int reads = 0;
    // The first clock read falls 100 ms before the end of February and every later read in March;
    // this override replaces FClock's for the test.
    ScopedClockOverride clock([&] { return reads++ == 0 ? At(2025, 2, 28, 23, 59, 59, 900) : At(2025, 3, 1, 0, 0, 1); });
    FLogger.SaveEventlogMessages(NumberedBatch(3));

    // No March file exists: the whole batch follows the first clock reading.
    EXPECT_FALSE(QFileInfo::exists(LogFile(FDir.path(), "202503")));
    const auto rows = ReadLogRows(LogFile(FDir.path(), "202502"));
    ASSERT_EQ(rows.size(), 5u);
    for (const StoredRow& row : rows)
        EXPECT_EQ(row.EventTime, "28/02/2025 23:59:59");
}

TEST_F(LoggerTest, AnEmptyBatchTouchesNothing)
{
    FLogger.SaveEventlogMessages({});
    // Not even a hidden or journal file is created.
    EXPECT_TRUE(QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(Announced(FLogger).empty());
    // A logger that has stored nothing remembers EventDate 0.
    EXPECT_EQ(FLogger.LastLogEvent().EventDate(), 0.0);
}

// A row the file refuses, first, in the middle or last: the rows before it
// are rolled back with it, the failure names the file like that of one
// event, and nothing is announced or remembered.
TEST_F(LoggerTest, ARowRefusedAnywhereInABatchLeavesTheFileAsItWasAndRaises)
{
    FLogger.SaveEventlogMessage("Before", "", eltInformation);
    const QString file = LogFile(FDir.path(), "202502");
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        // A trigger that aborts the insert of any row whose Detail is 'refused'. It is created on
        // a connection that is closed before the batches run.
        db.exec("CREATE TRIGGER refuse BEFORE INSERT ON Logs WHEN NEW.Detail = 'refused' "
                "BEGIN SELECT RAISE(ABORT, 'row refused by the test'); END");
    }
    // This snapshot already includes the trigger, so any later byte change would come from the
    // batch.
    const QByteArray bytesBefore = ReadBytes(file);

    // Indexes 0, 50 and 101 are the first, a middle and the last entry of the 102-entry batch; the
    // last is the empty event.
    for (std::size_t position : {std::size_t(0), std::size_t(50), std::size_t(101)}) {
        SCOPED_TRACE(position);
        std::vector<TEventLogMessage> batch = NumberedBatch(100);
        ASSERT_LT(position, batch.size());
        batch[position].Detail = QStringLiteral("refused");
        FNow = At(2025, 2, 3, 15, 0, 0);
        try {
            FLogger.SaveEventlogMessages(batch);
            ADD_FAILURE() << "no error raised";
        } catch (const EDatabaseError& e) {
            EXPECT_THAT(e.Message().toStdString(), HasSubstr(file.toStdString()));
            EXPECT_THAT(e.Message().toStdString(), HasSubstr("row refused by the test"));
        }
        // Byte-identical, so the rows before the refused one were rolled back with it.
        EXPECT_EQ(ReadBytes(file), bytesBefore);
        EXPECT_EQ(FLogger.LastLogEvent().Title(), "Before");
        // Still the "Before" event with its 750 ms, not the 15:00 clock.
        EXPECT_EQ(FLogger.LastLogEvent().EventDate(), At(2025, 2, 3, 14, 5, 9, 750));
        EXPECT_THAT(Announced(FLogger), ElementsAre(eltInformation));
    }
    EXPECT_EQ(IntegrityCheck(file), "ok");

    // The logger goes on as before.
    FLogger.SaveEventlogMessages(NumberedBatch(100));
    // The clean batch adds all 102 rows to the one "Before" row.
    EXPECT_EQ(ReadLogRows(file).size(), 1u + 102u);
}
