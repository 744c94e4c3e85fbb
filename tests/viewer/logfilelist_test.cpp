/*
 * Tests how paths become log files and log files become sessions. ExpandLogPaths turns files and
 * folders into one ordered list without duplicates. LogFileMonth reads a yyyymm month from a file
 * name. GetEventSessions reads the listed files into one session list, joining the rows of a
 * session spread over several files. Files are written through the shared fixture into a temporary
 * folder that each test gets anew.
 */
#include "app/model/logfilelist.h"
#include "logfixture.h"
#include "platform/datetime.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zeq;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class LogFileListTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return FDir.filePath(name); }
    // Creates the parent folders first, so names with subfolders work.
    QString Write(const QString& name, const std::vector<LogRow>& rows = {})
    {
        QDir().mkpath(QFileInfo(Path(name)).path());
        WriteLogFile(Path(name), rows);
        return Path(name);
    }
    // File names only, since the temporary folder's path differs on each run.
    static QStringList Names(const QStringList& files)
    {
        QStringList names;
        for (const QString& f : files)
            names << QFileInfo(f).fileName();
        return names;
    }

    QTemporaryDir FDir;
};

QStringList Guids(const TLogSessionList& sessions)
{
    QStringList out;
    for (const auto& s : sessions)
        out << s->SessionGUID();
    return out;
}

QStringList Titles(const TLogSession& session)
{
    QStringList out;
    for (const auto& e : session.FEvents)
        out << e->Title();
    return out;
}

}  // namespace

// Files with a month come newest month first and those without come last; only .zeqlog files
// directly in the folder count. Within one month, app comes before other here.
TEST_F(LogFileListTest, FolderMeansItsLogFilesNewestMonthFirst)
{
    Write("logs/app_202501.zeqlog");
    Write("logs/app_202503.zeqlog");
    Write("logs/other_202503.zeqlog");
    Write("logs/app_202412.zeqlog");
    Write("logs/notes.zeqlog");                 // no month in the name: last
    Write("logs/sub/app_202504.zeqlog");        // subfolders are not searched
    QFile(Path("logs/readme.txt")).open(QIODevice::WriteOnly);
    EXPECT_EQ(Names(ExpandLogPaths({Path("logs")})),
              QStringList({"app_202503.zeqlog", "other_202503.zeqlog", "app_202501.zeqlog", "app_202412.zeqlog",
                           "notes.zeqlog"}));
    // A file named beside its folder, or twice, is read once; a file is taken whatever its name.
    EXPECT_EQ(Names(ExpandLogPaths({Path("logs/app_202501.zeqlog"), Path("logs"), Path("logs/readme.txt"),
                                    Path("logs/../logs/app_202501.zeqlog")})),
              QStringList({"app_202503.zeqlog", "other_202503.zeqlog", "app_202501.zeqlog", "app_202412.zeqlog",
                           "notes.zeqlog", "readme.txt"}));
}

// A missing path fails the whole expansion with EInOutError naming it, even when it sits beside a
// valid folder.
TEST_F(LogFileListTest, EmptyFolderGivesNothingAndAMissingPathRaises)
{
    QDir().mkpath(Path("empty"));
    EXPECT_TRUE(ExpandLogPaths({Path("empty")}).isEmpty());
    try {
        ExpandLogPaths({Path("empty"), Path("gone.zeqlog")});
        FAIL() << "no error for a missing file";
    } catch (const EInOutError& e) {
        EXPECT_THAT(e.what(), HasSubstr("gone.zeqlog"));
    }
}

