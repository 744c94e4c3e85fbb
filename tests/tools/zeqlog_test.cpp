// Runs the real zeqlog command on small files and checks what it prints.
#include "logfixture.h"
#include "zeqlogrun.h"

#include <QProcess>
#include <QTemporaryDir>
#include <SQLiteCpp/Database.h>
#include <csignal>
#include <sstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using zeq::test::LogRow;
using zeq::test::Result;
using zeq::test::RunProgram;
using zeq::test::Zeqlog;
using zeq::test::WriteLogFile;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string G1 = "{0F3A9C1E-5B7D-4E21-9A6C-3D8B2F41E7A0}";
const std::string G2 = "{11111111-2222-3333-4444-555555555555}";

class ZeqlogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFile = FDir.filePath("sample.zeqlog");
        WriteLogFile(FFile, {
            {"03/02/2025 14:05:09", "Application Start", G1, "Version 1.0.1.0"},
            {"03/02/2025 14:05:10", "Lodgement Failed", G1, "Server said \"no\"\ttab", 2},
            {"03/02/2025 14:06:00", "Application Finish", G1},
            {"04/02/2025 09:00:00", "Missing Data", G2, "", 1},
        });
    }
    QTemporaryDir FDir;
    QString FFile;
};

}  // namespace

TEST_F(ZeqlogTest, TreeText)
{
    const Result r = Zeqlog({"tree", FFile});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out,
              "Fri 01 Jan\n"
              "  Session\t\tNo session start or end dates\n"
              "    04/02/2025 09:00:00\tWarn\tMissing Data\n"
              "Mon 03 Feb\n"
              "  Session\n"
              "    03/02/2025 14:06:00\tInf\tApplication Finish\n"
              "    03/02/2025 14:05:10\tErr\tLodgement Failed\n"
              "    03/02/2025 14:05:09\tInf\tApplication Start\n");
}

TEST_F(ZeqlogTest, TreeJsonHasTheExactShape)
{
    const Result r = Zeqlog({"tree", "--json", FFile});
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto expected = nlohmann::ordered_json::parse(R"({"days":[
      {"text":"Fri 01 Jan","color":null,"sessions":[
        {"text":"Session","color":null,"message":"No session start or end dates","start":"","finish":"","events":[
          {"date":"04/02/2025 09:00:00","type":"Warn","typeColor":32896,"message":"Missing Data","detail":""}]}]},
      {"text":"Mon 03 Feb","color":255,"sessions":[
        {"text":"Session","color":255,"message":"","start":"03/02/2025 14:05:09","finish":"03/02/2025 14:06:00","events":[
          {"date":"03/02/2025 14:06:00","type":"Inf","typeColor":null,"message":"Application Finish","detail":""},
          {"date":"03/02/2025 14:05:10","type":"Err","typeColor":255,"message":"Lodgement Failed","detail":"Server said \"no\"\ttab"},
          {"date":"03/02/2025 14:05:09","type":"Inf","typeColor":null,"message":"Application Start","detail":"Version 1.0.1.0"}]}]}]})");
    const auto actual = nlohmann::ordered_json::parse(r.Out);
    EXPECT_EQ(actual, expected) << r.Out;
    EXPECT_EQ(actual.dump(), expected.dump()) << "member order";
}

TEST_F(ZeqlogTest, Sessions)
{
    const Result r = Zeqlog({"sessions", FFile});
    EXPECT_EQ(r.Status, 0) << r.Err;
    EXPECT_EQ(r.Out, G2 + "\t\t\t1\t0\t0\n" + G1 + "\t03/02/2025 14:05:09\t03/02/2025 14:06:00\t3\t1\t0\n");
}

