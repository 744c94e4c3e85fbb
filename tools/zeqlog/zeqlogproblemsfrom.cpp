#include "tools/zeqlog/zeqlogproblemsfrom.h"

#include "app/model/problemreport.h"
#include "tools/zeqlog/clickhouseclient.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/zeqlogproblems.h"

#include <QStringList>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace zeq {

namespace {

// The answer holds a row per problem line, session and machine: large for a
// large fleet, but bounded.
constexpr qint64 kMaxAnswerBytes = 512LL * 1024 * 1024;

// Text that a regular expression takes for itself and that the server's
// engine takes the same way, without regard to case, is plain ASCII with no
// character of special meaning. Beyond it the two engines differ (classes,
// anchors, Unicode), so such a pattern is refused rather than answered
// differently.
bool IsPlainAsciiText(const QString& text)
{
    static const QString kSpecial = QStringLiteral("\\^$.|?*+()[]{}");
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.unicode() >= 0x20 && c.unicode() < 0x7f && !kSpecial.contains(c);
    });
}

QString SqlString(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The table's wall-clock time, "2025-02-03 14:05:09".
QString SqlTime(TDateTime time)
{
    std::string text;
    AppendIsoDateTime(text, time);
    text[text.size() - 9] = ' ';
    return SqlString(QString::fromStdString(text));
}

// The conditions of the shared filters, as the files' reading decides them.
QString FilterSql(const TEventFilter& filter)
{
    QStringList types;
    for (const auto& [type, name] : {std::pair{eltError, "error"}, std::pair{eltException, "exception"}})
        if (!filter.Types || filter.Types->contains(type))
            types << SqlString(QLatin1String(name));
    if (types.isEmpty())
        return QStringLiteral("0");  // only the types that are never problems
    QStringList conditions{QStringLiteral("type IN (%1)").arg(types.join(QStringLiteral(", ")))};
    if (filter.From)
        conditions << QStringLiteral("time >= %1").arg(SqlTime(*filter.From));
    if (filter.Until)
        conditions << QStringLiteral("time <= %1").arg(SqlTime(*filter.Until));
    if (!filter.SessionGuid.isEmpty()) {
        // Upper case without braces or surrounding spaces, as sessions are compared.
        QString guid = filter.SessionGuid.trimmed();
        if (guid.startsWith(QLatin1Char('{')) && guid.endsWith(QLatin1Char('}')) && guid.size() >= 2)
            guid = guid.mid(1, guid.size() - 2);
        conditions << QStringLiteral("upperUTF8(replaceRegexpOne(session, "
                                     "'(?s)^[\\t\\n\\v\\f\\r ]*(?:[{](.*)[}]|(.*?))[\\t\\n\\v\\f\\r ]*$', '\\\\1\\\\2')) = %1")
                          .arg(SqlString(guid.toUpper()));
    }
    if (!filter.Text.isEmpty()) {
        // In a group: the server looks for a pattern's literal text before
        // running it, and that look ignores a bare leading (?i).
        const QString pattern = SqlString(QStringLiteral("(?i)(?:%1)").arg(filter.Text));
        conditions << QStringLiteral("(match(title, %1) OR match(detail, %1))").arg(pattern);
    }
    return conditions.join(QStringLiteral(" AND "));
}

// The events of one problem line in one session on one machine, summed by the
// server: the report merges them as it merges the sessions of files. The
// example is the latest occurrence's detail, as the report keeps it.
QString ProblemsSql(const QString& table, const TEventFilter& filter)
{
    return QStringLiteral(
               "SELECT toString(type) AS type, title, session, program, version, machine, "
               "count() AS events, toString(min(time)) AS first, toString(max(time)) AS last, "
               "argMax(detail, time) AS example, extract(detail, '^[^\\r\\n]*') AS line "
               "FROM %1 FINAL WHERE %2 "
               "GROUP BY type, title, line, session, program, version, machine "
               "FORMAT JSONEachRow")
        .arg(table, FilterSql(filter));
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

QString ServerFilterRefusal(const TEventFilter& filter)
{
    if (!filter.Text.isEmpty() && (!filter.RegularExpression || !IsPlainAsciiText(filter.Text)))
        return QStringLiteral("--grep: problems --from takes plain ASCII text only (letters, digits, spaces and "
                              "punctuation other than \\^$.|?*+()[]{}), as the server's regular expressions "
                              "would not answer as ours do");
    return {};
}

void PrintProblemsFromServer(const TZeqlogOptions& options, std::ostream& out)
{
    const TShipOptions& o = options.Ship;
    TClickHouseClient client({o.To, o.User, o.Password});
    const QString answer =
        client.Execute(ProblemsSql(o.Database + QLatin1Char('.') + o.Table, options.Filter), kMaxAnswerBytes);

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
