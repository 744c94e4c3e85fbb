/*
 * Checks that TVersionInfo reads the string, number and flag fields of an embedded version
 * resource. The sources are the test program itself, a stripped copy of it and prepared fixture
 * files. Each object is built straight from a path. Construction raises EInOutError with a
 * numbered message for any file whose resource it cannot read, so the getters are only used on
 * objects that were built without error.
 */
#include "diagnostics/versioninfo.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace zeq;

namespace {

// Path of a prepared fixture inside the directory set by the build.
QString Fixture(const char* name)
{
    return QStringLiteral(ZEQ_VERSION_FIXTURE_DIR "/") + QLatin1String(name);
}

// The message of the error raised for `file`, or "" when none is raised.
QString ConstructionError(const QString& file)
{
    try {
        TVersionInfo info(nullptr, file);
    } catch (const EInOutError& e) {
        return e.Message();
    }
    return {};
}

// Records a test failure but still returns the path, so the case runs on and fails its own check
// as well.
QString WriteFile(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// On a failed open it records a test failure and carries on with what readAll returns.
QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path.toStdString();
    return f.readAll();
}

}  // namespace

TEST(VersionInfo, ProgramsOwnResource)
{
    // The expected values come from build definitions, so changing those needs no change here.
    const TVersionInfo info(nullptr, ExecutableFilePath());
    EXPECT_EQ(info.FileName(), ExecutableFilePath());
    EXPECT_EQ(info.FileVersion(), QStringLiteral(ZEQ_PROJECT_VERSION));
    EXPECT_EQ(info.ProductVersion(), QStringLiteral(ZEQ_PROJECT_VERSION));
    EXPECT_EQ(info.ProductName(), QStringLiteral(ZEQ_PRODUCT_NAME));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Quarn"));
    EXPECT_EQ(info.Language(), QStringLiteral("English (United Kingdom)"));
    EXPECT_EQ(info.OriginalFileName(), QStringLiteral("diagnostics_versioninfo_test"));
    EXPECT_EQ(info.InternalName(), QStringLiteral("diagnostics_versioninfo_test"));
    EXPECT_TRUE(info.LegalCopyright().contains(QStringLiteral("Quarn")));
    EXPECT_EQ(info.ProductNameAndVersion(), QStringLiteral(ZEQ_PRODUCT_NAME " " ZEQ_PROJECT_VERSION));

    // The project version has four dot-separated parts, read as major, minor, release and build.
    const QStringList parts = QStringLiteral(ZEQ_PROJECT_VERSION).split(QLatin1Char('.'));
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(info.MajorVersion(), parts[0].toUInt());
    EXPECT_EQ(info.MinorVersion(), parts[1].toUInt());
    EXPECT_EQ(info.ReleaseVersion(), parts[2].toUInt());
    EXPECT_EQ(info.Build(), parts[3].toUInt());
}

TEST(VersionInfo, ResourceSurvivesStrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = WriteFile(dir, "stripped", ReadFile(ExecutableFilePath()));
    // Needs the strip tool on the path. The size check proves it removed something, so the later
    // read shows the resource survives stripping.
    const QString command = QStringLiteral("strip --strip-all '%1'").arg(copy);
    ASSERT_EQ(std::system(command.toLocal8Bit().constData()), 0);
    ASSERT_LT(QFile(copy).size(), QFile(ExecutableFilePath()).size()) << "strip removed nothing";
    EXPECT_EQ(TVersionInfo(nullptr, copy).ProductName(), QStringLiteral(ZEQ_PRODUCT_NAME));
}

TEST(VersionInfo, IndexedGetters)
{
    const TVersionInfo info(nullptr, Fixture("all_fields"));
    // Index 0 is the language and indexes 1 to 10 are the strings c1 to c10; any index outside
    // that range gives an empty string.
    EXPECT_EQ(info.GetVersionString(0), QStringLiteral("English (United Kingdom)"));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(info.GetVersionString(i), QStringLiteral("c%1").arg(i)) << i;
    EXPECT_EQ(info.GetVersionString(11), QString());
    EXPECT_EQ(info.GetVersionString(-1), QString());
    // The properties sit on the indexes.
    EXPECT_EQ(info.OriginalFileName(), QStringLiteral("c7"));
    EXPECT_EQ(info.Comments(), QStringLiteral("c10"));
    // Index 4 of the numbers and 6 of the flags give 0 and false here, as does -1.
    EXPECT_EQ(info.GetVersionNumber(4), 0);
    EXPECT_EQ(info.GetVersionNumber(-1), 0);
    EXPECT_FALSE(info.GetVersionFlag(6));
    EXPECT_FALSE(info.GetVersionFlag(-1));
}

