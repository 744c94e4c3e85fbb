#pragma once
// Small log files written row by row, with EventTime texts as given.
#include "logstore/logfileformat.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <vector>

namespace zeq::testing {

struct LogRow {
    QString Title;
    QString Detail;
    QString EventTime;
    int EventType = 0;
    QString SessionGuid;
};

inline void WriteLogFile(const QString& path, const std::vector<LogRow>& rows)
{
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(kCreateLogsTableSql);
    db.exec(kCreateDbVersionTableSql);
    for (const LogRow& row : rows) {
        SQLite::Statement insert(db, kInsertLogSql);
        insert.bind(":Title", row.Title.toStdString());
        insert.bind(":Detail", row.Detail.toStdString());
        insert.bind(":EventTime", row.EventTime.toStdString());
        insert.bind(":EventType", row.EventType);
        insert.bind(":SessionGuid", row.SessionGuid.toStdString());
        insert.exec();
    }
}

// Four sessions over three days: Mon 03 Feb holds A (started 23:59, with a
// warning and an error, finished the next day) and B (no finish, an event
// of unknown type 7); Wed 05 Feb holds C (an exception); Thu 06 Feb holds D
// (only a warning).
inline std::vector<LogRow> FourSessions()
{
    return {
        {"Application Start", "Version 1.0.1.0", "03/02/2025 23:59:00", 0, "A"},
        {"Low disk", "disk 90% full", "04/02/2025 00:10:00", 1, "A"},
        {"Save failed", "", "04/02/2025 00:20:00", 2, "A"},
        {"Application Finish", "", "04/02/2025 00:30:00", 0, "A"},
        {"Application Start", "Version 1.0.1.0", "03/02/2025 10:00:00", 0, "B"},
        {"Odd", "type seven", "03/02/2025 10:05:00", 7, "B"},
        {"Application Start", "", "05/02/2025 08:00:00", 0, "C"},
        {"Unhandled", "Access violation", "05/02/2025 08:30:00", 3, "C"},
        {"Application Finish", "", "05/02/2025 09:00:00", 0, "C"},
        {"Application Start", "", "06/02/2025 12:00:00", 0, "D"},
        {"No internet", "", "06/02/2025 12:00:01", 1, "D"},
        {"Application Finish", "", "06/02/2025 12:30:00", 0, "D"},
    };
}

}  // namespace zeq::testing
