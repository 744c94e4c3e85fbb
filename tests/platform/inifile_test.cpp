/*
 * Tests TIniFile and TryParseIniInteger on files in a per-test temporary folder. They cover how
 * booleans and integers are parsed and how quotes are stripped. They also check that writes edit
 * only the affected line and keep all else byte for byte, and which writes are refused. Put and
 * Get handle raw bytes, so expectations cover exact line endings.
 */
#include "platform/errors.h"
#include "platform/inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string_view>

using namespace zeq;
using namespace std::literals;

namespace {

class IniFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members are set up in declaration order, so dir must come before path, which calls
    // dir.filePath.
    QString path = dir.filePath("Test.ini");

    void Put(const QByteArray& data)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    QByteArray Get()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

TEST_F(IniFileTest, BooleanSwitchValues)
{
    struct Case {
        std::string_view content;
        bool expected;
    };
    // The cases expect any non-zero decimal or hex integer to be true, with names matched without
    // case. A leading BOM and junk before the first section are ignored. Among duplicate keys the
    // first counts, even when the whole section is repeated later. Text that is not a number reads
    // as false.
    const Case cases[] = {
        {"[Main]\nUseTestPortal=1\n", true},
        {"[Main]\nUseTestPortal=-1\n", true},
        {"[Main]\nUseTestPortal=0x1\n", true},
        {"[main]\r\nusetestportal = 0X10 \r\n", true},
        {"[Main]\nUseTestPortal=0\n", false},
        {"[Main]\nUseTestPortal=yes\n", false},
        {"[Main]\nUseTestPortal=\n", false},
        {"[Main]\nOther=1\n", false},
        {"[Other]\nUseTestPortal=1\n", false},
        {"", false},
        {"UseTestPortal=1\n", false},  // outside any section
        {"[Main]\n;UseTestPortal=1\n", false},
        {"[Main]\nUseTestPortal=0\nUseTestPortal=1\n", false},  // the first key counts
        {"[Main]\nUseTestPortal=1\n[Main]\nUseTestPortal=0\n", true},
        {"\xEF\xBB\xBF[Main]\nUseTestPortal=1", true},
        {"\x01\xFF\xFE garbage\0\n[Main]\nUseTestPortal=1\n"sv, true},
    };
    for (const Case& c : cases) {
        Put(QByteArray(c.content.data(), static_cast<qsizetype>(c.content.size())));
        EXPECT_EQ(TIniFile(path).ReadBool("Main", "UseTestPortal", false), c.expected) << c.content;
    }
    QFile::remove(path);
    // With the file gone, ReadBool returns whichever default is passed.
    EXPECT_FALSE(TIniFile(path).ReadBool("Main", "UseTestPortal", false));
    EXPECT_TRUE(TIniFile(path).ReadBool("Main", "UseTestPortal", true));
}

TEST_F(IniFileTest, IntegerForms)
{
    const struct {
        const char* text;
        int expected;
    } cases[] = {{"42", 42}, {" -7 ", -7}, {"0x1F", 31}, {"0xffffffff", -1}, {"0x", 99},
                 {"12abc", 99}, {"abc", 99}, {"", 99}, {"99999999999", 99}, {"0x-1", 99}};
    for (const auto& c : cases) {
        int value = 99;
        // Reset to 99 on failure so the test does not depend on what the parser leaves in value.
        if (!TryParseIniInteger(QString::fromLatin1(c.text), value))
            value = 99;
        EXPECT_EQ(value, c.expected) << c.text;
    }
}

TEST_F(IniFileTest, QuotedValuesAreUnquoted)
{
    Put("[S]\na=\"x y\"\nb='z'\nc=\"half\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadString("S", "a", ""), "x y");
    EXPECT_EQ(ini.ReadString("S", "b", ""), "z");
    // An unmatched quote is kept as written.
    EXPECT_EQ(ini.ReadString("S", "c", ""), "\"half");
}

TEST_F(IniFileTest, WriteChangesOnlyItsLine)
{
    const QByteArray garbage("\x00\xFF\xFE\x80 not text\r\n", 15);
    const QByteArray longLine = "; " + QByteArray(100000, 'x') + "\r\n";
    // A binary line and a 100000-byte comment check that a rewrite passes bytes it cannot parse
    // through unchanged.
    Put("; header\r\n" + garbage + "[Main]\r\nUseTestPortal=0\r\nKeep = as is \r\n" + longLine + "[Other]\r\nk=v");
    TIniFile ini(path);
    // Section and key match regardless of case; the line keeps its own spelling and only the value
    // changes.
    ini.WriteBool("MAIN", "usetestportal", true);
    EXPECT_EQ(Get(), "; header\r\n" + garbage + "[Main]\r\nUseTestPortal=1\r\nKeep = as is \r\n" + longLine +
                         "[Other]\r\nk=v");

    ini.WriteString("Main", "New", "n");  // after the section's last key, before the comment
    ini.WriteString("Other", "k2", "v2"); // last line had no line ending
    ini.WriteInteger("Fresh", "Count", -3);
    // A missing final line ending is added before appending. The new section goes at the end, and
    // all added lines use the file's CRLF endings.
    EXPECT_EQ(Get(), "; header\r\n" + garbage + "[Main]\r\nUseTestPortal=1\r\nKeep = as is \r\n" + longLine +
                         "New=n\r\n[Other]\r\nk=v\r\nk2=v2\r\n[Fresh]\r\nCount=-3\r\n");
    EXPECT_EQ(ini.ReadInteger("fresh", "COUNT", 0), -3);
    EXPECT_EQ(ini.ReadSections(), (QStringList{"Main", "Other", "Fresh"}));
    EXPECT_EQ(ini.ReadSection("main"), (QStringList{"UseTestPortal", "Keep", "New"}));
}

TEST_F(IniFileTest, WriteCreatesFileAndDuplicatesKeepTheFirst)
{
    TIniFile ini(path);
    ini.WriteString("Main", "Key", "ä€");
    // A new file gets plain \n endings and the value's UTF-8 bytes.
    EXPECT_EQ(Get(), QByteArray("[Main]\nKey=ä€\n"));
    EXPECT_EQ(ini.ReadString("main", "key", ""), QStringLiteral("ä€"));

    Put("[A]\nx=1\n\n[B]\ny=2");
    ini.WriteString("a", "z", "3");
    // The new key goes right after x=1, before the blank line, and the file's last line still has
    // no ending.
    EXPECT_EQ(Get(), "[A]\nx=1\nz=3\n\n[B]\ny=2");  // the last line keeps its missing ending

    Put("[A]\nk=1\nk=2\n");
    ini.WriteString("A", "K", "3");
    // Only the first of the duplicate keys is changed; DeleteKey then removes only that one.
    EXPECT_EQ(Get(), "[A]\nk=3\nk=2\n");
    ini.DeleteKey("a", "k");
    EXPECT_EQ(Get(), "[A]\nk=2\n");
    ini.EraseSection("A");
    // Erasing the only section leaves the file empty.
    EXPECT_EQ(Get(), "");
    EXPECT_FALSE(ini.SectionExists("A"));
}

TEST_F(IniFileTest, UnwritableOrInvalidWritesRaise)
{
    TIniFile missingFolder(dir.filePath("no/such/folder/x.ini"));
    EXPECT_THROW(missingFolder.WriteString("S", "k", "v"), EIniFileError);
    // A failed write must not create the missing folders.
    EXPECT_FALSE(QDir(dir.filePath("no")).exists());
    TIniFile ini(path);
    // Values with line breaks, keys containing '=' and empty section names are refused, and none
    // of them creates the file.
    EXPECT_THROW(ini.WriteString("S", "k", "two\nlines"), EIniFileError);
    EXPECT_THROW(ini.WriteString("S", "a=b", "v"), EIniFileError);
    EXPECT_THROW(ini.WriteString("", "k", "v"), EIniFileError);
    EXPECT_FALSE(QFile::exists(path));
}

}  // namespace
