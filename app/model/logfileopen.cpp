#include "app/model/logfileopen.h"

#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeq {

namespace {

// Columns the reader takes by name; others may follow.
constexpr const char* kLogColumns[] = {"Title", "SessionGuid", "Detail", "EventTime", "EventType"};

// How often (in virtual machine steps) a running statement looks for a cancel.
constexpr int kProgressSteps = 4096;

[[noreturn]] void RaisePathError(const QString& fileName, const QString& reason)
{
    throw EInOutError(QStringLiteral("%1: %2").arg(fileName, reason));
}

QString ErrnoReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return QStringLiteral("the file does not exist");
    case EACCES:
    case EPERM: return QStringLiteral("permission denied");
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

// The true reason a path cannot be read as a log file, before SQLite sees it.
void CheckReadableRegularFile(const QString& fileName, const QByteArray& native)
{
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        RaisePathError(fileName, ErrnoReason(errno));
    if (S_ISDIR(info.st_mode))
        RaisePathError(fileName, QStringLiteral("is a directory"));
    if (!S_ISREG(info.st_mode))
        RaisePathError(fileName, QStringLiteral("is not a regular file"));
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        RaisePathError(fileName, ErrnoReason(errno));
    ::close(fd);
}

// A journal left by a writer that died must be rolled back before a read,
// which rewrites the file and removes the journal. When the folder is
// read-only the journal cannot be removed, and a read-write connection would
// roll back again on every open: such a file is opened read-only, so SQLite
// refuses it once with SQLITE_READONLY_ROLLBACK instead.
bool JournalCannotBeRemoved(const QByteArray& native)
{
    struct stat journal {};
    if (::stat((native + "-journal").constData(), &journal) != 0 || journal.st_size == 0)
        return false;
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(native)).absolutePath());
    return ::access(folder.constData(), W_OK) != 0;
}

int CancellableBusyWait(void* control, int count)
{
    if (control && static_cast<const TReadControl*>(control)->Cancelled())
        return 0;
    return PollBusyLock(nullptr, count);
}

int StopWhenCancelled(void* control)
{
    return static_cast<const TReadControl*>(control)->Cancelled() ? 1 : 0;
}

void SetUntrusted(sqlite3* db)
{
    // SQLite's advice for database files from elsewhere: no writes to the
    // schema or shadow tables, no functions with side effects from the
    // schema, no views or triggers at all (a log has none).
    const int options[] = {SQLITE_DBCONFIG_DEFENSIVE, 1, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0,
                           SQLITE_DBCONFIG_ENABLE_VIEW, 0, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0,
                           SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0};
    for (std::size_t i = 0; i < std::size(options); i += 2)
        sqlite3_db_config(db, options[i], options[i + 1], nullptr);

    // Limits that fit a log: its schema is a few short statements, its rows
    // five short columns and a detail text.
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxLogRowBytes);
    sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_COLUMN, 100);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 50);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 3);
    sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25000);
    sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 50);
    sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 10);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
}

void CheckLogsTable(const QString& fileName, SQLite::Database& db)
{
    SQLite::Statement table(db, "select type, sql from main.sqlite_schema where type in ('table', 'view') and name = 'Logs' collate nocase");
    if (!table.executeStep())
        throw EDatabaseError(QStringLiteral("%1: the file has no table Logs").arg(fileName));
    const std::string type = table.getColumn(0).getString();
    if (type != "table")
        throw EDatabaseError(QStringLiteral("%1: Logs is a %2, not a table").arg(fileName, QString::fromStdString(type)));
    const QString sql = QString::fromStdString(table.getColumn(1).getString()).simplified();
    if (sql.startsWith(QLatin1String("create virtual"), Qt::CaseInsensitive))
        throw EDatabaseError(QStringLiteral("%1: Logs is a virtual table, not an ordinary table").arg(fileName));

    SQLite::Statement columns(db, "select name, hidden from pragma_table_xinfo('Logs')");
    QStringList present;
    while (columns.executeStep()) {
        const QString name = QString::fromStdString(columns.getColumn(0).getString());
        // Computed columns would run the file's own expressions on every read.
        if (columns.getColumn(1).getInt() != 0)
            throw EDatabaseError(QStringLiteral("%1: column %2 of table Logs is computed, not stored").arg(fileName, name));
        present << name;
    }
    for (const char* wanted : kLogColumns)
        if (!present.contains(QLatin1String(wanted), Qt::CaseInsensitive))
            throw EDatabaseError(
                QStringLiteral("%1: table Logs has no column %2").arg(fileName, QLatin1String(wanted)));
}

