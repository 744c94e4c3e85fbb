// zeq-make-sample-log: usage, refusing to overwrite, and events that read
// like the family's own.
#include "zeqlogrun.h"

#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <sstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using zeq::test::Result;
using zeq::test::RunProgram;
using zeq::test::Zeqlog;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;

namespace {

// Runs the sample-log program whose path the build passes in as SAMPLELOG_PATH.
Result MakeSample(const QStringList& args)
{
    return RunProgram(QStringLiteral(SAMPLELOG_PATH), args);
}

TEST(SampleLogTest, HelpUsageAndAnExistingFile)
{
    const Result help = MakeSample({"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_THAT(help.Out, HasSubstr("Usage: zeq-make-sample-log FILE"));
    EXPECT_EQ(help.Err, "");

    QTemporaryDir dir;
    const QString file = dir.filePath("sample.zeqlog");
    // Four wrong command lines: no file, an event count that is not a number, month 13, and an
    // unknown option. Each must exit with 2 and print usage on stderr, and none may create the
    // file, which the check after the loop confirms.
    for (const QStringList& wrong : {QStringList{}, QStringList{file, "--events", "many"},
                                     QStringList{file, "--month", "202513"}, QStringList{file, "--colour"}}) {
        const Result r = MakeSample(wrong);
        EXPECT_EQ(r.Status, 2) << wrong.join(' ').toStdString();
        EXPECT_THAT(r.Err, HasSubstr("Usage:"));
    }
    EXPECT_FALSE(QFile::exists(file));

    // A first file of 300 events. Its bytes are kept to show that the refused run without --force
    // leaves it exactly as it was.
    ASSERT_EQ(MakeSample({file, "--events", "300"}).Status, 0);
    const QByteArray first = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const Result refused = MakeSample({file, "--events", "100"});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_THAT(refused.Err, HasSubstr("exists (--force replaces it)"));
    const QByteArray after = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_EQ(after, first) << "an existing file was touched";

    // With --force the file is replaced. zeqlog sessions prints one line per session, so a single
    // newline means the 100 events form one session.
    ASSERT_EQ(MakeSample({file, "--events", "100", "--force"}).Status, 0);
    const std::string replaced = Zeqlog({"sessions", file}).Out;
    EXPECT_EQ(std::count(replaced.begin(), replaced.end(), '\n'), 1) << "one session of 100 events";
}

TEST(SampleLogTest, EventsReadLikeTheFamilysOwnAndTheSeedRepeatsThem)
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.zeqlog");
    const QString b = dir.filePath("b.zeqlog");
    // The same seed and count twice; identical tree output shows the generator repeats itself.
    ASSERT_EQ(MakeSample({a, "--events", "5000", "--seed", "3"}).Status, 0);
    ASSERT_EQ(MakeSample({b, "--events", "5000", "--seed", "3"}).Status, 0);
    EXPECT_EQ(Zeqlog({"tree", a}).Out, Zeqlog({"tree", b}).Out);

    const Result exported = Zeqlog({"export", a});
    ASSERT_EQ(exported.Status, 0) << exported.Err;
    std::set<std::string> titles;
    std::set<std::string> types;
    int tracedExceptions = 0;
    std::istringstream lines(exported.Out);
    // Each export line is one JSON record. The loop gathers titles and types, and counts
    // exceptions whose detail holds a stack trace starting at frame #0.
    for (std::string line; std::getline(lines, line);) {
        const auto record = nlohmann::json::parse(line);
        titles.insert(record.at("title"));
        types.insert(record.at("type"));
        if (record.at("type") == "exception" &&
            record.at("detail").get<std::string>().find("Stack trace:\n  #0 ") != std::string::npos)
            ++tracedExceptions;
    }
    EXPECT_THAT(titles, IsSupersetOf({"Application Start", "Computer Name", "Application Finish", "File Opened",
                                      "File Saved", "Calculation Warning", "Product Check Warning"}));
    // All four type words must appear, and no others.
    EXPECT_EQ(types, (std::set<std::string>{"information", "warning", "error", "exception"}));
    EXPECT_GT(tracedExceptions, 0) << "exceptions come with a message and a stack trace";
}

}  // namespace
