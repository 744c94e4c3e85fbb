#include "tools/zeqlog/eventrecords.h"

#include "platform/valuequote.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cstdio>

namespace zeq {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence that starts at text[i] (a byte of
// 0x80 or more), or 0 when it is malformed: overlong forms, surrogates and
// values past U+10FFFF included.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    return length;
}

// Which bytes a writer must look at: controls, bytes of multi-byte UTF-8
// sequences (to check them) and the format's own specials. One table look-up
// a byte keeps the plain runs, nearly all of a log's text, cheap.
using TCareTable = std::array<bool, 256>;

constexpr TCareTable CareTable(std::string_view special)
{
    TCareTable table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = c < 0x20 || c >= 0x80;
    for (const char c : special)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}

constexpr TCareTable kJsonCare = CareTable("\"\\");
constexpr TCareTable kCsvCare = CareTable("\"");

// Walks `text`, handing plain runs to `out` whole and each byte that needs
// care (below 0x20, or a special of `care`) to `escape`; malformed UTF-8
// becomes U+FFFD.
template <typename Escape>
void AppendWith(std::string& out, std::string_view text, const TCareTable& care, Escape escape)
{
    std::size_t plain = 0;
    std::size_t i = 0;
    const auto flush = [&] { out.append(text.data() + plain, i - plain); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!care[c]) {
            ++i;
        } else if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length > 0) {
                i += length;
                continue;
            }
            flush();
            out += kReplacement;
            plain = ++i;
        } else {
            flush();
            escape(out, static_cast<char>(c));
            plain = ++i;
        }
    }
    flush();
}

// Writes `value` right-aligned in `width` digits, zero-padded, and returns
// the end; a wider value keeps its last digits, as a field is fixed.
char* PutDigits(char* at, int value, int width)
{
    unsigned rest = value < 0 ? 0u : static_cast<unsigned>(value);
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }
    return at + width;
}

// A table, not find_first_of: that looks each byte up in the set with memchr.
constexpr std::array<bool, 256> kCsvQuoteCause = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view(",\"\r\n"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool NeedsCsvQuotes(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return kCsvQuoteCause[static_cast<unsigned char>(c)]; });
}

}  // namespace

void AppendIsoDateTime(std::string& out, TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    char text[19];
    char* at = PutDigits(text, p.Year, 4);
    *at++ = '-';
    at = PutDigits(at, p.Month, 2);
    *at++ = '-';
    at = PutDigits(at, p.Day, 2);
    *at++ = 'T';
    at = PutDigits(at, p.Hour, 2);
    *at++ = ':';
    at = PutDigits(at, p.Minute, 2);
    *at++ = ':';
    at = PutDigits(at, p.Second, 2);
    out.append(text, static_cast<std::size_t>(at - text));
}

std::string IsoDateTimeText(TDateTime value)
{
    std::string text;
    AppendIsoDateTime(text, value);
    return text;
}

std::string EventTypeName(TZEQ_EventLogType type)
{
    switch (type) {
    case eltInformation: return "information";
    case eltWarning: return "warning";
    case eltError: return "error";
    case eltException: return "exception";
    }
    return std::to_string(static_cast<int>(type));
}

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    AppendWith(out, text, kJsonCare, [](std::string& o, char c) {
        switch (c) {
        case '"': o += "\\\""; break;
        case '\\': o += "\\\\"; break;
        case '\n': o += "\\n"; break;
        case '\r': o += "\\r"; break;
        case '\t': o += "\\t"; break;
        default: {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            o += escaped;
        }
        }
    });
    out += '"';
}

void AppendCsvField(std::string& out, std::string_view text)
{
    const bool quoted = NeedsCsvQuotes(text);
    if (quoted)
        out += '"';
    AppendWith(out, text, kCsvCare, [](std::string& o, char c) {
        if (c == '"')
            o += "\"\"";
        else
            o += c;  // control characters pass as they are; line breaks are inside quotes
    });
    if (quoted)
        out += '"';
}

void AppendJsonRecord(std::string& out, const TEventRecord& r)
{
    out += "{\"time\":\"";
    AppendIsoDateTime(out, r.Time);
    out += "\",\"type\":\"";
    out += EventTypeName(r.Type);
    out += "\",\"title\":";
    AppendJsonString(out, r.Title);
    out += ",\"detail\":";
    AppendJsonString(out, r.Detail);
    out += ",\"session\":";
    AppendJsonString(out, r.Session);
    out += ",\"program\":";
    AppendJsonString(out, r.Program);
    out += ",\"file\":";
    AppendJsonString(out, r.File);
    out += "}\n";
}

void AppendCsvHeader(std::string& out)
{
    out += "time,type,title,detail,session,program,file\r\n";
}

void AppendCsvRecord(std::string& out, const TEventRecord& r)
{
    AppendIsoDateTime(out, r.Time);
    out += ',';
    out += EventTypeName(r.Type);
    for (const std::string_view field : {r.Title, r.Detail, r.Session, r.Program, r.File}) {
        out += ',';
        AppendCsvField(out, field);
    }
    out += "\r\n";  // as RFC 4180 has it
}

void AppendTextRecord(std::string& out, const TEventRecord& r)
{
    AppendIsoDateTime(out, r.Time);
    out += '\t';
    out += EventTypeName(r.Type);
    for (const std::string_view field : {r.Title, r.Detail, r.Session, r.File}) {
        out += '\t';
        out += EscapeForLine(QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()))).toStdString();
    }
    out += '\n';
}

}  // namespace zeq
