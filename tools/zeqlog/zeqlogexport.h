#pragma once
// zeqlog export: every event of the files that passes the filters, as one
// record, streamed while the files are read.
#include "app/model/eventfilter.h"
#include "app/model/readcontrol.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <QStringList>
#include <ostream>

namespace zeq {

// `files` as ExpandLogPaths gives them (newest month first); they are written
// oldest first, each in the order its rows were appended. Raises our errors
// for a file that cannot be read (what was written before stays written) and
// EOutputFailed when the output cannot be written.
void ExportEvents(const QStringList& files, const TEventMatcher& matcher, TExportFormat format, std::ostream& out,
                  TReadControl* control = nullptr);

}  // namespace zeq
