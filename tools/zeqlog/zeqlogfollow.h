#pragma once
// zeqlog follow: prints the events appended to log files or folders as they
// come, until interrupted.
#include "app/model/eventfilter.h"
#include "app/model/readcontrol.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <ostream>

namespace zeq {

// Runs until `control` is cancelled (zeqlog's signal handlers), then returns
// the exit status (0). Raises our errors when the
// logs cannot be read at the start, EOutputFailed when the output cannot be
// written. Later trouble with a file is reported on `err` and waited out.
int FollowEvents(const TZeqlogOptions& options, const TEventMatcher& matcher, std::ostream& out, std::ostream& err,
                 TReadControl* control);

}  // namespace zeq