// Which value made SQLite refuse a row as too big: the column and rowid of
// the first such value, found by reading one column at a time.
QString DescribeOversizedRow(SQLite::Database& db)
{
    for (const char* column : {"EventTime", "Title", "SessionGuid", "Detail", "*"}) {
        const std::string sql = std::string("select rowid, ") + column + " from Logs";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.getHandle(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            break;  // no rowid to name
        sqlite3_int64 lastRowid = 0;
        bool first = true;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            lastRowid = sqlite3_column_int64(statement, 0);
            first = false;
        }
        sqlite3_finalize(statement);
        if (rc == SQLITE_DONE)
            continue;
        if (rc != SQLITE_TOOBIG)
            break;
        const std::string next = "select min(rowid) from Logs" + std::string(first ? "" : " where rowid > ?");
        SQLite::Statement find(db, next);
        if (!first)
            find.bind(1, static_cast<int64_t>(lastRowid));
        const QString rowid = find.executeStep() ? QString::fromStdString(find.getColumn(0).getString()) : QString();
        const QString what = std::strcmp(column, "*") == 0 ? QStringLiteral("the row with rowid %1").arg(rowid)
                                                           : QStringLiteral("column %1 of the row with rowid %2")
                                                                 .arg(QLatin1String(column), rowid);
        return QStringLiteral("%1 is longer than %2 bytes, more than a log may hold").arg(what).arg(kMaxLogRowBytes);
    }
    return QStringLiteral("a row is longer than %1 bytes, more than a log may hold").arg(kMaxLogRowBytes);
}

}  // namespace

void RaiseLogReadError(const QString& aLogFilename, SQLite::Database& db, const std::exception& cause,
                       const TReadControl* control)
{
    if (control && control->Cancelled())
        throw EReadCancelled(QStringLiteral("%1: reading was cancelled").arg(aLogFilename));
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&cause)) {
        if (sqlite->getExtendedErrorCode() == SQLITE_READONLY_ROLLBACK)
            throw EDatabaseError(
                QStringLiteral("%1: a program stopped while writing to this file and left its journal, which must be "
                               "rolled back before the file can be read; the folder is read-only, so this cannot be "
                               "done here: copy the file with its -journal file to a writable folder and open the copy")
                    .arg(aLogFilename));
        if (sqlite->getErrorCode() == SQLITE_TOOBIG) {
            QString where;
            try {
                where = DescribeOversizedRow(db);
            } catch (const std::exception&) {
                where = QString::fromUtf8(cause.what());
            }
            throw EDatabaseError(QStringLiteral("%1: %2").arg(aLogFilename, where));
        }
    }
    RaiseDatabaseError(aLogFilename, cause);
}

std::unique_ptr<SQLite::Database> OpenLogFileForReading(const QString& aLogFilename, TReadControl* control)
{
    // An absolute path never starts with "file:", so SQLite cannot take it for a URI.
    const QByteArray native = QFile::encodeName(QFileInfo(aLogFilename).absoluteFilePath());
    CheckReadableRegularFile(aLogFilename, native);

    std::unique_ptr<SQLite::Database> db;
    WithDatabaseErrors(aLogFilename, [&] {
        // Read-write without create, so that SQLite can roll back a hot
        // journal left by a writer that died (and falls back to read-only for
        // a write-protected file).
        // No mutex per call: a connection is used by one thread at a time.
        const int flags = (JournalCannotBeRemoved(native) ? SQLite::OPEN_READONLY : SQLite::OPEN_READWRITE) |
                          SQLITE_OPEN_NOMUTEX;
        db = std::make_unique<SQLite::Database>(native.toStdString(), flags, kSqliteBusyTimeoutMs);
    });
    sqlite3* handle = db->getHandle();
    SetUntrusted(handle);
    sqlite3_busy_handler(handle, CancellableBusyWait, control);
    if (control)
        sqlite3_progress_handler(handle, kProgressSteps, StopWhenCancelled, control);
    try {
        db->exec("pragma cell_size_check = on; pragma mmap_size = 0; pragma query_only = on");
        CheckLogsTable(aLogFilename, *db);
    } catch (const std::exception& e) {
        RaiseLogReadError(aLogFilename, *db, e, control);
    }
    return db;
}

}  // namespace zeq
