/*
 * Tests the binary version resource format: an encode and decode round trip, case-insensitive
 * lookup, refusal of damaged input, parsing of version numbers and translation keys, error numbers
 * from reading files, and language names. Sample() builds a resource with two translations and two
 * string tables. The damage test uses offsets into Sample's encoding, worked out below, and a
 * guard checks those offsets still match before the test relies on them.
 */
#include "platform/languagenames.h"
#include "platform/versionresource.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace zeq;

namespace {

TVersionResource Sample()
{
    TVersionResource r;
    r.Fixed.dwFileVersionMS = 0x00020003;
    r.Fixed.dwFileVersionLS = 0x00040005;
    r.Fixed.dwFileFlags = 0x21;
    // Pairs of language id and code page; the first pair gives the table key "080904B0" through
    // TranslationKey.
    r.Translations = {{0x0809, 0x04B0}, {0x040C, 0x04E4}};
    r.StringTables = {{QStringLiteral("080904B0"),
                       {{QStringLiteral("CompanyName"), QStringLiteral("Quarn")},
                        {QStringLiteral("Comments"), QString::fromUtf8("caf\xc3\xa9 \xf0\x9f\x94\xa5")}}},
                      {QStringLiteral("040C04E4"), {{QStringLiteral("Empty"), QString()}}}};
    return r;
}

// Writes v least significant byte first.
void PutU32At(QByteArray& bytes, qsizetype at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char((v >> (8 * i)) & 0xFF);
}

bool Decodes(const QByteArray& bytes, TVersionResource& out)
{
    return DecodeVersionResource(bytes.constData(), std::size_t(bytes.size()), out);
}

// Offsets in the encoding of Sample(), from the documented layout.
constexpr qsizetype TotalAt = 12;
// The 16-byte header plus the 52-byte fixed record puts the translation count at 68.
constexpr qsizetype TranslationCountAt = 16 + 52;
// The count's 4 bytes plus two translations of 4 bytes each put the table count at 80.
constexpr qsizetype TableCountAt = TranslationCountAt + 4 + 2 * 4;
constexpr qsizetype FirstKeyLengthAt = TableCountAt + 4;
// The first key length is at 84; "080904B0" is 8 UTF-16 units, or 16 bytes, so the value count is
// at 84 + 2 + 16 = 102.
constexpr qsizetype FirstValueCountAt = FirstKeyLengthAt + 2 + 16;
constexpr qsizetype FirstNameLengthAt = FirstValueCountAt + 4;
// The name length is at 106, and "CompanyName" is 11 UTF-16 units, so its value length is at 106 +
// 2 + 22 = 130.
constexpr qsizetype FirstValueLengthAt = FirstNameLengthAt + 2 + 2 * 11;

}  // namespace

TEST(VersionResourceFormat, RoundTripKeepsEverything)
{
    const TVersionResource original = Sample();
    TVersionResource decoded;
    ASSERT_TRUE(Decodes(EncodeVersionResource(original), decoded));
    EXPECT_EQ(decoded, original);
}

TEST(VersionResourceFormat, LookUpIgnoresCaseOfKeyAndName)
{
    const TVersionResource r = Sample();
    EXPECT_EQ(r.FindValue(u"080904b0", u"companyname"), QStringLiteral("Quarn"));
    // An empty stored value is found and returned as empty, whereas a name missing from the table
    // gives no value at all.
    EXPECT_EQ(r.FindValue(u"040C04E4", u"Empty"), QString());
    EXPECT_FALSE(r.FindValue(u"040C04E4", u"CompanyName").has_value());
    EXPECT_FALSE(r.FindValue(u"00000000", u"CompanyName").has_value());
}

