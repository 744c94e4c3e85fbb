#include "logstore/logfileformat.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <array>

namespace zeq {

QString LogFileNameForDate(const QString& baseName, TDateTime aDate, const TFormatSettings& settings)
{
    return QStringLiteral("%1_%2.zeqlog").arg(baseName, FormatDateTime(u"YYYYMM", aDate, settings));
}

QString LogFilePath(const QString& folder, const QString& fileName)
{
    const QString path = JoinPath(folder, fileName);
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
    // Every "-" reads as "/"; event times are short, so a small buffer serves.
    std::array<Char, 64> buffer;
    if (static_cast<std::size_t>(text.size()) > buffer.size())
        return false;
    std::size_t n = 0;
    for (auto c : text)
        buffer[n++] = (c == Char('-')) ? Char('/') : Char(c);
    return TryStrToDateTime(View(buffer.data(), static_cast<typename View::size_type>(n)), result,
                            EventTimeReadSettings());
}
}  // namespace

bool TryReadEventTime(QStringView text, TDateTime& result)
{
    if (text.size() > 64)
        return TryStrToDateTime(QString(text.toString()).replace(QLatin1Char('-'), QLatin1Char('/')), result,
                                EventTimeReadSettings());
    return ReadWithDashes<QChar, QStringView>(text, result);
}

bool TryReadEventTime(std::string_view latin1Text, TDateTime& result)
{
    if (latin1Text.size() > 64) {
        std::string copy(latin1Text);
        for (char& c : copy)
            if (c == '-')
                c = '/';
        return TryStrToDateTime(std::string_view(copy), result, EventTimeReadSettings());
    }
    return ReadWithDashes<char, std::string_view>(latin1Text, result);
}

}  // namespace zeq
