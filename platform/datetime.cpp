/*
 * Implements a date-time held as a double: the whole part counts days from 30 December 1899 and
 * the fraction is the time of day. Before that day the value is negative, yet the fraction still
 * adds time forward, so -1.25 is 29 December 1899 at 06:00. Encoding and decoding use the
 * Gregorian calendar for years 1 to 9999. FormatDateTime expands patterns of repeated letters (d,
 * m, y, h, n, s, z, ampm, c, t) against a TFormatSettings, which FormatSettingsFromLocale fills by
 * translating the locale's strftime patterns. The parsers accept only numeric dates in the
 * settings' field order, optionally followed by a time.
 */
#include "platform/datetime.h"

#include "platform/clock.h"
#include "platform/errors.h"

#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <type_traits>
#include <langinfo.h>
#include <locale.h>

namespace zeq {

namespace {

constexpr std::int64_t MSecsPerDay = 86400000;
constexpr int DateDelta = 693594;  // days from 1 January 0001 to 30 December 1899

// Function-local so that settings built during static initialisation elsewhere see them.
const std::array<QString, 12>& ShortMonths()
{
    // Function-local statics are built on first use, so they are ready even when called from
    // another file's static initialisation.
    static const std::array<QString, 12> names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return names;
}
const std::array<QString, 12>& LongMonths()
{
    static const std::array<QString, 12> names = {"January", "February", "March",     "April",
                                                  "May",     "June",     "July",      "August",
                                                  "September", "October", "November", "December"};
    return names;
}
const std::array<QString, 7>& ShortDays()
{
    static const std::array<QString, 7> names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return names;
}
const std::array<QString, 7>& LongDays()
{
    static const std::array<QString, 7> names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    return names;
}

bool IsLeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Milliseconds since 1 January 0001 split into day number and time of day,
// rounding to the nearest millisecond as the stored doubles require.
struct TimeStamp {
    std::int64_t Date;  // 1 = 1 January 0001
    std::int64_t Time;  // ms since midnight
};

TimeStamp ToTimeStamp(TDateTime value)
{
    // The double is rounded to whole milliseconds first. Division truncates toward zero and the
    // time of day uses the magnitude, which matches the sign rule of EncodeDateTime: -1.25 gives
    // -108000000 ms, which is day DateDelta - 1 at 21600000 ms, that is 06:00.
    const auto ms = static_cast<std::int64_t>(std::llround(value * static_cast<double>(MSecsPerDay)));
    return {DateDelta + ms / MSecsPerDay, std::llabs(ms) % MSecsPerDay};
}

}  // namespace

int DaysInMonth(int year, int month)
{
    static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // An out-of-range month has no days, so TryEncodeDate rejects it.
    if (month < 1 || month > 12)
        return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& result)
{
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // The loop turns the day of the month into the day of the year.
    for (int m = 1; m < month; ++m)
        day += DaysInMonth(year, m);
    const int y = year - 1;
    // Counts the days in the whole years before this one, including their leap days, then shifts
    // the count so that 30 December 1899 is zero. For 1 January 1900: y is 1899, 693135 + 474 - 18
    // + 4 + 1 = 693596, and subtracting 693594 gives 2.
    result = static_cast<double>(y * 365 + y / 4 - y / 100 + y / 400 + day - DateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    // The time of day as a fraction of 86400000 ms: 12:00:00.000 gives 0.5, and 06:00 gives 0.25.
    result = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / static_cast<double>(MSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime result = 0;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError(QStringLiteral("Invalid argument to date encode: %1-%2-%3").arg(year).arg(month).arg(day));
    return result;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    TDateTime time = 0;
    if (!TryEncodeTime(hour, minute, second, msec, time))
        throw EConvertError(QStringLiteral("Invalid argument to time encode: %1:%2:%3.%4")
                                .arg(hour).arg(minute).arg(second).arg(msec));
    const TDateTime date = EncodeDate(year, month, day);
    // For dates before 30 December 1899 the time is subtracted, so the fraction still moves away
    // from zero as the day goes on.
    return date >= 0 ? date + time : date - time;
}

DateTimeParts DecodeDateTime(TDateTime value)
{
    const TimeStamp ts = ToTimeStamp(value);
    DateTimeParts p{};
    std::int64_t t = ts.Time;
    p.MSec = static_cast<int>(t % 1000);
    t /= 1000;
    p.Second = static_cast<int>(t % 60);
    t /= 60;
    p.Minute = static_cast<int>(t % 60);
    p.Hour = static_cast<int>(t / 60);
    // Days on or before 30 December 1899 decode to year, month and day zero; only the time fields
    // are filled for them.
    if (ts.Date <= 0) {
        p.Year = p.Month = p.Day = 0;
        return p;
    }
    // Days since 1 January 0001, in 400-, 100-, 4- and 1-year cycles.
    std::int64_t d = ts.Date - 1;
    int year = 1;
    // 146097 days make 400 Gregorian years, 36524 days make 100 years, 1461 days make 4 years, and
    // 365 days make 1 year.
    year += static_cast<int>(d / 146097) * 400;
    d %= 146097;
    std::int64_t i = d / 36524;
    // Only the last day of a 400-year cycle yields 4 here, and it belongs to the fourth century.
    // For example, d = 146096 becomes 300 years plus 36524 days, then 96 more years and 1460 days.
    // The second clamp turns that into 3 years and 365 days, which is 31 December 400.
    if (i == 4)
        i = 3;
    year += static_cast<int>(i) * 100;
    d -= i * 36524;
    year += static_cast<int>(d / 1461) * 4;
    d %= 1461;
    i = d / 365;
    if (i == 4)
        i = 3;
    year += static_cast<int>(i);
    d -= i * 365;
    int month = 1;
    // The remaining day of the year is turned into month and day, counting 29 days for February in
    // leap years.
    while (d >= DaysInMonth(year, month)) {
        d -= DaysInMonth(year, month);
        ++month;
    }
    p.Year = year;
    p.Month = month;
    p.Day = static_cast<int>(d) + 1;
    return p;
}

int DayOfWeek(TDateTime value)
{
    const std::int64_t date = ToTimeStamp(value).Date;
    // Day number 1, 1 January 0001, was a Monday, so 1 % 7 + 1 = 2 matches "Mon" in the
    // Sunday-first name tables. The extra +7 keeps negative day numbers in range.
    return static_cast<int>(((date % 7) + 7) % 7) + 1;
}

TFormatSettings TFormatSettings::UnitedKingdom()
{
    // These are the fallback settings; FormatSettingsFromLocale starts from them and overwrites
    // what the locale supplies.
    TFormatSettings s;
    s.ShortDateFormat = QStringLiteral("dd/mm/yyyy");
    s.LongTimeFormat = QStringLiteral("hh:nn:ss");
    s.DateSeparator = QLatin1Char('/');
    s.TimeSeparator = QLatin1Char(':');
    s.TimeAMString = QStringLiteral("AM");
    s.TimePMString = QStringLiteral("PM");
    s.ShortMonthNames = ShortMonths();
    s.LongMonthNames = LongMonths();
    s.ShortDayNames = ShortDays();
    s.LongDayNames = LongDays();
    return s;
}

TFormatSettings TFormatSettings::Fixed(const QString& shortDateFormat, QChar dateSeparator,
                                       const QString& longTimeFormat, QChar timeSeparator)
{
    // Only the patterns, separators and English names are set; the AM and PM strings keep their
    // defaults.
    TFormatSettings s;
    s.ShortDateFormat = shortDateFormat;
    s.DateSeparator = dateSeparator;
    s.LongTimeFormat = longTimeFormat;
    s.TimeSeparator = timeSeparator;
    s.ShortMonthNames = ShortMonths();
    s.LongMonthNames = LongMonths();
    s.ShortDayNames = ShortDays();
    s.LongDayNames = LongDays();
    return s;
}

// ---------------------------------------------------------------------------
// Locale

constexpr QChar kSeparatorMark(0xE000);

// Two passes. The first expands the composite conversions %D, %F, %T, %R and %r and drops every
// flag except "-". The second maps each conversion to a pattern token. A lone non-alphanumeric
// character between fields becomes the separator if it is the first such character or equals it;
// any other literal text is quoted. For "%d.%m.%Y" with placeholder '/', the output is
// "dd/mm/yyyy" and the separator is '.'.
QString PatternFromGlibc(std::string_view glibc, QChar placeholder, QChar* separator, std::string_view ampmPattern)
{
    QString out;
    QChar sep;
    QString literal;
    auto flushLiteral = [&] {
        if (literal.isEmpty())
            return;
        if (literal.size() == 1 && !literal[0].isLetterOrNumber() && (sep.isNull() || sep == literal[0])) {
            sep = literal[0];
            out += kSeparatorMark;  // replaced below
        } else {
            out += QLatin1Char('"') + literal + QLatin1Char('"');
        }
        literal.clear();
    };
    std::string expanded;
    for (std::size_t i = 0; i < glibc.size(); ++i) {
        // A plain character, or a '%' that ends the text, is copied as it is.
        if (glibc[i] != '%' || i + 1 == glibc.size()) {
            expanded += glibc[i];
            continue;
        }
        std::size_t j = i + 1;
        bool noPad = false;
        while (j < glibc.size() && (glibc[j] == '-' || glibc[j] == '_' || glibc[j] == '0' || glibc[j] == '^' ||
                                    glibc[j] == '#' || glibc[j] == 'E' || glibc[j] == 'O'))
        {
            // "-" drops the padding; other flags do not change which field is meant.
            if (glibc[j] == '-')
                noPad = true;
            ++j;
        }
        // A conversion cut off by the end of the text is dropped together with its flags.
        if (j == glibc.size())
            break;
        switch (glibc[j]) {
        case 'D': expanded += "%m/%d/%y"; break;
        case 'F': expanded += "%Y-%m-%d"; break;
        case 'T': expanded += "%H:%M:%S"; break;
        case 'R': expanded += "%H:%M"; break;
        case 'r': expanded += std::string(ampmPattern); break;
        default: expanded += noPad ? "%-" : "%"; expanded += glibc[j]; break;
        }
        i = j;
    }
    const QString src = QString::fromUtf8(expanded.data(), static_cast<qsizetype>(expanded.size()));
    for (qsizetype i = 0; i < src.size(); ++i) {
        if (src[i] != QLatin1Char('%') || i + 1 == src.size()) {
            // Spaces end the pending literal and are kept as spaces, so "%H:%M %p" yields "hh:nn
            // ampm".
            if (src[i] == QLatin1Char(' ')) {
                flushLiteral();
                out += QLatin1Char(' ');
            } else {
                literal += src[i];
            }
            continue;
        }
        // The no-pad flag counts only when a conversion letter follows it.
        const bool noPad = src[i + 1] == QLatin1Char('-') && i + 2 < src.size();
        if (noPad)
            ++i;
        const char16_t c = src[++i].unicode();
        const char* token = nullptr;
        switch (c) {
        case 'd': token = "dd"; break;
        case 'e': token = "d"; break;
        case 'm': token = "mm"; break;
        // Two-digit years would lose the century in stored texts: always four.
        case 'y': case 'Y': case 'C': token = "yyyy"; break;
        case 'b': case 'h': token = "mmm"; break;
        case 'B': token = "mmmm"; break;
        case 'a': token = "ddd"; break;
        case 'A': token = "dddd"; break;
        case 'H': case 'I': token = "hh"; break;
        case 'k': case 'l': token = "h"; break;
        case 'M': token = "nn"; break;
        case 'S': token = "ss"; break;
        case 'p': case 'P': token = "ampm"; break;
        case 'n': case 't': flushLiteral(); out += QLatin1Char(' '); continue;
        case '%': literal += QLatin1Char('%'); continue;
        default: continue;  // fields we do not show (week numbers, zones)
        }
        flushLiteral();
        QString field = QLatin1String(token);
        // Without padding a doubled token becomes single: "%-d" gives "d", and "%-H" gives "h".
        if (noPad && field.size() == 2 && field[0] == field[1])
            field.chop(1);
        out += field;
    }
    flushLiteral();
    out.replace(kSeparatorMark, placeholder);
    if (separator)
        *separator = sep;
    // Trimming removes spaces left behind by dropped fields at either end, such as a trailing time
    // zone.
    return out.trimmed();
}

TFormatSettings FormatSettingsFromLocale(const char* localeName)
{
    // The name given wins. Otherwise LC_ALL, LC_TIME and LANG are tried in that order, and "C" is
    // the last resort.
    const std::string name = [&] {
        if (localeName && *localeName)
            return std::string(localeName);
        for (const char* var : {"LC_ALL", "LC_TIME", "LANG"}) {
            const char* value = std::getenv(var);
            if (value && *value)
                return std::string(value);
        }
        return std::string("C");
    }();
    // The codeset suffix is ignored in the comparison, so "C.UTF-8" also gets the fixed settings.
    const std::string base = name.substr(0, name.find('.'));
    if (base == "C" || base == "POSIX")
        return TFormatSettings::UnitedKingdom();
    locale_t loc = newlocale(LC_TIME_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (!loc)
        return TFormatSettings::UnitedKingdom();

    auto text = [&](nl_item item) { return QString::fromUtf8(nl_langinfo_l(item, loc)); };
    TFormatSettings s = TFormatSettings::UnitedKingdom();
    QChar dateSep, timeSep;
    // The locale's 12-hour pattern is passed along so that %r inside the date or time pattern can
    // be expanded.
    const std::string ampm = nl_langinfo_l(T_FMT_AMPM, loc);
    const QString date = PatternFromGlibc(nl_langinfo_l(D_FMT, loc), QLatin1Char('/'), &dateSep, ampm);
    const QString time = PatternFromGlibc(nl_langinfo_l(T_FMT, loc), QLatin1Char(':'), &timeSep, ampm);
    // An empty translation keeps the fallback pattern and separator. A pattern with no separator
    // character falls back to '/' or ':'.
    if (!date.isEmpty()) {
        s.ShortDateFormat = date;
        s.DateSeparator = dateSep.isNull() ? QLatin1Char('/') : dateSep;
    }
    if (!time.isEmpty()) {
        s.LongTimeFormat = time;
        s.TimeSeparator = timeSep.isNull() ? QLatin1Char(':') : timeSep;
    }
    s.TimeAMString = text(AM_STR);
    s.TimePMString = text(PM_STR);
    for (int i = 0; i < 12; ++i) {
        s.ShortMonthNames[i] = text(static_cast<nl_item>(ABMON_1 + i));
        s.LongMonthNames[i] = text(static_cast<nl_item>(MON_1 + i));
    }
    for (int i = 0; i < 7; ++i) {
        s.ShortDayNames[i] = text(static_cast<nl_item>(ABDAY_1 + i));
        s.LongDayNames[i] = text(static_cast<nl_item>(DAY_1 + i));
    }
    // The strings taken from the locale were copied into QStrings, so freeing the locale here
    // leaves them intact.
    freelocale(loc);
    return s;
}

const TFormatSettings& ProcessFormatSettings()
{
    // Read from the environment once, on the first call; later changes to the environment are not
    // seen.
    static const TFormatSettings settings = FormatSettingsFromLocale("");
    return settings;
}

// ---------------------------------------------------------------------------
// Formatting

namespace {

void AppendNumber(QString& out, int value, int digits)
{
    constexpr int kSize = 16;
    // The fast path handles non-negative values padded to at most ten digits, which fit the
    // buffer. Negative or wider numbers go through QString, whose rightJustified pads but never
    // cuts.
    if (value < 0 || digits > kSize - 6) {
        out += QString::number(value).rightJustified(digits, QLatin1Char('0'));
        return;
    }
    // Without a temporary string: a long listing formats millions of these.
    char16_t buffer[kSize];
    int first = kSize;
    do {
        buffer[--first] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    // Zeros are added in front up to the requested width: 7 with two digits gives "07".
    while (kSize - first < digits)
        buffer[--first] = u'0';
    out.append(QStringView(buffer + first, kSize - first));
}

char16_t LowerAscii(char16_t c)
{
    return (c >= 'A' && c <= 'Z') ? char16_t(c + 32) : c;
}

char16_t UpperAscii(char16_t c)
{
    return (c >= 'a' && c <= 'z') ? char16_t(c - 32) : c;
}

class Formatter {
public:
    Formatter(const TFormatSettings& s, TDateTime v) : S(s), P(DecodeDateTime(v)), Value(v) {}

    void Run(QStringView fmt, QString& out, int depth = 0)
    {
        // Patterns taken from the settings may name "c", "ddddd" or "t" again; nesting stops after
        // two levels.
        if (depth > 2)
            return;  // a pattern that names itself
        qsizetype i = 0;
        char16_t previous = 0;  // last token letter, to tell minutes from months
        while (i < fmt.size()) {
            const char16_t c = fmt[i].unicode();
            const char16_t u = UpperAscii(c);
            qsizetype n = 1;
            // A run of the same letter, in any case, forms one token, and n is its length.
            if (u >= 'A' && u <= 'Z')
                while (i + n < fmt.size() && UpperAscii(fmt[i + n].unicode()) == u)
                    ++n;
            switch (u) {
            case '"':
            case '\'': {
                // Text between matching quotes is copied without its quotes; a quote that is never
                // closed takes the rest of the pattern.
                const qsizetype end = fmt.indexOf(QChar(c), i + 1);
                const qsizetype stop = end < 0 ? fmt.size() : end;
                out += fmt.mid(i + 1, stop - i - 1);
                i = stop + 1;
                continue;
            }
            case 'C':
                // The short date is always written; the long time follows only when the time of
                // day is not exactly midnight.
                Run(S.ShortDateFormat, out, depth + 1);
                if (P.Hour || P.Minute || P.Second || P.MSec) {
                    out += QLatin1Char(' ');
                    Run(S.LongTimeFormat, out, depth + 1);
                }
                n = 1;
                break;
            case 'D':
                // d and dd give the day number, ddd and dddd the day name, and five or more
                // letters the short date format.
                if (n == 1) AppendNumber(out, P.Day, 1);
                else if (n == 2) AppendNumber(out, P.Day, 2);
                else if (n == 3) out += S.ShortDayNames[DayOfWeek(Value) - 1];
                else if (n == 4) out += S.LongDayNames[DayOfWeek(Value) - 1];
                else Run(S.ShortDateFormat, out, depth + 1);
                break;
            case 'M':
                // m or mm right after an h token means minutes. Separators are not letters, so in
                // "hh:mm" the mm still gives minutes.
                if (n <= 2 && (previous == 'H')) {
                    AppendNumber(out, P.Minute, static_cast<int>(n));
                } else if (n <= 2) {
                    AppendNumber(out, P.Month, static_cast<int>(n));
                } else if (n == 3) {
                    // The month is clamped to at least 1 because days that decode to zero have
                    // month zero.
                    out += S.ShortMonthNames[std::max(P.Month, 1) - 1];
                } else {
                    out += S.LongMonthNames[std::max(P.Month, 1) - 1];
                }
                break;
            case 'Y':
                // y and yy give the year modulo 100, padded to two digits; three or more letters
                // give all four.
                if (n <= 2) AppendNumber(out, P.Year % 100, 2);
                else AppendNumber(out, P.Year, 4);
                break;
            case 'H': AppendNumber(out, Hour12() , n >= 2 ? 2 : 1); break;
            case 'N': AppendNumber(out, P.Minute, n >= 2 ? 2 : 1); break;
            case 'S': AppendNumber(out, P.Second, n >= 2 ? 2 : 1); break;
            // z gives the milliseconds unpadded, zzz or longer padded to three digits.
            case 'Z': AppendNumber(out, P.MSec, n >= 3 ? 3 : 1); break;
            case 'T':
                // A single t uses the fixed "hh:nn", while tt or longer uses LongTimeFormat.
                Run(n == 1 ? QStringView(u"hh:nn") : QStringView(S.LongTimeFormat), out, depth + 1);
                break;
            case 'A':
                if (fmt.mid(i, 4).compare(u"ampm", Qt::CaseInsensitive) == 0) {
                    out += P.Hour < 12 ? S.TimeAMString : S.TimePMString;
                    n = 4;
                } else if (fmt.mid(i, 5).compare(u"am/pm", Qt::CaseInsensitive) == 0) {
                    // The am/pm and a/p forms copy the pattern's own letters, keeping their case:
                    // "am/pm" at 15:00 gives "pm", and "A/P" at 09:00 gives "A".
                    const QStringView t = fmt.mid(i + (P.Hour < 12 ? 0 : 3), 2);
                    out += t;
                    n = 5;
                } else if (fmt.mid(i, 3).compare(u"a/p", Qt::CaseInsensitive) == 0) {
                    out += fmt.mid(i + (P.Hour < 12 ? 0 : 2), 1);
                    n = 3;
                } else {
                    // Any other run starting with a is copied as written.
                    out += fmt.mid(i, n);
                }
                break;
            case '/':
                // The pattern's '/' and ':' stand for the settings' separators; a null separator
                // writes nothing.
                if (!S.DateSeparator.isNull())
                    out += S.DateSeparator;
                n = 1;
                break;
            case ':':
                if (!S.TimeSeparator.isNull())
                    out += S.TimeSeparator;
                n = 1;
                break;
            default:
                out += fmt.mid(i, n);
                break;
            }
            // Only letters update previous, so separators between h and m do not hide the hour.
            if (u >= 'A' && u <= 'Z')
                previous = u;
            i += n;
        }
    }

private:
    int Hour12() const
    {
        // Without AM/PM the hour stays 0 to 23; with it, 0 becomes 12 and 13 becomes 1.
        if (!Uses12Hour)
            return P.Hour;
        const int h = P.Hour % 12;
        return h == 0 ? 12 : h;
    }

public:
    bool Uses12Hour = false;

private:
    const TFormatSettings& S;
    DateTimeParts P;
    TDateTime Value;
};

// Whether `fmt` holds `needle` (lower-case ASCII) in any letter case.
bool ContainsAsciiNoCase(QStringView fmt, std::u16string_view needle)
{
    const auto n = static_cast<qsizetype>(needle.size());
    for (qsizetype i = 0; i + n <= fmt.size(); ++i) {
        qsizetype j = 0;
        while (j < n && LowerAscii(fmt[i + j].unicode()) == needle[static_cast<std::size_t>(j)])
            ++j;
        if (j == n)
            return true;
    }
    return false;
}

bool PatternUses12Hour(QStringView fmt)
{
    return ContainsAsciiNoCase(fmt, u"ampm") || ContainsAsciiNoCase(fmt, u"am/pm") || ContainsAsciiNoCase(fmt, u"a/p");
}

}  // namespace

QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings& settings)
{
    QString out;
    out.reserve(pattern.size() + 8);
    Formatter f(settings, value);
    // A 12-hour clock applies to the whole time pattern that names AM/PM.
    f.Uses12Hour = PatternUses12Hour(pattern) ||
                   ((pattern.contains(u'c', Qt::CaseInsensitive) || pattern.contains(u"tt", Qt::CaseInsensitive)) &&
                    PatternUses12Hour(settings.LongTimeFormat));
    f.Run(pattern, out);
    return out;
}

QString DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(u"c", value, settings);
}

QString DateToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime(u"ddddd", value, settings);
}

// ---------------------------------------------------------------------------
// Parsing

namespace {

enum class DateOrder { DMY, MDY, YMD };

DateOrder GetDateOrder(const QString& format)
{
    // The first of d, m or y in the short date format decides the field order: "yyyy-mm-dd" gives
    // YMD. A format without any of them is read as DMY.
    for (QChar ch : format) {
        switch (ch.toUpper().unicode()) {
        case 'D': return DateOrder::DMY;
        case 'M': return DateOrder::MDY;
        case 'Y': return DateOrder::YMD;
        default: break;
        }
    }
    return DateOrder::DMY;
}

template <typename Text>
class Scanner {
public:
    Scanner(const Text& text, const TFormatSettings& s) : T(text), S(s) {}

    // Text is either a std::string_view, whose bytes are taken one-to-one as code units, or a
    // Utf16View. Reading past the end yields 0, which matches no digit or separator.
    char16_t At(std::size_t i) const
    {
        if (i >= T.size())
            return 0;
        if constexpr (std::is_same_v<Text, std::string_view>)
            return static_cast<char16_t>(static_cast<unsigned char>(T[i]));
        else
            return T[i];
    }

    void Blanks()
    {
        while (Pos < T.size() && At(Pos) == ' ')
            ++Pos;
    }

    bool Number(int maxDigits, int& value, int& digits)
    {
        value = 0;
        digits = 0;
        while (Pos < T.size() && At(Pos) >= '0' && At(Pos) <= '9') {
            // More than maxDigits digits makes the whole parse fail; with at most four digits,
            // value cannot overflow.
            if (++digits > maxDigits)
                return false;
            value = value * 10 + (At(Pos) - '0');
            ++Pos;
        }
        return digits > 0;
    }

    bool Char(QChar ch)
    {
        // A null separator never matches.
        if (ch.isNull() || Pos >= T.size() || At(Pos) != ch.unicode())
            return false;
        ++Pos;
        return true;
    }

    bool Word(const QString& word)
    {
        if (word.isEmpty() || Pos + static_cast<std::size_t>(word.size()) > T.size())
            return false;
        // The comparison ignores case through QChar::toUpper; an empty word never matches.
        for (qsizetype k = 0; k < word.size(); ++k)
            if (QChar(At(Pos + static_cast<std::size_t>(k))).toUpper() != word[k].toUpper())
                return false;
        Pos += static_cast<std::size_t>(word.size());
        return true;
    }

    bool Date(TDateTime& result)
    {
        Blanks();
        int n[3], d[3];
        if (!Number(4, n[0], d[0]) || !Char(S.DateSeparator) || !Number(4, n[1], d[1]) ||
            !Char(S.DateSeparator) || !Number(4, n[2], d[2]))
            return false;
        int year, month, day, yearDigits;
        switch (GetDateOrder(S.ShortDateFormat)) {
        case DateOrder::DMY: day = n[0]; month = n[1]; year = n[2]; yearDigits = d[2]; break;
        case DateOrder::MDY: month = n[0]; day = n[1]; year = n[2]; yearDigits = d[2]; break;
        default: year = n[0]; month = n[1]; day = n[2]; yearDigits = d[0]; break;
        }
        // A year of one or two digits takes the century of the current clock, so under a
        // ScopedClockOverride it follows the replacement: "24" in 2025 becomes 2024.
        if (yearDigits <= 2)
            year += DecodeDateTime(zeq::Now()).Year / 100 * 100;
        return TryEncodeDate(year, month, day, result);
    }

    bool Time(TDateTime& result)
    {
        Blanks();
        int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
        // Accepts h:mm, h:mm:ss and h:mm:ss.zzz, with at most two digits for each part and three
        // for the milliseconds.
        if (!Number(2, hour, digits) || !Char(S.TimeSeparator) || !Number(2, minute, digits))
            return false;
        if (Char(S.TimeSeparator)) {
            if (!Number(2, second, digits))
                return false;
            if (Char(QLatin1Char('.')) && !Number(3, msec, digits))
                return false;
        }
        Blanks();
        bool pm = false, ampm = false;
        // The locale's AM and PM words are tried first, then the English ones.
        if (Word(S.TimeAMString) || Word(QStringLiteral("AM"))) {
            ampm = true;
        } else if (Word(S.TimePMString) || Word(QStringLiteral("PM"))) {
            ampm = pm = true;
        }
        if (ampm) {
            // With AM or PM the hour must be 1 to 12: 12 AM gives 0, 12 PM gives 12, and 1 PM
            // gives 13.
            if (hour < 1 || hour > 12)
                return false;
            hour = hour % 12 + (pm ? 12 : 0);
        }
        return TryEncodeTime(hour, minute, second, msec, result);
    }

    bool AtEnd()
    {
        Blanks();
        // Trailing spaces are allowed; anything else left over fails the parse.
        return Pos == T.size();
    }

    std::size_t Pos = 0;

private:
    const Text& T;
    const TFormatSettings& S;
};

// Gives QStringView the size() and operator[] shape that Scanner expects of std::string_view.
struct Utf16View {
    QStringView V;
    std::size_t size() const { return static_cast<std::size_t>(V.size()); }
    char16_t operator[](std::size_t i) const { return V[static_cast<qsizetype>(i)].unicode(); }
};

}  // namespace

namespace {
template <typename Text>
bool ParseDateTime(const Text& text, TDateTime& result, const TFormatSettings& settings, bool withTime)
{
    Scanner<Text> sc(text, settings);
    TDateTime date = 0, time = 0;
    // The date is required. Without withTime, any text after it other than spaces fails; with it,
    // that text must be exactly one time.
    if (!sc.Date(date))
        return false;
    if (!sc.AtEnd()) {
        if (!withTime || !sc.Time(time) || !sc.AtEnd())
            return false;
    }
    // Date and time are joined with the same sign rule as EncodeDateTime.
    result = date >= 0 ? date + time : date - time;
    return true;
}
}  // namespace

bool TryStrToDateTime(QStringView text, TDateTime& result, const TFormatSettings& settings)
{
    return ParseDateTime(Utf16View{text}, result, settings, true);
}

bool TryStrToDateTime(std::string_view latin1Text, TDateTime& result, const TFormatSettings& settings)
{
    // Each byte is taken as one Latin-1 character.
    return ParseDateTime(latin1Text, result, settings, true);
}

bool TryStrToDate(QStringView text, TDateTime& result, const TFormatSettings& settings)
{
    return ParseDateTime(Utf16View{text}, result, settings, false);
}

TDateTime StrToDateTime(QStringView text, const TFormatSettings& settings)
{
    TDateTime result = 0;
    // Unlike the Try forms, this throws EConvertError that quotes the text when it does not parse.
    if (!TryStrToDateTime(text, result, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text));
    return result;
}

TDateTime StrToDate(QStringView text, const TFormatSettings& settings)
{
    TDateTime result = 0;
    if (!TryStrToDate(text, result, settings))
        throw EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return result;
}

}  // namespace zeq