TEST(VersionInfo, FirstTranslationServesEveryLookup)
{
    const TVersionInfo info(nullptr, Fixture("two_translations"));
    // Every field comes from the first translation, the language included.
    EXPECT_EQ(info.Language(), QStringLiteral("French (France)"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Quarn France"));
    EXPECT_EQ(info.Comments(), QStringLiteral("Premier"));
}

TEST(VersionInfo, LongValuesAreCutTo254Characters)
{
    const TVersionInfo info(nullptr, Fixture("long_values"));
    const QString value300 = QStringLiteral("0123456789").repeated(30);
    // A 300-character value keeps its first 254 characters.
    EXPECT_EQ(info.Comments(), value300.left(254));
    EXPECT_EQ(info.FileDescription().size(), 254);
    EXPECT_EQ(info.InternalName(), info.FileDescription()) << "255 characters lose the last one";
    EXPECT_TRUE(info.FileDescription().endsWith(QStringLiteral("XYZ0123")));
    // An empty field and a missing one read the same.
    EXPECT_EQ(info.CompanyName(), QString());
    EXPECT_EQ(info.ProductName(), QString());  // missing
    // A pair of UTF-16 units that the cut would split is dropped whole.
    EXPECT_EQ(info.LegalTrademarks(), QString(253, QLatin1Char('x')));
}

TEST(VersionInfo, NumbersComeFromFileVersionAndFlagsIgnoreMask)
{
    const TVersionInfo info(nullptr, Fixture("numbers_and_flags"));
    EXPECT_EQ(info.MajorVersion(), 2);
    EXPECT_EQ(info.MinorVersion(), 3);
    EXPECT_EQ(info.ReleaseVersion(), 4);
    EXPECT_EQ(info.Build(), 5);
    EXPECT_EQ(info.ProductVersion(), QStringLiteral("9.9.9.9"));
    // Flags 0x21 under a mask of 0x01.
    EXPECT_TRUE(info.DebugBuild());
    EXPECT_FALSE(info.PreRelease());
    EXPECT_FALSE(info.Patched());
    EXPECT_FALSE(info.PrivateBuild());
    EXPECT_FALSE(info.InfoInferred());
    EXPECT_TRUE(info.SpecialBuild());
}

TEST(VersionInfo, WithoutTranslationTableKeyIsZero)
{
    const TVersionInfo info(nullptr, Fixture("no_translation"));
    // Without a translation table the strings are still found, and the language reads as neutral.
    EXPECT_EQ(info.Language(), QStringLiteral("Language Neutral"));
    EXPECT_EQ(info.CompanyName(), QStringLiteral("Keyed to zero"));
    EXPECT_EQ(info.MajorVersion(), 1);
    EXPECT_EQ(info.MinorVersion(), 2);
}

TEST(VersionInfo, ProductNameAndVersionJoinsWithOneBlank)
{
    // The product name and file version are joined by one blank, which stays even when a side is
    // empty: "c8 c3", then a leading blank, then a lone blank.
    EXPECT_EQ(TVersionInfo(nullptr, Fixture("all_fields")).ProductNameAndVersion(), QStringLiteral("c8 c3"));
    EXPECT_EQ(TVersionInfo(nullptr, Fixture("numbers_and_flags")).ProductNameAndVersion(),
              QStringLiteral(" 2.3.4.5"));
    EXPECT_EQ(TVersionInfo(nullptr, Fixture("long_values")).ProductNameAndVersion(), QStringLiteral(" "));
}

TEST(VersionInfo, FilesWithoutReadableResourceRaise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray good = ReadFile(Fixture("two_translations"));
    // Finds the resource section by its eight-byte marker, so the damage below lands at fixed
    // offsets from it.
    const qsizetype section = good.indexOf(QByteArray("ZEQVRES\0", 8));
    ASSERT_GE(section, 0);

    QByteArray badLengths = good;
    badLengths[section + 12] = char(0xFF);  // total size far beyond the section
    QByteArray badCount = good;
    badCount[section + 16 + 52 + 3] = char(0x7F);  // translation count

    // Each case pairs a file with its expected message. The half file reports the same number as
    // files with no resource, damaged size fields report a different one, and a directory reports
    // its own.
    const std::pair<QString, QString> cases[] = {
        {dir.filePath(QStringLiteral("missing")), QStringLiteral("GetFileVersionInfoSize error #:2")},
        {QStringLiteral(ZEQ_FIXTURE_BASE), QStringLiteral("GetFileVersionInfoSize error #:61")},
        {WriteFile(dir, "empty", {}), QStringLiteral("GetFileVersionInfoSize error #:61")},
        {WriteFile(dir, "text", "not an executable\n"), QStringLiteral("GetFileVersionInfoSize error #:61")},
        {WriteFile(dir, "half", good.left(good.size() / 2)), QStringLiteral("GetFileVersionInfoSize error #:61")},
        {WriteFile(dir, "lengths", badLengths), QStringLiteral("GetFileVersionInfoSize error #:74")},
        {WriteFile(dir, "count", badCount), QStringLiteral("GetFileVersionInfoSize error #:74")},
        {dir.path(), QStringLiteral("GetFileVersionInfoSize error #:21")},
    };
    for (const auto& [file, message] : cases)
        EXPECT_EQ(ConstructionError(file), message) << file.toStdString();
}
