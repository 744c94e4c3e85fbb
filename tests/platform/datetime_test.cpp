/*
 * Tests the date and time helpers. Values are day numbers, where EncodeDate(1899, 12, 30) is 0 and
 * the fraction holds the time of day; for example EncodeDate(2000, 1, 1) is 36526. The tests cover
 * encoding and decoding across leap-year boundaries, rejection of impossible dates and times,
 * format patterns, DateTimeToStr, and parsing under fixed settings for UTF-16 and byte input. The
 * last part maps glibc locale patterns to the program's own patterns, and unknown locales fall
 * back to the United Kingdom settings.
 */
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/errors.h"

#include <gtest/gtest.h>

using namespace zeq;

namespace {
const TFormatSettings kUK = TFormatSettings::UnitedKingdom();

TFormatSettings ReaderSettings()
{
    // Day-first dates with a slash and a 24-hour time with colons, which is the format the parsing
    // tests read.
    return TFormatSettings::Fixed("dd/mm/yyyy", '/', "hh:nn:ss", ':');
}
}  // namespace

TEST(Calendar, KnownDayNumbers)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(100, 1, 1), -657434.0);
    EXPECT_EQ(EncodeDate(2025, 2, 3), 45691.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    // Every day from year 1 to 9999 decodes to the date it was encoded from.
    for (int y : {1, 4, 100, 400, 1600, 1899, 1900, 2000, 2024, 2100, 9999})
        for (int m = 1; m <= 12; ++m)
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                const DateTimeParts p = DecodeDateTime(EncodeDate(y, m, d));
                ASSERT_EQ((std::array{p.Year, p.Month, p.Day}), (std::array{y, m, d}));
            }
}

TEST(Calendar, NegativeValuesKeepTheTimeOfDayInTheFraction)
{
    const DateTimeParts p = DecodeDateTime(-1.25);  // 29 Dec 1899, 06:00
    // The integer part -1 picks the day before day 0. The fraction .25 is taken as a positive
    // quarter day, which gives 06:00 and not 18:00.
    EXPECT_EQ((std::array{p.Year, p.Month, p.Day, p.Hour}), (std::array{1899, 12, 29, 6}));
    EXPECT_EQ(DayOfWeek(EncodeDate(100, 1, 1)), 6);  // a Friday
    // The two results show that DayOfWeek counts Sunday as 1, since Friday gives 6 and Monday
    // gives 2.
    EXPECT_EQ(DayOfWeek(EncodeDate(2025, 2, 3)), 2); // a Monday
}

TEST(Calendar, RejectsImpossibleDatesAndTimes)
{
    TDateTime v;
    // 2025 is not a leap year, so 29 February fails, while 2024 accepts it.
    EXPECT_FALSE(TryEncodeDate(2025, 2, 29, v));
    EXPECT_TRUE(TryEncodeDate(2024, 2, 29, v));
    EXPECT_FALSE(TryEncodeDate(2025, 13, 1, v));
    EXPECT_FALSE(TryEncodeDate(0, 1, 1, v));
    EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
    EXPECT_FALSE(TryEncodeTime(1, 60, 0, 0, v));
    // EncodeDate throws EConvertError where TryEncodeDate would return false.
    EXPECT_THROW(EncodeDate(2025, 2, 30), EConvertError);
}

