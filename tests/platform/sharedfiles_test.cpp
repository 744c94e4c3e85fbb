// Files and folders shared by every user of the machine: what is made is open
// to everyone whatever the umask, what exists keeps its mode, writers of one
// settings file do not lose each other's keys, and a symbolic link planted in
// a shared folder is never written through. Per-user files stay their user's
// own even under an open umask.
#include "platform/diaglog.h"
#include "platform/errors.h"
#include "platform/inifile.h"
#include "platform/registry.h"
#include "platform/sharedfiles.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;

namespace {

unsigned ModeOf(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

// Runs the test body under a closed umask, as a user who keeps files private.
class SharedFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    mode_t previousMask = 0;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        previousMask = ::umask(077);
    }
    void TearDown() override { ::umask(previousMask); }
};

TEST_F(SharedFilesTest, WhatIsMadeIsOpenToEveryUserWhateverTheUmask)
{
    const QString zeq = dir.filePath("appdata/ZEQ");
    ASSERT_TRUE(MakeSharedFolder(zeq, true));
    ASSERT_TRUE(MakeSharedFolder(zeq + "/Program/Logs"));
    TIniFile(zeq + "/Didaro.ini").WriteString("Test", "ZEQTest", "ZEQTest");
    const QString log = zeq + "/Program/Logs/p_202612.zeqlog";
    {
        const auto db = OpenDatabase(log, OpenMode::CreateSharedIfMissing);
        db->exec("create table Logs (Title text)");
        SQLite::Transaction transaction(*db);
        db->exec("insert into Logs values ('x')");
        // The journal SQLite makes for the write must be open to everyone too.
        EXPECT_EQ(ModeOf(log + "-journal"), 0666u);
        transaction.commit();
    }
    const struct {
        QString path;
        unsigned mode;
    } expected[] = {
        {dir.filePath("appdata"), 01777}, {zeq, 01777},     {zeq + "/Program", 0777},
        {zeq + "/Program/Logs", 0777},    {zeq + "/Didaro.ini", 0666}, {log, 0666},
    };
    for (const auto& e : expected)
        EXPECT_EQ(ModeOf(e.path), e.mode) << e.path.toStdString();
}

TEST_F(SharedFilesTest, WhatExistsKeepsTheModeItsOwnerGaveIt)
{
    // An administrator closed these on purpose: writing must fail, not reopen them.
    const QString folder = dir.filePath("closed");
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    const QString ini = folder + "/Didaro.ini";
    TIniFile(ini).WriteString("A", "k", "1");
    ::chmod(QFile::encodeName(ini).constData(), 0644);

    EXPECT_TRUE(MakeSharedFolder(folder));
    TIniFile(ini).WriteString("A", "k", "2");
    EXPECT_EQ(ModeOf(folder), 0755u);
    EXPECT_EQ(ModeOf(ini), 0644u);
    EXPECT_EQ(TIniFile(ini).ReadString("A", "k", ""), "2");
}

// Two programs writing the same settings file at once, each its own keys:
// every key of both must be there afterwards.
TEST_F(SharedFilesTest, ConcurrentWritersOfOneSettingsFileKeepEveryKey)
{
    const QString ini = dir.filePath("Didaro.ini");
    constexpr int kKeys = 60;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            try {
                for (int k = 0; k < kKeys; ++k)
                    TIniFile(ini).WriteInteger(QStringLiteral("Writer%1").arg(c), QStringLiteral("Key%1").arg(k), k);
            } catch (...) {
                std::_Exit(1);
            }
            std::_Exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const TIniFile read(ini);
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(read.ReadSection(QStringLiteral("Writer%1").arg(c)).size(), kKeys) << c;
}

TEST_F(SharedFilesTest, SymbolicLinkInPlaceOfASharedFileIsNotWrittenThrough)
{
    const QString target = dir.filePath("elsewhere");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    const QString ini = dir.filePath("Didaro.ini");
    const QString database = dir.filePath("Local.sqlite");
    ASSERT_TRUE(QFile::link(target, ini));
    ASSERT_TRUE(QFile::link(target, database));

    EXPECT_THROW(TIniFile(ini).WriteString("Test", "ZEQTest", "ZEQTest"), EIniFileError);
    EXPECT_THROW(OpenDatabase(database, OpenMode::CreateSharedIfMissing), EZeqError);
    const QString probe = dir.filePath("ZEQTEMP.txt");
    ASSERT_TRUE(QFile::link(target, probe));
    EXPECT_FALSE(TSharedFile(probe, TSharedFile::ReadWriteCreate).IsOpen());
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "precious\n");
}

TEST_F(SharedFilesTest, OversizedSettingsFileIsRefusedNamingTheLimit)
{
    const QString ini = dir.filePath("Big.ini");
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.resize(5 * 1024 * 1024);
    }
    try {
        TIniFile(ini).WriteString("A", "k", "v");
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_TRUE(e.Message().contains("limit of 4194304 bytes")) << e.what();
    }
    EXPECT_THROW(TIniFile(ini).ReadString("A", "k", ""), EIniFileError);
}

TEST_F(SharedFilesTest, PerUserSettingsAndDiagnosticLogStayPrivateUnderAnOpenUmask)
{
    ::umask(0);
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    { TRegistryIniFile store(QStringLiteral("Software\\Quarn")); }
    qunsetenv("XDG_CONFIG_HOME");
    const QString previousLog = TDiagLog::FilePath();
    TDiagLog::SetFilePath(dir.filePath("state/zeq/test.log"));
    TDiagLog::SendMsg(QStringLiteral("private"));
    TDiagLog::SetFilePath(previousLog);

    for (const QString& folder : {dir.filePath("config"), dir.filePath("config/zeq"), dir.filePath("state"),
                                  dir.filePath("state/zeq")})
        EXPECT_EQ(ModeOf(folder), 0700u) << folder.toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("config/zeq/registry.sqlite")));
    EXPECT_TRUE(QFile::exists(dir.filePath("state/zeq/test.log")));
}

}  // namespace
