#include "tools/zeqlog/clickhouseclient.h"

#include "platform/http.h"

#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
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

// Compresses a body chunk by chunk as it is sent.
class TGzipStream {
public:
    TGzipStream()
    {
        // Level 1: the rows are repetitive enough that the fastest level gains
        // most of what a higher one would, at a fraction of the time.
        if (deflateInit2(&FStream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EClickHouseUnavailable(QStringLiteral("cannot start compressing the rows"));
    }
    ~TGzipStream() { deflateEnd(&FStream); }
    TGzipStream(const TGzipStream&) = delete;
    TGzipStream& operator=(const TGzipStream&) = delete;

    // Appends the compressed form of `data` to `out`; `last` ends the stream.
    void Add(std::string_view data, bool last, std::string& out)
    {
        constexpr std::size_t kStep = 64 * 1024;
        FStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
        FStream.avail_in = static_cast<uInt>(data.size());
        while (true) {
            const std::size_t before = out.size();
            out.resize(before + kStep);
            FStream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
            FStream.avail_out = static_cast<uInt>(kStep);
            const int rc = deflate(&FStream, last ? Z_FINISH : Z_NO_FLUSH);
            out.resize(before + kStep - FStream.avail_out);
            if (rc == Z_STREAM_ERROR)
                throw EClickHouseUnavailable(QStringLiteral("cannot compress the rows"));
            if (last ? rc == Z_STREAM_END : FStream.avail_in == 0 && FStream.avail_out != 0)
                return;
        }
    }

private:
    z_stream FStream{};
};

// Hands the chunks to the HTTP client as it asks for bytes, compressed or not.
class TChunkReader {
public:
    TChunkReader(const TClickHouseClient::TRowChunks& next, bool compress) : FNext(next)
    {
        if (compress)
            FGzip.emplace();
    }

    std::size_t Read(char* buffer, std::size_t size) noexcept
    {
        try {
            while (FAt == FPending.size()) {
                if (FEnded)
                    return 0;
                FPending.clear();
                FAt = 0;
                std::string chunk;
                const bool more = FNext(chunk);
                if (!FGzip) {
                    FPending = std::move(chunk);
                    FEnded = !more;
                } else {
                    FGzip->Add(chunk, !more, FPending);
                    FEnded = !more;
                }
            }
            const std::size_t n = std::min(size, FPending.size() - FAt);
            std::memcpy(buffer, FPending.data() + FAt, n);
            FAt += n;
            return n;
        } catch (...) {
            FFailure = std::current_exception();
            return THttpClient::kAbortBody;
        }
    }

    // What the chunks' source raised, if anything.
    std::exception_ptr Failure() const { return FFailure; }

private:
    const TClickHouseClient::TRowChunks& FNext;
    std::optional<TGzipStream> FGzip;
    std::string FPending;
    std::size_t FAt = 0;
    bool FEnded = false;
    std::exception_ptr FFailure;
};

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
    const QByteArray none;
    return Post(sql, &none, nullptr, false, maxAnswerBytes);
}

void TClickHouseClient::InsertJsonRows(const QString& qualifiedTable, std::string_view rows, bool compress)
{
    bool given = false;
    InsertJsonRows(
        qualifiedTable,
        [&](std::string& chunk) {
            if (given)
                return false;
            chunk.assign(rows);
            given = true;
            return true;
        },
        compress);
}

void TClickHouseClient::InsertJsonRows(const QString& qualifiedTable, const TRowChunks& next, bool compress)
{
    Post(QStringLiteral("INSERT INTO %1 FORMAT JSONEachRow").arg(qualifiedTable), nullptr, &next, compress,
         kMaxAnswerBytes);
}

QString TClickHouseClient::Post(const QString& sql, const QByteArray* body, const TRowChunks* chunks, bool gzipped,
                                qint64 maxAnswerBytes)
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
    std::optional<TChunkReader> reader;
    if (chunks)
        reader.emplace(*chunks, gzipped);
    try {
        const QByteArray contentType = "text/plain; charset=UTF-8";
        const THttpResponse response =
            reader ? http.PostStream(
                         address, [&](char* buffer, std::size_t size) { return reader->Read(buffer, size); },
                         contentType)
                   : http.Post(address, *body, contentType);
        return QString::fromUtf8(response.Body);
    } catch (const EHttpProtocolError& e) {
        if (reader && reader->Failure())
            std::rethrow_exception(reader->Failure());
        const QString text = QStringLiteral("%1 answered %2: %3")
                                 .arg(FEndpoint.Url)
                                 .arg(e.StatusCode())
                                 .arg(ServerMessage(e.Body()));
        if (IsRefusal(e.StatusCode(), e.Body()))
            throw EClickHouseRefused(text);
        throw EClickHouseUnavailable(text);
    } catch (const EZeqError& e) {
        if (reader && reader->Failure())
            std::rethrow_exception(reader->Failure());
        // The transport's messages name the full address, the statement
        // included; the server's own address is enough here.
        QString text = e.Message();
        text.replace(address, FEndpoint.Url);
        throw EClickHouseUnavailable(text);
    }
}

}  // namespace zeq
