#pragma once
// One event as a caller hands it to the logger: the row's title, detail and
// type; the logger adds the session and the time.
#include "logstore/eventlogtype.h"

#include <QString>

namespace zeq {

struct TEventLogMessage {
    QString MessageTitle;
    QString Detail;
    TZEQ_EventLogType EventType = eltInformation;
};

}  // namespace zeq
