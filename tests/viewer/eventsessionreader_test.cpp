#include "app/model/eventsessionreader.h"
#include "logfixture.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using namespace zeq;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;
using ::testing::HasSubstr;

namespace {

const std::string G1 = "{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}";
const std::string G2 = "{11111111-2222-3333-4444-555555555555}";

class ReaderTest : public ::testing::Test {
protected:
    QString Path(const char* name = "test.zeqlog") const { return FDir.filePath(QString::fromLatin1(name)); }

    TLogSessionList Read(const std::vector<LogRow>& rows)
    {
        WriteLogFile(Path(), rows);
        TLogSessionList sessions;
        GetEventSessions(Path(), sessions);
        return sessions;
    }

    QTemporaryDir FDir;
};

QByteArray FileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

TEST_F(ReaderTest, EmptyTableGivesNoSessions)
{
    EXPECT_TRUE(Read({}).empty());
}

TEST_F(ReaderTest, GroupsByExactGuidInOrderOfFirstRowNewestFirst)
{
    const std::string lower = "{0f3a9c1e-5b7d-4e21-9a6c-3d8b2f41e7a0}";
    const TLogSessionList sessions = Read({
        {"03/02/2025 10:00:00", "Application Start", G1},
        {"03/02/2025 10:00:05", "Opened", lower},
        {"03/02/2025 10:00:09", "Saved", G2, "detail text", 1},
        {"03/02/2025 10:00:07", "Closed", G1},
    });
    ASSERT_EQ(sessions.size(), 3u);
    // Rows come newest first: G2 (10:00:09), G1 (10:00:07), then the lower-case GUID (10:00:05).
    EXPECT_EQ(sessions[0]->SessionGUID().toStdString(), G2);
    EXPECT_EQ(sessions[1]->SessionGUID().toStdString(), G1);
    EXPECT_EQ(sessions[2]->SessionGUID().toStdString(), lower);
    ASSERT_EQ(sessions[1]->FEvents.size(), 2u);
    EXPECT_EQ(sessions[1]->FEvents[0]->Title(), "Closed");
    EXPECT_EQ(sessions[1]->FEvents[1]->Title(), "Application Start");
    const TLogEvent& saved = *sessions[0]->FEvents[0];
    EXPECT_EQ(saved.Detail(), "detail text");
    EXPECT_EQ(saved.ZEQ_EventLogType(), eltWarning);
    EXPECT_EQ(saved.EventDate(), EncodeDateTime(2025, 2, 3, 10, 0, 9));
}

TEST_F(ReaderTest, SessionStartFinishAndCounters)
{
    const TLogSessionList sessions = Read({
        {"03/02/2025 09:00:00", "Application Start", G1},
        {"03/02/2025 09:30:00", "Application Start", G1},   // read first (newer), overwritten by the older
        {"03/02/2025 09:40:00", "application finish", G1},  // wrong case: an ordinary event
        {"03/02/2025 09:50:00", "Application Finish", G1},
        {"03/02/2025 09:10:00", "W", G1, "", 1},
        {"03/02/2025 09:11:00", "E", G1, "", 2},
        {"03/02/2025 09:12:00", "X", G1, "", 3},
        {"03/02/2025 09:13:00", "X", G1, "", 3},
        {"03/02/2025 09:14:00", "Seven", G1, "", 7},
        {"03/02/2025 09:15:00", "Null type", G1, "", std::nullopt},
        {"03/02/2025 09:16:00", "Type 258", G1, "", 258},  // low byte: 2
    });
    ASSERT_EQ(sessions.size(), 1u);
    const TLogSession& s = *sessions[0];
    EXPECT_EQ(s.FSessionStart, EncodeDateTime(2025, 2, 3, 9, 0, 0));
    EXPECT_EQ(s.FSessionEnd, EncodeDateTime(2025, 2, 3, 9, 50, 0));
    EXPECT_EQ(s.FErrorCount, 2);
    EXPECT_EQ(s.FExceptionCount, 2);
    EXPECT_EQ(s.FWarningCount, 0);
    auto typeOf = [&](const char* title) {
        for (const auto& e : s.FEvents)
            if (e->Title() == QLatin1String(title))
                return static_cast<int>(e->ZEQ_EventLogType());
        return -1;
    };
    EXPECT_EQ(typeOf("Seven"), 7);
    EXPECT_EQ(typeOf("Null type"), 0);
    EXPECT_EQ(typeOf("Type 258"), 2);
}

TEST_F(ReaderTest, SessionWithoutStartOrFinishKeepsNoSessionDate)
{
    const TLogSessionList sessions = Read({{"01/03/2025 00:00:05", "Carried over", G1}});
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->FSessionStart, NoSessionDate);
    EXPECT_EQ(sessions[0]->FSessionEnd, NoSessionDate);
}

