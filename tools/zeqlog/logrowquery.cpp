/*
 * Runs one query of the caller's over a log file opened for reading, and either hands the prepared
 * statement to the shared row reader or steps it for a per-row callback. Both paths go through
 * WithQuery, which runs the setup before preparing, so that functions the SQL calls exist by then.
 */
#include "tools/zeqlog/logrowquery.h"

#include "app/model/logfileopen.h"
#include "platform/errors.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <memory>
#include <sqlite3.h>

namespace zeq {

namespace {

using TStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

template <typename Run>
void WithQuery(const QString& fileName, const char* sql, const TConnectionSetup& setup, TReadControl* control, Run run)
{
    // Declared before the try because the catch passes it to RaiseLogReadError; a failure to open
    // is not mapped here. The statement, made inside the try, is finalized before this connection
    // closes.
    const std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(fileName, control);
    try {
        if (setup)
            setup(db->getHandle());
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db->getHandle(), sql, -1, &raw, nullptr) != SQLITE_OK)
            throw SQLite::Exception(db->getHandle());
        const TStatement query(raw, sqlite3_finalize);
        run(db->getHandle(), query.get());
    } catch (const EZeqError&) {
        throw;  // ours name the file, row and column already
    } catch (const std::exception& e) {
        RaiseLogReadError(fileName, *db, e, control);
    }
}

}  // namespace

void ReadQueriedRows(const QString& fileName, const char* sql, TRowSink& sink, TReadControl* control, int rowidColumn,
                     const TConnectionSetup& setup)
{
    WithQuery(fileName, sql, setup, control, [&](sqlite3* db, sqlite3_stmt* query) {
        ReadLogRows(fileName, db, query, sink, control, rowidColumn);
    });
}

void ScanQueriedRows(const QString& fileName, const char* sql, const TConnectionSetup& setup,
                     const std::function<void(sqlite3_stmt*)>& row, TReadControl* control)
{
    WithQuery(fileName, sql, setup, control, [&](sqlite3* db, sqlite3_stmt* query) {
        std::int64_t rows = 0;
        for (;;) {
            const int step = sqlite3_step(query);
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW)
                throw SQLite::Exception(db, step);
            // Counted in batches: the scan is meant to be cheap per row.
            if (control && (++rows & 1023) == 0) {
                if (control->Cancelled())
                    throw EReadCancelled(QStringLiteral("%1: reading was cancelled").arg(fileName));
                control->AddRowsRead(1024);
            }
            row(query);
        }
        if (control)
            control->AddRowsRead(rows & 1023);
    });
}

}  // namespace zeq
