/*
 * Tests GetEventSessions, which reads a SQLite log file into a list of sessions grouped by session
 * GUID, along with the small containers and encoders it is built on. Each reader test writes rows
 * with WriteLogFile into a fresh temporary directory, runs the reader and checks grouping, event
 * order, details, types, dates, counters and the errors it raises. Several tests build a reference
 * grouping straight from SQLite with the query "order by EventTime desc" and require the reader to
 * match it, including the order of rows with equal times. The remaining tests check TGuidIndex,
 * TPointerMap, the event time packing, session GUID packing and TCompactVector by themselves.
 */
#include "app/model/compactvector.h"
#include "app/model/eventsessionreader.h"
#include "app/model/eventtimekey.h"
#include "app/model/guidindex.h"
#include "app/model/pointermap.h"
#include "logfixture.h"
#include "platform/clock.h"
#include "platform/errors.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <cstdio>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <unordered_map>

using namespace zeq;
using zeq::test::LogRow;
using zeq::test::WriteLogFile;
using ::testing::HasSubstr;

namespace {

// Upper-case GUID text; one test pairs it with the same GUID in lower case to show that sessions
// are told apart by exact text.
const std::string G1 = "{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}";
const std::string G2 = "{11111111-2222-3333-4444-555555555555}";

// Each test gets its own QTemporaryDir, which deletes its directory and every log file in it when
// the fixture is destroyed.
class ReaderTest : public ::testing::Test {
protected:
    // The default name is the file Read writes; tests that need several files in one test pass
    // their own names so the files don't collide.
    QString Path(const char* name = "test.zeqlog") const { return FDir.filePath(QString::fromLatin1(name)); }

    // Any exception from GetEventSessions passes straight to the calling test.
    TLogSessionList Read(const std::vector<LogRow>& rows)
    {
        WriteLogFile(Path(), rows);
        TLogSessionList sessions;
        GetEventSessions(Path(), sessions);
        return sessions;
    }

    QTemporaryDir FDir;
};

using TGroupedTitles = std::vector<std::pair<std::string, std::vector<std::string>>>;

// What SQLite gives for the fixed query, grouped as the reader groups.
TGroupedTitles FixedQuerySessions(const QString& path)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
    // The query orders by the EventTime text alone, so rows with equal texts come in whatever
    // order SQLite yields; matching this output checks that the reader keeps that same order for
    // ties.
    SQLite::Statement query(db, "select Title, SessionGuid from logs order by EventTime desc");
    TGroupedTitles sessions;
    // Maps each GUID to its position in sessions, so sessions appear in the order of their first
    // row and later rows join the existing entry.
    std::unordered_map<std::string, std::size_t> byGuid;
    while (query.executeStep()) {
        const std::string guid = query.getColumn(1).getString();
        // try_emplace inserts only for an unseen GUID; for rows G2, G1, G2 the result is [G2:
        // first and third titles], [G1: second title].
        const auto [it, added] = byGuid.try_emplace(guid, sessions.size());
        if (added)
            sessions.push_back({guid, {}});
        sessions[it->second].second.push_back(query.getColumn(0).getString());
    }
    return sessions;
}

// Reduces the reader's output to the same (GUID, titles) shape as FixedQuerySessions so that the
// two can be compared with EXPECT_EQ.
TGroupedTitles ReadSessions(const QString& path)
{
    TLogSessionList sessions;
    GetEventSessions(path, sessions);
    TGroupedTitles titles;
    for (const auto& session : sessions) {
        titles.push_back({session->SessionGUID().toStdString(), {}});
        for (const auto& event : session->FEvents)
            titles.back().second.push_back(event->Title().toStdString());
    }
    return titles;
}

// SHA-256 of the whole file contents, used to show that reading leaves the file byte for byte
// unchanged.
QByteArray FileHash(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

}  // namespace

