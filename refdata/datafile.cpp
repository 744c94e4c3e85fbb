/*
 * Reads the line-oriented reference data files: it finds the folder, reads the file under a size
 * cap, decodes the bytes by their byte-order mark and splits the text into lines. Each record
 * line's bar-separated fields are then parsed into plain record structs. The folder override is
 * global state guarded by one mutex, so any thread may set or read it. ReadDataFileLines ties the
 * steps together; callers then filter with IsDataRecordLine and pass each kept line to
 * ParseHeatingSystemLine or ParseControlLine.
 */
#include "refdata/datafile.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <QFile>
#include <QStringDecoder>
#include <mutex>

namespace zeq {

namespace {
// Guards gFolderOverride; an empty override means the program data folder is used.
std::mutex gFolderLock;
QString gFolderOverride;

// The shipped files are a few kilobytes; anything this large is not one of them
// and would only exhaust memory.
constexpr qint64 kMaxDataFileSize = 16 * 1024 * 1024;

constexpr qsizetype kIntegerFieldWidth = 20;

QString Decode(QStringConverter::Encoding aEncoding, QByteArrayView aBytes)
{
    // With this flag the decoder does not drop a leading byte-order mark by itself, so only the
    // mark that DecodeDataFileText slices off is removed.
    QStringDecoder decoder(aEncoding, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(aBytes);
}
}  // namespace

QString ReferenceDataDirectory()
{
    {
        // The override is copied while the lock is held; the default folder is fetched after the
        // lock is released.
        std::lock_guard lock(gFolderLock);
        if (!gFolderOverride.isEmpty())
            return gFolderOverride;
    }
    return ProgramDataDirectory();
}

void SetReferenceDataDirectory(const QString& aFolder)
{
    std::lock_guard lock(gFolderLock);
    gFolderOverride = aFolder;
}

TScopedReferenceDataDirectory::TScopedReferenceDataDirectory(const QString& aFolder)
{
    {
        std::lock_guard lock(gFolderLock);
        // Saves the current override, an empty one included, so the destructor restores exactly
        // the folder that was in use.
        FPrevious = gFolderOverride;
    }
    SetReferenceDataDirectory(aFolder);
}

TScopedReferenceDataDirectory::~TScopedReferenceDataDirectory()
{
    SetReferenceDataDirectory(FPrevious);
}

QString DecodeDataFileText(const QByteArray& aBytes)
{
    const QByteArrayView bytes(aBytes);
    // Marks are tested in this order and cut off before decoding, e.g. the bytes EF BB BF 41
    // decode to "A".
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Decode(QStringConverter::Utf8, bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE"))
        return Decode(QStringConverter::Utf16LE, bytes.sliced(2));
    if (bytes.startsWith("\xFE\xFF"))
        return Decode(QStringConverter::Utf16BE, bytes.sliced(2));
    return Decode(QStringConverter::Utf8, bytes);
}

QStringList SplitDataFileLines(const QString& aText)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = aText.size();
    qsizetype i = 0;
    // Each CR, LF or CR LF pair ends one line, so "a\r\nb\n" gives "a" and "b", while "a\n\nb"
    // keeps the empty middle line.
    while (i < n) {
        const QChar c = aText.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(aText.sliced(start, i - start));
            ++i;
            if (c == QLatin1Char('\r') && i < n && aText.at(i) == QLatin1Char('\n'))
                ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // Only text after the last break forms a final line; an empty text gives no lines.
    if (start < n)
        lines.append(aText.sliced(start));
    return lines;
}

QStringList ReadDataFileLines(const QString& aFileName)
{
    const QString folder = ReferenceDataDirectory();
    const QString path = JoinPath(folder, aFileName);
    QFile file(path);
    const auto fail = [&](const QString& aReason) {
        throw EInOutError(QStringLiteral("Cannot read data file \"%1\" from folder \"%2\": %3")
                              .arg(aFileName, folder, aReason));
    };
    // fail always throws, so each failed check ends the function with an EInOutError naming the
    // file, the folder and the reason.
    if (!file.open(QIODevice::ReadOnly))
        fail(file.errorString());
    // The reported size is checked before anything is read, so an oversized file is refused
    // without being loaded.
    if (file.size() > kMaxDataFileSize)
        fail(QStringLiteral("the file is larger than %1 bytes").arg(kMaxDataFileSize));
    // Read one byte more than allowed so that a file that grows (or a device
    // that reports no size) is still caught.
    const QByteArray bytes = file.read(kMaxDataFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        fail(file.errorString());
    if (bytes.size() > kMaxDataFileSize)
        fail(QStringLiteral("the file is larger than %1 bytes").arg(kMaxDataFileSize));
    return SplitDataFileLines(DecodeDataFileText(bytes));
}

QString TrimControlAndBlanks(const QString& aText)
{
    qsizetype first = 0;
    qsizetype last = aText.size();
    // Every character up to U+0020 counts as trimmable, control characters included; a text made
    // only of them becomes empty.
    while (first < last && aText.at(first).unicode() <= u' ')
        ++first;
    while (last > first && aText.at(last - 1).unicode() <= u' ')
        --last;
    return aText.sliced(first, last - first);
}

bool IsDataRecordLine(const QString& aLine)
{
    // Only a "//" at the very start marks a comment; a line such as " // x" is a record line.
    if (aLine.startsWith(QLatin1String("//")))
        return false;
    for (const QChar c : aLine)
        if (c.unicode() > u' ')
            return true;
    return false;
}

QString TDataFieldReader::NextText()
{
    if (FUsedUp)
        return {};
    // For "1|2|" the reader gives "1", then "2", then the empty text after the last bar, which
    // also marks it used up; any later call returns empty too.
    const qsizetype bar = FRest.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        FUsedUp = true;
        return std::exchange(FRest, QString());
    }
    QString field = FRest.first(bar);
    FRest.remove(0, bar + 1);
    return field;
}

std::int32_t TDataFieldReader::NextInteger()
{
    return DataFieldToInteger(NextText());
}

std::int32_t DataFieldToInteger(const QString& aField)
{
    // Characters past the twentieth are ignored, so they cannot make the field invalid.
    const QStringView text = QStringView(aField).first(std::min(aField.size(), kIntegerFieldWidth));
    qsizetype i = 0;
    // Leading blanks are allowed, as the platform's own conversion allows them.
    while (i < text.size() && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty field, one of only blanks, or a lone sign gives 0.
    if (i == text.size())
        return 0;
    std::int64_t value = 0;
    // The negative limit is one larger, so "-2147483648" reads as the minimum while "2147483648"
    // gives 0; checking after each digit keeps the 64-bit value far from overflow.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Any other character, including a trailing blank or tab, makes the whole field 0.
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c - u'0');
        if (value > limit)
            return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

THeatingSystemRecord ParseHeatingSystemLine(const QString& aLine)
{
    TDataFieldReader fields(aLine);
    THeatingSystemRecord record;
    // The cast keeps the lowest 8 bits, e.g. 257 becomes 1.
    record.HeatingSystemGroup = static_cast<std::uint8_t>(fields.NextInteger());
    record.SubGroupCode = fields.NextInteger();
    record.SortOrder = fields.NextInteger();
    record.SystemName = TrimControlAndBlanks(fields.NextText());
    record.FuelGroup = static_cast<std::uint8_t>(fields.NextInteger());
    record.XMLSystemCode = fields.NextInteger();
    return record;
}

TControlRecord ParseControlLine(const QString& aLine)
{
    TDataFieldReader fields(aLine);
    TControlRecord record;
    record.ControlGroup = static_cast<std::uint8_t>(fields.NextInteger());
    record.OrderCode = fields.NextInteger();
    const QString delayed = fields.NextText();
    // Only the exact texts "T" and "t" set the flag; "True" or " T" do not.
    record.HasDelayedStartThermostat = delayed == QLatin1String("T") || delayed == QLatin1String("t");
    record.ControlsName = fields.NextText();
    record.ControlCode = fields.NextInteger();
    record.ControlsNameForEPC = fields.NextText();
    // An empty certificate name, including a missing field, falls back to the control name.
    if (record.ControlsNameForEPC.isEmpty())
        record.ControlsNameForEPC = record.ControlsName;
    record.XMLSystemCode = fields.NextInteger();
    return record;
}

}  // namespace zeq
