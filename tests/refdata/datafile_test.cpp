/*
 * Checks the text layer under the reference tables. ReadDataFileLines loads a named file from the
 * reference folder and refuses one over 16 MiB. DecodeDataFileText picks the encoding from any
 * byte-order mark, and SplitDataFileLines breaks the text at CR, LF or CRLF. IsDataRecordLine
 * tells records from comments and blanks, while ParseHeatingSystemLine and ParseControlLine split
 * a line at bars and read its numbers as 0 when rejected. TDataFolder redirects the reference
 * folder for as long as it lives.
 */
#include "platform/errors.h"
#include "platform/process.h"
#include "refdata/datafile.h"
#include "refdatafixture.h"

#include <gtest/gtest.h>

using namespace zeq;

// 0 is both a real value and the answer for any rejection: blanks may only lead, a sign must
// precede digits, and values outside the 32-bit range read as 0. Only the first 20 characters are
// read, so "0000000000000000001234" is cut to "00000000000000000012", which is 12, and the "xyz"
// after 19 zeros and a 7 is never seen.
TEST(DataFieldInteger, ReadsOnlySignedDecimalsThatFitWithinTwentyCharacters)
{
    struct Case {
        const char16_t* Field;
        std::int32_t Expected;
    };
    const Case cases[] = {
        {u"", 0},
        {u"12", 12},
        {u"-7", -7},
        {u"+3", 3},
        {u"  5", 5},  // leading blanks are allowed
        {u"5 ", 0},   // trailing ones are not
        {u"-", 0},
        {u"abc", 0},
        {u"1x", 0},
        {u"0x10", 0},
        {u"1.5", 0},
        {u"\u0663", 0},  // a digit, but not an ASCII one
        {u"2147483647", 2147483647},
        {u"2147483648", 0},
        {u"-2147483648", -2147483647 - 1},
        {u"-2147483649", 0},
        {u"99999999999999999999999", 0},
        // Only the first 20 characters count.
        {u"0000000000000000001234", 12},
        {u"000000000000000000005", 0},
        {u"00000000000000000007xyz", 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DataFieldToInteger(QString::fromUtf16(c.Field)), c.Expected) << QString::fromUtf16(c.Field).toStdString();
}

// NextText returns the text up to the next bar, untrimmed, and an empty string on every call after
// the last field, so asking for four fields never fails.
TEST(DataFieldReader, TakesFieldsUpToEachBarAndGivesEmptyFieldsOnceUsedUp)
{
    struct Case {
        const char* Line;
        QStringList Expected;  // the first four fields
    };
    const Case cases[] = {
        {"a|b", {"a", "b", "", ""}},
        {"a|", {"a", "", "", ""}},
        {"", {"", "", "", ""}},
        {"|x", {"", "x", "", ""}},
        {"a||c|d|e", {"a", "", "c", "d"}},
        {" a | b ", {" a ", " b ", "", ""}},
    };
    for (const Case& c : cases) {
        TDataFieldReader reader(QString::fromUtf8(c.Line));
        QStringList fields;
        for (int i = 0; i < 4; ++i)
            fields.append(reader.NextText());
        EXPECT_EQ(fields, c.Expected) << c.Line;
    }
}

TEST(DataFileLines, SkipsCommentsAndBlankLinesOnly)
{
    EXPECT_FALSE(IsDataRecordLine(QStringLiteral("// comment")));
    EXPECT_FALSE(IsDataRecordLine(QStringLiteral("//")));
    EXPECT_FALSE(IsDataRecordLine(QString()));
    // The explicit length keeps the embedded NUL; a line of only blanks and control characters
    // counts as blank.
    EXPECT_FALSE(IsDataRecordLine(QString::fromUtf16(u" \t\u0001\u0000 ", 5)));
    // A blank before the slashes makes it a record.
    EXPECT_TRUE(IsDataRecordLine(QStringLiteral(" // not a comment")));
    EXPECT_TRUE(IsDataRecordLine(QStringLiteral("/ x")));
    EXPECT_TRUE(IsDataRecordLine(QStringLiteral("|")));
}

TEST(DataFileLines, SplitsAtEveryKindOfLineEnd)
{
    EXPECT_EQ(SplitDataFileLines(QStringLiteral("a\r\nb\rc\nd")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitDataFileLines(QStringLiteral("a\n")), (QStringList{"a"}));
    // Only the final line end is dropped: a second LF leaves one empty line.
    EXPECT_EQ(SplitDataFileLines(QStringLiteral("a\n\n")), (QStringList{"a", ""}));
    // LF then CR are two line ends, not a CRLF, so an empty line lies between them.
    EXPECT_EQ(SplitDataFileLines(QStringLiteral("a\n\rb")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(SplitDataFileLines(QString()), QStringList());
}

TEST(DataFileText, HonoursByteOrderMarksAndOtherwiseReadsUtf8)
{
    const QString expected = QStringLiteral("1|\u00B0|\u20AC");
    QByteArray utf16le("\xFF\xFE", 2);
    QByteArray utf16be("\xFE\xFF", 2);
    // Every character here is one UTF-16 code unit, written low byte first for the little-endian
    // copy and high byte first for the big-endian one.
    for (const QChar c : expected) {
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        utf16be.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    EXPECT_EQ(DecodeDataFileText(QByteArray("\xEF\xBB\xBF") + expected.toUtf8()), expected);
    EXPECT_EQ(DecodeDataFileText(expected.toUtf8()), expected);
    EXPECT_EQ(DecodeDataFileText(utf16le), expected);
    EXPECT_EQ(DecodeDataFileText(utf16be), expected);
    // Malformed UTF-8 becomes replacement characters, the rest survives.
    EXPECT_EQ(DecodeDataFileText(QByteArray("a\xC3|\xFF" "b")), QString::fromUtf16(u"a\uFFFD|\uFFFDb"));
    // An odd trailing byte of UTF-16 does not break what came before.
    EXPECT_TRUE(DecodeDataFileText(utf16le + 'x').startsWith(expected));
}

TEST(DataFileText, Utf16WithoutItsMarkReadsAsUtf8AndItsNumbersAsZero)
{
    const QString line = QStringLiteral("1|6|5|Name|3|158");
    // The code units go out in host byte order with no mark, so the bytes are read as UTF-8 and
    // each ASCII character gains a zero byte beside it. No field is then a clean decimal, and
    // every number reads as 0.
    const QByteArray bytes(reinterpret_cast<const char*>(line.utf16()), line.size() * 2);
    const QStringList lines = SplitDataFileLines(DecodeDataFileText(bytes));
    ASSERT_EQ(lines.size(), 1);
    const THeatingSystemRecord record = ParseHeatingSystemLine(lines.first());
    EXPECT_EQ(record.HeatingSystemGroup, 0);
    EXPECT_EQ(record.SubGroupCode, 0);
    EXPECT_EQ(record.XMLSystemCode, 0);
}

TEST(HeatingSystemLine, ReadsSixFieldsWithDefaultsForWhatIsMissing)
{
    const THeatingSystemRecord full =
        ParseHeatingSystemLine(QStringLiteral("257|6|5|\t Closed roomheater \x01|259|158|ignored"));
    EXPECT_EQ(full.HeatingSystemGroup, 1);  // lowest 8 bits
    EXPECT_EQ(full.SubGroupCode, 6);
    EXPECT_EQ(full.SortOrder, 5);
    // Blanks and control characters, here a tab and \x01, are trimmed from both ends of the name.
    EXPECT_EQ(full.SystemName, QStringLiteral("Closed roomheater"));
    // 259 is 256 + 3: the fuel group keeps only its lowest 8 bits, as the group field does.
    EXPECT_EQ(full.FuelGroup, 3);
    EXPECT_EQ(full.XMLSystemCode, 158);

    const THeatingSystemRecord three = ParseHeatingSystemLine(QStringLiteral("1|6|5"));
    EXPECT_EQ(three.SortOrder, 5);
    EXPECT_TRUE(three.SystemName.isEmpty());
    EXPECT_EQ(three.FuelGroup, 0);
    EXPECT_EQ(three.XMLSystemCode, 0);

    const THeatingSystemRecord commentLike = ParseHeatingSystemLine(QStringLiteral(" //1|2|3|x|1|104"));
    // The parser itself does not skip the line: " //1" is simply not a number, so the group is 0
    // while the later fields read normally.
    EXPECT_EQ(commentLike.HeatingSystemGroup, 0);
    EXPECT_EQ(commentLike.SubGroupCode, 2);
    EXPECT_EQ(commentLike.XMLSystemCode, 104);
}

TEST(ControlLine, ReadsSevenFieldsAndTheDelayedStartFlag)
{
    // Fields are group, order, flag, name, code, EPC name and XML code; an eighth is ignored.
    const TControlRecord full =
        ParseControlLine(QStringLiteral("1|4|f| Room thermostat |2103|Room stat|2103|extra"));
    EXPECT_EQ(full.ControlGroup, 1);
    EXPECT_EQ(full.OrderCode, 4);
    EXPECT_EQ(full.ControlsName, QStringLiteral(" Room thermostat "));  // untrimmed
    EXPECT_EQ(full.ControlCode, 2103);
    EXPECT_EQ(full.ControlsNameForEPC, QStringLiteral("Room stat"));
    EXPECT_EQ(full.XMLSystemCode, 2103);

    struct FlagCase {
        const char* Field;
        bool Expected;
    };
    for (const FlagCase& c : {FlagCase{"T", true}, FlagCase{"t", true}, FlagCase{"F", false}, FlagCase{"", false},
                              FlagCase{"TRUE", false}, FlagCase{" T", false}}) {
        // Only a flag field that is exactly T or t sets delayed start; TRUE or a leading blank
        // does not. The sixth field is left empty in every line built here.
        const TControlRecord record = ParseControlLine(QStringLiteral("1|1|%1|Name|1||1").arg(QString::fromUtf8(c.Field)));
        EXPECT_EQ(record.HasDelayedStartThermostat, c.Expected) << c.Field;
        EXPECT_EQ(record.ControlsNameForEPC, QStringLiteral("Name"));  // empty falls back to the name
    }
}

TEST(DataFileRead, ReadsFromTheChosenFolderAndNamesFileAndFolderWhenMissing)
{
    test::TDataFolder folder;
    folder.Write("TABLE.TXT", QByteArray("\xEF\xBB\xBF" "// head\r\n1|a\r\n\r\n2|b"));
    // The BOM is gone and CRLFs split the text, but comment and blank lines are still returned.
    EXPECT_EQ(ReadDataFileLines("TABLE.TXT"), (QStringList{"// head", "1|a", "", "2|b"}));

    try {
        ReadDataFileLines("MISSING.TXT");
        FAIL() << "no error for a missing file";
    } catch (const EInOutError& e) {
        EXPECT_TRUE(e.Message().contains("MISSING.TXT")) << e.what();
        EXPECT_TRUE(e.Message().contains(folder.Path())) << e.what();
    }
}

TEST(DataFileRead, RefusesAFileFarLargerThanAnyTable)
{
    test::TDataFolder folder;
    folder.Write("HUGE.TXT", QByteArray(16 * 1024 * 1024 + 1, 'x'));
    EXPECT_THROW(ReadDataFileLines("HUGE.TXT"), EInOutError);
    // A long line within the limit is one line, whole.
    folder.Write("LONG.TXT", "1|" + QByteArray(1024 * 1024, '9') + "|x");
    const QStringList lines = ReadDataFileLines("LONG.TXT");
    ASSERT_EQ(lines.size(), 1);
    // The million-digit second field is far beyond 32 bits, so it reads as 0.
    EXPECT_EQ(ParseHeatingSystemLine(lines.first()).SubGroupCode, 0);
}

TEST(DataFileRead, DefaultsToTheExecutableFolder)
{
    {
        test::TDataFolder folder;
        // While a TDataFolder lives, the reference folder is its path; once it is destroyed, the
        // folder goes back to the executable's.
        EXPECT_EQ(ReferenceDataDirectory(), folder.Path());
    }
    EXPECT_EQ(ReferenceDataDirectory(), ExecutableDirectory());
}