TEST_F(ReaderTest, EmptyTableGivesNoSessions)
{
    // The file holds the table but no rows.
    EXPECT_TRUE(Read({}).empty());
}

TEST_F(ReaderTest, GroupsByExactGuidInOrderOfFirstRowNewestFirst)
{
    // Differs from G1 only in letter case.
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
    // Event type 1 reads back as eltWarning.
    EXPECT_EQ(saved.ZEQ_EventLogType(), eltWarning);
    // The text is day first: "03/02/2025" is the 3rd of February, hence EncodeDateTime(2025, 2, 3,
    // ...).
    EXPECT_EQ(saved.EventDate(), EncodeDateTime(2025, 2, 3, 10, 0, 9));
}

// GUIDs are kept as UTF-8 bytes: bytes that are not UTF-8 must not get in.
TEST_F(ReaderTest, AGuidThatIsNotUtf8ReadsBackAsValidUtf8)
{
    const TLogSessionList sessions = Read({
        {"03/02/2025 10:00:00", "Application Start", "G\xFF" "1"},
        {"03/02/2025 10:00:01", "Opened", "plain"},
    });
    // The "plain" row is newer (10:00:01), so it is session 0 and the session with the bad bytes
    // is session 1.
    ASSERT_EQ(sessions.size(), 2u);
    // The byte 0xFF is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(sessions[1]->SessionGUID(), QStringLiteral("G\uFFFD1"));
    EXPECT_EQ(sessions[1]->SessionGuidUtf8(), QByteArray("G\xEF\xBF\xBD" "1"));
    EXPECT_EQ(sessions[0]->SessionGuidUtf8(), QByteArray("plain"));
}

TEST_F(ReaderTest, ManySessionsComingBackAfterOthersStayWhole)
{
    // Enough GUIDs to make the index grow several times, each coming back
    // after all the others; upper- and lower-case twins stay apart.
    constexpr int kGuids = 300;
    // Odd k gives upper-case hex and even k lower-case, both with the number k/2 + 0xA0, so k = 0
    // and k = 1 are case twins that must stay separate sessions.
    auto guidOf = [](int k) {
        char text[40];
        std::snprintf(text, sizeof text, k % 2 ? "{ABCDEF00-0000-4000-8000-%012X}" : "{abcdef00-0000-4000-8000-%012x}",
                      k / 2 + 0xA0);
        return std::string(text);
    };
    std::vector<LogRow> rows;
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < kGuids; ++k) {
            char time[32];
            // With kGuids = 300 the first row gets 2700 seconds (00:45:00) and the last gets 2700
            // - 899 = 1801, so all of round 0 sorts before round 1, and so on.
            const int second = 3 * kGuids * 3 - (round * kGuids + k);  // newest first in the file
            std::snprintf(time, sizeof time, "03/02/2025 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
            rows.push_back({time, std::to_string(round), guidOf(k)});
        }
    const TLogSessionList sessions = Read(rows);
    // Every GUID first appears in round 0 in order of k, so session k must be guidOf(k), holding
    // titles "0", "1", "2" in that order.
    ASSERT_EQ(sessions.size(), static_cast<std::size_t>(kGuids));
    for (int k = 0; k < kGuids; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sessions[static_cast<std::size_t>(k)]->SessionGUID().toStdString(), guidOf(k));
        ASSERT_EQ(sessions[static_cast<std::size_t>(k)]->FEvents.size(), 3u);
        for (int round = 0; round < 3; ++round)
            EXPECT_EQ(sessions[static_cast<std::size_t>(k)]->FEvents[static_cast<std::size_t>(round)]->Title(),
                      QString::number(round));
    }
}

