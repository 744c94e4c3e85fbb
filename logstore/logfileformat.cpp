/*
 * Builds the monthly log file's name and path and turns EventTime values into text and back. Times
 * are written with the process's format settings but read back with one fixed day-first setting,
 * in which a "-" in the stored text counts as "/".
 */
#include "logstore/logfileformat.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <array>
#include <vector>

namespace zeq {

QString LogFileNameForDate(const QString& baseName, TDateTime aDate, const TFormatSettings& settings)
{
    // The month part comes from FormatDateTime with the "YYYYMM" pattern, so every moment of one
    // month gives the same file name.
    return QStringLiteral("%1_%2.zeqlog").arg(baseName, FormatDateTime(u"YYYYMM", aDate, settings));
}

QString LogFilePath(const QString& folder, const QString& fileName)
{
    const QString path = JoinPath(folder, fileName);
    // The error text swaps each NUL for the two visible characters \0 in a copy, so the message
    // stays readable.
    if (path.contains(QChar(0)))
        throw EInvalidPathError(QStringLiteral("Invalid characters in path: %1").arg(QString(path).replace(QChar(0), QStringLiteral("\\0"))));
    return path;
}

QString EventTimeText(TDateTime moment, const TFormatSettings& settings)
{
    return DateTimeToStr(moment, settings);
}

const TFormatSettings& EventTimeReadSettings()
{
    // Built once, on the first call; every caller gets a reference to the same object.
    static const TFormatSettings settings = [] {
        TFormatSettings s = TFormatSettings::Fixed(QStringLiteral("dd/mm/yyyy"), QLatin1Char('/'),
                                                   QStringLiteral("hh:nn:ss"), QLatin1Char(':'));
        return s;
    }();
    return settings;
}

namespace {
template <typename Char, typename View>
bool ReadWithDashes(View text, TDateTime& result)
{
    // Every "-" reads as "/". Event times are short: a stack buffer serves
    // them, and only an odd long text costs an allocation.
    const auto size = static_cast<std::size_t>(text.size());
    std::array<Char, 64> small;
    std::vector<Char> large;
    Char* buffer = small.data();
    // Longer texts go into the vector; each input character gives exactly one output character, so
    // n never exceeds size.
    if (size > small.size()) {
        large.resize(size);
        buffer = large.data();
    }
    std::size_t n = 0;
    // For example, "dd-mm-yyyy hh:nn:ss" becomes "dd/mm/yyyy hh:nn:ss", matching the fixed read
    // settings.
    for (auto c : text)
        buffer[n++] = (c == Char('-')) ? Char('/') : Char(c);
    return TryStrToDateTime(View(buffer, static_cast<typename View::size_type>(n)), result, EventTimeReadSettings());
}
}  // namespace

bool TryReadEventTime(QStringView text, TDateTime& result)
{
    return ReadWithDashes<QChar, QStringView>(text, result);
}

bool TryReadEventTime(std::string_view latin1Text, TDateTime& result)
{
    return ReadWithDashes<char, std::string_view>(latin1Text, result);
}

}  // namespace zeq
