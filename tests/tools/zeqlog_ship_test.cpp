// zeqlog ship against a real ClickHouse server of the test's own.
#include "clickhouseserver.h"
#include "logfixture.h"
#include "tools/zeqlog/clickhouseclient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <functional>
#include <map>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using zeq::test::LogRow;
using zeq::test::TClickHouseServer;
using zeq::test::WriteLogFile;
using ::testing::HasSubstr;

namespace {

// Written to the machine-id file that ZEQ_MACHINE_ID_FILE names. Every shipped row must carry it
// in its machine column.
constexpr const char* kMachine = "0123456789abcdef0123456789abcdef";

// The result of one finished run of the tool, captured whole.
struct TRun {
    int Status;  // -1 when it did not end normally
    std::string Err;
    std::string Out;
};

// One expected row of the table.
struct Expected {
    // One field for each table column read back. Time is "YYYY-MM-DD hh:mm:ss", as toString(time)
    // prints it. Rowid is the row's 1-based position in its file.
    std::string Time, Type, Title, Detail, Session, Program, File, Version;
    long long Rowid;
};

// Each test gets a temporary folder holding a state directory and a machine-id file, and its own
// database on the shared server, named after the test.
class ShipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Given to the tool as XDG_STATE_HOME; ship's cursor files appear under state/zeq/ship
        // inside it.
        QDir().mkpath(Path("state"));
        QFile id(Path("machine-id"));
        ASSERT_TRUE(id.open(QIODevice::WriteOnly));
        // Written with a trailing newline, and must still be read as the bare id.
        id.write(QByteArray(kMachine) + '\n');
        id.close();
        // A database of each test's own on the shared server.
        FDatabase = QStringLiteral("t_%1").arg(QString::fromLatin1(
            ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    }

    QString Path(const QString& name) const { return FDir.filePath(name); }

    // Keeps each run's cursors and machine id inside the test's folder by overriding the two
    // variables in the inherited environment.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_STATE_HOME"), Path("state"));
        env.insert(QStringLiteral("ZEQ_MACHINE_ID_FILE"), Path("machine-id"));
        return env;
    }

    // Prefixes ship, --to with the server's address and --database with the test's database.
    QStringList ShipArguments(const TClickHouseServer& server, const QStringList& more) const
    {
        return QStringList{QStringLiteral("ship"), QStringLiteral("--to"), server.Url(), QStringLiteral("--database"),
                           FDatabase} +
               more;
    }

    // Runs the tool and waits up to 120 s. If it has not finished, it is killed and Status is -1
    // with whatever stderr held.
    TRun Zeqlog(const QStringList& arguments) const
    {
        QProcess p;
        p.setProcessEnvironment(Environment());
        p.start(QStringLiteral(ZEQLOG_PATH), arguments);
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return {-1, "did not end: " + p.readAllStandardError().toStdString(), {}};
        }
        // A crash or a kill also gives -1, because exitCode means nothing unless the exit was
        // normal.
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardError().toStdString(),
                p.readAllStandardOutput().toStdString()};
    }

    // Starts ship without waiting for it, for tests that watch it run and then stop it with a
    // signal.
    std::unique_ptr<QProcess> StartZeqlog(const QStringList& arguments) const
    {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(Environment());
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(QStringLiteral(ZEQLOG_PATH), arguments);
        // EXPECT rather than ASSERT, because an ASSERT cannot return a value. A failed start is
        // recorded and the process is still returned.
        EXPECT_TRUE(p->waitForStarted(10000));
        return p;
    }

    // By default the count runs on the table read FINAL, where rows sharing a sort key collapse to
    // one. With final=false it sees every copy inserted. A failed query gives -1, which no awaited
    // count equals, so WaitFor keeps polling.
    long long Count(const TClickHouseServer& server, const QString& what = QStringLiteral("count()"),
                    bool final = true) const
    {
        try {
            return server
                .Query(QStringLiteral("SELECT %1 FROM %2.events%3")
                           .arg(what, FDatabase, final ? QStringLiteral(" FINAL") : QString()))
                .trimmed()
                .toLongLong();
        } catch (const std::exception&) {
            return -1;  // the server is not there (yet)
        }
    }

    // Polls until `done` or `seconds` pass; nothing here asserts a timing.
    static bool WaitFor(const std::function<bool()>& done, int seconds = 60)
    {
        // Checks done before any sleep, so a condition already met returns at once. Otherwise it
        // sleeps 100 ms between checks.
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > seconds * 1000)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    QStringList CursorFiles() const
    {
        // Every cursor ship keeps is a .json file in this directory.
        return QDir(Path("state/zeq/ship")).entryList({QStringLiteral("*.json")}, QDir::Files);
    }

    // Returns the first cursor file's text, or empty when there is none. A saved copy of it shows
    // whether a cursor moved.
    QByteArray CursorText() const
    {
        const QStringList files = CursorFiles();
        if (files.isEmpty())
            return {};
        QFile file(Path("state/zeq/ship/") + files.first());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    QTemporaryDir FDir;
    QString FDatabase;
};

