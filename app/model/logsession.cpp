/*
 * Keeps a session's error and exception counts and its start and finish dates in step with the
 * events it owns. AddEvent serves rows in read order, so each later start or finish replaces the
 * last; InsertEvent serves rows merged in afterwards and lets them replace one only where a full
 * read would have.
 */
#include "app/model/logsession.h"

#include "logstore/logfileformat.h"

#include <algorithm>

namespace zeq {

void TLogSession::AddEvent(std::unique_ptr<TLogEvent> aEvent)
{
    // The reference is taken before the move empties aEvent; FEvents keeps the event alive.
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

void TLogSession::InsertEvent(std::size_t position, std::unique_ptr<TLogEvent> aEvent)
{
    const TLogEvent& event = *aEvent;
    position = std::min(position, FEvents.size());
    const bool last = position == FEvents.size();
    FEvents.insert(FEvents.begin() + static_cast<std::ptrdiff_t>(position), std::move(aEvent));
    if (event.ZEQ_EventLogType() == eltException)
        ++FExceptionCount;
    else if (event.ZEQ_EventLogType() == eltError)
        ++FErrorCount;
    if (event.Title() == kApplicationStartTitle) {
        // Example: a start inserted at position 0 of three events keeps an existing start, since a
        // full read would meet it before the later rows.
        if (last || FSessionStart == NoSessionDate)
            FSessionStart = event.EventDate();
    } else if (event.Title() == kApplicationFinishTitle) {
        if (last || FSessionEnd == NoSessionDate)
            FSessionEnd = event.EventDate();
    }
}

}  // namespace zeq