TEST(GuidIndexTest, FindsExactTextsOnly)
{
    std::vector<std::unique_ptr<TLogSession>> owners;
    TGuidIndex index;
    // The explicit length 4 keeps the trailing NUL inside the key, so "{A}" and "{A}\0" must be
    // found as different keys.
    const std::vector<std::string> keys = {"", "{A}", "{a}", "{A} ", "{A", std::string("{A}\0", 4), "{B}"};
    for (const std::string& key : keys) {
        // Each key is looked up before it is inserted, which shows that it matches none of the
        // keys inserted before it.
        ASSERT_EQ(index.Find(key), nullptr) << key;
        owners.push_back(std::make_unique<TLogSession>());
        index.Insert(key, owners.back().get());
    }
    index.Reserve(2000);  // rehashed with keys in it, then grown past the reservation
    for (std::size_t i = 0; i < keys.size(); ++i)
        ASSERT_EQ(index.Find(keys[i]), owners[i].get()) << keys[i];
    for (int i = 0; i < 5000; ++i) {
        owners.push_back(std::make_unique<TLogSession>());
        index.Insert("guid-" + std::to_string(i), owners.back().get());
    }
    // Every inserted key is distinct, so the size is the seven listed keys plus the 5000 generated
    // ones.
    EXPECT_EQ(index.Size(), keys.size() + 5000);
    for (std::size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(index.Find(keys[i]), owners[i].get()) << keys[i];
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(index.Find("guid-" + std::to_string(i)), owners[keys.size() + static_cast<std::size_t>(i)].get());
    // "guid-5000" is one past the last generated key.
    EXPECT_EQ(index.Find("guid-5000"), nullptr);
    EXPECT_EQ(index.Find("{C}"), nullptr);
}

TEST(PointerMapTest, KeepsOneValuePerAddressThroughGrowthAndReservation)
{
    // The vector is never resized, so the element addresses used as keys stay valid for the whole
    // test.
    std::vector<int> objects(5000);
    TPointerMap<int, int> map;
    for (std::size_t i = 0; i < 3000; ++i) {
        // try_emplace gives a pointer to the stored value and whether a new entry was made.
        const auto [value, added] = map.try_emplace(&objects[i], static_cast<int>(i));
        ASSERT_TRUE(added);
        ASSERT_EQ(*value, static_cast<int>(i));
    }
    // Reserved with 3000 entries already present; the rest are then added past that point.
    map.reserve(5000);
    for (std::size_t i = 3000; i < objects.size(); ++i)
        map.try_emplace(&objects[i], static_cast<int>(i));
    // An address already there keeps its value, which stays writable.
    const auto [again, added] = map.try_emplace(&objects[7], -1);
    EXPECT_FALSE(added);
    *again = 70;
    EXPECT_EQ(map.size(), objects.size());
    for (std::size_t i = 0; i < objects.size(); ++i)
        ASSERT_EQ(*map.find(&objects[i]), i == 7 ? 70 : static_cast<int>(i));
    const int elsewhere = 0;
    // An address that was never inserted finds nothing.
    EXPECT_EQ(map.find(&elsewhere), nullptr);
    map.clear();
    // After clear no earlier address is found.
    EXPECT_EQ(map.find(&objects[0]), nullptr);
    EXPECT_TRUE(map.empty());
}

TEST_F(ReaderTest, EqualDetailsShareOneBufferAndReadAsWritten)
{
    const std::string version = "Version 1.0.1.0";
    // A long detail repeated across two sessions; the test checks only that it reads back intact.
    const std::string trace(600, 'x');
    const TLogSessionList sessions = Read({
        {"03/02/2025 10:00:05", "Application Start", G1, version},
        {"03/02/2025 10:00:04", "Application Start", G2, version},
        {"03/02/2025 10:00:03", "Unhandled", G1, trace, 3},
        {"03/02/2025 10:00:02", "Unhandled", G2, trace, 3},
        {"03/02/2025 10:00:01", "Application Start", "{G3}", "Version 1.0.1.1"},
        {"03/02/2025 10:00:00", "Note", "{G3}", ""},
    });
    ASSERT_EQ(sessions.size(), 3u);
    const TLogEvent& first = *sessions[0]->FEvents[0];
    const TLogEvent& second = *sessions[1]->FEvents[0];
    EXPECT_EQ(first.DetailUtf8().toStdString(), version);
    // Equal pointers show that the two events of different sessions share one buffer for the equal
    // detail text, rather than just holding equal copies.
    EXPECT_EQ(first.DetailUtf8().constData(), second.DetailUtf8().constData());
    EXPECT_EQ(sessions[0]->FEvents[1]->DetailUtf8().toStdString(), trace);
    EXPECT_EQ(sessions[1]->FEvents[1]->DetailUtf8().toStdString(), trace);
    EXPECT_EQ(sessions[2]->FEvents[0]->DetailUtf8().toStdString(), "Version 1.0.1.1");
    // An empty detail reads back as an empty array.
    EXPECT_TRUE(sessions[2]->FEvents[1]->DetailUtf8().isEmpty());
}

TEST_F(ReaderTest, DetailsPastTheSharedOnesStillReadAsWritten)
{
    // More distinct details than are shared, then some that came before and
    // some new ones again: each event must keep its own text.
    std::vector<LogRow> rows;
    // Rows 0 to 69999 get distinct details; after that odd rows reuse an earlier text (70001 gives
    // "detail 1") and even rows give new texts that repeat among themselves (70002 gives "late
    // 0").
    auto detailOf = [](int i) {
        return i < 70000 ? "detail " + std::to_string(i)
                         : (i % 2 ? "detail " + std::to_string(i % 50) : "late " + std::to_string(i % 3));
    };
    // Every row has the same time and its own GUID, so each row becomes its own session.
    for (int i = 0; i < 70100; ++i)
        rows.push_back({"03/02/2025 10:00:00", "t", "g" + std::to_string(i), detailOf(i)});
    const TLogSessionList sessions = Read(rows);
    ASSERT_EQ(sessions.size(), rows.size());
    // Because all times are equal, this also relies on ties coming back in table order, so session
    // i holds the detail of row i.
    for (std::size_t i = 0; i < sessions.size(); ++i)
        ASSERT_EQ(sessions[i]->FEvents[0]->DetailUtf8().toStdString(), detailOf(static_cast<int>(i))) << i;
}

TEST(EventTimeKeyTest, PacksOnlyTheUsualShapeAndOrdersAsTheTexts)
{
    // The packed shape is "dd/mm/yyyy hh:mm:ss" with digits in every digit place; the values need
    // not be valid, as "99/99/9999 99:99:99" shows.
    const std::vector<std::string> usual = {"00/00/0000 00:00:00", "01/02/2025 10:00:00", "01/02/2025 10:00:01",
                                            "01/03/2024 23:59:59", "31/12/1999 00:00:00", "09/10/2025 09:09:09",
                                            "99/99/9999 99:99:99", "10/02/2025 10:00:00"};
    for (const std::string& a : usual) {
        std::uint64_t pa = 0;
        ASSERT_TRUE(PackEventTimeText(a, pa)) << a;
        const auto back = UnpackEventTimeText(pa);
        // Unpacking gives back exactly the original text.
        EXPECT_EQ(std::string(back.data(), back.size()), a);
        for (const std::string& b : usual) {
            std::uint64_t pb = 0;
            ASSERT_TRUE(PackEventTimeText(b, pb));
            // Packed keys order as the texts compare, not as the dates do: "10/02/2025" is above
            // "09/10/2025" as text even though it is the earlier date.
            EXPECT_EQ(pa < pb, a < b) << a << " " << b;
        }
    }
    // Each text breaks the shape in one way: a one-digit day, a dash, no seconds, a "T", a letter,
    // a trailing space, nothing at all, or a 12-hour clock.
    for (const char* other : {"3/02/2025 10:00:00", "03-02-2025 10:00:00", "03/02/2025 10:00", "03/02/2025T10:00:00",
                              "03/02/2025 10:00:0a", "03/02/2025 10:00:00 ", "", "03/02/2025 1:00:00 PM"}) {
        std::uint64_t packed = 42;
        EXPECT_FALSE(PackEventTimeText(other, packed)) << other;
        // A text that fails to pack leaves the output value as it was.
        EXPECT_EQ(packed, 42u);
    }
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
    // Both "Application Start" rows belong to G1; rows are read newest first, so 09:30 is set
    // first and then replaced by the 09:00 one.
    EXPECT_EQ(s.FSessionStart, EncodeDateTime(2025, 2, 3, 9, 0, 0));
    // Only the exact-case title counts as the finish; the 09:40 lower-case row doesn't set the
    // end.
    EXPECT_EQ(s.FSessionEnd, EncodeDateTime(2025, 2, 3, 9, 50, 0));
    // Type 258 has the low byte 2, the same as "E", so the expected two errors include it.
    EXPECT_EQ(s.FErrorCount, 2);
    // The two rows of type 3 give the two exceptions.
    EXPECT_EQ(s.FExceptionCount, 2);
    EXPECT_EQ(s.FWarningCount, 0);
    // Type of the first event with that title, or -1 when there is none.
    auto typeOf = [&](const char* title) {
        for (const auto& e : s.FEvents)
            if (e->Title() == QLatin1String(title))
                return static_cast<int>(e->ZEQ_EventLogType());
        return -1;
    };
    EXPECT_EQ(typeOf("Seven"), 7);
    // A NULL EventType reads as 0.
    EXPECT_EQ(typeOf("Null type"), 0);
    EXPECT_EQ(typeOf("Type 258"), 2);
}

TEST_F(ReaderTest, SessionWithoutStartOrFinishKeepsNoSessionDate)
{
    // A session with neither a start nor a finish event.
    const TLogSessionList sessions = Read({{"01/03/2025 00:00:05", "Carried over", G1}});
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0]->FSessionStart, NoSessionDate);
    EXPECT_EQ(sessions[0]->FSessionEnd, NoSessionDate);
}