TEST(VersionResourceFormat, DamagedInputIsRefusedWithoutReadingOutside)
{
    const QByteArray good = EncodeVersionResource(Sample());
    // Checks the first key's UTF-16LE bytes at the computed offset, so that each damage case hits
    // the intended field.
    ASSERT_EQ(QByteArray::fromRawData(good.constData() + FirstKeyLengthAt + 2, 16),
              QByteArray("0\0" "8\0" "0\0" "9\0" "0\0" "4\0" "B\0" "0\0", 16))
        << "the offsets of this test no longer match the layout";

    struct Case {
        const char* Name;
        std::function<void(QByteArray&)> Damage;
    };
    const Case cases[] = {
        {"empty", [](QByteArray& b) { b.clear(); }},
        {"header only", [](QByteArray& b) { b.truncate(16); }},
        {"wrong magic", [](QByteArray& b) { b[0] = 'X'; }},
        {"unknown format", [](QByteArray& b) { b[8] = 2; }},
        {"truncated by one byte", [](QByteArray& b) { b.chop(1); }},
        {"truncated in the fixed record", [](QByteArray& b) { b.truncate(40); }},
        {"total beyond the data", [](QByteArray& b) { PutU32At(b, TotalAt, std::uint32_t(b.size() + 1)); }},
        {"total below the header", [](QByteArray& b) { PutU32At(b, TotalAt, 8); }},
        {"total short of the content", [](QByteArray& b) { PutU32At(b, TotalAt, std::uint32_t(b.size() - 2)); }},
        {"huge translation count", [](QByteArray& b) { PutU32At(b, TranslationCountAt, 0xFFFFFFFF); }},
        {"huge table count", [](QByteArray& b) { PutU32At(b, TableCountAt, 0x40000000); }},
        {"key longer than the rest", [](QByteArray& b) { b[FirstKeyLengthAt] = char(0xFF); b[FirstKeyLengthAt + 1] = char(0xFF); }},
        {"value count beyond the rest", [](QByteArray& b) { PutU32At(b, FirstValueCountAt, 1000); }},
        {"value length beyond the rest", [](QByteArray& b) { PutU32At(b, FirstValueLengthAt, 0x7FFFFFFF); }},
        {"value length wraps when doubled", [](QByteArray& b) { PutU32At(b, FirstValueLengthAt, 0x80000003); }},
        {"bytes left over", [](QByteArray& b) { b.append("\0\0", 2); PutU32At(b, TotalAt, std::uint32_t(b.size())); }},
    };
    for (const Case& c : cases) {
        QByteArray bytes = good;
        c.Damage(bytes);
        // A copy of exactly the damaged size, so that a read past its end is
        // an error that the address sanitizer reports.
        std::unique_ptr<char[]> exact(new char[std::size_t(std::max<qsizetype>(bytes.size(), 1))]);
        std::memcpy(exact.get(), bytes.constData(), std::size_t(bytes.size()));
        TVersionResource out;
        EXPECT_FALSE(DecodeVersionResource(exact.get(), std::size_t(bytes.size()), out)) << c.Name;
    }
}

TEST(VersionResourceFormat, ValueWithoutTerminatorOrWithEmbeddedNull)
{
    TVersionResource r;
    r.StringTables = {{QStringLiteral("00000000"), {{QStringLiteral("A"), QStringLiteral("abc")}}}};
    const QByteArray good = EncodeVersionResource(r);
    // Offset 68 + 4 + 4 + 2 + 16 + 4 + 2 + 2 = 102 covers the two counts, the key, the value count
    // and the name "A"; the stored length 4 is "abc" plus its terminator in UTF-16 units.
    const qsizetype lengthAt = TranslationCountAt + 4 + 4 + 2 + 16 + 4 + 2 + 2;
    ASSERT_EQ(good[lengthAt], 4);

    // Stored length 3: the terminator falls outside the value, which ends there.
    QByteArray unterminated = good;
    // Drops the terminator's two bytes and fixes both the length and the total, so only the
    // missing terminator differs.
    unterminated.remove(unterminated.size() - 2, 2);
    PutU32At(unterminated, lengthAt, 3);
    PutU32At(unterminated, TotalAt, std::uint32_t(unterminated.size()));
    TVersionResource out;
    ASSERT_TRUE(Decodes(unterminated, out));
    EXPECT_EQ(out.FindValue(u"00000000", u"A"), QStringLiteral("abc"));

    QByteArray embedded = good;
    // Bytes lengthAt + 4 hold "a", so + 2 is the low byte of "b"; zeroing it ends the value after
    // "a".
    embedded[lengthAt + 4 + 2] = 0;  // the "b"
    ASSERT_TRUE(Decodes(embedded, out));
    EXPECT_EQ(out.FindValue(u"00000000", u"A"), QStringLiteral("a"));
}

