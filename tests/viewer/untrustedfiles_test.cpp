// Crafted and damaged log files through the reader: each ends in its own
// clear, bounded error, and a read can be stopped from another thread.
#include "app/model/eventsessionreader.h"
#include "app/model/logfileopen.h"
#include "logfixture.h"
#include "logstore/logfileformat.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <chrono>
#include <future>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;
using ::testing::HasSubstr;

namespace {

// A session GUID for the single-row files below; only its use by every row of a file matters, not
// its value.
const std::string G1 = "{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}";

// Opens the file, creating it when absent, and runs sql, which may hold several statements
// separated by semicolons as the trigger case does; the connection closes when db goes out of
// scope, so the reader opened afterwards sees the finished file.
void Exec(const QString& path, const std::string& sql)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(sql);
}

// `rows` events of 100 sessions, written in one statement.
void WriteManyRows(const QString& path, int rows)
{
    // An empty log written first gives the file its Logs table, which the insert below needs.
    WriteLogFile(path, {});
    // The recursive CTE counts i from 1 to rows and inserts all of them in one statement; for i =
    // 30 the row is '03/02/2025 06:30:30', since day 1 + 30 % 28 = 3, hour 30 % 24 = 6, minute 30
    // % 60 = 30 and second 30 % 59 = 30, with type 30 % 4 = 2 and session 'G30'. Days stay within
    // 1 to 28 and seconds within 0 to 58, so every date is valid, and i % 100 spreads the rows
    // over 100 sessions.
    Exec(path, "with recursive n(i) as (select 1 union all select i + 1 from n where i < " + std::to_string(rows) +
                   ") insert into Logs (Title, Detail, EventTime, EventType, SessionGuid) "
                   "select 'Event', 'detail ' || i, printf('%02d/02/2025 %02d:%02d:%02d', 1 + i % 28, i % 24, "
                   "i % 60, i % 59), i % 4, 'G' || (i % 100) from n");
}

// Turns a read into text: the EZeqError's message, or "(no error)" when the read succeeds, so
// tests compare messages directly; exceptions of any other type still leave the test as failures,
// and control is passed on so a read can be cancelled.
std::string ReadError(const QString& path, TReadControl* control = nullptr)
{
    TLogSessionList sessions;
    try {
        GetEventSessions(path, sessions, control);
    } catch (const EZeqError& e) {
        return e.what();
    }
    return "(no error)";
}

// Each test gets a fresh temporary folder that goes away with the fixture; Path names a file
// inside it.
class UntrustedFileTest : public ::testing::Test {
protected:
    QString Path(const char* name) const { return FDir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir FDir;
};

}  // namespace

// The endless view yields rows without end and the zeroblob view and computed column a
// 900,000,000-byte Detail, so these cases only finish because the expected messages come from what
// Logs is and which columns it has.
TEST_F(UntrustedFileTest, CraftedFilesEndInTheirOwnError)
{
    const std::string endless =
        "create view Logs as with recursive r(n) as (select 1 union all select n + 1 from r) "
        "select null as Id, 'T' as Title, 'G' as SessionGuid, '' as Detail, '01/02/2025' as EventTime, "
        "0 as EventType from r";
    const std::string zeroblob =
        "create view Logs as select null as Id, 'T' as Title, 'G' as SessionGuid, zeroblob(900000000) as Detail, "
        "'01/02/2025' as EventTime, 0 as EventType";
    // A case is the file name, the SQL that builds the file, and the texts its message must
    // contain besides the file's path.
    struct Case {
        const char* name;
        std::string sql;
        std::vector<std::string> messageParts;
    } cases[] = {
        {"endless-view", endless, {"Logs is a view, not a table"}},
        {"zeroblob-view", zeroblob, {"Logs is a view, not a table"}},
        {"virtual", "create virtual table Logs using fts4(Title, SessionGuid, Detail, EventTime, EventType)",
         {"Logs is a virtual table"}},
        {"missing-column", "create table Logs (Title text, SessionGuid text, Detail text, EventTime text)",
         {"table Logs has no column EventType"}},
        {"computed-column",
         "create table Logs (Title text, SessionGuid text, EventTime text, EventType int, "
         "Detail text generated always as (zeroblob(900000000)))",
         {"column Detail of table Logs is computed"}},
        {"no-logs", "create table Something (a int)", {"has no table Logs"}},
        {"trigger-named-logs",
         "create table Other (a int); create trigger Logs after insert on Other begin select 1; end",
         {"has no table Logs"}},
    };
    // Each case writes its own file, so no schema from one case is seen by the next.
    for (const Case& c : cases) {
        const QString path = Path(c.name);
        Exec(path, c.sql);
        const std::string message = ReadError(path);
        EXPECT_THAT(message, HasSubstr(path.toStdString())) << c.name;
        for (const std::string& part : c.messageParts)
            EXPECT_THAT(message, HasSubstr(part)) << c.name;
    }
}