// Puts the program number into the first group and the session number into the last, as uppercase
// hex in braces. Guid(0, 3) is "{00000000-0000-4000-8000-000000000003}".
std::string Guid(int program, int session)
{
    char text[64];
    std::snprintf(text, sizeof text, "{%08X-0000-4000-8000-%012X}", program, session);
    return text;
}

// Three programs, each with a January and a February file; the second
// session of each runs over the month's end, so its start is in January's
// file and its later events in February's.
std::vector<Expected> WriteThreePrograms(const QString& folder)
{
    std::vector<Expected> expected;
    const char* programs[] = {"Alpha", "Beta", "Gamma"};
    const char* types[] = {"information", "warning", "error", "exception"};
    for (int p = 0; p < 3; ++p) {
        const std::string version = "2." + std::to_string(p) + ".0.7";
        // Rows are gathered per file name and written once each, so rowids start at 1 in every
        // file.
        std::map<std::string, std::vector<LogRow>> files;
        std::map<std::string, std::vector<Expected>> rowsOf;
        auto add = [&](const std::string& month, const std::string& day, const std::string& time, const char* title,
                       const std::string& guid, const std::string& detail, int type) {
            // For example "Beta_202501.zeqlog".
            const std::string file = std::string(programs[p]) + "_" + month + ".zeqlog";
            files[file].push_back({day + " " + time, title, guid, detail, type});
            // Turns "31/01/2025" with "23:58:00" into "2025-01-31 23:58:00", the form the server
            // prints.
            const std::string iso = day.substr(6, 4) + "-" + day.substr(3, 2) + "-" + day.substr(0, 2) + " " + time;
            // Rowid is the file's row count after the push, so the file's first row is 1. That
            // matches the rowids the table holds.
            rowsOf[file].push_back({iso, types[type], title, detail, guid, programs[p],
                                    QDir(folder).filePath(QString::fromStdString(file)).toStdString(), version,
                                    static_cast<long long>(files[file].size())});
        };
        const std::string s1 = Guid(p, 1), s2 = Guid(p, 2), s3 = Guid(p, 3);
        add("202501", "10/01/2025", "09:00:00", "Application Start", s1, "Version " + version, 0);
        add("202501", "10/01/2025", "09:00:01", "Computer Name", s1, "HOST-" + std::to_string(p), 0);
        // The quote, newline, tab, backslash and é test escaping on the way to the server and
        // back.
        add("202501", "10/01/2025", "09:05:00", "Lodgement Failed", s1, "Server said \"no\"\n\ttabbed, \\ and é", 2);
        add("202501", "10/01/2025", "09:06:00", "Missing Data", s1, "", 1);
        add("202501", "10/01/2025", "09:07:00", "Application Finish", s1, "", 0);
        add("202501", "31/01/2025", "23:58:00", "Application Start", s2, "Version " + version, 0);
        // Session 2 starts in January, and its last two events are in February's file, which holds
        // no start row for it.
        add("202501", "31/01/2025", "23:59:59", "Access violation", s2, "at address 0", 3);
        add("202502", "01/02/2025", "00:00:30", "Calculation Warning", s2, "over the month's end", 1);
        add("202502", "01/02/2025", "00:01:00", "Application Finish", s2, "", 0);
        add("202502", "14/02/2025", "11:00:00", "Application Start", s3, "Version " + version, 0);
        // A 3000-character detail, far longer than the other rows' text.
        add("202502", "14/02/2025", "11:30:00", "Report Error", s3, std::string(3000, 'x'), 2);
        add("202502", "14/02/2025", "12:00:00", "Application Finish", s3, "", 0);
        for (const auto& [file, rows] : files) {
            WriteLogFile(QDir(folder).filePath(QString::fromStdString(file)), rows);
            expected.insert(expected.end(), rowsOf[file].begin(), rowsOf[file].end());
        }
    }
    // Sorted by file, then rowid, the order Rows asks the server for, so element i of each list is
    // the same row.
    std::sort(expected.begin(), expected.end(),
              [](const Expected& a, const Expected& b) { return std::tie(a.File, a.Rowid) < std::tie(b.File, b.Rowid); });
    return expected;
}

