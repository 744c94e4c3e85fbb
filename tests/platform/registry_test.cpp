/*
 * Tests TRegistryIniFile, a registry-style store of keys and typed values kept in one SQLite file
 * under the XDG config folder. The fixture points XDG_CONFIG_HOME at a fresh temporary folder for
 * each test, so every test starts with no store and the file name follows from that folder. The
 * tests cover several things: section and value names match whatever their case, values of the
 * wrong kind give the caller's default, and writes made by another process are seen. They also
 * check that a writer killed mid-write leaves a whole value and a sound database, and that a file
 * that is not a store is refused and left untouched.
 */
#include "platform/errors.h"
#include "platform/registry.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace zeq;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // This must run before any TRegistryIniFile is built, because StoreFileName is read from this
    // variable; TearDown unsets it so that later tests do not point at a folder already removed.
    void SetUp() override { qputenv("XDG_CONFIG_HOME", dir.path().toUtf8()); }
    void TearDown() override { qunsetenv("XDG_CONFIG_HOME"); }
};

TEST_F(RegistryTest, StoreLivesUnderTheConfigFolderAndCreatesItsKey)
{
    // The store path is XDG_CONFIG_HOME followed by "/zeq/registry.sqlite".
    EXPECT_EQ(TRegistryIniFile::StoreFileName(), dir.path() + "/zeq/registry.sqlite");
    TRegistryIniFile reg("Software\\Quarn");
    // Opening a key is enough to create the store file and the key's path.
    EXPECT_TRUE(QFile::exists(dir.path() + "/zeq/registry.sqlite"));
    TRegistryIniFile root("");
    EXPECT_TRUE(root.SectionExists("SOFTWARE\\quarn"));
    // Key names match in any case, and ReadSections on the root lists only its direct child,
    // "Software", not the whole path.
    EXPECT_EQ(root.ReadSections(), QStringList{"Software"});
    EXPECT_FALSE(reg.SectionExists("Product"));  // subkeys only on the first write
}

TEST_F(RegistryTest, KindsNamesAndDefaults)
{
    TRegistryIniFile reg("Software\\Quarn");
    // The non-ASCII text checks that strings round-trip unchanged.
    reg.WriteString("Product", "Text", "ä b");
    reg.WriteInteger("Product", "Number", -5);
    reg.WriteBool("Product", "Flag", true);
    reg.WriteBinaryData("Product", "Blob", QByteArray("\0\1\2", 3));

    EXPECT_EQ(reg.ReadString("PRODUCT", "text", "d"), QStringLiteral("ä b"));
    EXPECT_EQ(reg.ReadInteger("product", "NUMBER", 0), -5);
    // WriteInteger stores a true integer kind, unlike WriteBool in the next check.
    EXPECT_EQ(reg.GetDataType("Product", "Number"), TRegDataType::rdInteger);
    EXPECT_EQ(reg.GetDataType("Product", "Flag"), TRegDataType::rdString);  // stored as "1"
    EXPECT_EQ(reg.ReadString("Product", "Flag", ""), "1");
    EXPECT_TRUE(reg.ReadBool("Product", "Flag", false));
    EXPECT_EQ(reg.ReadBinaryData("Product", "Blob"), QByteArray("\0\1\2", 3));
    // ReadSection gives the value names in the order they were written and with the case used when
    // writing.
    EXPECT_EQ(reg.ReadSection("Product"), (QStringList{"Text", "Number", "Flag", "Blob"}));

    // Missing values and values of another kind give the default.
    EXPECT_EQ(reg.ReadString("Product", "Missing", "d"), "d");
    // "Number" holds -5, which could be shown as text, but a read of the wrong kind still falls
    // back to the default.
    EXPECT_EQ(reg.ReadString("Product", "Number", "d"), "d");
    EXPECT_EQ(reg.ReadInteger("Product", "Text", 20), 20);
    EXPECT_EQ(reg.ReadInteger("Product", "Blob", 20), 20);
    EXPECT_FALSE(reg.ReadBool("Elsewhere", "Flag", false));

    // An integer over an existing string value stays a string.
    reg.WriteString("Product", "Max", " 12 ");
    // A string kind is read as an integer when its text parses; surrounding spaces are tolerated,
    // so " 12 " gives 12.
    EXPECT_EQ(reg.ReadInteger("Product", "Max", 0), 12);
    // A write under another case of the name updates the existing "Max" in place: the kind stays
    // string, the first spelling is kept, and no second entry appears.
    reg.WriteInteger("Product", "max", 30);
    EXPECT_EQ(reg.GetDataType("Product", "Max"), TRegDataType::rdString);
    EXPECT_EQ(reg.ReadString("Product", "Max", ""), "30");
    EXPECT_EQ(reg.ReadSection("Product").filter("max", Qt::CaseInsensitive), QStringList{"Max"});

    reg.DeleteKey("Product", "TEXT");
    EXPECT_FALSE(reg.ValueExists("Product", "Text"));
    reg.WriteString("Product\\Sub", "x", "y");
    // EraseSection matches any case and takes the subkeys with it, while the root key "" still
    // exists.
    reg.EraseSection("product");
    EXPECT_FALSE(reg.SectionExists("Product"));
    EXPECT_FALSE(reg.SectionExists("Product\\Sub"));
    EXPECT_TRUE(reg.SectionExists(""));
}