TEST_F(UntrustedFileTest, ExtraColumnsAreRead)
{
    // Only the five columns are taken, by name; a later writer may add more.
    const QString path = Path("extra.zeqlog");
    // The third argument gives Logs its own layout: Extra comes before Title, so the columns sit
    // at other positions than usual, and More is filled from its default for the one row written.
    WriteLogFile(path, {{"03/02/2025 10:00:00", "Hello", G1}},
                 "create table Logs (Extra blob, Title text, SessionGuid text, Detail text, EventTime text, "
                 "EventType int, More text default 'x')");
    TLogSessionList sessions;
    GetEventSessions(path, sessions);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->FEvents[0]->Title(), "Hello");
}

TEST_F(UntrustedFileTest, BadValuesAreQuotedShortAndPrintable)
{
    const std::string huge(1000000, '7');
    // The length 21 is given because the text holds a NUL: 10 date characters, the NUL, " then", a
    // newline and "more"; built from the literal alone the string would end at the NUL.
    const std::string withNul = std::string("03/02/2025\0 then\nmore", 21);
    struct Case {
        const char* name;
        std::string eventTime;
        std::vector<std::string> messageParts;
    } cases[] = {
        {"huge", huge, {"row 1, column EventTime", "'7777777777", "... (1000000 characters)"}},
        {"nul", withNul, {"row 1, column EventTime", "'03/02/2025\\0 then\\nmore' is not a valid date"}},
    };
    for (const Case& c : cases) {
        const QString path = Path(c.name);
        WriteLogFile(path, {{c.eventTime, "T", G1}});
        const std::string message = ReadError(path);
        for (const std::string& part : c.messageParts)
            EXPECT_THAT(message, HasSubstr(part)) << c.name;
        // However long the value, the message stays under 300 characters beyond the path and has
        // no raw newline, so it fits on one line of a report.
        EXPECT_LT(message.size(), 300u + path.size()) << c.name;
        EXPECT_EQ(message.find('\n'), std::string::npos) << c.name;
    }
}

TEST_F(UntrustedFileTest, RowOverTheLimitIsRefusedNamingColumnAndRow)
{
    const QString path = Path("big.zeqlog");
    // Only the second row's Detail, at kMaxLogRowBytes + 10 bytes, is over the limit; as the
    // second row written to a new table it has rowid 2, which the message must name with its
    // column.
    WriteLogFile(path, {{"03/02/2025 10:00:00", "Small", G1},
                        {"03/02/2025 10:00:01", "Big", G1, std::string(kMaxLogRowBytes + 10, 'd')},
                        {"03/02/2025 10:00:02", "Small", G1}});
    const std::string message = ReadError(path);
    EXPECT_THAT(message, HasSubstr(path.toStdString()));
    EXPECT_THAT(message, HasSubstr("column Detail of the row with rowid 2 is longer than"));
}

