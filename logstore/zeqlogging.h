#pragma once
// Appends events to the running program's log file of the current month.
// The file is opened for each event and closed again, so other processes
// (the viewer, a second copy of the program) can use it in between.
#include "logstore/eventlogtype.h"
#include "logstore/logevent.h"
#include "platform/datetime.h"

#include <QString>
#include <mutex>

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

    // The last event stored; a fresh TLogEvent until the first one.
    TLogEvent LastLogEvent() const;

    const QString& SessionGuid() const { return FSessionGuid; }
    const QString& ProgramLogsPath() const { return FProgramLogsPath; }

private:
    void PrepareEventLogFile(const QString& fileName);
    void InsertEvent(const QString& fileName, const QString& title, const QString& detail,
                     TZEQ_EventLogType type);

    const QString FSessionGuid;
    const QString FProgramLogsPath;
    mutable std::mutex FLock;  // guards FLastLogEvent and serialises the writes
    TLogEvent FLastLogEvent;
};

}  // namespace zeq
