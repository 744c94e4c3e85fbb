#include "app/model/eventsessionreader.h"

#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"

#include "logstore/logfileformat.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "platform/valuequote.h"

#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <vector>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zeq {

namespace {

// Titles come from a small set: share one QString per distinct title instead
// of converting and allocating it for every row.
class TitleCache {
public:
    QString Get(std::string_view utf8)
    {
        if (auto it = FTitles.find(utf8); it != FTitles.end())
            return it->second;
        QString title = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
        if (FTitles.size() < kMaxTitles)
            FTitles.emplace(std::string(utf8), title);
        return title;
    }

private:
    static constexpr std::size_t kMaxTitles = 4096;
    std::unordered_map<std::string, QString, StringHash, std::equal_to<>> FTitles;
};

class RowReader {
public:
    RowReader(const QString& fileName, sqlite3_stmt* statement) : FFileName(fileName), FStatement(statement)
    {
        for (const char* name : {"EventTime", "Title", "Detail", "EventType", "SessionGuid"}) {
            const int index = ColumnIndex(name);
            if (index < 0)
                throw EDatabaseError(QStringLiteral("%1: table Logs has no column %2").arg(fileName, QLatin1String(name)));
            FColumns.push_back(index);
        }
    }

    std::string_view Text(int which, std::int64_t row) const
    {
        const int column = FColumns[static_cast<std::size_t>(which)];
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
        if (!text) {
            if (sqlite3_column_type(FStatement, column) == SQLITE_NULL)
                throw EConvertError(QStringLiteral("%1: row %2, column %3: NULL cannot be read as text")
                                        .arg(FFileName).arg(row).arg(ColumnName(which)));
            throw EDatabaseError(QStringLiteral("%1: row %2, column %3: out of memory reading the value")
                                     .arg(FFileName).arg(row).arg(ColumnName(which)));
        }
        return {text, static_cast<std::size_t>(sqlite3_column_bytes(FStatement, column))};
    }

    std::int64_t Integer(int which) const
    {
        return sqlite3_column_int64(FStatement, FColumns[static_cast<std::size_t>(which)]);
    }

    QString ColumnName(int which) const
    {
        return QString::fromUtf8(sqlite3_column_name(FStatement, FColumns[static_cast<std::size_t>(which)]));
    }

private:
    int ColumnIndex(const char* name) const
    {
        // By name, as the query selects "*": column order in the file is not ours to assume.
        const int count = sqlite3_column_count(FStatement);
        for (int i = 0; i < count; ++i)
            if (sqlite3_stricmp(sqlite3_column_name(FStatement, i), name) == 0)
                return i;
        return -1;
    }

    const QString& FFileName;
    sqlite3_stmt* FStatement;
    std::vector<int> FColumns;
};

enum Column { ColEventTime, ColTitle, ColDetail, ColEventType, ColSessionGuid };

}  // namespace

TLogSession* TSessionAppender::SessionFor(std::string_view guid)
{
    auto it = FByGuid.find(guid);
    if (it == FByGuid.end()) {
        auto session = std::make_unique<TLogSession>();
        session->SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
        it = FByGuid.emplace(std::string(guid), session.get()).first;
        FSessions.push_back(std::move(session));
    }
    return it->second;
}

void TSessionAppender::Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t)
{
    session->AddEvent(std::move(event));
}

void ReadLogRows(const QString& aLogFilename, sqlite3* db, sqlite3_stmt* statement, TRowSink& sink,
                 TReadControl* control, int rowidColumn)
{
    RowReader row(aLogFilename, statement);
    TitleCache titles;
    TLogSession* lastSession = nullptr;
    std::string lastGuid;

    std::int64_t rowNumber = 0;
    for (;;) {
        const int step = sqlite3_step(statement);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            throw SQLite::Exception(db, step);
        ++rowNumber;
        if (control) {
            if (control->Cancelled())
                throw EReadCancelled(QStringLiteral("%1: reading was cancelled").arg(aLogFilename));
            control->AddRowsRead(1);
        }
        auto event = std::make_unique<TLogEvent>();

        const std::string_view timeText = row.Text(ColEventTime, rowNumber);
        TDateTime when = 0;
        // ASCII (the usual case) is read from the bytes; anything else as text.
        const bool ascii = std::all_of(timeText.begin(), timeText.end(), [](char c) { return (c & 0x80) == 0; });
        const bool ok = ascii ? TryReadEventTime(timeText, when)
                              : TryReadEventTime(QString::fromUtf8(timeText.data(),
                                                                   static_cast<qsizetype>(timeText.size())),
                                                 when);
        if (!ok)
            throw EConvertError(QStringLiteral("%1: row %2, column %3: %4 is not a valid date and time")
                                    .arg(aLogFilename).arg(rowNumber).arg(row.ColumnName(ColEventTime),
                                                                          QuoteValue(timeText)));
        event->SetEventDate(when);

        event->SetTitle(titles.Get(row.Text(ColTitle, rowNumber)));
        const std::string_view detail = row.Text(ColDetail, rowNumber);
        if (!detail.empty())
            event->SetDetailUtf8(QByteArray(detail.data(), static_cast<qsizetype>(detail.size())));
        event->SetZEQ_EventLogType(static_cast<TZEQ_EventLogType>(static_cast<std::uint8_t>(row.Integer(ColEventType))));

        // Rows of one session usually follow each other; the sink's map serves the rest.
        const std::string_view guid = row.Text(ColSessionGuid, rowNumber);
        if (!lastSession || guid != lastGuid) {
            lastSession = sink.SessionFor(guid);
            lastGuid.assign(guid);
        }
        const std::int64_t rowid = rowidColumn >= 0 ? sqlite3_column_int64(statement, rowidColumn) : 0;
        sink.Add(lastSession, std::move(event), rowid);
    }
}

void GetEventSessions(const QString& aLogFilename, TLogSessionList& sessions, TReadControl* control)
{
    sessions.clear();
    // The connection and statement close on every way out, so a failed read
    // never keeps the file.
    std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(aLogFilename, control);
    TSessionAppender sink(sessions);
    ReadWholeLogFile(aLogFilename, *db, sink, control);
}

void ReadWholeLogFile(const QString& aLogFilename, SQLite::Database& db, TRowSink& sink, TReadControl* control)
{
    try {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.getHandle(), kSelectLogsSql, -1, &raw, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db.getHandle());
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
        ReadLogRows(aLogFilename, db.getHandle(), query.get(), sink, control);
    } catch (const EZeqError&) {
        throw;  // ours name the file, row and column already
    } catch (const std::exception& e) {
        RaiseLogReadError(aLogFilename, db, e, control);
    }
}

}  // namespace zeq
