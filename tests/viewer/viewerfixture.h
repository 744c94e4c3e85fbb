#pragma once
// The log that the window tests look at.
#include "logfixture.h"

#include <vector>

namespace zeq::test {

// Four sessions over three days: Mon 03 Feb holds A (started 23:59, with a
// warning and an error, finished the next day) and B (no finish, an event
// of unknown type 7); Wed 05 Feb holds C (an exception); Thu 06 Feb holds D
// (only a warning).
inline std::vector<LogRow> FourSessions()
{
    auto row = [](const char* time, const char* title, const char* guid, const char* detail, long long type) {
        return LogRow{time, title, guid, detail, type};
    };
    return {
        row("03/02/2025 23:59:00", "Application Start", "A", "Version 1.0.1.0", 0),
        row("04/02/2025 00:10:00", "Low disk", "A", "disk 90% full", 1),
        row("04/02/2025 00:20:00", "Save failed", "A", "", 2),
        row("04/02/2025 00:30:00", "Application Finish", "A", "", 0),
        row("03/02/2025 10:00:00", "Application Start", "B", "Version 1.0.1.0", 0),
        row("03/02/2025 10:05:00", "Odd", "B", "type seven", 7),
        row("05/02/2025 08:00:00", "Application Start", "C", "", 0),
        row("05/02/2025 08:30:00", "Unhandled", "C", "Access violation", 3),
        row("05/02/2025 09:00:00", "Application Finish", "C", "", 0),
        row("06/02/2025 12:00:00", "Application Start", "D", "", 0),
        row("06/02/2025 12:00:01", "No internet", "D", "", 1),
        row("06/02/2025 12:30:00", "Application Finish", "D", "", 0),
    };
}

}  // namespace zeq::test
