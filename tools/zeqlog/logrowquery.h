#pragma once
// Reading chosen rows of a log file with a query of our own, where the
// commands need less than the whole file.
#include "app/model/logrowreader.h"
#include "app/model/readcontrol.h"

#include <QString>
#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace zeq {

// Runs on the open connection before the query is prepared (to add the
// functions it calls).
using TConnectionSetup = std::function<void(sqlite3*)>;

// Opens the file for reading and runs `sql` (a select of rows of Logs) to its
// end, each row turned into an event for the sink as the whole-file read
// turns it. When `rowidColumn` is not negative that column holds the rowid.
// Failures as the whole-file read raises them, naming the file.
void ReadQueriedRows(const QString& fileName, const char* sql, TRowSink& sink, TReadControl* control,
                     int rowidColumn = -1, const TConnectionSetup& setup = {});

// Opens the file for reading and steps `sql` to its end, handing the raw
// statement to `row` for each row. Failures as ReadQueriedRows.
void ScanQueriedRows(const QString& fileName, const char* sql, const TConnectionSetup& setup,
                     const std::function<void(sqlite3_stmt*)>& row, TReadControl* control);

}  // namespace zeq
