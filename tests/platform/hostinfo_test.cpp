/*
 * Tests host lookups: reading the workgroup from a Samba-style config, then the host name, name
 * resolution, memory figures and process user of the machine running the tests. WriteConfig
 * rewrites one smb.conf in a temporary folder for each case, so every case is read from fresh
 * text.
 */
#include "platform/hostinfo.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>

using namespace zeq;

namespace {

QString WriteConfig(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("smb.conf"));
    QFile file(path);
    // Truncate matters because the same file is reused; a shorter text must not keep the previous
    // case's tail.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

}  // namespace

TEST(SambaWorkgroup, ReadsGlobalSectionAsSambaDoes)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each pair is config text and the expected workgroup. The cases expect section and key names
    // to match regardless of case and inner spaces, and comment lines to be skipped. They also
    // expect the last duplicate to win and a trailing backslash to join lines. When the global
    // section or its value is missing or empty, the result is "WORKGROUP".
    const std::pair<const char*, const char*> cases[] = {
        {"[global]\n   workgroup = OFFICE\n", "OFFICE"},
        {"[ Global ]\nWork Group=Design Team  \n", "Design Team"},
        {"# comment\n; workgroup = NO\n[global]\nserver string = x\n\tworkgroup = A\n", "A"},
        {"[global]\nworkgroup = FIRST\nworkgroup = LAST\n", "LAST"},
        {"[global]\nworkgroup = \\\n  SPLIT\n", "SPLIT"},
        {"[homes]\nworkgroup = NOTGLOBAL\n", "WORKGROUP"},
        {"[global]\nworkgroup =\n", "WORKGROUP"},
        {"", "WORKGROUP"},
        {"[global]\nworkgroup = MINE\n[printers]\nworkgroup = THEIRS\n", "MINE"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SambaWorkgroup(WriteConfig(dir, text)), QString::fromLatin1(expected)) << text;

    // A file that does not exist gives no value at all, whereas an empty file gives "WORKGROUP".
    EXPECT_FALSE(SambaWorkgroup(dir.filePath(QStringLiteral("missing.conf"))).has_value());
    EXPECT_EQ(WorkgroupOrDomainName(WriteConfig(dir, "[global]\nworkgroup = OFFICE\n")), QStringLiteral("OFFICE"));
}

TEST(HostInfo, MachineLookUps)
{
    // Zero from NetworkStackStatus is taken to mean the network stack is usable.
    EXPECT_EQ(NetworkStackStatus(), 0);
    QByteArray name;
    ASSERT_EQ(GetHostName(name), 0);
    EXPECT_EQ(QString::fromLocal8Bit(name), QSysInfo::machineHostName());
    EXPECT_EQ(ResolveIPv4("localhost"), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(ResolveIPv4("").has_value());

    TMemoryStatus memory;
    ASSERT_TRUE(GetMemoryStatus(memory));
    EXPECT_GT(memory.TotalPhys, 0u);
    EXPECT_GT(memory.AvailPhys, 0u);
    EXPECT_LE(memory.AvailPhys, memory.TotalPhys);
    EXPECT_FALSE(ProcessUserName().isEmpty());
}