TEST(VersionResourceFormat, VersionNumbers)
{
    struct Case {
        const char* Text;
        bool Ok;
        std::uint32_t Ms, Ls;
    };
    const Case cases[] = {
        {"1.0.1.0", true, 0x00010000, 0x00010000},
        {"2.3.4.5", true, 0x00020003, 0x00040005},
        {"65535.0.0.65535", true, 0xFFFF0000, 0x0000FFFF},
        {"7", true, 0x00070000, 0},
        {"1.2.3", true, 0x00010002, 0x00030000},
        {"", false, 0, 0},
        {"1.2.3.4.5", false, 0, 0},
        {"1..2", false, 0, 0},
        {"65536", false, 0, 0},
        {"1.x", false, 0, 0},
        {"-1", false, 0, 0},
    };
    for (const Case& c : cases) {
        // The sentinel values are checked only on success, so a failed parse may leave them in any
        // state.
        std::uint32_t ms = 0xDEAD, ls = 0xBEEF;
        EXPECT_EQ(ParseVersionNumber(QString::fromLatin1(c.Text), ms, ls), c.Ok) << c.Text;
        if (c.Ok) {
            EXPECT_EQ(ms, c.Ms) << c.Text;
            EXPECT_EQ(ls, c.Ls) << c.Text;
        }
    }
    EXPECT_EQ(TranslationKey(0x0809, 0x04b0), QStringLiteral("080904B0"));
    EXPECT_EQ(TranslationKey(0, 0), QStringLiteral("00000000"));
}

TEST(VersionResourceFile, ErrorNumbersForFilesWithoutResource)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString text = dir.filePath(QStringLiteral("text"));
    const QString locked = dir.filePath(QStringLiteral("locked"));
    for (const QString& name : {empty, text, locked}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        if (name != empty)
            f.write("\x7f" "ELF but not really an executable of anyone's");
    }
    ASSERT_EQ(::chmod(QFile::encodeName(locked).constData(), 0), 0);
    // Mode bits do not stop root from reading, so the locked file is read and shows no resource
    // instead of failing with EACCES.
    const bool root = ::geteuid() == 0;  // root reads whatever the mode says

    struct Case {
        QString File;
        int Error;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing")), ENOENT},
        {dir.path(), EISDIR},
        {empty, VersionResourceNotFound},
        {text, VersionResourceNotFound},
        {locked, root ? VersionResourceNotFound : EACCES},
        {QStringLiteral("/dev/null"), VersionResourceNotFound},
    };
    for (const Case& c : cases) {
        TVersionResource r;
        // Operating system failures come back as errno values; a file that opens but holds no
        // resource gives VersionResourceNotFound.
        EXPECT_EQ(ReadVersionResource(c.File, r), c.Error) << c.File.toStdString();
    }
}

TEST(LanguageNames, KnownPrimaryAndUnknown)
{
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x0809, "English (United Kingdom)"}, {0x0409, "English (United States)"},
        {0x040C, "French (France)"},          {0x0407, "German (Germany)"},
        {0x0C0A, "Spanish (Spain, International Sort)"},
        {0x0410, "Italian (Italy)"},          {0x0413, "Dutch (Netherlands)"},
        {0x0452, "Welsh (United Kingdom)"},   {0x0000, "Language Neutral"},
        {0x0009, "English"},                  {0x7C09, "English"},
        {0x0C00, "Unknown language"},         {0x03FE, "Unknown language"},
        {0xFFFF, "Unknown language"},
    };
    // Ids whose sublanguage part is unknown but whose primary part is known, such as 0x0009 and
    // 0x7C09, give just the language; ids with no known primary give "Unknown language".
    for (const auto& [id, name] : cases)
        EXPECT_EQ(LanguageName(id), QString::fromLatin1(name)) << std::hex << id;
}
