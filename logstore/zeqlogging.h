#pragma once
// Appends events to the running program's log file of the current month.
// The file is opened for each event and closed again, so other processes
// (the viewer, a second copy of the program) can use it in between.
#include "logstore/eventlogmessage.h"
#include "logstore/eventlogtype.h"
#include "logstore/logevent.h"
#include "platform/datetime.h"

#include <QString>
#include <mutex>
#include <span>

namespace zeq {

// Thread-safe: calls from several threads are served one after the other,
// and writers in other processes are waited for (SQLite busy time-out).
class TdmZeqLogging {
public:
    TdmZeqLogging(const QString& aProgramLogsPath, const QString& aSessionGuid);
    TdmZeqLogging(const TdmZeqLogging&) = delete;
    TdmZeqLogging& operator=(const TdmZeqLogging&) = delete;

    // Full path of the log file that events of aDate go to; raises
    // EInvalidPathError for characters a path may not hold.
    QString GetEventLogFileNameForDate(TDateTime aDate) const;
    QString GetCurrentFileName() const;

    // Stores one event, whether or not it repeats the last one. On success publishes TEventLogMessageSaved with
    // this logger as sender. Failures are raised as our errors naming the
    // file; the last event remembered and the file's rows stay as they were.
    void SaveEventlogMessage(const QString& MessageTitle, const QString& Detail, TZEQ_EventLogType EventType);

    // Stores the events in their order, each its own row, in one transaction
    // of the current month's file: all of them, or on a failure none, which
    // is raised as for one event (naming the file, rows and last event left
    // as they were). Then publishes one TEventLogMessageSaved per event, in
    // order. The rows share one moment. An empty list touches nothing.
    void SaveEventlogMessages(std::span<const TEventLogMessage> messages);

    // The last event stored; a fresh TLogEvent until the first one.
    TLogEvent LastLogEvent() const;

    const QString& SessionGuid() const { return FSessionGuid; }
    const QString& ProgramLogsPath() const { return FProgramLogsPath; }

private:
    void PrepareEventLogFile(const QString& fileName);
    void InsertEvents(const QString& fileName, TDateTime moment, std::span<const TEventLogMessage> messages);

    const QString FSessionGuid;
    const QString FProgramLogsPath;
    mutable std::mutex FLock;  // guards FLastLogEvent and serialises the writes
    TLogEvent FLastLogEvent;
};

}  // namespace zeq