TEST_F(ReaderTest, EventTimeTexts)
{
    // Holds the clock at a fixed date until the end of the test, so the expected dates don't
    // depend on the day the test runs.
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
        // Each case is written as one row, so the session and the event are both the first.
        const TLogSessionList sessions = Read({{c.text, "T", G1}});
        ASSERT_EQ(sessions.size(), 1u) << c.text;
        EXPECT_EQ(sessions[0]->FEvents[0]->EventDate(), c.expected) << c.text;
        // Removes the file so the next case's Read starts from a new file holding only its own
        // row.
        QFile::remove(Path());
    }
}

TEST_F(ReaderTest, OrderFollowsTheTextNotTheMoment)
{
    // One-digit days sort as characters: "9/03" comes before "10/03" in descending order.
    const TLogSessionList sessions = Read({{"10/03/2025 10:00:00", "Later", G1}, {"9/03/2025 10:00:00", "Earlier", G2}});
    ASSERT_EQ(sessions.size(), 2u);
    // "9/03/2025" sorts above "10/03/2025" as text, so its session comes first although it is the
    // earlier day.
    EXPECT_EQ(sessions[0]->FEvents[0]->Title(), "Earlier");
}

TEST_F(ReaderTest, ReadingTwiceGivesTheSameSessions)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "A", G1}, {"03/02/2025 11:00:00", "B", G2}});
    // Two separate reads of the same file must give the same sessions in the same order.
    TLogSessionList first, second;
    GetEventSessions(Path(), first);
    GetEventSessions(Path(), second);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(first[i]->SessionGUID(), second[i]->SessionGUID());
}

