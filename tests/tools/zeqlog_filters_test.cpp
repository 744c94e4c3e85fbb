// zeqlog over a Logs folder of two months: several files read as one log,
// the shared filters, export records, follow, write errors and --version.
#include "logfixture.h"
#include "zeqlogrun.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <map>
#include <sstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using zeq::test::Result;
using zeq::test::RunProgram;
using zeq::test::WriteLogFile;
using zeq::test::Zeqlog;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

namespace {

// X runs over the end of January, Y lies in February, Z in January without a finish.
const std::string GX = "{AAAAAAAA-0000-4000-8000-000000000001}";
const std::string GY = "{BBBBBBBB-0000-4000-8000-000000000002}";
const std::string GZ = "{CCCCCCCC-0000-4000-8000-000000000003}";
// The detail holds a comma, quotes and a newline, so the CSV export must quote the field and
// double the quotes inside it.
const std::string kDiskFullDetail = "C:, drive \"D\"\nline two";

// Splits on '\n'; a trailing newline adds no empty last line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Two monthly files in one Logs folder. January holds Z, which has a start and a computer name but
// no finish, plus the first two events of X. February holds the rest of X and all of Y. Types
// follow the filters below: 0 information (the LogRow default), 1 warning, 2 error, 3 exception.
class ZeqlogLogsFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FLogs = FDir.filePath("Logs");
        ASSERT_TRUE(QDir().mkpath(FLogs));
        FJanuary = FLogs + "/Prog_202501.zeqlog";
        FFebruary = FLogs + "/Prog_202502.zeqlog";
        WriteLogFile(FJanuary, {
            {"15/01/2025 08:00:00", "Application Start", GZ, "Version 1.0.1.0"},
            {"15/01/2025 08:00:01", "Computer Name", GZ, "WS-01"},
            {"31/01/2025 23:50:00", "Application Start", GX, "Version 1.0.1.0"},
            {"31/01/2025 23:55:00", "Disk Full", GX, kDiskFullDetail, 2},
        });
        WriteLogFile(FFebruary, {
            {"01/02/2025 00:05:00", "Calculation Warning", GX, "Heat loss, walls", 1},
            {"01/02/2025 00:10:00", "Application Finish", GX},
            {"03/02/2025 10:00:00", "Application Start", GY, "Version 1.0.1.0"},
            {"03/02/2025 10:01:00", "Exception", GY, "Access violation at address 00000000", 3},
            {"03/02/2025 10:02:00", "Application Finish", GY},
        });
    }

    // "X:Disk Full" for each exported event, in the order written.
    std::vector<std::string> ExportedEvents(const QStringList& filters)
    {
        // The filters go before the folder. A nonzero status is reported, but parsing goes on, so
        // a failing case still shows what it printed.
        const Result r = Zeqlog(QStringList{"export"} + filters + QStringList{FLogs});
        EXPECT_EQ(r.Status, 0) << r.Err;
        // at throws for a session other than GX, GY or GZ, which fails the test.
        const std::map<std::string, std::string> letters = {{GX, "X"}, {GY, "Y"}, {GZ, "Z"}};
        std::vector<std::string> events;
        for (const std::string& line : Lines(r.Out)) {
            const auto record = nlohmann::json::parse(line);
            events.push_back(letters.at(record.at("session")) + ":" + record.at("title").get<std::string>());
        }
        return events;
    }

    QTemporaryDir FDir;
    QString FLogs;
    QString FJanuary;
    QString FFebruary;
};

