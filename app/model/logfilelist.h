#pragma once
// Several log files (a Logs folder, or monthly files picked by hand) read as one log.
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"

#include <QString>
#include <QStringList>

namespace zeq {

// The log files that `paths` name: a folder means its *.zeqlog files (not
// those of its subfolders), a file means itself whatever its name. Each file
// appears once (by canonical path), newest month first (by the "_YYYYMM" at
// the end of the base name; files without one come last), then by name.
// Raises EInOutError naming the path for one that does not exist. A folder
// without log files gives nothing; the caller decides whether that is an error.
QStringList ExpandLogPaths(const QStringList& paths);

// The month a log file's name carries ("Exe_202502.zeqlog" -> 202502), or 0.
int LogFileMonth(const QString& fileName);

// Empties `sessions`, then reads the files (in the order given, as
// ExpandLogPaths returns them) into one session list: events with the same
// session GUID join one session across files, so a session that ran over a
// month's end is one session with its start from one file and its finish from
// the other. With one file this is exactly GetEventSessions(file). With more,
// sessions are in order of their latest event, newest first (stable), and
// each session's events newest first as long as the files come newest month
// first. Failures as GetEventSessions; `control` spans all files.
void GetEventSessions(const QStringList& aLogFilenames, TLogSessionList& sessions, TReadControl* control = nullptr);

}  // namespace zeq
