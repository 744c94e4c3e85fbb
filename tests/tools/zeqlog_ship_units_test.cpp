// The parts of zeqlog ship that need no server: its options, how a server's
// failure is judged, the cursor file, the version of a session.
#include "tools/zeqlog/clickhouseclient.h"
#include "tools/zeqlog/shipcursor.h"
#include "tools/zeqlog/shiplogfile.h"
#include "tools/zeqlog/shipschema.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace zeq;
using ::testing::HasSubstr;

TEST(ShipOptions, WrongUsageIsRefusedWithAReason)
{
    const struct {
        QStringList Arguments;
        const char* Error;
    } cases[] = {
        {{"ship", "a.zeqlog"}, "--to URL is needed"},
        {{"ship", "--to", "ftp://h/", "a"}, "is not an http:// or https:// address"},
        {{"ship", "--to", "http://h:8123/?query=x", "a"}, "without a query"},
        {{"ship", "--to", "http://h:8123/"}, "no log file or folder given"},
        {{"ship", "--to", "http://h/", "--table", "ev;DROP", "a"}, "'ev;DROP' is not a database or table name"},
        {{"ship", "--to", "http://h/", "--database", "1x", "a"}, "'1x' is not a database or table name"},
        {{"ship", "--to", "http://h/", "--type", "error", "a"}, "--type: not an option of ship, which sends every event"},
        {{"ship", "--to", "http://h/", "--grep", "x", "a"}, "--grep: not an option of ship"},
        {{"ship", "--print-schema", "a"}, "--print-schema takes only --database and --table"},
        {{"ship", "--to", "http://h/", "--password-file", "/nonexistent/p", "a"}, "--password-file: /nonexistent/p"},
        {{"export", "--to", "http://h/", "a"}, "--to: not an option of export"},
        {{"follow", "--once", "a"}, "--once: not an option of follow"},
        {{"problems", "--from", "http://h/", "a"}, "either PATH... or --from URL, not both"},
        {{"problems", "--from", "http://h/", "--once"}, "--once: not an option of problems --from"},
        {{"problems", "--from", "http://h/", "--grep", "a+"}, "--grep: problems --from takes plain ASCII text only"},
        {{"problems", "--from", "ftp://h/"}, "problems: --from: 'ftp://h/' is not an http://"},
        {{"problems", "--database", "x", "a"}, "--database: not an option of problems"},
        {{"ship", "--from", "http://h/", "a"}, "--from: not an option of ship"},
    };
    for (const auto& c : cases) {
        const TZeqlogParse parse = ParseZeqlogArguments(c.Arguments);
        EXPECT_FALSE(parse.Options) << c.Arguments.join(' ').toStdString();
        EXPECT_THAT(parse.Error.toStdString(), HasSubstr(c.Error)) << c.Arguments.join(' ').toStdString();
    }
}