// Appends as a program would while ship reads the file: a reader's moment of
// lock makes the write wait and try again, as the logger does.
void Append(const QString& file, const std::vector<LogRow>& rows)
{
    // Tries 101 times, 50 ms apart, and rethrows the last failure.
    for (int attempt = 0;; ++attempt) {
        try {
            WriteLogFile(file, rows);
            return;
        } catch (const std::exception&) {
            if (attempt == 100)
                throw;
            QThread::msleep(50);
        }
    }
}

std::vector<nlohmann::json> Rows(const TClickHouseServer& server, const QString& database)
{
    // JSONEachRow gives one object per line. Rowid arrives as text and is read with std::stoll
    // where it is checked.
    const QString text = server.Query(
        QStringLiteral("SELECT toString(time) AS time, type, title, detail, session, program, file, machine, hostname, "
                       "version, rowid FROM %1.events FINAL ORDER BY file, rowid FORMAT JSONEachRow")
            .arg(database));
    std::vector<nlohmann::json> rows;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        rows.push_back(nlohmann::json::parse(line.toStdString()));
    return rows;
}

// The schema as --print-schema prints it, run statement by statement.
void CreateFromPrintedSchema(const TClickHouseServer& server, const QString& schema)
{
    // Drops the "--" comment lines, then splits the rest on ";" and sends each statement that is
    // not blank.
    QStringList lines;
    for (const QString& line : schema.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1String("--")))
            lines << line;
    for (const QString& statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'), Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            server.Query(statement);
}

}  // namespace

// A single pass must put every row of the six files in the table exactly once, with each field as
// written.
TEST_F(ShipTest, OnceSendsExactlyTheRowsOfTheFilesFieldByField)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const std::vector<Expected> expected = WriteThreePrograms(FDir.path());

    // Printing the schema is run without --to.
    QProcess print;
    print.start(QStringLiteral(ZEQLOG_PATH), {"ship", "--print-schema", "--database", FDatabase});
    ASSERT_TRUE(print.waitForFinished(10000));
    const QString schema = QString::fromUtf8(print.readAllStandardOutput());
    ASSERT_THAT(schema.toStdString(), HasSubstr("ENGINE = ReplacingMergeTree()"));
    ASSERT_THAT(schema.toStdString(), HasSubstr("Distributed("));
    ASSERT_NO_THROW(CreateFromPrintedSchema(*server, schema));

    // --once reads the files, sends what is new and exits.
    const TRun r = Zeqlog(ShipArguments(*server, {"--once", FDir.path()}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // Stderr reports how many events were sent.
    EXPECT_THAT(r.Err, HasSubstr(std::to_string(expected.size()) + " event(s) sent"));

    const std::vector<nlohmann::json> rows = Rows(*server, FDatabase);
    ASSERT_EQ(rows.size(), expected.size());
    const std::string host = QSysInfo::machineHostName().toStdString();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const nlohmann::json& row = rows[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.File + " row " + std::to_string(e.Rowid));
        EXPECT_EQ(row["time"], e.Time);
        EXPECT_EQ(row["type"], e.Type);
        EXPECT_EQ(row["title"], e.Title);
        EXPECT_EQ(row["detail"], e.Detail);
        EXPECT_EQ(row["session"], e.Session);
        EXPECT_EQ(row["program"], e.Program);
        EXPECT_EQ(row["file"], e.File);
        EXPECT_EQ(row["version"], e.Version);  // February's rows of the session that began in January too
        EXPECT_EQ(row["machine"], kMachine);
        EXPECT_EQ(row["hostname"], host);
        // Rowid is compared as a number, not as text.
        EXPECT_EQ(std::stoll(row["rowid"].get<std::string>()), e.Rowid);
    }
    // The type reads as export's words.
    EXPECT_EQ(Count(*server, "countIf(type = 'error')"), 6);
    // Errors: Lodgement Failed and Report Error for each of three programs, 6. Exceptions: one
    // Access violation each, 3.
    EXPECT_EQ(Count(*server, "countIf(type = 'exception')"), 3);

    // Nothing new: nothing sent. Everything again with the cursors lost:
    // the rows sent twice collapse.
    const TRun again = Zeqlog(ShipArguments(*server, {"--once", FDir.path()}));
    // The cursors left by the first run mean nothing is new.
    ASSERT_EQ(again.Status, 0) << again.Err;
    EXPECT_THAT(again.Err, HasSubstr(" 0 event(s) sent"));
    // Without cursors, the next run sends every row again.
    ASSERT_TRUE(QDir(Path("state/zeq/ship")).removeRecursively());
    const TRun afresh = Zeqlog(ShipArguments(*server, {"--once", FDir.path()}));
    ASSERT_EQ(afresh.Status, 0) << afresh.Err;
    // The FINAL count is unchanged because each copy has the same key as its first send. The raw
    // count holds both sends.
    EXPECT_EQ(Count(*server), static_cast<long long>(expected.size()));
    EXPECT_EQ(Count(*server, "count()", false), 2 * static_cast<long long>(expected.size())) << "sent twice";
}

