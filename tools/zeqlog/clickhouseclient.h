#pragma once
// A small client of ClickHouse's HTTP interface: statements and inserts of
// JSON rows, with the server's failures split into those worth trying again
// and those that are not.
#include "platform/errors.h"

#include <QString>
#include <functional>
#include <string>
#include <string_view>

namespace zeq {

// The server said no to what was sent (a table that does not match, a wrong
// password, bad SQL): sending the same again would fail the same way.
ZEQ_DECLARE_ERROR(EClickHouseRefused, EZeqError);
// No answer, or a passing trouble of the server (5xx for overload, a restart):
// worth sending again later.
ZEQ_DECLARE_ERROR(EClickHouseUnavailable, EZeqError);

struct TClickHouseEndpoint {
    QString Url;  // http(s)://host:port/, without user and password
    QString User;
    QString Password;
};

class TClickHouseClient {
public:
    explicit TClickHouseClient(TClickHouseEndpoint endpoint);

    // Runs one statement; returns what the server answered (at most
    // `maxAnswerBytes`, or the error says so).
    QString Execute(const QString& sql, qint64 maxAnswerBytes = kMaxAnswerBytes);
    // INSERT INTO `table` FORMAT JSONEachRow with `rows` (one JSON object a
    // line) as the body, gzip-compressed when `compress`.
    void InsertJsonRows(const QString& qualifiedTable, std::string_view rows, bool compress);
    // The same with a body sent as it is made: `next` gives the rows chunk by
    // chunk (true with one, false after the last); what it raises abandons the
    // request, which the server then does not complete.
    using TRowChunks = std::function<bool(std::string& chunk)>;
    void InsertJsonRows(const QString& qualifiedTable, const TRowChunks& next, bool compress);

    const QString& Url() const { return FEndpoint.Url; }

    // Error answers and statement results are read up to this size.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

private:
    QString Post(const QString& sql, const QByteArray* body, const TRowChunks* chunks, bool gzipped,
                 qint64 maxAnswerBytes);

    TClickHouseEndpoint FEndpoint;
};

// Whether a failure answer means "refused" (see above): every 4xx but 408 and
// 429, and the 5xx that old servers give for bad data or schema ("Code: 117").
bool IsRefusal(int httpStatus, const QByteArray& body);

}  // namespace zeq