TEST(ShipOptions, CredentialsLeaveTheAddressAndAPasswordFileWins)
{
    QTemporaryDir dir;
    QFile file(dir.filePath("pw"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("from file\r\nsecond line\n");
    file.close();

    TZeqlogParse parse = ParseZeqlogArguments({"ship", "--to", "https://ann:url%20pw@db.example:8443/ch/", "logs"});
    ASSERT_TRUE(parse.Options) << parse.Error.toStdString();
    EXPECT_EQ(parse.Options->Ship.To, "https://db.example:8443/ch/");
    EXPECT_EQ(parse.Options->Ship.User, "ann");
    EXPECT_EQ(parse.Options->Ship.Password, "url pw");
    EXPECT_EQ(parse.Options->Ship.Database, "zeq");
    EXPECT_EQ(parse.Options->Ship.Table, "events");
    EXPECT_EQ(parse.Options->IntervalSeconds, 1.0);
    EXPECT_FALSE(parse.Options->Ship.Once);

    parse = ParseZeqlogArguments({"ship", "--to", "http://ann:x@h/", "--user", "bob", "--password-file",
                                  dir.filePath("pw"), "--once", "--interval", "5", "--table", "t2", "logs"});
    ASSERT_TRUE(parse.Options) << parse.Error.toStdString();
    EXPECT_EQ(parse.Options->Ship.User, "bob");
    EXPECT_EQ(parse.Options->Ship.Password, "from file");
    EXPECT_EQ(parse.Options->Ship.Table, "t2");
    EXPECT_TRUE(parse.Options->Ship.Once);
    EXPECT_EQ(parse.Options->IntervalSeconds, 5.0);

    parse = ParseZeqlogArguments({"ship", "--print-schema", "--database", "fleet"});
    ASSERT_TRUE(parse.Options) << parse.Error.toStdString();
    EXPECT_TRUE(parse.Options->Ship.PrintSchema);
}

TEST(ShipFailures, RefusedOrWorthTryingAgain)
{
    const struct {
        int Status;
        const char* Body;
        bool Refused;
    } cases[] = {
        {400, "Code: 62, e.displayText() = DB::Exception: Syntax error", true},
        {401, "Code: 193, Wrong password", true},
        {404, "Code: 60, Table zeq.x doesn't exist.", true},
        {408, "", false},
        {429, "", false},
        // Servers before 19.x answer 500 for data that does not fit the table.
        {500, "Code: 117, e.displayText() = DB::Exception: Unknown field found while parsing JSONEachRow", true},
        {500, "Code: 16, No such column version in table", true},
        {500, "Code: 252, Too many parts (300). Merges are processing significantly slower than inserts", false},
        {500, "Code: 241, Memory limit (for query) exceeded", false},
        {500, "", false},
        {502, "<html>Bad Gateway</html>", false},
        {503, "Code: 117, a proxy's page would not start so", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRefusal(c.Status, c.Body), c.Refused) << c.Status << " " << c.Body;
}

TEST(ShipCursorStore, KeepsCursorsPerDestinationAndSurvivesADamagedFile)
{
    QTemporaryDir dir;
    qputenv("XDG_STATE_HOME", dir.path().toUtf8());
    TShipCursorStore store(QStringLiteral("http://a:8123/ zeq.events"));
    EXPECT_TRUE(store.Path().startsWith(dir.path() + "/zeq/ship/"));
    EXPECT_EQ(store.Load(), QString());
    const TShipCursor cursor{0xfedcba9876543210ULL, 12345, 42};
    store.Set(QStringLiteral("/logs/A_202501.zeqlog"), cursor);
    store.Save();

    TShipCursorStore again(QStringLiteral("http://a:8123/ zeq.events"));
    EXPECT_EQ(again.Load(), QString());
    ASSERT_TRUE(again.Find(QStringLiteral("/logs/A_202501.zeqlog")));
    EXPECT_EQ(*again.Find(QStringLiteral("/logs/A_202501.zeqlog")), cursor);
    EXPECT_FALSE(again.Find(QStringLiteral("/logs/B_202501.zeqlog")));

    TShipCursorStore other(QStringLiteral("http://b:8123/ zeq.events"));
    EXPECT_NE(other.Path(), store.Path());
    EXPECT_EQ(other.Load(), QString());
    EXPECT_FALSE(other.Find(QStringLiteral("/logs/A_202501.zeqlog")));

    for (const char* damaged : {"{\"files\":{\"/x\":{\"file_id\":\"zz\",\"rowid\":1,\"row_hash\":\"0\"}}}", "{\"fil",
                                "{\"files\":{\"/x\":{\"file_id\":\"0000000000000001\",\"rowid\":-5,"
                                "\"row_hash\":\"0000000000000001\"}}}"}) {
        QFile file(store.Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        TShipCursorStore read(QStringLiteral("http://a:8123/ zeq.events"));
        EXPECT_THAT(read.Load().toStdString(), HasSubstr(store.Path().toStdString())) << damaged;
        EXPECT_FALSE(read.Find(QStringLiteral("/x"))) << "a damaged store starts empty";
    }
    qunsetenv("XDG_STATE_HOME");
}

TEST(ShipVersions, VersionOfTheStartDetail)
{
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail("Version 1.0.1.0"), "1.0.1.0");
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail("Version 2.3 \r\nmore"), "2.3");
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail("beta build"), "beta build");
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail(""), "");
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail("  Version  3.1\nmore"), "3.1");
    EXPECT_EQ(TSessionVersions::VersionOfStartDetail(std::string(1000, '9')).size(), 64u);
}

TEST(ShipVersions, TheOldestSessionsAreForgottenFirst)
{
    TSessionVersions versions;
    for (std::size_t i = 0; i <= TSessionVersions::kMaxSessions; ++i)
        versions.Add(std::to_string(i), "v" + std::to_string(i));
    EXPECT_EQ(versions.Of("0", "P"), "");
    EXPECT_EQ(versions.Of("1", "P"), "v1");
    EXPECT_EQ(versions.Of(std::to_string(TSessionVersions::kMaxSessions), "P"),
              "v" + std::to_string(TSessionVersions::kMaxSessions));
}

TEST(ShipSchema, NamesAreCheckedAndTheTableKeysEachRow)
{
    for (const char* good : {"zeq", "events_all", "_x1"})
        EXPECT_TRUE(IsPlainClickHouseName(QString::fromLatin1(good))) << good;
    for (const char* bad : {"", "1a", "a.b", "a b", "a`b", "a;b", "ä"})
        EXPECT_FALSE(IsPlainClickHouseName(QString::fromUtf8(bad))) << bad;
    const std::string table = CreateTableSql("fleet", "ev").toStdString();
    EXPECT_THAT(table, HasSubstr("CREATE TABLE IF NOT EXISTS fleet.ev"));
    EXPECT_THAT(table, HasSubstr("ORDER BY (machine, file, file_id, rowid)"));
    EXPECT_THAT(table, HasSubstr("PARTITION BY toYYYYMM(time)"));
    EXPECT_THAT(table, HasSubstr("'information' = 0, 'warning' = 1, 'error' = 2, 'exception' = 3, '4' = 4"));
    EXPECT_THAT(table, HasSubstr("'255' = 255)"));
}