// ship keeps running, sending rows appended to a known file and a file that appears later.
TEST_F(ShipTest, AppendedRowsAndANewMonthsFileArriveWhileShipRuns)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString logs = Path("Logs");
    QDir().mkpath(logs);
    WriteLogFile(logs + "/Alpha_202503.zeqlog", {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"}});
    // --create makes the database and table. The interval is 0.1 s.
    const auto ship = StartZeqlog(ShipArguments(*server, {"--create", "--interval", "0.1", logs}));
    ASSERT_TRUE(WaitFor([&] { return Count(*server) == 1; })) << ship->readAllStandardError().toStdString();

    Append(logs + "/Alpha_202503.zeqlog", {{"31/03/2025 23:59:00", "Still Working", Guid(1, 1), "", 1}});
    // April's file holds no start row for the session, yet its row must carry version 1 from
    // March's file.
    Append(logs + "/Alpha_202504.zeqlog", {{"01/04/2025 00:00:10", "Application Finish", Guid(1, 1), ""}});
    ASSERT_TRUE(WaitFor([&] { return Count(*server) == 3; })) << ship->readAllStandardError().toStdString();
    EXPECT_EQ(Count(*server, "countIf(version = '1' AND file LIKE '%202504.zeqlog')"), 1);

    ::kill(static_cast<pid_t>(ship->processId()), SIGTERM);
    // After SIGTERM it must end within 10 s, leaving a cursor that names April's file.
    ASSERT_TRUE(ship->waitForFinished(10000));
    EXPECT_THAT(CursorText().toStdString(), HasSubstr("Alpha_202504.zeqlog"));
}

TEST_F(ShipTest, KilledInTheMiddleOfABatchAndStartedAgainLosesNothing)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString file = Path("Big_202503.zeqlog");
    // Made by the sample-log tool with a fixed seed. There are enough rows for the INSERT to be
    // caught running.
    constexpr int kEvents = 400000;
    QProcess make;
    make.start(QStringLiteral(SAMPLELOG_PATH), {file, "--events", QString::number(kEvents), "--seed", "3"});
    ASSERT_TRUE(make.waitForFinished(120000));
    ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();

    const auto ship = StartZeqlog(ShipArguments(*server, {"--create", "--once", file}));
    // Killed while the server reads the batch's rows.
    const auto inserting = [&] {
        return server
                   ->Query(QStringLiteral("SELECT count() FROM system.processes WHERE query LIKE 'INSERT INTO %1.events%'")
                               .arg(FDatabase))
                   .trimmed() != QLatin1String("0");
    };
    // Also ends if ship has already finished; the EXPECT after the kill then reports that the test
    // proved less.
    ASSERT_TRUE(WaitFor([&] { return inserting() || ship->state() == QProcess::NotRunning; }));
    ::kill(static_cast<pid_t>(ship->processId()), SIGKILL);
    ship->waitForFinished(10000);
    // Counts every copy, unmerged, of what the server took before the kill.
    const long long before = Count(*server, "count()", false);
    EXPECT_LT(before, kEvents) << "the shipper ended before it could be killed; the test proves less";
    // No cursor may exist, because a cursor moves only after the server has answered for its
    // batch.
    EXPECT_TRUE(CursorFiles().isEmpty()) << "a cursor moved before the server took the batch";

    const TRun r = Zeqlog(ShipArguments(*server, {"--once", file}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    // All rows are present once, with rowids 1 to kEvents without gaps.
    EXPECT_EQ(Count(*server), kEvents);
    EXPECT_EQ(Count(*server, "uniqExact(rowid)"), kEvents);
    EXPECT_EQ(Count(*server, "min(rowid)"), 1);
    EXPECT_EQ(Count(*server, "max(rowid)"), kEvents);

    // Without its cursors every row goes again, and the copies collapse.
    QDir(Path("state/zeq/ship")).removeRecursively();
    // Every row is sent again; the copies collapse in the FINAL count.
    ASSERT_EQ(Zeqlog(ShipArguments(*server, {"--once", file})).Status, 0);
    EXPECT_EQ(Count(*server), kEvents);
    EXPECT_EQ(Count(*server, "uniqExact(rowid)"), kEvents);
}

// Rows appended while the server is stopped must arrive after it comes back.
TEST_F(ShipTest, ServerAwayForTenSecondsLosesNothing)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString file = Path("Alpha_202503.zeqlog");
    WriteLogFile(file, {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"}});
    const auto ship = StartZeqlog(ShipArguments(*server, {"--create", "--interval", "0.2", file}));
    ASSERT_TRUE(WaitFor([&] { return Count(*server) == 1; })) << ship->readAllStandardError().toStdString();

    // While the server is down, 50 rows are appended to the watched file, numbered 0 to 49 in
    // their detail.
    server->Stop();
    std::vector<LogRow> rows;
    for (int i = 0; i < 50; ++i)
        rows.push_back({"01/03/2025 08:01:00", "While Away", Guid(1, 1), std::to_string(i), 1});
    Append(file, rows);
    QThread::sleep(10);
    // Start returns an empty string on success.
    ASSERT_EQ(server->Start(), QString());

    // 51 rows: the first one and the 50 appended. Up to 120 s is allowed.
    ASSERT_TRUE(WaitFor([&] { return Count(*server) == 51; }, 120)) << ship->readAllStandardError().toStdString();
    ::kill(static_cast<pid_t>(ship->processId()), SIGTERM);
    ASSERT_TRUE(ship->waitForFinished(10000));
    const std::string err = ship->readAllStandardError().toStdString();
    // Stderr must show the retry, and then the server taking rows again.
    EXPECT_THAT(err, HasSubstr("trying again"));
    EXPECT_THAT(err, HasSubstr("the server takes the rows again"));
}

TEST_F(ShipTest, ATableThatDoesNotMatchStopsShipWithTheServersMessage)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString file = Path("Alpha_202503.zeqlog");
    WriteLogFile(file, {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"}});
    ASSERT_EQ(Zeqlog(ShipArguments(*server, {"--create", "--once", file})).Status, 0);
    // The cursor after the first successful run.
    const QByteArray cursor = CursorText();
    ASSERT_FALSE(cursor.isEmpty());

    // An older table without the version column.
    server->Query(QStringLiteral("DROP TABLE %1.events").arg(FDatabase));
    // Replaced by a plain MergeTree table without the version column.
    server->Query(QStringLiteral("CREATE TABLE %1.events (time DateTime, type String, title String, detail String, "
                                 "session String, program String, file String, file_id UInt64, machine String, "
                                 "hostname String, rowid UInt64) ENGINE = MergeTree() ORDER BY (machine, file, rowid)")
                      .arg(FDatabase));
    // Adds a row that ship must try to send.
    WriteLogFile(file, {{"01/03/2025 08:00:05", "Next", Guid(1, 1), ""}});
    const TRun r = Zeqlog(ShipArguments(*server, {"--once", file}));
    // The server's refusal ends the run with status 1. Nothing reaches the empty table, and the
    // cursor stays as it was.
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr("zeqlog: ship: the server refused the rows: "));
    EXPECT_THAT(r.Err, HasSubstr("version"));  // the server's own words name the field
    EXPECT_EQ(Count(*server, "count()", false), 0);
    EXPECT_EQ(CursorText(), cursor);
}

TEST_F(ShipTest, AFileReplacedUnderTheSameNameIsSentAgainAsANewFile)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString file = Path("Alpha_202503.zeqlog");
    WriteLogFile(file, {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"},
                        {"01/03/2025 08:00:01", "Old Second", Guid(1, 1), ""}});
    ASSERT_EQ(Zeqlog(ShipArguments(*server, {"--create", "--once", file})).Status, 0);

    // The new file reuses the name and its first rowids. ship must see it is a different file and
    // send all three rows under a new file_id.
    ASSERT_TRUE(QFile::remove(file));
    WriteLogFile(file, {{"02/03/2025 09:00:00", "Application Start", Guid(1, 2), "Version 2"},
                        {"02/03/2025 09:00:01", "New Second", Guid(1, 2), ""},
                        {"02/03/2025 09:00:02", "New Third", Guid(1, 2), ""}});
    const TRun r = Zeqlog(ShipArguments(*server, {"--once", file}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_THAT(r.Err, HasSubstr("not the file whose rows were sent before"));
    // 5 = the old file's 2 rows + the new file's 3.
    EXPECT_EQ(Count(*server), 5);  // the old file's rows stay beside the new one's
    EXPECT_EQ(Count(*server, "uniqExact(file_id)"), 2);
    EXPECT_EQ(Count(*server, "countIf(title = 'New Third' AND version = '2')"), 1);
}

TEST_F(ShipTest, UserAndPasswordFromAFileOrTheAddress)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString file = Path("Alpha_202503.zeqlog");
    WriteLogFile(file, {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"}});
    // --create without paths makes the table and sends nothing.
    ASSERT_EQ(Zeqlog(ShipArguments(*server, {"--create"})).Status, 0);  // creates, sends nothing
    EXPECT_EQ(Count(*server), 0);
    QFile password(Path("password"));
    ASSERT_TRUE(password.open(QIODevice::WriteOnly));
    // Written with a trailing newline, which must not become part of the password.
    password.write(QByteArray(TClickHouseServer::kPassword) + '\n');
    password.close();

    const TRun r = Zeqlog(
        ShipArguments(*server, {"--once", "--user", TClickHouseServer::kUser, "--password-file", Path("password"), file}));
    ASSERT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(Count(*server), 1);

    // Puts the user and a wrong password into the address itself.
    QString wrong = server->Url();
    wrong.replace("http://", QStringLiteral("http://%1:wrong@").arg(TClickHouseServer::kUser));
    Append(file, {{"01/03/2025 08:00:05", "Next", Guid(1, 1), ""}});
    const TRun refused = Zeqlog({"ship", "--to", wrong, "--database", FDatabase, "--once", file});
    EXPECT_EQ(refused.Status, 1) << refused.Err;
    EXPECT_THAT(refused.Err, HasSubstr("refused"));
    // The address with its password must not appear in the error.
    EXPECT_THAT(refused.Err, ::testing::Not(HasSubstr(":wrong@"))) << "the password is never shown";
    EXPECT_EQ(Count(*server), 1);
}

// A file that is not a log database must not stop the other files being sent.
TEST_F(ShipTest, AFileThatCannotBeReadIsReportedAndTriedAgain)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    const QString logs = Path("Logs");
    QDir().mkpath(logs);
    WriteLogFile(logs + "/Alpha_202503.zeqlog", {{"01/03/2025 08:00:00", "Application Start", Guid(1, 1), "Version 1"}});
    QFile garbage(logs + "/Beta_202503.zeqlog");
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x', which no log reader can open.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();

    const TRun once = Zeqlog(ShipArguments(*server, {"--create", "--once", logs}));
    // The run exits 1, yet Alpha's row is sent.
    EXPECT_EQ(once.Status, 1) << "what could not be read was not sent: " << once.Err;
    EXPECT_THAT(once.Err, HasSubstr("not every file could be read"));
    EXPECT_EQ(Count(*server), 1);

    // In watch mode the unreadable file is reported and tried again on later passes.
    const auto ship = StartZeqlog(ShipArguments(*server, {"--interval", "0.1", logs}));
    std::string err;
    // Collects stderr into err until the text appears, waiting up to 100 ms for output on each
    // check.
    const auto told = [&](const std::string& text) {
        return WaitFor([&] {
            ship->waitForReadyRead(100);
            err += ship->readAllStandardError().toStdString();
            return err.find(text) != std::string::npos;
        });
    };
    ASSERT_TRUE(told("zeqlog: " + garbage.fileName().toStdString())) << err;
    EXPECT_THAT(err, HasSubstr("(trying again)"));
    // The readable file takes the unreadable one's place at once.
    WriteLogFile(Path("Beta.new"), {{"01/03/2025 09:00:00", "Application Start", Guid(2, 1), "Version 2"}});
    // rename replaces the unreadable file in one step, so ship sees either the old file or the
    // complete new one.
    ASSERT_EQ(::rename(qPrintable(Path("Beta.new")), qPrintable(garbage.fileName())), 0);
    ASSERT_TRUE(WaitFor([&] { return Count(*server) == 2; })) << err;
    // Once the file reads again, ship reports it.
    EXPECT_TRUE(told("zeqlog: ship: every file can be read again")) << err;

    ::kill(static_cast<pid_t>(ship->processId()), SIGTERM);
    ASSERT_TRUE(ship->waitForFinished(10000));
}

// The report read from the server, for each filter, must equal the report read from the files,
// apart from a machines field.
TEST_F(ShipTest, ProblemsFromTheServerAreTheProblemsOfTheFilesWithTheirMachines)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    // The three programs' files go into the test folder itself, with Alpha's February file
    // extended by the next call.
    WriteThreePrograms(FDir.path());
    // A second problem line of the same signature, and one with a tie-free latest example.
    WriteLogFile(Path("Alpha_202502.zeqlog"), {{"20/02/2025 10:00:00", "Lodgement Failed", Guid(0, 3),
                                                "Server said \"yes\"\nlater", 2}});
    ASSERT_EQ(Zeqlog(ShipArguments(*server, {"--create", "--once", FDir.path()})).Status, 0);

    // problems --from reads the shipped table instead of files.
    const QStringList from = {"problems", "--from", server->Url(), "--database", FDatabase};
    // The server decides the shared filters in its query; each case gives
    // the report of the files, with the number of problems it should hold.
    struct Case {
        QStringList Filters;
        std::size_t Problems;
    };
    // Strips the braces and lowers the case, and the case below pads it with spaces: the session
    // filter must still match.
    const QString lowerNoBraces = QString::fromStdString(Guid(0, 3)).mid(1, 36).toLower();
    // For example, --until 2025-01-31 keeps Lodgement Failed (10 January) and Access violation
    // (23:59:59 on the 31st), so 2.
    const std::vector<Case> cases = {
        {{}, 3},
        {{"--type", "error"}, 2},
        {{"--type", "exception,information"}, 1},
        {{"--type", "information"}, 0},
        {{"--since", "2025-02-01"}, 2},
        {{"--until", "2025-01-31"}, 2},  // the whole day, its last second included
        {{"--since", "2025-01-31T23:59:59", "--until", "2025-02-14 11:30:00"}, 2},
        {{"--session", " " + lowerNoBraces + " "}, 2},
        {{"--session", QString::fromStdString(Guid(1, 2))}, 1},
        {{"--grep", "server SAID"}, 1},
        {{"--grep", "said \"no"}, 1},
        {{"--grep", "it's"}, 0},
        {{"--type", "error", "--grep", "violation"}, 0},
        {{"--type", "error", "--grep", "said", "--since", "2025-02-01"}, 1},
    };
    for (const Case& c : cases) {
        for (const bool json : {true, false}) {
            SCOPED_TRACE((json ? "json " : "text ") + c.Filters.join(' ').toStdString());
            const QStringList format = json ? QStringList{"--json"} : QStringList{};
            // The same filters are applied to the files and to the server.
            const TRun files = Zeqlog(QStringList{"problems"} + format + c.Filters + QStringList{FDir.path()});
            const TRun fleet = Zeqlog(from + format + c.Filters);
            ASSERT_EQ(files.Status, 0) << files.Err;
            ASSERT_EQ(fleet.Status, 0) << fleet.Err;
            if (json) {
                nlohmann::json expected = nlohmann::json::parse(files.Out);
                nlohmann::json actual = nlohmann::json::parse(fleet.Out);
                ASSERT_EQ(expected.size(), c.Problems) << files.Out;
                for (auto& problem : actual) {
                    // Every row carries the single machine id, so each problem counts 1 machine.
                    // The field is removed before comparing.
                    EXPECT_EQ(problem["machines"], 1) << problem.dump();
                    problem.erase("machines");
                }
                EXPECT_EQ(actual, expected) << fleet.Out << "\n" << files.Out;
            } else {
                // The same lines, with the machines after the sessions.
                QStringList expected;
                for (const QString& line : QString::fromStdString(files.Out).split('\n', Qt::SkipEmptyParts)) {
                    QStringList fields = line.split('\t');
                    // The machines count goes after the events and sessions fields.
                    fields.insert(2, "1");
                    expected << fields.join('\t');
                }
                EXPECT_EQ(QString::fromStdString(fleet.Out).split('\n', Qt::SkipEmptyParts), expected) << fleet.Out;
            }
        }
    }
    // Patterns the server's regular expressions would read otherwise are refused.
    for (const QString& pattern : {QStringLiteral("said.*no"), QStringLiteral("\u00e9"), QStringLiteral("\\bsaid")}) {
        const TRun refused = Zeqlog(from + QStringList{"--grep", pattern});
        EXPECT_EQ(refused.Status, 2) << pattern.toStdString();
        EXPECT_THAT(refused.Err, HasSubstr("plain ASCII text only")) << pattern.toStdString();
    }
    // --from together with paths is refused with status 2.
    EXPECT_EQ(Zeqlog(from + QStringList{FDir.path()}).Status, 2);
}

TEST_F(ShipTest, TheClientSendsCompressedRowsAndBoundsWhatItReads)
{
    ZEQ_REQUIRE_CLICKHOUSE(server);
    // A client built from the server's address alone.
    zeq::TClickHouseClient client({server->Url(), {}, {}});
    client.Execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS %1").arg(FDatabase));
    client.Execute(QStringLiteral("CREATE TABLE %1.t (a String, n UInt64) ENGINE = MergeTree() ORDER BY n").arg(FDatabase));
    // Off this machine ship compresses; the server must read it as the rows.
    const std::string rows = "{\"a\":\"x\\u00e9\",\"n\":1}\n{\"a\":\"y\",\"n\":2}\n";
    // The third argument picks compression. Both inserts must land: 4 rows, n summing to 6, and 2
    // rows whose a is "xé".
    client.InsertJsonRows(FDatabase + QStringLiteral(".t"), rows, true);
    client.InsertJsonRows(FDatabase + QStringLiteral(".t"), rows, false);
    EXPECT_EQ(server->Query(QStringLiteral("SELECT count(), sum(n), countIf(a = 'x\u00e9') FROM %1.t").arg(FDatabase))
                  .trimmed()
                  .toStdString(),
              "4\t6\t2");
    try {
        // The second argument bounds the answer at 4096 bytes; a larger answer raises
        // EClickHouseUnavailable.
        client.Execute(QStringLiteral("SELECT number FROM system.numbers LIMIT 100000"), 4096);
        ADD_FAILURE() << "an answer over the limit was taken";
    } catch (const zeq::EClickHouseUnavailable& e) {
        EXPECT_THAT(e.what(), HasSubstr("larger than 4096 bytes"));
    }
    // A body given up half way is abandoned and the reason comes back. The
    // server may still take the rows that arrived (it reads a cut body as
    // ended), which is why cursors move only after its answer and rows sent
    // again collapse.
    for (const bool compress : {false, true}) {
        // The callback fills one row on its first call and throws on its second. InsertJsonRows
        // must let that exception out unchanged, compressed or not.
        int chunks = 0;
        struct TGaveUp {};
        EXPECT_THROW(client.InsertJsonRows(
                         FDatabase + QStringLiteral(".t"),
                         [&](std::string& chunk) {
                             if (chunks++ > 0)
                                 throw TGaveUp{};
                             chunk = "{\"a\":\"w\",\"n\":10}\n";
                             return true;
                         },
                         compress),
                     TGaveUp);
    }
    try {
        // A field the table lacks raises EClickHouseRefused, with the server's message naming the
        // field.
        client.InsertJsonRows(FDatabase + QStringLiteral(".t"), "{\"a\":\"z\",\"n\":3,\"extra\":1}\n", false);
        ADD_FAILURE() << "a row with a field the table lacks was taken";
    } catch (const zeq::EClickHouseRefused& e) {
        EXPECT_THAT(e.what(), HasSubstr("extra"));
    }
}