TEST_F(ReaderTest, EventTimeTexts)
{
    ScopedClockOverride clock([] { return EncodeDate(2026, 12, 12); });
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"03/02/2025 14:05:09", EncodeDateTime(2025, 2, 3, 14, 5, 9)},
        {"03-02-2025 14:05:09", EncodeDateTime(2025, 2, 3, 14, 5, 9)},
        {"03/02/2025", EncodeDate(2025, 2, 3)},
        {"3/2/25 4:05:09", EncodeDateTime(2025, 2, 3, 4, 5, 9)},
    };
    for (const Case& c : cases) {
        const TLogSessionList sessions = Read({{c.text, "T", G1}});
        ASSERT_EQ(sessions.size(), 1u) << c.text;
        EXPECT_EQ(sessions[0]->FEvents[0]->EventDate(), c.expected) << c.text;
        QFile::remove(Path());
    }
}

TEST_F(ReaderTest, OrderFollowsTheTextNotTheMoment)
{
    // One-digit days sort as characters: "9/03" comes before "10/03" in descending order.
    const TLogSessionList sessions = Read({{"10/03/2025 10:00:00", "Later", G1}, {"9/03/2025 10:00:00", "Earlier", G2}});
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->FEvents[0]->Title(), "Earlier");
}

TEST_F(ReaderTest, ReadingTwiceGivesTheSameSessions)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "A", G1}, {"03/02/2025 11:00:00", "B", G2}});
    TLogSessionList first, second;
    GetEventSessions(Path(), first);
    GetEventSessions(Path(), second);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i]->SessionGUID(), second[i]->SessionGUID());
}

TEST_F(ReaderTest, BadFilesRaiseNamingFileRowColumnAndValue)
{
    struct Case {
        const char* name;
        std::vector<LogRow> rows;
        const char* createSql;
        std::vector<std::string> messageParts;
    } cases[] = {
        {"null-title", {{"03/02/2025 10:00:00", "Ok", G1}, {"03/02/2025 09:00:00", std::nullopt, G1}},
         zeq::test::kLooseLogsTableSql, {"row 2", "column Title", "NULL"}},
        {"null-guid", {{"03/02/2025 10:00:00", "T", std::nullopt}}, zeq::test::kLooseLogsTableSql,
         {"row 1", "column SessionGuid"}},
        {"null-detail", {{"03/02/2025 10:00:00", "T", G1, std::nullopt}}, nullptr, {"row 1", "column Detail"}},
        {"null-time", {{std::nullopt, "T", G1}}, nullptr, {"row 1", "column EventTime"}},
        {"year-first", {{"2025-02-03 14:05:09", "T", G1}}, nullptr,
         {"row 1", "column EventTime", "'2025-02-03 14:05:09'"}},
        {"month-first", {{"02/13/2025 14:05:09", "T", G1}}, nullptr, {"'02/13/2025 14:05:09'"}},
    };
    for (const Case& c : cases) {
        const QString path = Path(c.name);
        WriteLogFile(path, c.rows, c.createSql);
        TLogSessionList sessions;
        try {
            GetEventSessions(path, sessions);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EZeqError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString())) << c.name;
            for (const std::string& part : c.messageParts)
                EXPECT_THAT(e.what(), HasSubstr(part)) << c.name;
        }
    }
}

TEST_F(ReaderTest, FailedReadKeepsTheSessionsBeforeTheBadRow)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "Good", G1}, {"02/13/2025 10:00:00", "Bad", G2}});
    TLogSessionList sessions;
    sessions.push_back(std::make_unique<TLogSession>());  // from an earlier read: discarded
    EXPECT_THROW(GetEventSessions(Path(), sessions), EConvertError);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->SessionGUID().toStdString(), G1);
}

