#include "tools/zeqlog/clickhouseclient.h"

#include "platform/http.h"

#include <QRegularExpression>
#include <QUrl>
#include <set>
#include <zlib.h>

namespace zeq {

namespace {

// Exception codes that ClickHouse servers before 19.x answer with 500 though
// the fault lies in what was sent: parse errors, unknown columns and
// tables, types, rights. Sending the batch again cannot help.
const std::set<int> kRefusedCodes = {
    6,    // CANNOT_PARSE_TEXT
    16,   // NO_SUCH_COLUMN_IN_TABLE
    25,   // CANNOT_PARSE_ESCAPE_SEQUENCE
    26,   // CANNOT_PARSE_QUOTED_STRING
    27,   // CANNOT_PARSE_INPUT_ASSERTION_FAILED
    32,   // ATTEMPT_TO_READ_AFTER_EOF
    36,   // BAD_ARGUMENTS (an unknown Enum element among them)
    38,   // CANNOT_PARSE_DATE
    41,   // CANNOT_PARSE_DATETIME
    43,   // ILLEGAL_TYPE_OF_ARGUMENT
    44,   // ILLEGAL_COLUMN
    47,   // UNKNOWN_IDENTIFIER
    48,   // NOT_IMPLEMENTED
    53,   // TYPE_MISMATCH
    60,   // UNKNOWN_TABLE
    62,   // SYNTAX_ERROR
    69,   // ARGUMENT_OUT_OF_BOUND
    70,   // CANNOT_CONVERT_TYPE
    72,   // CANNOT_PARSE_NUMBER
    81,   // UNKNOWN_DATABASE
    115,  // UNKNOWN_SETTING
    117,  // INCORRECT_DATA (an unknown field in JSONEachRow)
    164,  // READONLY
    170,  // BAD_GET (an unknown cluster)
    192,  // UNKNOWN_USER
    193,  // WRONG_PASSWORD
    194,  // REQUIRED_PASSWORD
    195,  // IP_ADDRESS_NOT_ALLOWED
    497,  // ACCESS_DENIED
    516,  // AUTHENTICATION_FAILED
};

// The server's message, one line, of bounded length for the terminal.
QString ServerMessage(const QByteArray& body)
{
    QString text = QString::fromUtf8(body.left(2000)).simplified();
    if (body.size() > 2000)
        text += QStringLiteral("...");
    return text.isEmpty() ? QStringLiteral("no message") : text;
}

QByteArray Gzip(std::string_view data)
{
    z_stream stream{};
    // Level 1: the rows are repetitive enough that the fastest level gains
    // most of what a higher one would, at a fraction of the time.
    if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw EClickHouseUnavailable(QStringLiteral("cannot start compressing the rows"));
    QByteArray out;
    out.resize(static_cast<qsizetype>(deflateBound(&stream, static_cast<uLong>(data.size()))));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw EClickHouseUnavailable(QStringLiteral("cannot compress the rows"));
    out.resize(static_cast<qsizetype>(written));
    return out;
}

}  // namespace

bool IsRefusal(int httpStatus, const QByteArray& body)
{
    if (httpStatus >= 400 && httpStatus < 500)
        return httpStatus != 408 && httpStatus != 429;
    static const QRegularExpression code(QStringLiteral("^Code: (\\d+)"));
    const QRegularExpressionMatch m = code.match(QString::fromUtf8(body.left(64)));
    return m.hasMatch() && kRefusedCodes.contains(m.captured(1).toInt());
}

TClickHouseClient::TClickHouseClient(TClickHouseEndpoint endpoint) : FEndpoint(std::move(endpoint)) {}

QString TClickHouseClient::Execute(const QString& sql, qint64 maxAnswerBytes)
{
    return Post(sql, {}, false, maxAnswerBytes);
}

void TClickHouseClient::InsertJsonRows(const QString& qualifiedTable, std::string_view rows, bool compress)
{
    const QString sql = QStringLiteral("INSERT INTO %1 FORMAT JSONEachRow").arg(qualifiedTable);
    if (compress)
        Post(sql, Gzip(rows), true, kMaxAnswerBytes);
    else
        Post(sql, QByteArray::fromRawData(rows.data(), static_cast<qsizetype>(rows.size())), false, kMaxAnswerBytes);
}

QString TClickHouseClient::Post(const QString& sql, const QByteArray& body, bool gzipped, qint64 maxAnswerBytes)
{
    // The SQL travels in the address, the rows (or nothing) in the body. A
    // field the table lacks is an error, never silently dropped, whatever the
    // server's profile says.
    const QString address = FEndpoint.Url + QStringLiteral("?query=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(sql)) +
                            QStringLiteral("&input_format_skip_unknown_fields=0");

    THttpClient http;
    http.Limits().MaxBodySize = maxAnswerBytes;
    http.SetConnectTimeout(std::chrono::seconds(10));
    http.SetReadTimeout(std::chrono::seconds(60));
    http.Limits().TotalTimeout = std::chrono::minutes(5);
    if (!FEndpoint.User.isEmpty() || !FEndpoint.Password.isEmpty())
        http.SetHeader("Authorization",
                       "Basic " + (FEndpoint.User.toUtf8() + ':' + FEndpoint.Password.toUtf8()).toBase64());
    if (gzipped)
        http.SetHeader("Content-Encoding", "gzip");
    try {
        const THttpResponse response = http.Post(address, body, "text/plain; charset=UTF-8");
        return QString::fromUtf8(response.Body);
    } catch (const EHttpProtocolError& e) {
        const QString text = QStringLiteral("%1 answered %2: %3")
                                 .arg(FEndpoint.Url)
                                 .arg(e.StatusCode())
                                 .arg(ServerMessage(e.Body()));
        if (IsRefusal(e.StatusCode(), e.Body()))
            throw EClickHouseRefused(text);
        throw EClickHouseUnavailable(text);
    } catch (const EZeqError& e) {
        // The transport's messages name the full address, the statement
        // included; the server's own address is enough here.
        QString text = e.Message();
        text.replace(address, FEndpoint.Url);
        throw EClickHouseUnavailable(text);
    }
}

}  // namespace zeq
