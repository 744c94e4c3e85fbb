/*
 * Checks three limits of the diagnostic log in order, against one file in a temporary folder.
 * First, one message is cut to a bounded size with a note of its full length. Next, the file
 * rotates into numbered siblings once full. Last, the descriptor handed out for signal-time writes
 * follows rotation to the current file.
 */
#include "platform/diaglog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace zeq;
using ::testing::HasSubstr;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(DiagLogTest, RotatesAndCutsLongMessages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("program.log");
    TDiagLog::SetFilePath(path);

    // A huge message is cut, keeping its start and saying how long it was.
    TDiagLog::SendMsg(QStringLiteral("HUGE") + QString(1000000, QLatin1Char('x')));
    const QByteArray first = ReadAll(path);
    // The 200 bytes of slack leave room for the cut note and any per-entry prefix on top of the
    // kept text.
    EXPECT_LT(first.size(), static_cast<qsizetype>(kDiagLogMaxMessageBytes + 200));
    EXPECT_THAT(first.toStdString(), HasSubstr("HUGExxx"));
    // 1000004 is the 4 characters of "HUGE" plus the million x's, so the reported length is that
    // of the whole message before cutting.
    EXPECT_THAT(first.toStdString(), HasSubstr("(cut: 1000004 bytes in all)"));

    // Far more than the files hold: the oldest go, the newest stay.
    const QString chunk(8000, QLatin1Char('y'));
    // Enough 8000-character messages to fill two more files than the log keeps, so the oldest
    // content must be dropped.
    const int messages = static_cast<int>((kDiagLogRotatedFiles + 2) * kDiagLogMaxFileBytes / 8000);
    for (int i = 0; i < messages; ++i)
        TDiagLog::SendMsg(QStringLiteral("message %1 ").arg(i) + chunk);
    TDiagLog::SendMsg(QStringLiteral("LAST MESSAGE"));

    QStringList names = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(names, (QStringList{"program.1.log", "program.2.log", "program.3.log", "program.log"}));
    qint64 total = 0;
    for (const QString& name : names) {
        const qint64 size = QFileInfo(dir.filePath(name)).size();
        EXPECT_LE(size, static_cast<qint64>(kDiagLogMaxFileBytes)) << name.toStdString();
        total += size;
    }
    // More than half the rotated capacity must remain, showing rotation kept earlier content
    // instead of emptying it.
    EXPECT_GT(total, static_cast<qint64>(kDiagLogRotatedFiles * kDiagLogMaxFileBytes / 2));
    EXPECT_THAT(ReadAll(path).toStdString(), HasSubstr("LAST MESSAGE"));
    // The last numbered message may have landed just before a rotation, so it is searched for in
    // the newest rotated file and the current one together.
    EXPECT_THAT((ReadAll(dir.filePath("program.1.log")) + ReadAll(path)).toStdString(),
                HasSubstr(QStringLiteral("message %1 ").arg(messages - 1).toStdString()));

    // The crash reporter's descriptor follows the rotation to the current file.
    const char marker[] = "SIGNAL SAFE LINE\n";
    ASSERT_EQ(::write(TDiagLog::SignalSafeDescriptor(), marker, sizeof marker - 1),
              static_cast<ssize_t>(sizeof marker - 1));
    EXPECT_THAT(ReadAll(path).toStdString(), HasSubstr("SIGNAL SAFE LINE"));
    // An empty path stops the log from writing into the temporary folder before it is removed.
    TDiagLog::SetFilePath(QString());
}
