#pragma once
// Opens a log file for reading. Every read of a log file goes through here.
#include <QString>
#include <SQLiteCpp/Database.h>
#include <memory>

namespace zeq {

// Raises one of our errors naming the file when it cannot be opened.
std::unique_ptr<SQLite::Database> OpenLogFileForReading(const QString& aLogFilename);

}  // namespace zeq