// The custom create statement is passed only for the NULL Title and NULL SessionGuid cases;
// nullptr keeps WriteLogFile's default table.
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
            // Reached only when no exception was thrown, which fails the case.
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EZeqError& e) {
            // Every message must name the file as well as the parts listed for its case.
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString())) << c.name;
            for (const std::string& part : c.messageParts)
                EXPECT_THAT(e.what(), HasSubstr(part)) << c.name;
        }
    }
}

TEST_F(ReaderTest, FailedReadKeepsTheSessionsBeforeTheBadRow)
{
    // "03/..." sorts above "02/..." as text, so the good row is read before the bad one raises.
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "Good", G1}, {"02/13/2025 10:00:00", "Bad", G2}});
    TLogSessionList sessions;
    sessions.push_back(std::make_unique<TLogSession>());  // from an earlier read: discarded
    // The bad row raises an EConvertError from inside the read.
    EXPECT_THROW(GetEventSessions(Path(), sessions), EConvertError);
    // The session left over from an earlier read is gone, and G1, read before the bad row, is
    // kept.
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
        // 4096 bytes of 'x' with no SQLite header.
        f.write(QByteArray(4096, 'x'));
    }
    {
        SQLite::Database db(other.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // A valid SQLite database, but without the logs table.
        db.exec("create table Something (a int)");
    }
    for (const QString& path : {missing, text, other}) {
        TLogSessionList sessions;
        try {
            GetEventSessions(path, sessions);
            ADD_FAILURE() << path.toStdString();
        } catch (const EZeqError& e) {
            // Each failure message must name the path that failed.
            EXPECT_THAT(e.what(), HasSubstr(path.toStdString()));
        }
    }
    EXPECT_FALSE(QFile::exists(missing)) << "a missing file must not be created";
}

