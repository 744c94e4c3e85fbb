#pragma once
// Date-time values as the log files and settings store them: a double whose
// whole part counts days since 30 December 1899 and whose fraction is the time
// of day (for negative values the fraction's magnitude is the time of day).
#include <QString>
#include <QStringView>
#include <array>
#include <string_view>

namespace zeq {

using TDateTime = double;

// Patterns use the tokens of FormatDateTime below; "/" and ":" in a pattern
// stand for DateSeparator and TimeSeparator.
struct TFormatSettings {
    QString ShortDateFormat;
    QString LongTimeFormat;
    QChar DateSeparator;
    QChar TimeSeparator;
    QString TimeAMString;
    QString TimePMString;
    std::array<QString, 12> ShortMonthNames;
    std::array<QString, 12> LongMonthNames;
    std::array<QString, 7> ShortDayNames;  // Sunday first
    std::array<QString, 7> LongDayNames;   // Sunday first

    // "dd/mm/yyyy", "hh:nn:ss" and English names: what the C locale maps to.
    static TFormatSettings UnitedKingdom();
    // Everything empty but the given patterns and separators; names stay English.
    static TFormatSettings Fixed(const QString& shortDateFormat, QChar dateSeparator,
                                 const QString& longTimeFormat, QChar timeSeparator);
};

// The settings of this process, read once from the LC_TIME locale on first use.
const TFormatSettings& ProcessFormatSettings();
// Settings for a named glibc locale ("" means the environment's); the C and
// POSIX locales, and locales that are not installed, give UnitedKingdom().
TFormatSettings FormatSettingsFromLocale(const char* localeName);
// A glibc date or time pattern (nl_langinfo D_FMT / T_FMT) as one of ours;
// The pattern's separator becomes `placeholder` ("/" for dates, ":" for times)
// and *separator receives the character it stands for.
QString PatternFromGlibc(std::string_view glibcPattern, QChar placeholder, QChar* separator,
                         std::string_view ampmPattern = "%I:%M:%S %p");

// Calendar.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& result);
TDateTime EncodeDate(int year, int month, int day);  // raises EConvertError
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
struct DateTimeParts {
    int Year, Month, Day, Hour, Minute, Second, MSec;
};
DateTimeParts DecodeDateTime(TDateTime value);
int DayOfWeek(TDateTime value);  // 1 = Sunday ... 7 = Saturday
int DaysInMonth(int year, int month);

// Text.
QString FormatDateTime(QStringView pattern, TDateTime value, const TFormatSettings& settings);
// Short date, a space and long time; the date alone at exactly midnight.
QString DateTimeToStr(TDateTime value, const TFormatSettings& settings);
QString DateToStr(TDateTime value, const TFormatSettings& settings);

// Day, month and year in the order of settings.ShortDateFormat, separated by
// DateSeparator, optionally followed by a time (hours and minutes, optional
// seconds and milliseconds, separated by TimeSeparator, optional AM/PM);
// two-digit years fall in the current century; anything else fails.
bool TryStrToDateTime(QStringView text, TDateTime& result, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view latin1Text, TDateTime& result, const TFormatSettings& settings);
TDateTime StrToDateTime(QStringView text, const TFormatSettings& settings);  // raises EConvertError
// The same without a time part.
bool TryStrToDate(QStringView text, TDateTime& result, const TFormatSettings& settings);
TDateTime StrToDate(QStringView text, const TFormatSettings& settings);  // raises EConvertError

}  // namespace zeq
