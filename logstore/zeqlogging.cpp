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
    [[maybe_unused]] const int linked =
        ::link(QFile::encodeName(temporary).constData(), QFile::encodeName(fileName).constData());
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

void TdmZeqLogging::InsertEvents(const QString& fileName, TDateTime moment,
                                 std::span<const TEventLogMessage> messages)
{
    // Prepared a moment ago: if it has gone since, fail rather than leave an empty file.
    const auto db = OpenDatabase(fileName, OpenMode::ExistingOnly);
    WithDatabaseErrors(fileName, [&] {
        // One transaction: a single commit (and sync) for the lot, and a
        // failure at any row rolls back the rows before it.
        SQLite::Transaction transaction(*db, SQLite::TransactionBehavior::IMMEDIATE);
        SQLite::Statement insert(*db, kInsertLogSql);
        const std::string eventTime = EventTimeText(moment, ProcessFormatSettings()).toStdString();
        const std::string sessionGuid = FSessionGuid.toStdString();
        for (const TEventLogMessage& message : messages) {
            insert.bind(":Title", message.MessageTitle.toStdString());
            insert.bind(":Detail", message.Detail.toStdString());
            insert.bind(":EventTime", eventTime);
            insert.bind(":EventType", static_cast<int>(message.EventType));
            insert.bind(":SessionGuid", sessionGuid);
            insert.exec();
            insert.reset();
        }
        transaction.commit();
    });
}

void TdmZeqLogging::SaveEventlogMessage(const QString& MessageTitle, const QString& Detail,
                                        TZEQ_EventLogType EventType)
{
    const TEventLogMessage message{MessageTitle, Detail, EventType};
    SaveEventlogMessages({&message, 1});
}

void TdmZeqLogging::SaveEventlogMessages(std::span<const TEventLogMessage> messages)
{
    if (messages.empty())
        return;
    {
        std::lock_guard lock(FLock);
        // Every event is stored, an identical one too: dropping repeats would
        // lose recurring errors. FLastLogEvent only remembers the last one.
        // One moment names the file and dates the rows, so an event (or a
        // batch) at a month boundary never splits between two files.
        const TDateTime moment = Now();
        const QString fileName = GetEventLogFileNameForDate(moment);
        PrepareEventLogFile(fileName);
        InsertEvents(fileName, moment, messages);

        const TEventLogMessage& last = messages.back();
        FLastLogEvent.SetTitle(last.MessageTitle);
        FLastLogEvent.SetDetail(last.Detail);
        FLastLogEvent.SetZEQ_EventLogType(last.EventType);
        FLastLogEvent.SetEventDate(Now());
    }
    // Outside our lock, so a listener may log in turn without deadlock.
    for (const TEventLogMessage& message : messages)
        TMessageManager::DefaultManager().SendMessage(this, std::make_unique<TEventLogMessageSaved>(message.EventType));
}

}  // namespace zeq