TEST_F(ReaderTest, LeavesTheFileUnchangedAndReleasedEvenAfterAFailure)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "Good", G1}, {"02/13/2025 10:00:00", "Bad", G2}});
    // The hash is taken after writing and before the failing read.
    const QByteArray before = FileHash(Path());
    TLogSessionList sessions;
    EXPECT_THROW(GetEventSessions(Path(), sessions), EConvertError);
    EXPECT_EQ(FileHash(Path()), before);
    // Released: another connection can take the exclusive lock at once.
    SQLite::Database db(Path().toStdString(), SQLite::OPEN_READWRITE);
    // Succeeds at once only if the reader closed its connection even though it threw.
    EXPECT_NO_THROW(db.exec("BEGIN EXCLUSIVE; COMMIT;"));
}

TEST_F(ReaderTest, WaitsForAWriterThatHoldsTheFile)
{
    WriteLogFile(Path(), {{"03/02/2025 10:00:00", "A", G1}});
    SQLite::Database writer(Path().toStdString(), SQLite::OPEN_READWRITE);
    // The writer holds an exclusive lock with an uncommitted row while the reader starts.
    writer.exec("BEGIN EXCLUSIVE");
    writer.exec("INSERT INTO Logs (Title, Detail, EventTime, EventType, SessionGuid) "
                "VALUES ('B', '', '03/02/2025 11:00:00', 0, '" + G1 + "')");
    std::thread commit([&] {
        // The commit comes 700 ms later, so the reader must wait for the lock rather than fail at
        // once.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        writer.exec("COMMIT");
    });
    TLogSessionList sessions;
    EXPECT_NO_THROW(GetEventSessions(Path(), sessions));
    // Joined before the checks so the writer thread has finished with its connection.
    commit.join();
    ASSERT_EQ(sessions.size(), 1u);
    // Two events means the reader saw the row committed after it began waiting.
    EXPECT_EQ(sessions[0]->FEvents.size(), 2u) << "the reader saw the committed row";
}