TEST_F(ReaderTest, FilesThatAreNotLogsRaise)
{
    const QString missing = Path("missing.zeqlog");
    const QString text = Path("text.zeqlog");
    const QString other = Path("other.zeqlog");
    {
        QFile f(text);
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(4096, 'x'));
    }
    {
        SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("create table Something (a int)");
    }
    for (const QString& path : {missing, text, other}) {
        TLogSessionList sessions;
        try {
            GetEventSessions(path, sessions);
            ADD_FAILURE() << path.toStdString();
        } catch (const EZeqError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        }
    }
    EXPECT_FALSE(QFile::exists(missing)) << "a missing file must not be created";
}

TEST_F(ReaderTest, LeavesTheFileUnchangedAndReleasedEvenAfterAFailure)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "Good", G1}, {"02/13/2025 10:00:00", "Bad", G2}});
    const QByteArray before = FileHash(Path());
    TLogSessionList sessions;
    EXPECT_THROW(GetEventSessions(Path(), sessions), EConvertError);
    EXPECT_EQ(FileHash(Path()), before);
    // Released: another connection can take the exclusive lock at once.
    SQLite::Database db(Path().toStdString(), SQLite::OPEN_READWRITE);
    EXPECT_NO_THROW(db.exec("BEGIN EXCLUSIVE; COMMIT;"));
}

TEST_F(ReaderTest, WaitsForAWriterThatHoldsTheFile)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "A", G1}});
    SQLite::Database writer(Path().toStdString(), SQLite::OPEN_READWRITE);
    writer.exec("BEGIN EXCLUSIVE");
    writer.exec("INSERT INTO Logs (Title, Detail, EventTime, EventType, SessionGuid) "
                "VALUES ('B', '', '03/02/2025 11:00:00', 0, '" + G1 + "')");
    std::thread commit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        writer.exec("COMMIT");
    });
    TLogSessionList sessions;
    EXPECT_NO_THROW(GetEventSessions(Path(), sessions));
    commit.join();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->FEvents.size(), 2u) << "the reader saw the committed row";
}

TEST_F(ReaderTest, ReadingOrderIsTheFixedQueryOrderTiesIncluded)
{
    // What SQLite gives for the fixed query, grouped as the reader groups.
    auto expected = [](const QString& path) {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        SQLite::Statement query(db, "select Title, SessionGuid from logs order by EventTime desc");
        std::vector<std::pair<std::string, std::vector<std::string>>> sessions;
        while (query.executeStep()) {
            const std::string guid = query.getColumn(1).getString();
            auto it = std::find_if(sessions.begin(), sessions.end(), [&](const auto& s) { return s.first == guid; });
            if (it == sessions.end())
                it = sessions.insert(sessions.end(), {guid, {}});
            it->second.push_back(query.getColumn(0).getString());
        }
        return sessions;
    };
    std::vector<LogRow> rows;
    const char* times[] = {"03/02/2025 10:00:00", "03/02/2025 10:00:00", "03-02-2025 10:00:00", "03/02/2025 10:00",
                           "3/02/2025 10:00:00",  "03/02/2025",          "03/02/2025 10:00:00", "04/02/2025 09:00:00",
                           "03/02/2025 10:00:00", "03/02/2025 9:00:00"};
    const std::string guids[] = {G1, G2, "{A}"};
    for (int i = 0; i < 30; ++i)
        rows.push_back({times[(i * 7) % 10], "r" + std::to_string(i), guids[(i / 2) % 3]});
    struct Case {
        const char* name;
        const char* createSql;
        const char* extraSql;
    } cases[] = {
        {"plain", nullptr, nullptr},
        // SQLite walks the index backwards: equal times come last row first.
        {"indexed", nullptr, "create index ByTime on Logs (EventTime)"},
    };
    for (const Case& c : cases) {
        const QString path = Path(c.name);
        WriteLogFile(path, rows, c.createSql);
        if (c.extraSql)
            SQLite::Database(path.toStdString(), SQLite::OPEN_READWRITE).exec(c.extraSql);
        TLogSessionList sessions;
        GetEventSessions(path, sessions);
        std::vector<std::pair<std::string, std::vector<std::string>>> actual;
        for (const auto& session : sessions) {
            actual.push_back({session->SessionGUID().toStdString(), {}});
            for (const auto& event : session->FEvents)
                actual.back().second.push_back(event->Title().toStdString());
        }
        EXPECT_EQ(actual, expected(path)) << c.name;
    }
}
