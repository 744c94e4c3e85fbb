#pragma once
// zeqlog ship: sends every event of log files and folders to a ClickHouse
// table, exactly once, and goes on sending what is appended.
#include "app/model/readcontrol.h"
#include "tools/zeqlog/zeqlogoptions.h"

#include <ostream>

namespace zeq {

// Returns the exit status: 0 done (--once, or stopped by `control`), 1 the
// server refused a batch, the logs or the cursor file cannot be used, or
// (--once) a file could not be read.
// Messages go to `err`, the schema (--print-schema) to `out`.
int ShipEvents(const TZeqlogOptions& options, std::ostream& out, std::ostream& err, TReadControl* control);

}  // namespace zeq