TEST_F(RegistryTest, WritesOfAnotherProcessAreSeen)
{
    TRegistryIniFile reg("Software\\Quarn");
    // The read comes before the fork, so the final check also shows that the earlier read left
    // nothing stale behind.
    EXPECT_EQ(reg.ReadString("P", "V", "none"), "none");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TRegistryIniFile other("Software\\Quarn");
        other.WriteString("P", "V", "from child");
        // _exit skips atexit handlers and the test framework's teardown, which belong to the
        // parent.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(reg.ReadString("P", "V", "none"), "from child");
}

TEST_F(RegistryTest, ProcessKilledWhileWritingLeavesAWholeValue)
{
    { TRegistryIniFile create("Software\\Quarn"); }
    for (int round = 0; round < 3; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TRegistryIniFile reg("Software\\Quarn");
            for (int i = 0;; ++i)
                reg.WriteString("P", "Big", QString(200000, QChar('a' + i % 26)));
        }
        // The delay grows by round (150, 220, then 290 ms), so each kill lands at a different
        // point in the writes.
        usleep(150000 + 70000 * round);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        TRegistryIniFile reg("Software\\Quarn");
        const QString value = reg.ReadString("P", "Big", "");
        // An empty result means no write had finished yet, which is allowed here.
        if (!value.isEmpty()) {
            EXPECT_EQ(value.size(), 200000);
            EXPECT_EQ(value.count(value.front()), value.size()) << "a value mixed from two writes";
        }
        SQLite::Database db(TRegistryIniFile::StoreFileName().toStdString(), SQLite::OPEN_READONLY);
        // SQLite's integrity check answers "ok" only when the database structure is sound.
        EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    // Over three rounds, at least one complete write is expected to survive.
    EXPECT_FALSE(TRegistryIniFile("Software\\Quarn").ReadString("P", "Big", "").isEmpty())
        << "the writer never completed a write";
}

TEST_F(RegistryTest, DamagedOrForeignStoreIsRefusedAndLeftAlone)
{
    const QString file = TRegistryIniFile::StoreFileName();
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/zeq"));
    {
        // A valid SQLite database with its own table, but without the store's contents.
        SQLite::Database foreign(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        foreign.exec("create table Mine (x int); insert into Mine values (1)");
    }
    const auto contents = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray foreignBytes = contents();
    // Two cases: the foreign database's bytes written back unchanged, then plain text.
    for (const QByteArray& damaged : {foreignBytes, QByteArray("this is not a database at all, just text\n")}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        f.close();
        try {
            TRegistryIniFile reg("Software\\Quarn");
            ADD_FAILURE() << "opened a file that is not a store";
        } catch (const ERegistryError& e) {
            // The error must name the refused file.
            EXPECT_TRUE(e.Message().contains(file)) << e.Message().toStdString();
        }
        // The file's bytes are unchanged, so the store neither repaired nor overwrote it.
        EXPECT_EQ(contents(), damaged);
    }
}

}  // namespace
