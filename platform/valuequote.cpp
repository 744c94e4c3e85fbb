/*
 * Escapes invisible characters and cuts long values for display. Quote wraps a prefix in single
 * quotes, escapes each invisible UTF-16 unit, and appends the full length when the value was cut.
 * Prefix chooses the cut without splitting a surrogate pair. EscapeForLine applies the same
 * escaping to a whole value, with no quotes and no cut.
 */
#include "platform/valuequote.h"

#include <algorithm>

namespace zeq {

namespace {

bool IsInvisible(char16_t c)
{
    // C0 and C1 controls, DEL, the line and paragraph separators and the byte order mark. The
    // check is made per UTF-16 unit, so surrogates pass through unchanged.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

void AppendEscaped(QString& out, char16_t c)
{
    switch (c) {
    case u'\n': out += QLatin1String("\\n"); return;
    case u'\r': out += QLatin1String("\\r"); return;
    case u'\t': out += QLatin1String("\\t"); return;
    case 0: out += QLatin1String("\\0"); return;
    default: break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u{%1}").arg(static_cast<unsigned>(c), 4, 16, QLatin1Char('0'));
}

QString Quote(QStringView prefix, qsizetype totalChars, qsizetype maxChars)
{
    QString out;
    out.reserve(prefix.size() + 24);
    out += QLatin1Char('\'');
    for (const QChar ch : prefix) {
        if (IsInvisible(ch.unicode()))
            AppendEscaped(out, ch.unicode());
        else
            out += ch;
    }
    out += QLatin1Char('\'');
    if (totalChars > maxChars)
        out += QStringLiteral("... (%1 characters)").arg(totalChars);
    return out;
}

QStringView Prefix(QStringView value, qsizetype maxChars)
{
    qsizetype cut = std::min(value.size(), maxChars);
    // Never split a surrogate pair.
    if (cut > 0 && cut < value.size() && QChar::isHighSurrogate(value[cut - 1].unicode()))
        --cut;
    return value.first(cut);
}

}  // namespace

QString QuoteValue(QStringView value, qsizetype maxChars)
{
    return Quote(Prefix(value, maxChars), value.size(), maxChars);
}

QString QuoteValue(std::string_view utf8, qsizetype maxChars)
{
    // Characters as UTF-16 units counted from the bytes: a lead byte of a
    // four-byte sequence stands for two units, continuation bytes for none.
    qsizetype units = 0;
    std::size_t prefixBytes = utf8.size();
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        // prefixBytes marks the byte where the unit count first reaches maxChars, so only that
        // much is decoded, while units keeps counting to give the total.
        if (units >= maxChars && prefixBytes == utf8.size())
            prefixBytes = i;
        units += byte >= 0xF0 ? 2 : 1;
    }
    const QString prefix = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(prefixBytes));
    // The max keeps the reported total at least as long as the decoded prefix.
    return Quote(Prefix(prefix, maxChars), std::max(units, prefix.size()), maxChars);
}

namespace {

const QChar* FirstInvisible(QStringView value)
{
    return std::find_if(value.begin(), value.end(), [](QChar ch) { return IsInvisible(ch.unicode()); });
}

}  // namespace

QString EscapeForLine(const QString& value)
{
    // Returning the argument itself lets QString's implicit sharing avoid a copy when nothing
    // needs escaping.
    return FirstInvisible(value) == QStringView(value).end() ? value : EscapeForLine(QStringView(value));
}

QString EscapeForLine(QStringView value)
{
    const auto* first = FirstInvisible(value);
    if (first == value.end())
        return value.toString();  // the usual case, copied at once
    QString out;
    out.reserve(value.size() + 8);
    out += value.first(first - value.begin());
    for (const QChar ch : value.sliced(first - value.begin())) {
        if (IsInvisible(ch.unicode()))
            AppendEscaped(out, ch.unicode());
        else
            out += ch;
    }
    return out;
}

}  // namespace zeq