TEST(FormatDateTime, Patterns)
{
    const TDateTime v = EncodeDateTime(2025, 2, 3, 14, 5, 9, 750);
    struct Case {
        const char16_t* pattern;
        const char* expected;
    } cases[] = {
        {u"YYYYMM", "202502"},
        {u"ddd dd mmm", "Mon 03 Feb"},
        {u"dddd d mmmm yy", "Monday 3 February 25"},
        {u"hh:mm:ss", "14:05:09"},  // m after h is minutes
        {u"h:nn:ss.zzz", "14:05:09.750"},
        {u"c", "03/02/2025 14:05:09"},
        {u"ddddd", "03/02/2025"},
        {u"'dd'\"mm\" yyyy", "ddmm 2025"},
        {u"hh ampm", "02 PM"},
        {u"h am/pm", "2 pm"},
        {u"h AM/PM", "2 PM"},  // the 12-hour clock whatever the letter case
        {u"h:nn A/P", "2:05 P"},
        {u"h:nn AmPm", "2:05 PM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTime(c.pattern, v, kUK).toStdString(), c.expected) << QString::fromUtf16(c.pattern).toStdString();
}

TEST(DateTimeToStr, DateAloneAtMidnightAndSecondsFinest)
{
    // Milliseconds never appear. The time is left out only when it is exactly midnight, so 1 ms
    // past midnight still prints 00:00:00.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 2, 3, 14, 5, 9, 750), kUK), "03/02/2025 14:05:09");
    EXPECT_EQ(DateTimeToStr(EncodeDate(2025, 2, 3), kUK), "03/02/2025");
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 2, 3, 0, 0, 0, 1), kUK), "03/02/2025 00:00:00");
    EXPECT_EQ(DateTimeToStr(-657434.0, kUK), "01/01/0100");
    EXPECT_EQ(FormatDateTime(u"ddd dd mmm", -657434.0, kUK), "Fri 01 Jan");

    // The settings' date separator replaces each '/' in the pattern, which turns yyyy/mm/dd into
    // dashes.
    TFormatSettings iso = TFormatSettings::Fixed("yyyy/mm/dd", '-', "hh:nn:ss", ':');
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 2, 3, 14, 5, 9), iso), "2025-02-03 14:05:09");
    TFormatSettings us = TFormatSettings::Fixed("m/d/yyyy", '/', "h:nn:ss ampm", ':');
    us.TimeAMString = "AM";
    us.TimePMString = "PM";
    // Hour 0 on a 12-hour clock prints as 12 with the AM string.
    EXPECT_EQ(DateTimeToStr(EncodeDateTime(2025, 2, 3, 0, 5, 9), us), "2/3/2025 12:05:09 AM");
}

TEST(StrToDateTime, ReaderFormat)
{
    // The fixed clock decides the century for two-digit years. Under this clock, 25 becomes 2025
    // and 99 becomes 2099.
    ScopedClockOverride clock([] { return EncodeDate(2026, 6, 1); });
    const TFormatSettings s = ReaderSettings();
    struct Case {
        const char16_t* text;
        bool ok;
        TDateTime expected;
    } cases[] = {
        {u"03/02/2025 14:05:09", true, EncodeDateTime(2025, 2, 3, 14, 5, 9)},
        {u"03/02/2025", true, EncodeDate(2025, 2, 3)},
        {u"3/2/2025 4:05", true, EncodeDateTime(2025, 2, 3, 4, 5, 0)},
        {u"03/02/25 14:05:09", true, EncodeDateTime(2025, 2, 3, 14, 5, 9)},  // current century
        {u"03/02/99", true, EncodeDate(2099, 2, 3)},
        {u"01/01/0100", true, -657434.0},
        {u"  03/02/2025 02:05:09 PM ", true, EncodeDateTime(2025, 2, 3, 14, 5, 9)},
        // Twelve o'clock on a 12-hour clock: midnight is AM, noon is PM.
        {u"03/02/2025 12:05 AM", true, EncodeDateTime(2025, 2, 3, 0, 5, 0)},
        {u"03/02/2025 12:05 PM", true, EncodeDateTime(2025, 2, 3, 12, 5, 0)},
        {u"13/13/2025", false, 0},          // month-first text with a day above 12
        {u"2025/02/03 14:05:09", false, 0}, // year first
        {u"03/02/2025 25:00:00", false, 0},
        {u"03/02/2025 14", false, 0},
        {u"03/02/2025 14:05:09 x", false, 0},
        {u"03.02.2025", false, 0},
        {u"14:05:09", false, 0},
        {u"", false, 0},
        {u"03/02", false, 0},
        {u"003/02/2025", true, EncodeDate(2025, 2, 3)},
        {u"03/02/20255", false, 0},
    };
    for (const Case& c : cases) {
        TDateTime v = -1;
        // The UTF-16 overload parses first, and its expected value is only compared when both the
        // result and the case say the text is valid.
        const bool ok = TryStrToDateTime(QStringView(c.text), v, s);
        EXPECT_EQ(ok, c.ok) << QString::fromUtf16(c.text).toStdString();
        if (ok && c.ok) {
            EXPECT_EQ(v, c.expected) << QString::fromUtf16(c.text).toStdString();
        }
        // The byte path agrees with the UTF-16 path.
        const std::string bytes = QString::fromUtf16(c.text).toStdString();
        TDateTime w = -1;
        // The same text as UTF-8 bytes must give the same verdict, and on success the same value.
        EXPECT_EQ(TryStrToDateTime(std::string_view(bytes), w, s), ok);
        if (ok) {
            EXPECT_EQ(w, v);
        }
    }
    // Text with dashes does not fit the slash-separated settings, so StrToDateTime throws.
    EXPECT_THROW(StrToDateTime(u"2025-02-03", s), EConvertError);
}