TEST_F(ZeqlogLogsFolderTest, FiltersAloneAndCombined)
{
    // All nine events in file and row order; each case's expected list keeps that order.
    const std::vector<std::string> all = {
        "Z:Application Start", "Z:Computer Name",       "X:Application Start", "X:Disk Full",
        "X:Calculation Warning", "X:Application Finish", "Y:Application Start", "Y:Exception",
        "Y:Application Finish"};
    // Worked bounds: --since 2025-02-01 keeps everything from index 4, the 00:05 warning on 1
    // February. --until 31/01/2025 keeps the first four, through Disk Full at 23:55, because a
    // date alone ends at the day's end. The combined range keeps both the 23:55 and the 00:05
    // event, so both ends are inclusive. The session match ignores case and braces, two --type
    // options add together, and the last case's filters share no event, so it prints nothing.
    const struct {
        QStringList Filters;
        std::vector<std::string> Expected;
    } cases[] = {
        {{}, all},
        {{"--type", "error"}, {"X:Disk Full"}},
        {{"--type", "warn,EXCEPTION"}, {"X:Calculation Warning", "Y:Exception"}},
        {{"--type", "err", "--type", "3"}, {"X:Disk Full", "Y:Exception"}},
        {{"--since", "2025-02-01"}, {all.begin() + 4, all.end()}},
        {{"--until", "31/01/2025"}, {all.begin(), all.begin() + 4}},  // the whole day
        {{"--since", "2025-01-31T23:55", "--until", "01-02-2025 00:05:00"},
         {"X:Disk Full", "X:Calculation Warning"}},  // both bounds count
        {{"--session", "bbbbbbbb-0000-4000-8000-000000000002"},
         {"Y:Application Start", "Y:Exception", "Y:Application Finish"}},
        {{"--grep", "DRIVE.*d"}, {"X:Disk Full"}},    // detail, without regard to case
        {{"--grep", "^computer"}, {"Z:Computer Name"}},  // title
        {{"--type", "information", "--session", QString::fromStdString(GX), "--since", "2025-02-01"},
         {"X:Application Finish"}},
        {{"--type", "error", "--grep", "exception"}, {}},
    };
    // The message names the filters of a failing case.
    for (const auto& c : cases)
        EXPECT_THAT(ExportedEvents(c.Filters), ElementsAreArray(c.Expected)) << c.Filters.join(' ').toStdString();
}

TEST_F(ZeqlogLogsFolderTest, FiltersApplyToTreeAndSessionsToo)
{
    // The session with the error, joined over the month's end, with its own counts.
    const Result sessions = Zeqlog({"sessions", "--type", "error", FLogs});
    ASSERT_EQ(sessions.Status, 0) << sessions.Err;
    EXPECT_EQ(sessions.Out, GX + "\t31/01/2025 23:50:00\t01/02/2025 00:10:00\t4\t1\t0\n");

    // The pattern matches Heat loss in X's warning and Application Finish in X and Y; Z has
    // neither, so it is left out. The other counts describe the whole session, while matching
    // counts only the hits: 2 for X and 1 for Y. The later start, Y, comes first.
    const Result json = Zeqlog({"sessions", "--json", "--grep", "loss|finish", FLogs});
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto list = nlohmann::json::parse(json.Out);
    ASSERT_EQ(list.size(), 2u) << json.Out;
    EXPECT_EQ(list[0], nlohmann::json::parse(R"({"guid":")" + GY +
                                             R"(","start":"2025-02-03T10:00:00","finish":"2025-02-03T10:02:00",
        "events":3,"errors":0,"exceptions":1,"warnings":0,"matching":1})"));
    EXPECT_EQ(list[1], nlohmann::json::parse(R"({"guid":")" + GX +
                                             R"(","start":"2025-01-31T23:50:00","finish":"2025-02-01T00:10:00",
        "events":4,"errors":1,"exceptions":0,"warnings":1,"matching":2})"));

    // Tree groups by day and then by session. Only Y's exception matches; it appears under Mon 03
    // Feb with its type shortened to Except.
    const Result tree = Zeqlog({"tree", "--type", "exception", FLogs});
    ASSERT_EQ(tree.Status, 0) << tree.Err;
    EXPECT_EQ(tree.Out,
              "Mon 03 Feb\n"
              "  Session\n"
              "    03/02/2025 10:01:00\tExcept\tException\n");
}