TEST_F(ReaderTest, RowsWrittenInTextOrderReadNewestFirstTiesInTableOrder)
{
    // The usual monthly file: texts never go down, some repeat.
    std::vector<LogRow> rows;
    const std::string guids[] = {G1, G2, "{A}"};
    for (int i = 0; i < 30; ++i) {
        char when[32];
        // Rows 0 and 1 share "01/02/2025 10:00:00", rows 2 and 3 share second 01, rows 4 and 5
        // second 02, and row 6 starts day 02, so texts never go down and come in pairs.
        std::snprintf(when, sizeof when, "%02d/02/2025 10:00:%02d", 1 + i / 6, (i / 2) % 3);
        // (i * 5 / 2) % 3 picks G1 for row 0, "{A}" for rows 1 and 2, and G2 for row 3, so
        // sessions interleave.
        rows.push_back({when, "r" + std::to_string(i), guids[(i * 5 / 2) % 3]});
    }
    WriteLogFile(Path(), rows);
    EXPECT_EQ(ReadSessions(Path()), FixedQuerySessions(Path()));
}

TEST_F(ReaderTest, AMonthOfOneEventSessionsInTextOrderReadsWhole)
{
    // Large enough for the reader to give back the memory of the rows it has
    // handed on while it goes: one-event sessions with packed GUIDs, GUIDs
    // kept as text, sessions coming back, equal times, and more distinct
    // titles than are shared.
    constexpr int kRows = 120000;
    std::vector<LogRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Three rows share each second; the last row, 119999, falls at 39999 seconds, 11:06:39.
        const int second = i / 3;
        char when[32], guid[48];
        std::snprintf(when, sizeof when, "01/02/2025 %02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
        // Rows ending in 9 reuse the session of the row five earlier, for example 19 uses 14, so
        // that session comes back; 120000 rows minus 12000 reuses leave 108000 sessions.
        const int session = i % 10 == 9 ? i - 5 : i;
        // Sessions with session % 7 == 3 get a free-text GUID, the rest a braced upper-case GUID.
        if (session % 7 == 3)
            std::snprintf(guid, sizeof guid, "guid %d", session);
        else
            std::snprintf(guid, sizeof guid, "{%08X-0000-4000-8000-%012X}", session, session % 13);
        rows.push_back({when, "r" + std::to_string(i), guid});
    }
    WriteLogFile(Path(), rows);
    const TGroupedTitles expected = FixedQuerySessions(Path());
    // Guards that the file really produced over 100000 sessions (108000 by the numbers above)
    // before comparing.
    ASSERT_GT(expected.size(), 100000u);
    EXPECT_EQ(ReadSessions(Path()), expected);
}

TEST_F(ReaderTest, ReadingOrderIsTheFixedQueryOrderTiesIncluded)
{
    std::vector<LogRow> rows;
    // Several texts are the same moment in other spellings, and "03/02/2025 10:00:00" appears four
    // times, so ties and text order both matter.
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
        // The reader must match the query's order for ties both with and without the index.
        EXPECT_EQ(ReadSessions(path), FixedQuerySessions(path)) << c.name;
    }
}