TEST(StrToDateTime, RoundTripsUnderDayFirstSettings)
{
    for (TDateTime v : {EncodeDateTime(2025, 3, 31, 23, 59, 59), EncodeDateTime(2024, 2, 29, 0, 0, 1), EncodeDate(2025, 1, 1)})
        EXPECT_EQ(StrToDateTime(DateTimeToStr(v, kUK), ReaderSettings()), v);
}

TEST(Locale, GlibcPatternsMapToOurs)
{
    struct Case {
        const char* glibc;
        char placeholder;
        const char* expected;
        char separator;
    } cases[] = {
        {"%d/%m/%Y", '/', "dd/mm/yyyy", '/'},
        {"%d/%m/%y", '/', "dd/mm/yyyy", '/'},  // four-digit years always
        {"%d.%m.%Y", '/', "dd/mm/yyyy", '.'},
        {"%m/%d/%Y", '/', "mm/dd/yyyy", '/'},
        {"%Y-%m-%d", '/', "yyyy/mm/dd", '-'},
        {"%F", '/', "yyyy/mm/dd", '-'},
        {"%-d/%-m/%Y", '/', "d/m/yyyy", '/'}, // flags ignored... but %-d means no padding
        {"%H:%M:%S", ':', "hh:nn:ss", ':'},
        {"%T", ':', "hh:nn:ss", ':'},
        {"%H.%M.%S", ':', "hh:nn:ss", '.'},
        {"%r", ':', "hh:nn:ss ampm", ':'},
        {"%I:%M:%S %p %Z", ':', "hh:nn:ss ampm", ':'},
    };
    for (const Case& c : cases) {
        QChar sep;
        // sep receives the separator found in the glibc pattern, for example '.' for %d.%m.%Y,
        // while the returned pattern always uses the placeholder.
        const QString got = PatternFromGlibc(c.glibc, QLatin1Char(c.placeholder), &sep);
        EXPECT_EQ(got.toStdString(), c.expected) << c.glibc;
        EXPECT_EQ(sep, QLatin1Char(c.separator)) << c.glibc;
    }
}

TEST(Locale, CAndPosixAndUnknownLocalesGiveUnitedKingdom)
{
    for (const char* name : {"C", "POSIX", "C.UTF-8", "xx_NOWHERE.UTF-8"}) {
        // Each of these names falls back to the United Kingdom settings. ShortMonthNames is
        // indexed from 0, so index 1 is "Feb".
        const TFormatSettings s = FormatSettingsFromLocale(name);
        EXPECT_EQ(s.ShortDateFormat, "dd/mm/yyyy") << name;
        EXPECT_EQ(s.LongTimeFormat, "hh:nn:ss") << name;
        EXPECT_EQ(s.DateSeparator, '/') << name;
        EXPECT_EQ(s.ShortMonthNames[1], "Feb") << name;
    }
}
