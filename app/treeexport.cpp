/*
 * Turns the event tree model into CSV or JSON bytes and writes them to a file. The model has three
 * levels: top rows are days, their children are sessions, and the sessions' children are events.
 * Both exporters walk these rows in model order and ask the caller's nodeData callback for the
 * session and event records behind them; rows without such a record are skipped. Dates, types and
 * messages are the texts the model displays, while GUIDs, titles and details come from the
 * records. ExportEventTree picks the exporter by format and saves through QSaveFile, so the target
 * changes only on commit.
 */
#include "app/treeexport.h"

#include "platform/datetime.h"
#include "platform/errors.h"

#include <QSaveFile>
#include <nlohmann/json.hpp>

namespace zeq {

namespace {

// Reads a sibling cell of `index` (same row, same parent, but in `column`) as the view would
// display it.
QString Text(const QAbstractItemModel& model, const QModelIndex& index, int column)
{
    return model.index(index.row(), column, index.parent()).data(Qt::DisplayRole).toString();
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A session without a recorded start or finish holds NoSessionDate and exports as an empty string,
// not as a formatted date.
QString SessionDate(TDateTime value)
{
    return value == NoSessionDate ? QString() : DateTimeToStr(value, ProcessFormatSettings());
}

// Calls `event(day, session, event)` for every event the model holds, in order.
template <class F>
void ForEachEvent(const QAbstractItemModel& model, F&& event)
{
    // Exactly three levels are visited. Day and session indexes are passed along so the callback
    // can read their texts and records.
    for (int d = 0; d < model.rowCount(); ++d) {
        const QModelIndex day = model.index(d, 0);
        for (int s = 0; s < model.rowCount(day); ++s) {
            const QModelIndex session = model.index(s, 0, day);
            for (int e = 0; e < model.rowCount(session); ++e)
                event(day, session, model.index(e, 0, session));
        }
    }
}

// Quotes only when the text holds a comma, quote, CR or LF, doubling inner quotes: a"b becomes
// "a""b" in quotes, while plain text passes unchanged.
QString CsvField(QString text)
{
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')))
        return text;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

TExportFormat ExportFormatFor(const QString& fileName)
{
    return fileName.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ? TExportFormat::Json : TExportFormat::Csv;
}

QByteArray EventTreeAsCsv(const QAbstractItemModel& model, const TNodeDataOf& nodeData)
{
    QString out = QStringLiteral("Day,Session,Event date,Event Type,Message,Detail\r\n");
    ForEachEvent(model, [&](const QModelIndex& day, const QModelIndex& session, const QModelIndex& event) {
        const std::optional<TLogNodeData> sessionNode = nodeData(session);
        const std::optional<TLogNodeData> eventNode = nodeData(event);
        // An event line is written only when both the event and its session resolve to records;
        // otherwise the whole line is left out rather than written with blanks.
        if (!sessionNode || !sessionNode->LogSession || !eventNode || !eventNode->LogEvent)
            return;
        // The session column holds the record's GUID, not the session row's text, and the detail
        // also comes from the event record.
        const QStringList fields = {Text(model, day, 0), sessionNode->LogSession->SessionGUID(),
                                    Text(model, event, TEventTreeModel::ColEventDate),
                                    Text(model, event, TEventTreeModel::ColEventType),
                                    Text(model, event, TEventTreeModel::ColMessage), eventNode->LogEvent->Detail()};
        QStringList quoted;
        for (const QString& field : fields)
            quoted << CsvField(field);
        out += quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    });
    return out.toUtf8();
}

QByteArray EventTreeAsJson(const QAbstractItemModel& model, const TNodeDataOf& nodeData)
{
    // ordered_json keeps keys in insertion order, so each object prints as written here rather
    // than alphabetically.
    nlohmann::ordered_json days = nlohmann::ordered_json::array();
    for (int d = 0; d < model.rowCount(); ++d) {
        const QModelIndex day = model.index(d, 0);
        nlohmann::ordered_json sessions = nlohmann::ordered_json::array();
        for (int s = 0; s < model.rowCount(day); ++s) {
            const QModelIndex session = model.index(s, 0, day);
            const std::optional<TLogNodeData> sessionNode = nodeData(session);
            // A session row without a record is dropped together with its events, but its day is
            // still written, possibly with an empty sessions array.
            if (!sessionNode || !sessionNode->LogSession)
                continue;
            nlohmann::ordered_json events = nlohmann::ordered_json::array();
            for (int e = 0; e < model.rowCount(session); ++e) {
                const QModelIndex event = model.index(e, 0, session);
                const std::optional<TLogNodeData> eventNode = nodeData(event);
                if (!eventNode || !eventNode->LogEvent)
                    continue;
                events.push_back({{"date", Utf8(Text(model, event, TEventTreeModel::ColEventDate))},
                                  {"type", Utf8(Text(model, event, TEventTreeModel::ColEventType))},
                                  {"title", Utf8(eventNode->LogEvent->Title())},
                                  {"detail", Utf8(eventNode->LogEvent->Detail())}});
            }
            const TLogSession& logSession = *sessionNode->LogSession;
            sessions.push_back({{"session", Utf8(logSession.SessionGUID())},
                                {"start", Utf8(SessionDate(logSession.FSessionStart))},
                                {"finish", Utf8(SessionDate(logSession.FSessionEnd))},
                                {"events", std::move(events)}});
        }
        days.push_back({{"day", Utf8(Text(model, day, 0))}, {"sessions", std::move(sessions)}});
    }
    // Indented by two spaces, with a newline ending the file.
    return QByteArray::fromStdString(days.dump(2) + "\n");
}

void ExportEventTree(const QAbstractItemModel& model, const TNodeDataOf& nodeData, const QString& fileName,
                     TExportFormat format)
{
    // The whole content is built in memory before the file is opened.
    const QByteArray content =
        format == TExportFormat::Json ? EventTreeAsJson(model, nodeData) : EventTreeAsCsv(model, nodeData);
    QSaveFile file(fileName);
    // A failed open, short write or failed commit raises with the file name and QSaveFile's error
    // text; without a commit QSaveFile drops its temporary file and the target keeps its old
    // content.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw EInOutError(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
}

}  // namespace zeq
