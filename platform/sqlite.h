#pragma once
// Opening SQLite files the way every store of ours does: a busy time-out so
// that concurrent writers wait for each other, and SQLite's failures turned
// into EDatabaseError naming the file.
#include <QString>
#include <SQLiteCpp/Database.h>
#include <cstdint>
#include <functional>
#include <memory>

namespace zeq {

constexpr int kSqliteBusyTimeoutMs = 10000;

enum class OpenMode {
    ExistingOnly,   // fail when the file is missing; never create one
    CreateIfMissing,
    // Created when missing as a file every user of the machine may write,
    // whatever the umask (SQLite gives its journals the same mode); never
    // opened through a symbolic link.
    CreateSharedIfMissing,
};

// The busy handler OpenDatabase installs (for sqlite3_busy_handler): waits in
// short, jittered steps for up to kSqliteBusyTimeoutMs; the argument is unused.
int PollBusyLock(void*, int count);

std::unique_ptr<SQLite::Database> OpenDatabase(const QString& fileName, OpenMode mode);

// Runs `work`, turning any SQLite or standard failure into EDatabaseError
// whose message starts with the file name.
void WithDatabaseErrors(const QString& fileName, const std::function<void()>& work);
[[noreturn]] void RaiseDatabaseError(const QString& fileName, const std::exception& cause);

// Runs `work` inside one read transaction, so that what it reads is one
// moment of the file; rolled back when `work` raises.
void InReadTransaction(SQLite::Database& db, const std::function<void()>& work);

// SQLite's counter of commits by other connections (PRAGMA data_version):
// unchanged means nothing to read again.
std::int64_t DataVersion(SQLite::Database& db);

}  // namespace zeq
