/*
 * Builds a SQLite log file, with the logs table and the version table, and inserts the given rows
 * through the shared insert statement inside one transaction.
 */
#include "logfixture.h"

#include "logstore/logfileformat.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

namespace zeq::test {

// A null createLogsSql uses the standard logs table; otherwise the given schema is used.
void WriteLogFile(const QString& fileName, const std::vector<LogRow>& rows, const char* createLogsSql)
{
    SQLite::Database db(fileName.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.exec(createLogsSql ? createLogsSql : kCreateLogsTableSql);
    db.exec(kCreateDbVersionTableSql);
    // One transaction: a commit per row syncs the disk hundreds of times.
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, kInsertLogSql);
    // An empty optional is bound as SQL NULL by the parameterless bind.
    auto bindText = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            insert.bind(name, *value);
        else
            insert.bind(name);
    };
    for (const LogRow& row : rows) {
        bindText(":Title", row.Title);
        bindText(":Detail", row.Detail);
        bindText(":EventTime", row.EventTime);
        bindText(":SessionGuid", row.SessionGuid);
        if (row.EventType)
            insert.bind(":EventType", static_cast<int64_t>(*row.EventType));
        else
            insert.bind(":EventType");
        insert.exec();
        // reset lets the prepared statement run again; every parameter is rebound for each row, so
        // no value from the previous row carries over.
        insert.reset();
    }
    transaction.commit();
}

}  // namespace zeq::test
