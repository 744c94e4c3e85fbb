// Several processes logging into one file at once, a reader reading it
// meanwhile, and writers killed in the middle of their work.
#include "app/model/eventsessionreader.h"
#include "logfile_rows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace zeq;
using namespace zeq::test;
using ::testing::ElementsAre;

namespace {

QString NewGuid()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

// The cost of syncing to disk, not the locking under test, would set the
// pace of 4,000 writes on a busy machine: use memory-backed files when there are.
QString ScratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString root = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return root + QStringLiteral("/zeq-logging-XXXXXX");
}

QStringList LogFiles(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList({"*.zeqlog"}, QDir::Files))
        files << QDir(folder).filePath(name);
    return files;
}

// Every stored (session, detail) pair of the folder's files, with how often it occurs.
std::map<std::pair<std::string, std::string>, int> StoredEvents(const QString& folder)
{
    std::map<std::pair<std::string, std::string>, int> events;
    for (const QString& file : LogFiles(folder))
        for (const auto& row : ReadLogRows(file))
            ++events[{row.SessionGuid, row.Detail}];
    return events;
}

std::vector<std::string> Lines(const QByteArray& output)
{
    std::vector<std::string> lines;
    for (const QByteArray& line : output.split('\n'))
        if (!line.isEmpty())
            lines.push_back(line.toStdString());
    if (!output.isEmpty() && !output.endsWith('\n'))
        lines.pop_back();  // cut short by the kill: not reported as written
    return lines;
}

}  // namespace

TEST(LoggingProcesses, EveryEventOfConcurrentWritersIsStoredOnceWhileAReaderReads)
{
    constexpr int kProcesses = 4, kThreads = 2, kEach = 500;
    QTemporaryDir dir(ScratchTemplate());
    ASSERT_TRUE(dir.isValid());

    // Reading from before the file exists: it must never be seen half made.
    const QString stopFile = dir.filePath("stop");
    QProcess reader;
    reader.start(READING_CHILD, {dir.path(), stopFile});
    ASSERT_TRUE(reader.waitForStarted());

    std::vector<QString> guids;
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int p = 0; p < kProcesses; ++p) {
        guids.push_back(NewGuid());
        auto& w = writers.emplace_back(std::make_unique<QProcess>());
        w->setStandardOutputFile(QProcess::nullDevice());
        w->start(LOGGING_CHILD, {dir.path(), guids.back(), QString::number(kEach), QString::number(kThreads)});
        ASSERT_TRUE(w->waitForStarted());
    }

    for (auto& w : writers) {
        ASSERT_TRUE(w->waitForFinished(120000));
        EXPECT_EQ(w->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(w->exitCode(), 0) << w->readAllStandardError().toStdString();
    }
    QFile(stopFile).open(QIODevice::WriteOnly);
    ASSERT_TRUE(reader.waitForFinished(60000));
    const QString readerOutput = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    EXPECT_TRUE(readerOutput.startsWith("reads ") && readerOutput.endsWith(" failures 0")) << readerOutput.toStdString();
    EXPECT_NE(readerOutput, "reads 0 failures 0");
    RecordProperty("reader", readerOutput.toStdString());
    RecordProperty("reader_err", reader.readAllStandardError().toStdString());

    const auto stored = StoredEvents(dir.path());
    EXPECT_EQ(stored.size(), std::size_t(kProcesses * kThreads * kEach));
    for (int p = 0; p < kProcesses; ++p)
        for (int t = 0; t < kThreads; ++t)
            for (int n = 0; n < kEach; ++n) {
                const auto key = std::pair(guids[p].toStdString(), QString("%1 t%2 #%3").arg(guids[p]).arg(t).arg(n).toStdString());
                const auto it = stored.find(key);
                ASSERT_TRUE(it != stored.end() && it->second == 1) << key.second;
            }

    for (const QString& file : LogFiles(dir.path())) {
        EXPECT_EQ(IntegrityCheck(file), "ok");
        EXPECT_THAT(ReadVersionRows(file), ElementsAre("NULL,1"));
    }

    // The viewer shows one session per writing process, each with all of its events.
    std::map<QString, std::size_t> sessionSizes;
    for (const QString& file : LogFiles(dir.path())) {
        TLogSessionList sessions;
        GetEventSessions(file, sessions);
        for (const auto& s : sessions)
            sessionSizes[s->SessionGUID()] += s->FEvents.size();
    }
    ASSERT_EQ(sessionSizes.size(), std::size_t(kProcesses));
    for (const QString& guid : guids)
        EXPECT_EQ(sessionSizes[guid], std::size_t(kThreads * kEach)) << guid.toStdString();
}

TEST(LoggingProcesses, AWriterKilledAtAnyMomentNeverDamagesTheFileNorLosesAReportedEvent)
{
    constexpr int kKills = 50;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    std::size_t reported = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        const QString guid = NewGuid();
        QProcess writer;
        writer.start(LOGGING_CHILD, {dir.path(), guid, "0", "2"});
        ASSERT_TRUE(writer.waitForStarted());
        // Half the time from the start (the file may not even exist yet),
        // half the time once events are flowing.
        if (kill % 2)
            writer.waitForReadyRead(10000);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution(0, 40000)(random)));
        writer.kill();  // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << writer.readAllStandardError().toStdString();

        for (const QString& file : LogFiles(dir.path())) {
            TLogSessionList sessions;
            ASSERT_NO_THROW(GetEventSessions(file, sessions));
            ASSERT_EQ(IntegrityCheck(file), "ok");
        }
        const auto stored = StoredEvents(dir.path());
        for (const std::string& detail : Lines(writer.readAllStandardOutput())) {
            const auto it = stored.find({guid.toStdString(), detail});
            ASSERT_TRUE(it != stored.end() && it->second == 1) << detail;
            ++reported;
        }
    }
    // Otherwise every kill came too early and nothing was shown.
    EXPECT_GT(reported, 0u);
    RecordProperty("reported", static_cast<int>(reported));
}
