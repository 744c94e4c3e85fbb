#include "logstore/zeqlogging.h"

#include "logstore/logfileformat.h"
#include "logstore/notifications.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/messaging.h"
#include "platform/process.h"
#include "platform/sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace zeq {

namespace {

// SQLite reports a missing or read-only folder only as "unable to open
// database file"; name the real cause while the file is still to be created.
void CheckFolderForNewFile(const QString& fileName)
{
    const QFileInfo file(fileName);
    if (file.exists())
        return;
    const QFileInfo folder(file.absolutePath());
    if (!folder.isDir())
        throw EInOutError(QStringLiteral("%1: the log folder %2 does not exist").arg(fileName, folder.filePath()));
    if (!folder.isWritable())
        throw EInOutError(QStringLiteral("%1: the log folder %2 cannot be written").arg(fileName, folder.filePath()));
}

// The schema statements in one immediate transaction, so that two processes
// finding DbVersion empty at the same moment cannot both add a row.
void EnsureSchema(SQLite::Database& db)
{
    SQLite::Transaction transaction(db, SQLite::TransactionBehavior::IMMEDIATE);
    db.exec(kCreateLogsTableSql);
    db.exec(kCreateDbVersionTableSql);
    bool hasVersion = false;
    {
        SQLite::Statement query(db, kSelectDbVersionSql);
        hasVersion = query.executeStep();
    }
    if (!hasVersion) {
        SQLite::Statement insert(db, kInsertDbVersionSql);
        insert.bind(":Version", 1);
        insert.exec();
    }
    transaction.commit();
}

// A new month's file appears with its tables and version row already in it:
// it is built under a hidden temporary name in the same folder and then
// hard-linked to its real name, which never replaces a file another writer
// put there first. So neither a reader nor a writer killed half-way ever
// meets a file without tables.
void CreateLogFile(const QString& fileName)
{
    CheckFolderForNewFile(fileName);
    const QFileInfo target(fileName);
    const QString temporary = QStringLiteral("%1/.%2.%3")
                                  .arg(target.absolutePath(), target.fileName(),
                                       QUuid::createUuid().toString(QUuid::Id128).left(12));
    const auto removeTemporary = qScopeGuard([&] { QFile::remove(temporary); });
    {
        const auto db = OpenDatabase(temporary, OpenMode::CreateSharedIfMissing);
        WithDatabaseErrors(temporary, [&] { EnsureSchema(*db); });
    }
    // Failure is fine: either another writer was first, or the file system
    // has no hard links and the caller creates the file in place.
    (void)::link(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData());
}

}  // namespace

TdmZeqLogging::TdmZeqLogging(const QString& aProgramLogsPath, const QString& aSessionGuid)
    : FSessionGuid(aSessionGuid), FProgramLogsPath(aProgramLogsPath)
{
}

QString TdmZeqLogging::GetEventLogFileNameForDate(TDateTime aDate) const
{
    return LogFilePath(FProgramLogsPath, LogFileNameForDate(ExecutableBaseName(), aDate, ProcessFormatSettings()));
}

QString TdmZeqLogging::GetCurrentFileName() const
{
    return GetEventLogFileNameForDate(Now());
}

TLogEvent TdmZeqLogging::LastLogEvent() const
{
    std::lock_guard lock(FLock);
    return FLastLogEvent;
}

void TdmZeqLogging::PrepareEventLogFile(const QString& fileName)
{
    if (!QFileInfo::exists(fileName))
        CreateLogFile(fileName);
    CheckFolderForNewFile(fileName);  // in case it went away again, or could not be linked
    const auto db = OpenDatabase(fileName, OpenMode::CreateSharedIfMissing);
    WithDatabaseErrors(fileName, [&] { EnsureSchema(*db); });
}

void TdmZeqLogging::InsertEvent(const QString& fileName, const QString& title, const QString& detail,
                                TZEQ_EventLogType type)
{
    // Prepared a moment ago: if it has gone since, fail rather than leave an empty file.
    const auto db = OpenDatabase(fileName, OpenMode::ExistingOnly);
    WithDatabaseErrors(fileName, [&] {
        SQLite::Statement insert(*db, kInsertLogSql);
        insert.bind(":Title", title.toStdString());
        insert.bind(":Detail", detail.toStdString());
        insert.bind(":EventTime", EventTimeText(Now(), ProcessFormatSettings()).toStdString());
        insert.bind(":EventType", static_cast<int>(type));
        insert.bind(":SessionGuid", FSessionGuid.toStdString());
        insert.exec();
    });
}

void TdmZeqLogging::SaveEventlogMessage(const QString& MessageTitle, const QString& Detail,
                                        TZEQ_EventLogType EventType)
{
    {
        std::lock_guard lock(FLock);
        // Every event is stored, an identical one too: dropping repeats would
        // lose recurring errors. FLastLogEvent only remembers the last one.
        // One name for both steps, so an event at a month boundary cannot
        // split between the preparation of one file and the insert into another.
        const QString fileName = GetCurrentFileName();
        PrepareEventLogFile(fileName);
        InsertEvent(fileName, MessageTitle, Detail, EventType);

        FLastLogEvent.SetTitle(MessageTitle);
        FLastLogEvent.SetDetail(Detail);
        FLastLogEvent.SetZEQ_EventLogType(EventType);
        FLastLogEvent.SetEventDate(Now());
    }
    // Outside our lock, so a listener may log in turn without deadlock.
    TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TEventLogMessageSaved>(EventType));
}

}  // namespace zeq
