// Several monthly files read at once must give what reading them one after
// the other gives: the same sessions in the same order, joined across files.
#include "app/model/logfilelist.h"
#include "app/model/logfileopen.h"
#include "app/model/logfollower.h"
#include "app/model/logrowreader.h"
#include "app/model/parallelfileread.h"
#include "app/model/programnames.h"
#include "logfixture.h"
#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <random>

using namespace zeq;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;

namespace {

// Reads the files one after the other into one appender, as the reader did
// before files were read at once: the reference.
TLogSessionList ReadOneAfterTheOther(const QStringList& files)
{
    TLogSessionList sessions;
    TSessionAppender sink(sessions);
    for (const QString& file : files) {
        const std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(file);
        sink.StartFile(file);
        ReadWholeLogFile(file, *db, sink, nullptr);
    }
    OrderSessionsByLatestEvent(sessions);
    return sessions;
}

std::string Dump(const TLogSessionList& sessions)
{
    std::string out;
    for (const auto& s : sessions) {
        out += s->SessionGuidUtf8().toStdString() + " [" + ProgramName(s->FProgramId).toStdString() + "] " +
               std::to_string(s->SessionStart()) + ".." + std::to_string(s->SessionEnd()) + " e" +
               std::to_string(s->FErrorCount) + " x" + std::to_string(s->FExceptionCount) + "\n";
        for (const auto& e : s->FEvents)
            out += "  " + std::to_string(e->EventDate()) + " " + std::to_string(e->ZEQ_EventLogType()) + " " +
                   e->Title().toStdString() + " | " + e->DetailUtf8().toStdString() + "\n";
    }
    return out;
}

class ParallelReadTest : public ::testing::Test {
protected:
    // Six months of two programs; sessions run over months' ends and some
    // GUIDs come back in files far apart, so that joining is exercised in
    // every order the threads may finish in.
    QStringList WriteMonths()
    {
        std::mt19937 random(11);
        const std::vector<std::string> titles = {"Application Start", "Application Finish", "Saved", "Save failed",
                                                 "Unhandled"};
        for (const char* program : {"alpha", "beta"}) {
            for (int month = 1; month <= 6; ++month) {
                std::vector<LogRow> rows;
                for (int i = 0; i < 300; ++i) {
                    const int day = 1 + static_cast<int>(random() % 28);
                    char when[32];
                    std::snprintf(when, sizeof when, "%02d/%02d/2025 %02d:%02d:%02d", day, month,
                                  static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                                  static_cast<int>(random() % 60));
                    // Some GUIDs are shared by every file, some by neighbouring months only.
                    const int pick = static_cast<int>(random() % 10);
                    const std::string guid = pick == 0 ? "shared-" + std::to_string(random() % 3)
                                             : pick < 4 ? "m" + std::to_string(month + static_cast<int>(random() % 2))
                                                        : std::string(program) + std::to_string(month) + "-" +
                                                              std::to_string(random() % 40);
                    const int type = static_cast<int>(random() % 4);
                    rows.push_back({when, titles[random() % titles.size()], guid, "detail " + std::to_string(i % 7),
                                    type});
                }
                const QString name =
                    QStringLiteral("%1_2025%2.zeqlog").arg(program).arg(month, 2, 10, QLatin1Char('0'));
                WriteLogFile(FDir.filePath(name), rows);
            }
        }
        return ExpandLogPaths({FDir.path()});
    }

    QTemporaryDir FDir;
};

}  // namespace

TEST_F(ParallelReadTest, SameSessionsAsReadingOneFileAfterTheOther)
{
    const QStringList files = WriteMonths();
    ASSERT_EQ(files.size(), 12);
    const std::string expected = Dump(ReadOneAfterTheOther(files));
    // Threads finish in any order: read a few times.
    for (int round = 0; round < 5; ++round) {
        TLogSessionList sessions;
        GetEventSessions(files, sessions);
        ASSERT_EQ(Dump(sessions), expected) << "round " << round;
    }
    // The follower reads the same way and numbers the files in their order.
    TLogSessionList followed;
    TLogFollower follower({FDir.path()});
    follower.ReadAll(followed);
    EXPECT_EQ(Dump(followed), expected);
    // Each event's file number and rowid lead back to its own row.
    std::vector<std::unique_ptr<SQLite::Database>> dbs;
    for (const QString& file : files)
        dbs.push_back(OpenLogFileForReading(file));
    for (const auto& s : followed)
        for (const auto& e : s->FEvents) {
            ASSERT_GE(e->RowFile(), 1);
            ASSERT_LE(e->RowFile(), files.size());
            SQLite::Statement row(*dbs[e->RowFile() - 1u], "select Title, SessionGuid from logs where rowid = ?");
            row.bind(1, static_cast<int64_t>(e->Rowid()));
            ASSERT_TRUE(row.executeStep());
            ASSERT_EQ(row.getColumn(0).getString(), e->Title().toStdString());
            ASSERT_EQ(row.getColumn(1).getString(), s->SessionGuidUtf8().toStdString());
        }
}

TEST_F(ParallelReadTest, FailureKeepsTheFilesBeforeItAndRaisesItsError)
{
    TLogSessionList merged;
    auto readOne = [](std::size_t i, TLogSessionList& list) {
        auto session = std::make_unique<TLogSession>();
        session->SetSessionGUID(i == 3 ? QStringLiteral("g0") : QStringLiteral("g%1").arg(i));
        auto event = std::make_unique<TLogEvent>();
        event->SetTitle(QStringLiteral("from %1").arg(i));
        session->AddEvent(std::move(event));
        list.push_back(std::move(session));
        if (i == 2)
            throw EInOutError(QStringLiteral("file 2 failed"));
        if (i == 3)
            throw EInOutError(QStringLiteral("file 3 failed"));
    };
    try {
        ReadFilesInParallel(4, readOne, merged);
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "file 2 failed");
    }
    // Files 0 and 1 and the part of file 2 read before it failed; nothing of file 3.
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0]->SessionGUID(), "g0");
    ASSERT_EQ(merged[0]->FEvents.size(), 1u);
    EXPECT_EQ(merged[2]->SessionGUID(), "g2");
}
