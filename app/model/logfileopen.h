#pragma once
// Opens a log file for reading. Every read of a log file goes through here.
// A log file is input from another machine: it is opened as an untrusted
// database (SQLite's defensive mode, no trust in its schema, tight limits)
// and its table Logs must be an ordinary table with the columns the reader
// takes, so that no statement on it can run away in time or memory.
#include "app/model/readcontrol.h"

#include <QString>
#include <SQLiteCpp/Database.h>
#include <exception>
#include <memory>

namespace zeq {

// The most a row of a log file may hold, and so any one value of it.
inline constexpr int kMaxLogRowBytes = 16 * 1024 * 1024;

// Raises one of our errors naming the file when it cannot be opened: the
// path's own reason when it is missing, a folder, not a regular file or not
// readable; the database's when it is not a log. The name is always a file
// name, never an SQLite URI. With `control` (which must outlive the
// connection), Cancel() stops any statement on the connection and any wait
// for a writer's lock; the failure is then turned into EReadCancelled by
// RaiseLogReadError.
std::unique_ptr<SQLite::Database> OpenLogFileForReading(const QString& aLogFilename, TReadControl* control = nullptr);

// Turns a failure while reading a connection from OpenLogFileForReading into
// one of our errors naming the file: EReadCancelled when `control` was
// cancelled; for a row over the limit, which column of which row; for a hot
// journal that a read-only folder keeps from being rolled back, what to do.
[[noreturn]] void RaiseLogReadError(const QString& aLogFilename, SQLite::Database& db, const std::exception& cause,
                                    const TReadControl* control);

}  // namespace zeq
