#include "app/model/logsession.h"

#include "logstore/logfileformat.h"

namespace zeq {

void TLogSession::AddEvent(std::unique_ptr<TLogEvent> aEvent)
{
    const TLogEvent& event = *aEvent;
    FEvents.push_back(std::move(aEvent));
    if (event.ZEQ_EventLogType() == eltException)
        ++FExceptionCount;
    else if (event.ZEQ_EventLogType() == eltError)
        ++FErrorCount;
    if (event.Title() == kApplicationStartTitle)
        FSessionStart = event.EventDate();
    else if (event.Title() == kApplicationFinishTitle)
        FSessionEnd = event.EventDate();
}

}  // namespace zeq
