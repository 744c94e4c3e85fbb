#include "platform/sqlite.h"

#include "platform/errors.h"

#include <QFileInfo>
#include <sqlite3.h>

namespace zeq {

void RaiseDatabaseError(const QString& fileName, const std::exception& cause)
{
    if (dynamic_cast<const EZeqError*>(&cause))
        throw;  // already ours, and already names what went wrong
    throw EDatabaseError(QStringLiteral("%1: %2").arg(fileName, QString::fromUtf8(cause.what())));
}

void WithDatabaseErrors(const QString& fileName, const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        RaiseDatabaseError(fileName, e);
    }
}

std::unique_ptr<SQLite::Database> OpenDatabase(const QString& fileName, OpenMode mode)
{
    if (mode == OpenMode::ExistingOnly && !QFileInfo(fileName).isFile())
        throw EInOutError(QStringLiteral("%1: the file does not exist").arg(fileName));
    std::unique_ptr<SQLite::Database> db;
    WithDatabaseErrors(fileName, [&] {
        // Read-write without create: SQLite falls back to read-only for a
        // write-protected file, and can still roll back a hot journal left
        // by a writer that died.
        int flags = SQLite::OPEN_READWRITE;
        if (mode == OpenMode::CreateIfMissing)
            flags |= SQLite::OPEN_CREATE;
        db = std::make_unique<SQLite::Database>(fileName.toStdString(), flags, kSqliteBusyTimeoutMs);
    });
    return db;
}

}  // namespace zeq