// The month is the six digits after an underscore just before the extension, read as yyyymm. Month
// 13, five digits or no underscore give 0.
TEST_F(LogFileListTest, MonthOfAFileName)
{
    struct Case {
        const char* name;
        int month;
    } cases[] = {{"zeq-event-log-viewer_202502.zeqlog", 202502}, {"/a/b/x_199912.zeqlog", 199912},
                 {"x_202513.zeqlog", 0}, {"x_20250.zeqlog", 0}, {"x202502.zeqlog", 0}, {"plain.zeqlog", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(LogFileMonth(QString::fromLatin1(c.name)), c.month) << c.name;
}

// A spans the two files: its start comes from the February file and its end from the March one.
// Its counts take the type-2 row as an error and the type-3 row as an exception. Sessions are
// ordered by their latest event, and events newest first.
TEST_F(LogFileListTest, SessionOverAMonthsEndIsOneSession)
{
    const std::string A = "{AAAAAAAA-0000-0000-0000-000000000000}";
    const std::string B = "{BBBBBBBB-0000-0000-0000-000000000000}";
    const std::string C = "{CCCCCCCC-0000-0000-0000-000000000000}";
    Write("logs/app_202502.zeqlog", {
        {"28/02/2025 23:50:00", "Application Start", A},
        {"28/02/2025 23:55:00", "Save failed", A, "disk full", 2},
        {"27/02/2025 10:00:00", "Application Start", C},
        {"27/02/2025 11:00:00", "Application Finish", C},
    });
    Write("logs/app_202503.zeqlog", {
        {"01/03/2025 00:05:00", "Unhandled", A, "boom", 3},
        {"01/03/2025 00:10:00", "Application Finish", A},
        {"01/03/2025 09:00:00", "Application Start", B},
    });
    TLogSessionList sessions;
    GetEventSessions(ExpandLogPaths({Path("logs")}), sessions);
    // Latest event first: B (1 Mar 09:00), A (1 Mar 00:10), C (27 Feb).
    ASSERT_EQ(Guids(sessions), QStringList({QString::fromStdString(B), QString::fromStdString(A),
                                            QString::fromStdString(C)}));
    const TLogSession& a = *sessions[1];
    EXPECT_EQ(a.SessionStart(), EncodeDateTime(2025, 2, 28, 23, 50, 0));
    EXPECT_EQ(a.SessionEnd(), EncodeDateTime(2025, 3, 1, 0, 10, 0));
    EXPECT_EQ(a.FErrorCount, 1);
    EXPECT_EQ(a.FExceptionCount, 1);
    EXPECT_EQ(Titles(a), QStringList({"Application Finish", "Unhandled", "Save failed", "Application Start"}));
}

// Sessions from two files of the same month are merged by latest event rather than kept file by
// file, giving 4, 3, 2, 1.
TEST_F(LogFileListTest, ProgramsSharingAFolderInterleaveByLatestEvent)
{
    Write("logs/one_202503.zeqlog", {{"01/03/2025 10:00:00", "x", "1"}, {"03/03/2025 10:00:00", "x", "3"}});
    Write("logs/two_202503.zeqlog", {{"02/03/2025 10:00:00", "x", "2"}, {"04/03/2025 10:00:00", "x", "4"}});
    TLogSessionList sessions;
    GetEventSessions(ExpandLogPaths({Path("logs")}), sessions);
    EXPECT_EQ(Guids(sessions), QStringList({"4", "3", "2", "1"}));
}

// A file of 4096 'x' bytes is not a database. The error names that file, and the sessions from
// good, read before it, are kept.
TEST_F(LogFileListTest, AFileThatCannotBeReadRaisesNamingIt)
{
    const QString good = Write("logs/app_202503.zeqlog", {{"01/03/2025 10:00:00", "x", "1"}});
    const QString bad = Path("logs/app_202502.zeqlog");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    TLogSessionList sessions;
    try {
        GetEventSessions(QStringList{good, bad}, sessions);
        FAIL() << "no error for a file that is not a database";
    } catch (const EZeqError& e) {
        EXPECT_THAT(e.what(), HasSubstr("app_202502.zeqlog"));
    }
    // What was read before the failure stays, as with one file.
    EXPECT_EQ(Guids(sessions), QStringList({"1"}));
}
