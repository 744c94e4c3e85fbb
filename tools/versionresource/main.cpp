// zeq-versionresource: writes the version resource section that the build
// embeds in our executables, and shows the one a file holds.
#include "platform/errors.h"
#include "platform/languagenames.h"
#include "platform/versionresource.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

using namespace zeq;

namespace {

// Every bad argument or failed write ends the program here with status 2; only a failed read in
// Dump returns 1.
[[noreturn]] void Fail(const QString& message)
{
    QTextStream(stderr) << "zeq-versionresource: " << message << Qt::endl;
    std::exit(2);
}

std::uint32_t ParseNumber(const QString& text, const char* what)
{
    bool ok = false;
    // Base 0 accepts both forms, so 0x3f and 63 give the same value. Anything else, including an
    // empty string, fails.
    const uint value = text.toUInt(&ok, 0);  // decimal or 0x hexadecimal
    if (!ok)
        Fail(QStringLiteral("%1 is not a number: %2").arg(QLatin1String(what), text));
    return value;
}

void ParseVersion(const QString& text, const char* what, std::uint32_t& ms, std::uint32_t& ls)
{
    if (!ParseVersionNumber(text, ms, ls))
        Fail(QStringLiteral("%1 is not a version of up to four numbers 0..65535: %2").arg(QLatin1String(what), text));
}

std::uint16_t ParseHexWord(QStringView text, const QString& whole)
{
    bool ok = false;
    const uint value = text.toUInt(&ok, 16);
    // Exactly four hex digits are required, so 809 is refused even though it parses as a number.
    if (!ok || text.size() != 4)
        Fail(QStringLiteral("translation is not LLLL:CCCC in hexadecimal: %1").arg(whole));
    return std::uint16_t(value);
}

// Tables are found by key and created on first use. They appear in the order their keys were first
// given, and a repeated key adds to the same table.
TVersionStringTable& TableFor(TVersionResource& resource, const QString& key)
{
    for (TVersionStringTable& table : resource.StringTables)
        if (table.Key == key)
            return table;
    resource.StringTables.push_back({key, {}});
    return resource.StringTables.back();
}

// "KEY:Name=Value" (or "KEY:Name=path" when fromFile) into a string table.
void AddValue(TVersionResource& resource, const QString& assignment, bool fromFile)
{
    const qsizetype colon = assignment.indexOf(QLatin1Char(':'));
    const qsizetype equals = assignment.indexOf(QLatin1Char('='), colon + 1);
    // The key before the first colon and the name up to the first = after it must both be
    // non-empty. The value may be empty and may itself hold : or =, so K:Name=a=b gives name Name
    // and value a=b.
    if (colon <= 0 || equals <= colon + 1)
        Fail(QStringLiteral("value is not KEY:Name=Value: %1").arg(assignment));
    QString value = assignment.mid(equals + 1);
    if (fromFile) {
        QFile file(value);
        if (!file.open(QIODevice::ReadOnly))
            Fail(QStringLiteral("cannot read %1: %2").arg(value, file.errorString()));
        // The whole file becomes the value, read as UTF-8, including any final newline.
        value = QString::fromUtf8(file.readAll());
    }
    TableFor(resource, assignment.left(colon)).Values.emplace_back(assignment.mid(colon + 1, equals - colon - 1), value);
}

QString VersionText(std::uint32_t ms, std::uint32_t ls)
{
    // The high and low 16 bits of each word are the four parts, so ms 0x00010000 and ls 0x00020003
    // print as 1.0.2.3.
    return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
}

int Dump(const QString& fileName)
{
    TVersionResource resource;
    // A non-zero result from ReadVersionResource is reported and gives exit status 1, and nothing
    // of the resource is printed.
    if (const int error = ReadVersionResource(fileName, resource)) {
        QTextStream(stderr) << "zeq-versionresource: no readable version resource in " << fileName
                            << " (error " << error << ")" << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    const TFixedFileInfo& f = resource.Fixed;
    out << "File version: " << VersionText(f.dwFileVersionMS, f.dwFileVersionLS) << '\n'
        << "Product version: " << VersionText(f.dwProductVersionMS, f.dwProductVersionLS) << '\n'
        << "File flags: 0x" << QString::number(f.dwFileFlags, 16) << " (mask 0x"
        << QString::number(f.dwFileFlagsMask, 16) << ")\n";
    for (const TVersionTranslation& t : resource.Translations)
        out << "Translation: " << TranslationKey(t.Language, t.CodePage) << " (" << LanguageName(t.Language)
            << ")\n";
    // Each table prints as a [KEY] heading followed by its Name=Value lines, in their stored
    // order.
    for (const TVersionStringTable& table : resource.StringTables) {
        out << '[' << table.Key << "]\n";
        for (const auto& [name, value] : table.Values)
            out << name << '=' << value << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes a version resource section for objcopy --add-section, or shows the one a file holds."));
    parser.addHelpOption();
    const QCommandLineOption output({QStringLiteral("o"), QStringLiteral("output")},
                                    QStringLiteral("Write the section to <file>."), QStringLiteral("file"));
    const QCommandLineOption dump(QStringLiteral("dump"), QStringLiteral("Show the resource of <file>."),
                                  QStringLiteral("file"));
    const QCommandLineOption fileVersion(QStringLiteral("file-version"), QStringLiteral("File version a.b.c.d."),
                                         QStringLiteral("version"));
    const QCommandLineOption productVersion(QStringLiteral("product-version"),
                                            QStringLiteral("Product version a.b.c.d."), QStringLiteral("version"));
    const QCommandLineOption fileFlags(QStringLiteral("file-flags"), QStringLiteral("File flags."),
                                       QStringLiteral("number"));
    const QCommandLineOption fileFlagsMask(QStringLiteral("file-flags-mask"),
                                           QStringLiteral("File flags mask (default 0x3f)."),
                                           QStringLiteral("number"));
    const QCommandLineOption translation(QStringLiteral("translation"),
                                         QStringLiteral("Translation LLLL:CCCC in hexadecimal; repeatable, "
                                                        "the first is the one readers use."),
                                         QStringLiteral("lang:cp"));
    const QCommandLineOption value(QStringLiteral("value"),
                                   QStringLiteral("Text value KEY:Name=Value, KEY the eight-digit translation "
                                                  "key; repeatable."),
                                   QStringLiteral("key:name=value"));
    const QCommandLineOption valueFile(QStringLiteral("value-file"),
                                       QStringLiteral("Text value KEY:Name=path, the value read from a UTF-8 file."),
                                       QStringLiteral("key:name=value"));
    parser.addOptions(
        {output, dump, fileVersion, productVersion, fileFlags, fileFlagsMask, translation, value, valueFile});
    // process handles --help itself and ends the program on an unknown option or a missing option
    // value.
    parser.process(app);

    // --dump is checked first, so when both --dump and --output are set only the dump runs and
    // nothing is written.
    if (parser.isSet(dump))
        return Dump(parser.value(dump));
    if (!parser.isSet(output))
        Fail(QStringLiteral("give --output or --dump"));

    TVersionResource resource;
    TFixedFileInfo& fixed = resource.Fixed;
    // Fields whose options are not given keep the values TVersionResource was constructed with.
    if (parser.isSet(fileVersion))
        ParseVersion(parser.value(fileVersion), "file version", fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    if (parser.isSet(productVersion))
        ParseVersion(parser.value(productVersion), "product version", fixed.dwProductVersionMS,
                     fixed.dwProductVersionLS);
    if (parser.isSet(fileFlags))
        fixed.dwFileFlags = ParseNumber(parser.value(fileFlags), "file flags");
    if (parser.isSet(fileFlagsMask))
        fixed.dwFileFlagsMask = ParseNumber(parser.value(fileFlagsMask), "file flags mask");
    for (const QString& t : parser.values(translation)) {
        // Each translation splits at its first colon, and both halves go through ParseHexWord.
        // 1234:ABCD gives two words, while 1234 or 1234:BCD is refused.
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        if (colon < 0)
            Fail(QStringLiteral("translation is not LLLL:CCCC in hexadecimal: %1").arg(t));
        resource.Translations.push_back(
            {ParseHexWord(QStringView(t).left(colon), t), ParseHexWord(QStringView(t).mid(colon + 1), t)});
    }
    // Within a table: the --value values in order, then the --value-file ones.
    for (const QString& v : parser.values(value))
        AddValue(resource, v, false);
    for (const QString& v : parser.values(valueFile))
        AddValue(resource, v, true);

    QByteArray bytes;
    try {
        // Errors found while encoding arrive as EZeqError and leave through Fail with status 2,
        // before the output file is opened.
        bytes = EncodeVersionResource(resource);
    } catch (const EZeqError& e) {
        Fail(e.Message());
    }
    QFile file(parser.value(output));
    // Truncate drops any longer old contents. A short write or a failed flush counts as failure,
    // even though the file may already be partly written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush())
        Fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    return 0;
}
