#include "tools/zeqlog/eventrecords.h"

#include "platform/valuequote.h"

#include <QFileInfo>
#include <QRegularExpression>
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

// Walks `text`, handing plain runs to `out` whole and each byte that needs
// care (below 0x20, or one of `special`) to `escape`; malformed UTF-8 becomes
// U+FFFD.
template <typename Escape>
void AppendWith(std::string& out, std::string_view text, std::string_view special, Escape escape)
{
    std::size_t plain = 0;
    std::size_t i = 0;
    const auto flush = [&] { out.append(text.data() + plain, i - plain); };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = Utf8SequenceLength(text, i);
            if (length > 0) {
                i += length;
                continue;
            }
            flush();
            out += kReplacement;
            plain = ++i;
        } else if (c < 0x20 || special.find(static_cast<char>(c)) != std::string_view::npos) {
            flush();
            escape(out, static_cast<char>(c));
            plain = ++i;
        } else {
            ++i;
        }
    }
    flush();
}

bool NeedsCsvQuotes(std::string_view text)
{
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

std::string IsoDateTimeText(TDateTime value)
{
    const DateTimeParts p = DecodeDateTime(value);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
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

QString ProgramOfLogFile(const QString& fileName)
{
    static const QRegularExpression month(QStringLiteral("_\\d{6}$"));
    QString base = QFileInfo(fileName).completeBaseName();
    const QRegularExpressionMatch match = month.match(base);
    if (match.hasMatch() && match.capturedStart() > 0)
        base.truncate(match.capturedStart());
    return base;
}

void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    AppendWith(out, text, "\"\\", [](std::string& o, char c) {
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
    AppendWith(out, text, "\"", [](std::string& o, char c) {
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
    out += IsoDateTimeText(r.Time);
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
    out += IsoDateTimeText(r.Time);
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
    out += IsoDateTimeText(r.Time);
    out += '\t';
    out += EventTypeName(r.Type);
    for (const std::string_view field : {r.Title, r.Detail, r.Session, r.File}) {
        out += '\t';
        out += EscapeForLine(QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()))).toStdString();
    }
    out += '\n';
}

}  // namespace zeq