namespace {

// A GUID's text comes back byte for byte whether it was packed or not, and
// equals no text but its own.
TEST(SessionGuid, KeepsEachTextExactlyAndPacksOnlyTheUsualForms)
{
    struct Case {
        std::string Text;
        bool Packed;
    };
    // The packed forms are 8-4-4-4-12 hex with or without both braces, all upper or all lower
    // case; anything else stays text.
    const Case cases[] = {
        {"{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}", true},
        {"{0f3a9c1e-5b7d-4e21-9a6c-3d8b2f41e7a0}", true},
        {"0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0", true},
        {"0f3a9c1e-5b7d-4e21-9a6c-3d8b2f41e7a0", true},
        {"{01234567-8901-2345-6789-012345678901}", true},   // digits only
        {"{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41e7a0}", false},  // mixed case
        {"{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0", false},   // one brace
        {"(0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0)", false},
        {"{0F3A9C1E 5B7D-4E21-9A6C-3D8B2F41E7A0}", false},
        {"{0G3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}", false},
        {"0F3A9C1E5B7D4E219A6C3D8B2F41E7A0", false},
        {"{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}\n", false},
        {"", false},
        {"plain", false},
        {"G\xEF\xBF\xBD" "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        TLogSession session;
        session.SetSessionGuidUtf8(c.Text);
        // Checks only which form was chosen; the next lines check that both forms give the same
        // text back.
        EXPECT_EQ(session.FSessionGuid.IsPacked(), c.Packed);
        EXPECT_EQ(session.SessionGuidUtf8().toStdString(), c.Text);
        EXPECT_EQ(session.SessionGUID(), QString::fromStdString(c.Text));
        // Matches its own text and, in the loop below, no other, so packed case twins don't match
        // each other.
        EXPECT_TRUE(session.SessionGuidIs(c.Text));
        for (const Case& other : cases) {
            if (other.Text != c.Text) {
                EXPECT_FALSE(session.SessionGuidIs(other.Text)) << other.Text;
            }
        }
        // Assigned again, the text replaces the other form.
        session.SetSessionGuidUtf8("x");
        EXPECT_EQ(session.SessionGuidUtf8(), QByteArray("x"));
        session.SetSessionGuidUtf8(c.Text);
        EXPECT_EQ(session.SessionGuidUtf8().toStdString(), c.Text);
    }
}

}  // namespace

namespace {

// Copies the pointed-to values so a list of unique_ptr can be compared with a std::vector<int>.
std::vector<int> Values(const TCompactVector<std::unique_ptr<int>>& list)
{
    std::vector<int> out;
    for (const auto& p : list)
        out.push_back(*p);
    return out;
}

// The events' list keeps one element in place and moves to the heap past
// it: inserts at every place, across that step, keep order and ownership.
TEST(CompactVector, InsertsAtEveryPlaceAgreeWithAVector)
{
    // Sizes 0 to 5 cover the empty list, the single in-place element and the heap cases, with an
    // insert at every position of each.
    for (int size = 0; size <= 5; ++size) {
        for (int at = 0; at <= size; ++at) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", insert at " << at);
            TCompactVector<std::unique_ptr<int>> list;
            std::vector<int> expected;
            for (int i = 0; i < size; ++i) {
                list.push_back(std::make_unique<int>(i));
                expected.push_back(i);
            }
            list.insert(list.begin() + at, std::make_unique<int>(100));
            expected.insert(expected.begin() + at, 100);
            EXPECT_EQ(Values(list), expected);
            // front and back are checked as well, since they may read differently when the element
            // is in place and when it is on the heap.
            EXPECT_EQ(*list.front(), expected.front());
            EXPECT_EQ(*list.back(), expected.back());
        }
    }

    TCompactVector<int*> rows;
    int cells[6] = {};
    const std::vector<int*> block = {&cells[3], &cells[4], &cells[5]};
    rows.push_back(&cells[0]);
    rows.insert(rows.begin() + 1, block.begin(), block.end());  // from in place to the heap
    // Inserts only the first element of block at the front: [c0] becomes [c0, c3, c4, c5], then
    // [c3, c0, c3, c4, c5].
    rows.insert(rows.begin(), block.begin(), block.begin() + 1);
    EXPECT_EQ(std::vector<int*>(rows.begin(), rows.end()),
              (std::vector<int*>{&cells[3], &cells[0], &cells[3], &cells[4], &cells[5]}));
    // Shrinking keeps the first two elements.
    rows.resize(2);
    EXPECT_EQ(std::vector<int*>(rows.begin(), rows.end()), (std::vector<int*>{&cells[3], &cells[0]}));
    rows.resize(3);
    // Growing fills the new slot with a value-initialised null pointer.
    EXPECT_EQ(rows[2], nullptr);
    // assign replaces the whole contents with the range.
    rows.assign(block.begin(), block.end());
    EXPECT_EQ(std::vector<int*>(rows.begin(), rows.end()), block);
    rows.clear();
    EXPECT_TRUE(rows.empty());
}

}  // namespace
