// zeqlog's record shapes and its time arguments, in process.
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zeq {
namespace {

// Control characters, quotes and backslashes are escaped, and valid UTF-8 is kept as it is. Each
// byte of a malformed sequence becomes one U+FFFD: the cut-short two bytes give two, the
// three-byte surrogate gives three.
TEST(ZeqlogRecords, JsonStringsAreValidJsonEvenForMalformedText)
{
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c\nd\te\r\x01", "\"a\\\"b\\\\c\\nd\\te\\r\\u0001\""},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},  // é € 😀 kept
        {"x\xFFy", "\"x\xEF\xBF\xBDy\""},                        // a stray byte
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},            // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // a surrogate
        {"end\xE2\x82", "\"end\xEF\xBF\xBD\xEF\xBF\xBD\""},      // cut short
    };
    for (const auto& c : cases) {
        std::string out;
        AppendJsonString(out, c.In);
        EXPECT_EQ(out, c.Out);
        // Checks that nlohmann parses the result, not just that the bytes match.
        EXPECT_TRUE(nlohmann::json::accept(out)) << out;
    }
}

// A field is quoted only if it holds a comma, a double quote, a carriage return or a line feed.
// Inner quotes are doubled, and an empty field stays empty.
TEST(ZeqlogRecords, CsvFieldsQuotedOnlyWhenTheyMustBe)
{
    const struct {
        std::string In;
        std::string Out;
    } cases[] = {
        {"plain text", "plain text"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lone\rreturn", "\"lone\rreturn\""},
        {"lone\nfeed", "\"lone\nfeed\""},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendCsvField(out, c.In);
        EXPECT_EQ(out, c.Out);
    }
}

// The program is what precedes "_" and six digits. Without six digits, or with nothing before
// them, the whole name before the extension is kept.
TEST(ZeqlogRecords, ProgramFromTheFileName)
{
    EXPECT_EQ(ProgramOfLogFile("/logs/Prog_202501.zeqlog"), "Prog");
    EXPECT_EQ(ProgramOfLogFile("zeq-event-log-viewer_202512.zeqlog"), "zeq-event-log-viewer");
    EXPECT_EQ(ProgramOfLogFile("my_tool_2025.zeqlog"), "my_tool_2025");  // not a month
    EXPECT_EQ(ProgramOfLogFile("_202501.zeqlog"), "_202501");             // nothing before the month
}

// Accepts ISO dates and the logs' day/month/year form, with "/" or "-". With EndOfDay, a bare date
// moves to its last second, 23:59:59. A given time is kept as written.
TEST(ZeqlogRecords, FilterTimesInIsoAndTheLogsOwnForm)
{
    const TDateTime day = EncodeDate(2025, 2, 3);
    const TDateTime at = EncodeDateTime(2025, 2, 3, 14, 5, 9);
    const TDateTime lastSecond = EncodeDateTime(2025, 2, 3, 23, 59, 59);
    const struct {
        const char* Text;
        bool EndOfDay;
        std::optional<TDateTime> Expected;
    } cases[] = {
        {"2025-02-03", false, day},
        {"2025-02-03", true, lastSecond},
        {"2025-02-03T14:05:09", true, at},  // a time is taken as it is
        {"2025-02-03 14:05:09", false, at},
        {"2025-02-03T14:05", false, EncodeDateTime(2025, 2, 3, 14, 5, 0)},
        {"03/02/2025 14:05:09", false, at},
        {"03-02-2025", true, lastSecond},
        {"03/02/2025", false, day},
        {"2025-13-01", false, std::nullopt},
        {"2025-02-03T25:00", false, std::nullopt},
        {"2025-02-03T14:05:09+01:00", false, std::nullopt},  // the logs hold no zone
        {"yesterday", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each case is parsed as Latin-1 text, with its EndOfDay flag.
        const auto parsed = ParseFilterTime(QString::fromLatin1(c.Text), c.EndOfDay);
        ASSERT_EQ(parsed.has_value(), c.Expected.has_value()) << c.Text;
        if (parsed) {
            // TDateTime counts days, so 0.1/86400 allows a tenth of a second.
            EXPECT_NEAR(*parsed, *c.Expected, 0.1 / 86400) << c.Text;
        }
    }
}

}  // namespace
}  // namespace zeq
