/*
 * Tests QuoteValue and EscapeForLine. QuoteValue wraps a value in quotes, escapes control and
 * separator characters, and cuts it to maxChars whole characters, adding the full count when it
 * cuts. The UTF-8 and QString overloads must give the same result for every case.
 */
#include "platform/valuequote.h"

#include <gtest/gtest.h>

using namespace zeq;

TEST(ValueQuoteTest, QuotesAShortPrintablePrefixAndTheLengthWhenCut)
{
    struct Case {
        std::string utf8;
        qsizetype maxChars;
        QString expected;
    } cases[] = {
        {"03/02/2025", 60, QStringLiteral("'03/02/2025'")},
        {"", 60, QStringLiteral("''")},
        {std::string("a\0b\tc\nd\re\x1f\x7f", 11), 60, QStringLiteral("'a\\0b\\tc\\nd\\re\\x1f\\x7f'")},
        {"abcdefgh", 3, QStringLiteral("'abc'... (8 characters)")},
        {"abc", 3, QStringLiteral("'abc'")},
        // Multi-byte characters count as characters, and are never split.
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2, QStringLiteral("'\u00e9\u00e9'... (4 characters)")},
        {"a\xf0\x9f\x98\x80z", 2, QStringLiteral("'a'... (4 characters)")},
        {"\xe2\x80\xa8", 60, QStringLiteral("'\\u{2028}'")},
    };
    // Each case runs through both overloads.
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteValue(std::string_view(c.utf8), c.maxChars), c.expected) << c.utf8;
        EXPECT_EQ(QuoteValue(QString::fromUtf8(c.utf8.data(), static_cast<qsizetype>(c.utf8.size())), c.maxChars),
                  c.expected)
            << c.utf8;
    }
}

TEST(ValueQuoteTest, HugeValuesGiveShortQuotes)
{
    const std::string huge(10 * 1024 * 1024, '\n');
    const QString quoted = QuoteValue(std::string_view(huge));
    // "\n" escapes to two characters, so the bound allows twice the limit plus room for the
    // suffix; the count, 10485760, is 10 × 1024 × 1024.
    EXPECT_LT(quoted.size(), 2 * kQuotedValueMaxChars + 40);
    EXPECT_TRUE(quoted.endsWith(QStringLiteral("... (10485760 characters)"))) << quoted.toStdString();
}

TEST(ValueQuoteTest, EscapeForLineKeepsAValueToOneField)
{
    // A backslash already in the text is not doubled.
    EXPECT_EQ(EscapeForLine(u"{A}\tB\r\nC\\D"), QStringLiteral("{A}\\tB\\r\\nC\\D"));
    EXPECT_EQ(EscapeForLine(u"plain text"), QStringLiteral("plain text"));
    // The same from a QString, escaped or handed back as it is.
    EXPECT_EQ(EscapeForLine(QStringLiteral("{A}\tB\r\n")), QStringLiteral("{A}\\tB\\r\\n"));
    EXPECT_EQ(EscapeForLine(QString::fromUtf16(u"x\u2028")), QStringLiteral("x\\u{2028}"));
    EXPECT_EQ(EscapeForLine(QStringLiteral("plain text")), QStringLiteral("plain text"));
}
