#include "tools/zeqlog/zeqlogproblemsfrom.h"

#include "app/model/problemreport.h"
#include "tools/zeqlog/clickhouseclient.h"
#include "tools/zeqlog/zeqlogproblems.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace zeq {

namespace {

// The answer holds a row per problem line, session and machine: large for a
// large fleet, but bounded.
constexpr qint64 kMaxAnswerBytes = 512LL * 1024 * 1024;

// The events of one problem line in one session on one machine, summed by the
// server: the report merges them as it merges the sessions of files. The
// example is the latest occurrence's detail, as the report keeps it.
QString ProblemsSql(const QString& table)
{
    return QStringLiteral(
               "SELECT toString(type) AS type, title, session, program, version, machine, "
               "count() AS events, toString(min(time)) AS first, toString(max(time)) AS last, "
               "argMax(detail, time) AS example, extract(detail, '^[^\\r\\n]*') AS line "
               "FROM %1 FINAL WHERE type IN ('error', 'exception') "
               "GROUP BY type, title, line, session, program, version, machine "
               "FORMAT JSONEachRow")
        .arg(table);
}

TDateTime ParseServerTime(const std::string& text)
{
    // "2025-02-03 14:05:09", the table's wall-clock time.
    int y, mo, d, h, mi, s;
    TDateTime date = 0;
    TDateTime time = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6 ||
        !TryEncodeDate(y, mo, d, date) || !TryEncodeTime(h, mi, s, 0, time))
        throw EConvertError(QStringLiteral("'%1' is not a time the server should give").arg(QString::fromStdString(text)));
    return date + time;
}

}  // namespace

void PrintProblemsFromServer(const TZeqlogOptions& options, std::ostream& out)
{
    const TShipOptions& o = options.Ship;
    TClickHouseClient client({o.To, o.User, o.Password});
    const QString answer =
        client.Execute(ProblemsSql(o.Database + QLatin1Char('.') + o.Table), kMaxAnswerBytes);

    TProblemReport report;
    for (const QString& line : answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        nlohmann::json row;
        try {
            row = nlohmann::json::parse(line.toStdString());
            TProblemObservation observation;
            const std::string type = row.at("type").get<std::string>();
            observation.Type = type == "exception" ? eltException : eltError;
            observation.Title = QString::fromStdString(row.at("title").get<std::string>());
            observation.Detail = QString::fromStdString(row.at("example").get<std::string>());
            observation.Session = QString::fromStdString(row.at("session").get<std::string>());
            observation.Program = QString::fromStdString(row.at("program").get<std::string>());
            observation.Version = QString::fromStdString(row.at("version").get<std::string>());
            observation.Machine = QString::fromStdString(row.at("machine").get<std::string>());
            const auto& events = row.at("events");
            observation.Events = events.is_string() ? std::stoll(events.get<std::string>()) : events.get<std::int64_t>();
            observation.First = ParseServerTime(row.at("first").get<std::string>());
            observation.Last = ParseServerTime(row.at("last").get<std::string>());
            report.Add(observation);
        } catch (const EZeqError&) {
            throw;
        } catch (const std::exception& e) {
            throw EConvertError(QStringLiteral("%1: an answer not understood (%2)").arg(o.To, QString::fromUtf8(e.what())));
        }
    }
    options.Json ? WriteProblemsJson(report, out) : WriteProblemLines(report, out);
}

}  // namespace zeq