// Every path here fails before any rows are read, and the whole message is exactly the path, ": "
// and the reason.
TEST_F(UntrustedFileTest, PathsGetTheirTrueReason)
{
    const QString folder = Path("folder.zeqlog");
    QDir().mkpath(folder);
    const QString fifo = Path("fifo.zeqlog");
    // A named pipe, which opening for reading could block on; like /dev/null, a character device,
    // it is refused as not a regular file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        QString path;
        const char* reason;
    } cases[] = {
        {Path("missing.zeqlog"), "the file does not exist"},
        {Path("missing/inside.zeqlog"), "the file does not exist"},
        {folder, "is a directory"},
        {fifo, "is not a regular file"},
        {QStringLiteral("/dev/null"), "is not a regular file"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadError(c.path), c.path.toStdString() + ": " + c.reason);
    // The read of a missing path must leave no empty file behind.
    EXPECT_FALSE(QFile::exists(Path("missing.zeqlog"))) << "a missing file must not be created";
}

TEST_F(UntrustedFileTest, UnreadablePathsArePermissionDenied)
{
    const QString file = Path("private.zeqlog");
    WriteLogFile(file, {{"03/02/2025 10:00:00", "T", G1}});
    // Mode 0 removes every permission, so only an identity that permissions do not bind can still
    // open the file.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0), 0);
    // Permissions do not bind root: check from a child that runs as nobody,
    // for whom the temporary folder itself is closed as well.
    const passwd* nobody = ::getpwnam("nobody");
    // Not running as root, the test runs as itself and the mode binds it directly; as root it
    // needs the user nobody to drop to.
    if (::geteuid() == 0 && !nobody)
        GTEST_SKIP() << "running as root and there is no user nobody to drop to";
    // Forking keeps the identity change in the child; the parent keeps its own user and so can
    // still clean up the temporary folder.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group is set before the user, since after dropping to nobody the process may no
        // longer change its group; _exit skips the test framework's teardown in the child, which
        // reports only by exit code.
        if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(3);
        const std::string message = ReadError(file);
        ::_exit(message == file.toStdString() + ": permission denied" ? 0 : 1);
    }
    // The parent learns the child's result from its exit status alone: 0 for the exact message, 1
    // for any other, 3 when the drop failed.
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message; 3: could not drop to nobody";
}

TEST_F(UntrustedFileTest, NamesStartingWithFileColonAreFileNames)
{
    const QString previous = QDir::currentPath();
    // The current folder becomes the temporary folder so that the relative name below resolves
    // inside it.
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    // Written by absolute path; read by the relative name, which SQLite would take for a URI.
    WriteLogFile(Path("file:uri.zeqlog"), {{"03/02/2025 10:00:00", "T", G1}});
    TLogSessionList sessions;
    // The name passed is relative and starts with "file:", so it is read only if the reader takes
    // the whole text as a file name.
    EXPECT_NO_THROW(GetEventSessions(QStringLiteral("file:uri.zeqlog"), sessions));
    EXPECT_EQ(sessions.size(), 1u);
    // No uri.zeqlog appears in the folder, so the part after the colon was never opened as a file
    // of its own.
    EXPECT_FALSE(QFile::exists(QStringLiteral("uri.zeqlog")));
    // The previous current folder is restored so later tests resolve relative paths as before.
    QDir::setCurrent(previous);
}