TEST_F(ZeqlogTest, ErrorsAndUsage)
{
    const QString missing = FDir.filePath("missing.zeqlog");
    const QString bad = FDir.filePath("bad.zeqlog");
    WriteLogFile(bad, {{"2025-02-03 14:05:09", "T", G1}});
    struct Case {
        QStringList args;
        int status;
        std::string errPart;
    } cases[] = {
        {{"tree", missing}, 1, missing.toStdString()},
        {{"sessions", bad}, 1, "'2025-02-03 14:05:09'"},
        {{"tree", "--json", bad}, 1, bad.toStdString()},
        {{}, 2, "Usage"},
        {{"frobnicate", FFile}, 2, "frobnicate: unknown command"},
        {{"tree"}, 2, "Usage"},
        {{"tree", "--format", "csv", FFile}, 2, "--format: not an option of tree"},
        {{"export", "--format", "xml", FFile}, 2, "csv or jsonl"},
        {{"export", "--json", FFile}, 2, "--json: not an option of export"},
        {{"sessions", "--type", "bogus", FFile}, 2, "'bogus' is not an event type"},
        {{"tree", "--since", "yesterday", FFile}, 2, "'yesterday' is not a date and time"},
        {{"tree", "--until", "2025-02-30", FFile}, 2, "'2025-02-30' is not a date and time"},
        {{"tree", "--grep", "(", FFile}, 2, "--grep"},
        {{"follow", "--interval", "0", FFile}, 2, "--interval"},
        {{"tree", "--frobnicate", FFile}, 2, "frobnicate"},
    };
    for (const Case& c : cases) {
        const Result r = Zeqlog(c.args);
        EXPECT_EQ(r.Status, c.status) << c.args.join(' ').toStdString();
        EXPECT_THAT(r.Err, HasSubstr(c.errPart)) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.Out, "") << c.args.join(' ').toStdString();
        if (c.status == 1) {
            // One clear line naming the file.
            EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        }
    }
    const Result help = Zeqlog({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_THAT(help.Out, HasSubstr("zeqlog COMMAND --help"));
}

TEST_F(ZeqlogTest, ReadsAGeneratedMonthWithoutLosingAnEvent)
{
    const QString file = FDir.filePath("month.zeqlog");
    ASSERT_EQ(RunProgram(QStringLiteral(SAMPLELOG_PATH), {file, "--events", "5000"}).Status, 0);
    const Result r = Zeqlog({"sessions", file});
    ASSERT_EQ(r.Status, 0) << r.Err;
    long long events = 0;
    int lines = 0;
    std::istringstream in(r.Out);
    for (std::string line; std::getline(in, line); ++lines) {
        std::vector<std::string> cells;
        std::istringstream cellStream(line);
        for (std::string cell; std::getline(cellStream, cell, '\t');)
            cells.push_back(cell);
        ASSERT_EQ(cells.size(), 6u) << line;
        events += std::stoll(cells[3]);
    }
    EXPECT_EQ(lines, 50);
    EXPECT_EQ(events, 5000);
}

TEST_F(ZeqlogTest, TabsAndLineBreaksInFieldsAreEscaped)
{
    const QString file = FDir.filePath("breaks.zeqlog");
    WriteLogFile(file, {{"03/02/2025 14:05:09", "Two\nlines\tand tab", "{A}\r\n{B}"}});
    const Result sessions = Zeqlog({"sessions", file});
    ASSERT_EQ(sessions.Status, 0) << sessions.Err;
    EXPECT_EQ(sessions.Out, "{A}\\r\\n{B}\t\t\t1\t0\t0\n");
    const Result tree = Zeqlog({"tree", file});
    ASSERT_EQ(tree.Status, 0) << tree.Err;
    EXPECT_THAT(tree.Out, HasSubstr("    03/02/2025 14:05:09\tInf\tTwo\\nlines\\tand tab\n"));
}

TEST_F(ZeqlogTest, SigtermStopsALongRead)
{
    // A writer holds the file, so the read waits (up to ten seconds) until
    // the signal stops it.
    SQLite::Database writer(FFile.toStdString(), SQLite::OPEN_READWRITE);
    writer.exec("begin exclusive");
    QProcess p;
    p.start(QStringLiteral(ZEQLOG_PATH), {"tree", "--json", FFile});
    ASSERT_TRUE(p.waitForStarted());
    EXPECT_FALSE(p.waitForFinished(500)) << "ended while the file was locked";
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(5000)) << "SIGTERM did not stop the read";
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << "ends by the signal";
    EXPECT_EQ(p.exitCode(), SIGTERM);
    EXPECT_THAT(p.readAllStandardError().toStdString(), HasSubstr("reading was cancelled"));
    EXPECT_EQ(p.readAllStandardOutput().toStdString(), "");
    writer.exec("rollback");
}

// Events the expression could not decide are left out, and said so once.
TEST_F(ZeqlogTest, GrepSaysHowManyEventsItCouldNotDecide)
{
    const std::string stuck = std::string(5000, 'a') + "!";
    WriteLogFile(FFile, {{"04/02/2025 09:01:00", "Stuck", G2, stuck, 0},
                         {"04/02/2025 09:02:00", "Stuck again", G2, stuck, 0},
                         {"04/02/2025 09:03:00", "Found", G2, "aaa", 0}});
    for (const char* command : {"export", "tree", "sessions"}) {
        SCOPED_TRACE(command);
        const Result r = Zeqlog({command, "--grep", "(a+)+$", FFile});
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "zeqlog: --grep: 2 events could not be decided (the expression needs too much backtracking) "
                         "and are left out\n");
        EXPECT_THAT(r.Out, HasSubstr(std::string(command) == "sessions" ? G2 : "Found"));
        EXPECT_THAT(r.Out, Not(HasSubstr("Stuck")));
    }
    EXPECT_EQ(Zeqlog({"export", "--grep", "found", FFile}).Status, 0);
}