TEST_F(ZeqlogLogsFolderTest, SeveralFilesAndFoldersReadAsOneLog)
{
    // Sessions come newest first. Z has no finish, so its finish column is empty, and its counts
    // are 2, 0 and 0.
    const Result folder = Zeqlog({"sessions", FLogs});
    ASSERT_EQ(folder.Status, 0) << folder.Err;
    EXPECT_THAT(Lines(folder.Out),
                ElementsAre(GY + "\t03/02/2025 10:00:00\t03/02/2025 10:02:00\t3\t0\t1",
                            GX + "\t31/01/2025 23:50:00\t01/02/2025 00:10:00\t4\t1\t0",
                            GZ + "\t15/01/2025 08:00:00\t\t2\t0\t0"));
    // The same files named one by one, in any order, or twice.
    EXPECT_EQ(Zeqlog({"sessions", FJanuary, FFebruary}).Out, folder.Out);
    // A file named on its own and again within its folder is read only once, since the output
    // equals the folder's.
    EXPECT_EQ(Zeqlog({"sessions", FFebruary, FLogs, FJanuary}).Out, folder.Out);

    // "--" ends the options, so a file may begin with a dash.
    const QString dashed = FDir.filePath("-odd.zeqlog");
    ASSERT_TRUE(QFile::copy(FFebruary, dashed));
    const QString current = QDir::currentPath();
    // Changing the current folder makes the relative dashed name resolve; the old folder is
    // restored right after the run.
    QDir::setCurrent(FDir.path());
    const Result odd = Zeqlog({"sessions", "--type", "exception", "--", "-odd.zeqlog"});
    QDir::setCurrent(current);
    EXPECT_EQ(odd.Status, 0) << odd.Err;
    EXPECT_THAT(odd.Out, HasSubstr(GY));

    const QString empty = FDir.filePath("Empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    const QString missing = FDir.filePath("Missing");
    // For each command, a folder without log files fails the whole run with status 1 and empty
    // output, even though FLogs itself is fine. A missing path must be named in the error.
    for (const QString command : {"tree", "sessions", "export"}) {
        const Result r = Zeqlog({command, FLogs, empty});
        EXPECT_EQ(r.Status, 1) << command.toStdString();
        EXPECT_EQ(r.Err, "zeqlog: " + empty.toStdString() + ": no log files (*.zeqlog) in this folder\n");
        EXPECT_EQ(r.Out, "");
        const Result m = Zeqlog({command, missing});
        EXPECT_EQ(m.Status, 1);
        EXPECT_THAT(m.Err, HasSubstr(missing.toStdString()));
    }
}

TEST_F(ZeqlogLogsFolderTest, ExportRecordsForLogPipelines)
{
    // Each export record carries the absolute path of the file its event came from; its program is
    // Prog, taken from Prog_202501.zeqlog.
    const std::string january = QFileInfo(FJanuary).absoluteFilePath().toStdString();
    const Result jsonl = Zeqlog({"export", "--type", "error", FLogs});
    ASSERT_EQ(jsonl.Status, 0) << jsonl.Err;
    // ordered_json keeps keys in the order they are written, so dump gives the exact field order
    // the export must print.
    const nlohmann::ordered_json expected = {
        {"time", "2025-01-31T23:55:00"}, {"type", "error"}, {"title", "Disk Full"}, {"detail", kDiskFullDetail},
        {"session", GX}, {"program", "Prog"}, {"file", january}};
    EXPECT_EQ(jsonl.Out, expected.dump() + "\n");

    const Result csv = Zeqlog({"export", "--format", "csv", "--type", "error,warning", FLogs});
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    const std::string february = QFileInfo(FFebruary).absoluteFilePath().toStdString();
    // CSV lines end in CRLF. The Disk Full detail is wrapped in quotes, with each inner quote
    // doubled and the newline kept inside the field; the Heat loss detail is quoted for its comma
    // alone.
    EXPECT_EQ(csv.Out,
              "time,type,title,detail,session,program,file\r\n"
              "2025-01-31T23:55:00,error,Disk Full,\"C:, drive \"\"D\"\"\nline two\"," + GX + ",Prog," + january +
                  "\r\n"
                  "2025-02-01T00:05:00,warning,Calculation Warning,\"Heat loss, walls\"," + GX + ",Prog," +
                  february + "\r\n");

    // Every line of a whole export parses, types named as words.
    const Result all = Zeqlog({"export", FLogs});
    ASSERT_EQ(all.Status, 0);
    std::vector<std::string> types;
    for (const std::string& line : Lines(all.Out))
        types.push_back(nlohmann::json::parse(line).at("type"));
    // Nine events in all, one of them the exception.
    EXPECT_EQ(types.size(), 9u);
    EXPECT_EQ(std::count(types.begin(), types.end(), "exception"), 1);
}

TEST_F(ZeqlogLogsFolderTest, FollowPrintsAppendedEventsAndANewMonthsFile)
{
    // Separate channels: the start notice arrives on stderr and the events on stdout.
    QProcess follow;
    follow.setProcessChannelMode(QProcess::SeparateChannels);
    follow.start(QStringLiteral(ZEQLOG_PATH), {"follow", "--json", "--interval", "0.05", "--type", "error", FLogs});
    ASSERT_TRUE(follow.waitForStarted());
    // Everything appended after this notice is printed.
    QByteArray err;
    // Waits up to 10 s for the notice, so the rows written next come after follow has taken its
    // starting point.
    for (QDeadlineTimer limit(10000); !err.contains("following") && !limit.hasExpired();) {
        follow.waitForReadyRead(100);
        err += follow.readAllStandardError();
    }
    ASSERT_THAT(err.toStdString(), HasSubstr("following 2 log file(s)"));

    // Reads one whole line or gives up after 10 s; an empty string means nothing came.
    const auto nextLine = [&]() -> std::string {
        QByteArray out;
        for (QDeadlineTimer limit(10000); !out.endsWith('\n') && !limit.hasExpired();) {
            follow.waitForReadyRead(100);
            out += follow.readLine();
        }
        return out.toStdString();
    };
    // The information row is dropped by --type error, so the first line printed must be the Save
    // Failed error.
    WriteLogFile(FFebruary, {{"04/02/2025 09:00:00", "Opened", GY, "", 0},  // filtered out
                             {"04/02/2025 09:00:01", "Save Failed", GY, "Access denied", 2}});
    const std::string appended = nextLine();
    ASSERT_FALSE(appended.empty()) << "nothing printed for an appended row";
    EXPECT_EQ(nlohmann::json::parse(appended).at("title"), "Save Failed");

    // The March file did not exist when follow started; its event must still be printed, with its
    // own file and time.
    WriteLogFile(FLogs + "/Prog_202503.zeqlog", {{"01/03/2025 00:00:05", "Lodgement Failed", GY, "", 2}});
    const std::string fromNewFile = nextLine();
    ASSERT_FALSE(fromNewFile.empty()) << "the new month's file was not picked up";
    const auto record = nlohmann::json::parse(fromNewFile);
    EXPECT_EQ(record.at("title"), "Lodgement Failed");
    EXPECT_EQ(record.at("time"), "2025-03-01T00:00:05");
    EXPECT_THAT(record.at("file").get<std::string>(), HasSubstr("Prog_202503.zeqlog"));

    ::kill(static_cast<pid_t>(follow.processId()), SIGINT);
    ASSERT_TRUE(follow.waitForFinished(5000)) << "SIGINT did not end follow";
    EXPECT_EQ(follow.exitStatus(), QProcess::CrashExit) << "ends by the signal, as tail -f does";
    EXPECT_EQ(follow.exitCode(), SIGINT);
    EXPECT_EQ(follow.readAllStandardOutput(), "");
}

TEST_F(ZeqlogLogsFolderTest, WriteErrorsGiveStatusOneAndAMessage)
{
    for (const QStringList& args : {QStringList{"tree", FLogs}, QStringList{"sessions", "--json", FLogs},
                                    QStringList{"export", "--format", "csv", FLogs}, QStringList{"--help"},
                                    QStringList{"--version"}}) {
        // Output goes to /dev/full, where every write fails with no space left. Every command,
        // help and version included, must report that and exit with 1.
        const Result r = Zeqlog(args, QStringLiteral("/dev/full"));
        EXPECT_EQ(r.Status, 1) << args.join(' ').toStdString();
        EXPECT_EQ(r.Err, "zeqlog: cannot write the output: no space left on device\n") << args.join(' ').toStdString();
    }
}

TEST_F(ZeqlogLogsFolderTest, AClosedPipeEndsQuietlyUnlessSigpipeIsIgnored)
{
    // Far more than a pipe holds, so that zeqlog is still writing when head leaves.
    const QString big = FDir.filePath("big.zeqlog");
    // 5000 sample events make an export far larger than a pipe buffer.
    ASSERT_EQ(RunProgram(QStringLiteral(SAMPLELOG_PATH), {big, "--events", "5000"}).Status, 0);
    // head takes 100 bytes and exits. PIPESTATUS[0] is zeqlog's own status, and ERR collects its
    // stderr, printed after the status.
    const QString pipeline = QStringLiteral("'%1' export '%2' 2>\"$ERR\" | head -c 100 >/dev/null; "
                                            "echo ${PIPESTATUS[0]}; cat \"$ERR\"")
                                 .arg(QStringLiteral(ZEQLOG_PATH), big);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ERR", FDir.filePath("err.txt"));
    const auto run = [&](const QString& script) {
        QProcess shell;
        shell.setProcessEnvironment(env);
        shell.start("bash", {"-c", script});
        shell.waitForFinished(60000);
        return shell.readAllStandardOutput().toStdString();
    };
    // 141 is 128 plus SIGPIPE's 13: zeqlog dies of the signal and err.txt stays empty.
    EXPECT_EQ(run(pipeline), "141\n") << "killed by SIGPIPE, nothing said";
    // An ignored SIGPIPE stays ignored in the children of bash.
    EXPECT_EQ(run("trap '' PIPE; " + pipeline), "1\nzeqlog: cannot write the output: broken pipe\n");
}

// The product name and version come from build definitions, joined into one string literal here.
TEST(ZeqlogVersionTest, VersionFromTheProgramsOwnResource)
{
    const Result r = Zeqlog({"--version"});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, "zeqlog (" ZEQ_PRODUCT_NAME ") " ZEQ_PROJECT_VERSION "\n");
}

TEST(ZeqlogHelpTest, EveryCommandHasItsOwnHelp)
{
    // For each command with --help or -h: status 0, usage starting with the command's name, and
    // the shared --grep option listed.
    for (const char* command : {"tree", "sessions", "export", "follow"}) {
        for (const char* flag : {"--help", "-h"}) {
            const Result r = Zeqlog({command, flag});
            EXPECT_EQ(r.Status, 0) << command;
            EXPECT_EQ(r.Out.rfind(std::string("Usage: zeqlog ") + command + " ", 0), 0u) << r.Out;
            EXPECT_THAT(r.Out, HasSubstr("--grep PATTERN")) << command;
        }
    }
    const Result all = Zeqlog({"--help"});
    EXPECT_EQ(all.Status, 0);
    // The general help lists every command, indented by two spaces.
    for (const char* command : {"  tree ", "  sessions ", "  export ", "  follow "})
        EXPECT_THAT(all.Out, HasSubstr(command));
}

}  // namespace
