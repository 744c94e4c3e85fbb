#pragma once
// Reads a whole log file into sessions.
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"

#include <QString>

namespace zeq {

// Empties `sessions`, then fills it with the sessions of the file, newest
// first as the file's EventTime texts sort. Raises one of our errors naming
// the file (and the row and column for a bad value); the sessions read before
// the failing row stay in the list. Never creates or writes the file.
// `control`, when given, counts the rows read and may stop the read.
void GetEventSessions(const QString& aLogFilename, TLogSessionList& sessions, TReadControl* control = nullptr);

}  // namespace zeq
