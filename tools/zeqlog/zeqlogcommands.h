#pragma once
// The commands of zeqlog, over the viewer's own reader and tree model.
#include "app/model/readcontrol.h"

#include <QString>
#include <ostream>

namespace zeq {

class TEventTreeModel;

// The fully expanded tree: one node per line, indented two spaces a level,
// cells separated by tabs (empty trailing cells left out).
void WriteTreeText(const TEventTreeModel& model, std::ostream& out);
// The same tree as one JSON object: days, sessions, events, colours as numbers.
void WriteTreeJson(const TEventTreeModel& model, std::ostream& out);
// One line per session the tree shows: GUID, start, finish, events, errors, exceptions.
void WriteSessionLines(const TEventTreeModel& model, std::ostream& out);
// The sessions as one JSON array, ISO 8601 times, counts and matching events.
void WriteSessionsJson(const TEventTreeModel& model, std::ostream& out);

// Returned when `control` stopped the read.
inline constexpr int kExitCancelled = 130;

// Runs zeqlog with its arguments (without the program name); returns the exit
// status: 0 done, 1 a log unreadable or the output unwritable, 2 wrong usage.
// `control`, when given, can stop a read or follow (zeqlog's signal handlers).
int RunZeqlog(const QStringList& arguments, std::ostream& out, std::ostream& err, TReadControl* control = nullptr);

}  // namespace zeq