TEST_F(UntrustedFileTest, CancelFromAnotherThreadStopsALargeRead)
{
    const QString path = Path("large.zeqlog");
    constexpr int kRows = 300000;
    // 300,000 rows, enough that a read is still running when Cancel arrives.
    WriteManyRows(path, kRows);
    TReadControl control;
    TLogSessionList sessions;
    auto read = std::async(std::launch::async, [&] { return ReadError(path, &control); });
    // Busy-waits until the reader reports its first row; the second condition ends the wait if the
    // read finished before counting any, so the test cannot hang here.
    while (control.RowsRead() == 0 && read.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        std::this_thread::yield();
    // Cancel is called from this thread while the read runs on the other.
    control.Cancel();
    ASSERT_EQ(read.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_THAT(read.get(), HasSubstr("reading was cancelled"));
    // Fewer rows counted than written shows the read stopped before reaching the end of the table.
    EXPECT_LT(control.RowsRead(), kRows);
}

TEST_F(UntrustedFileTest, CancelStopsALongStatementAndAWaitForALock)
{
    const QString path = Path("long.zeqlog");
    WriteManyRows(path, 3000);
    {
        // One statement of some nine million steps: only the progress handler can stop it.
        TReadControl control;
        // The control is tied to the connection when it is opened; cancelling before the query
        // means the query must stop at its first check rather than run its 3,000 × 3,000 row
        // pairs.
        std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(path, &control);
        control.Cancel();
        try {
            db->exec("select count(*) from Logs a, Logs b");
            ADD_FAILURE() << "not stopped";
        } catch (const std::exception& e) {
            // With the control cancelled, the exception from the stopped query must map to
            // EReadCancelled rather than to some other read error.
            EXPECT_THROW(RaiseLogReadError(path, *db, e, &control), EReadCancelled);
        }
    }
    // A writer holds the file: the reader waits for it (up to ten seconds)
    // unless cancelled.
    SQLite::Database writer(path.toStdString(), SQLite::OPEN_READWRITE);
    // An exclusive transaction takes its lock at once, without any write, so the reader cannot
    // even begin reading.
    writer.exec("begin exclusive");
    TReadControl control;
    auto read = std::async(std::launch::async, [&] { return ReadError(path, &control); });
    // After 300 ms the read is still pending, so it is waiting on the lock rather than failing at
    // once.
    EXPECT_EQ(read.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    control.Cancel();
    // Five seconds is less than the ten-second wait for the lock, so a ready result here comes
    // from the Cancel.
    ASSERT_EQ(read.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "still waiting for the lock";
    EXPECT_THAT(read.get(), HasSubstr("reading was cancelled"));
    // Rolling back releases the lock before the writer's connection closes at the end of the test.
    writer.exec("rollback");
}

TEST_F(UntrustedFileTest, HotJournalInAReadOnlyFolderIsReportedWithoutRewritingTheFile)
{
    // Permissions do not bind root: the read runs in a child as nobody.
    const passwd* nobody = ::getpwnam("nobody");
    // Skipped unless the test runs as root and nobody exists, since dropping to another user needs
    // root.
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root, to make a folder that only another user cannot write, and the user nobody";
    const QString folder = Path("readonly");
    QDir().mkpath(folder);
    const QString file = folder + QStringLiteral("/log.zeqlog");
    // 2000 rows give the update enough pages to change that some reach the file before the writer
    // dies.
    WriteManyRows(file, 2000);
    // A writer that dies in the middle of a change leaves a hot journal.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // In the writer child, journal_mode delete keeps a separate -journal file and a one-page cache
    // makes SQLite write changed pages to the database before commit; _exit then ends the process
    // mid-transaction with no commit or rollback, so the journal stays hot.
    if (writer == 0) {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("pragma journal_mode = delete; pragma cache_size = 1; begin; "
                "update Logs set Detail = hex(randomblob(300))");
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    // A non-empty journal shows that the writer died in the middle of its change.
    ASSERT_GT(QFileInfo(file + QStringLiteral("-journal")).size(), 0);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file's bytes before the read, to show at the end that no reader rolled the journal back
    // into the file.
    const QByteArray before = f.readAll();
    f.close();
    // The temporary folder opens to others so nobody can reach the file; the inner folder loses
    // its write bit, so no entry in it can be created or removed, while the file itself stays
    // writable to everyone.
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0666), 0);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
            ::_exit(3);
        int failures = 0;
        // Two reads: the second must meet the same hot journal and give the same message, so the
        // first read changed nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const std::string message = ReadError(file);
            if (message.find("left its journal") == std::string::npos ||
                message.find("folder is read-only") == std::string::npos)
                ++failures;
        }
        ::_exit(failures == 0 ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: another message; 3: could not drop to nobody";
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file's bytes are unchanged and its journal is still in place after both reads.
    EXPECT_EQ(f.readAll(), before) << "the file was rewritten";
    EXPECT_TRUE(QFile::exists(file + QStringLiteral("-journal")));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
}
