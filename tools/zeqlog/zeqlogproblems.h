#pragma once
// zeqlog problems: the errors and exceptions of the logs grouped into problems.
#include "app/model/problemreport.h"
#include "app/model/readcontrol.h"

#include <QStringList>
#include <ostream>

namespace zeq {

class TEventMatcher;

// One line per problem, most events first: events, sessions, machines (only
// when any is known), type, first and last seen, title, signature, and the
// programs and versions with their events; fields separated by tabs and
// escaped as tree escapes cells.
void WriteProblemLines(const TProblemReport& report, std::ostream& out);
// One JSON array of problems: type, title, signature, example, events,
// sessions, machines (only when any is known), versions, first, last.
void WriteProblemsJson(const TProblemReport& report, std::ostream& out);

// Reads the files as one log and writes the problems of the events that
// `matcher` lets through.
void PrintProblems(const QStringList& files, const TEventMatcher& matcher, bool json, std::ostream& out,
                   TReadControl* control);

}  // namespace zeq
