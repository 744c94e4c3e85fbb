#include "app/model/logfileopen.h"

#include "platform/sqlite.h"

namespace zeq {

std::unique_ptr<SQLite::Database> OpenLogFileForReading(const QString& aLogFilename)
{
    return OpenDatabase(aLogFilename, OpenMode::ExistingOnly);
}

}  // namespace zeq
