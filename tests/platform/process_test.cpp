// Where the program finds its data files, in the build tree and installed.
#include "platform/process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace zeq {
namespace {

TEST(ProgramDataDirectory, InstalledShareFolderElseTheExecutablesOwn)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString bin = root.filePath(QStringLiteral("prefix/bin"));
    const QString share = root.filePath(QStringLiteral("prefix/share/zeq-event-log-viewer"));
    ASSERT_TRUE(QDir().mkpath(bin));

    // The build tree: nothing installed beside bin.
    EXPECT_EQ(ProgramDataDirectoryFor(bin), bin);

    // A file of that name is not the data folder.
    QFile notAFolder(share);
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("prefix/share"))));
    ASSERT_TRUE(notAFolder.open(QIODevice::WriteOnly));
    notAFolder.close();
    EXPECT_EQ(ProgramDataDirectoryFor(bin), bin);

    ASSERT_TRUE(notAFolder.remove());
    ASSERT_TRUE(QDir().mkpath(share));
    EXPECT_EQ(ProgramDataDirectoryFor(bin), share);
    EXPECT_EQ(ProgramDataDirectoryFor(bin + QStringLiteral("/")), share);
}

}  // namespace
}  // namespace zeq
