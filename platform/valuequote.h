#pragma once
// Quoting values taken from untrusted files into messages: a short prefix,
// printable, with the length of the whole value when it was cut, so that a
// huge or binary value never floods a dialog, a terminal or a log.
#include <QString>
#include <QStringView>
#include <string_view>

namespace zeq {

inline constexpr qsizetype kQuotedValueMaxChars = 60;

// 'text' with control characters, NUL and other invisible separators escaped
// (\n, \t, \r, \0, \xNN, \u{NNNN}); a value longer than maxChars characters
// is cut and followed by "... (N characters)".
QString QuoteValue(QStringView value, qsizetype maxChars = kQuotedValueMaxChars);
// The same for UTF-8 bytes; only the quoted prefix is decoded.
QString QuoteValue(std::string_view utf8, qsizetype maxChars = kQuotedValueMaxChars);

// Tabs, line breaks and other control characters escaped as in QuoteValue, so
// that a value keeps to one field of a tab-separated line.
QString EscapeForLine(QStringView value);
// The same; a value with nothing to escape is returned as it is, shared.
QString EscapeForLine(const QString& value);

}  // namespace zeq
