#include "platform/sqlite.h"

#include "platform/errors.h"
#include "platform/sharedfiles.h"

#include <QFileInfo>
#include <chrono>
#include <functional>
#include <random>
#include <sqlite3.h>
#include <thread>

namespace zeq {

// SQLite's own busy wait backs off to 100 ms between tries. Under steady
// writing the file is unlocked only for moments between two commits, and a
// waiter that looks so rarely can miss them all until its time-out runs out
// (readers especially). Look every millisecond or so instead, with jitter so
// that waiters do not fall into step, for the same total time.
int PollBusyLock(void*, int count)
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point started;
    thread_local std::minstd_rand random(
        static_cast<std::minstd_rand::result_type>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
    const auto now = Clock::now();
    if (count == 0)
        started = now;
    else if (now - started >= std::chrono::milliseconds(kSqliteBusyTimeoutMs))
        return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 1000));
    return 1;
}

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
        if (mode == OpenMode::CreateSharedIfMissing) {
            // Made empty with our mode first (SQLite would apply the umask),
            // then opened without O_CREAT, which a sticky folder refuses on
            // another user's file where fs.protected_regular is set.
            try {
                CreateSharedFile(fileName);
            } catch (const EInOutError& e) {
                throw EDatabaseError(e.Message());  // an open failure, as SQLite's own
            }
            flags |= SQLITE_OPEN_NOFOLLOW;
        }
        db = std::make_unique<SQLite::Database>(fileName.toStdString(), flags, kSqliteBusyTimeoutMs);
        sqlite3_busy_handler(db->getHandle(), PollBusyLock, nullptr);
    });
    return db;
}

void InReadTransaction(SQLite::Database& db, const std::function<void()>& work)
{
    db.exec("BEGIN");
    try {
        work();
    } catch (...) {
        sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    db.exec("COMMIT");
}

std::int64_t DataVersion(SQLite::Database& db)
{
    SQLite::Statement query(db, "PRAGMA data_version");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

}  // namespace zeq
