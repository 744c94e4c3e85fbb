/*
 * Keeps log-wide counts: Count sets them from a whole session list, Add moves them on by one
 * follow step's changes, and AddToDay tracks sessions per start day so Days() counts only days
 * holding a session.
 */
#include "app/model/logtotals.h"

#include <cmath>

namespace zeq {

void TLogTotals::Count(const TLogSessionList& sessions)
{
    *this = TLogTotals();
    FSessions = static_cast<std::int64_t>(sessions.size());
    for (const auto& session : sessions) {
        FEvents += static_cast<std::int64_t>(session->FEvents.size());
        FErrors += session->FErrorCount;
        FExceptions += session->FExceptionCount;
        AddToDay(session->FSessionStart, 1);
    }
}

void TLogTotals::Add(const TSessionChanges& changes)
{
    for (const TAppendedEvent& added : changes.Events) {
        ++FEvents;
        const TZEQ_EventLogType type = added.Event->ZEQ_EventLogType();
        if (type == eltException)
            ++FExceptions;
        else if (type == eltError)
            ++FErrors;
    }
    for (const TSessionChange& change : changes.Sessions) {
        if (change.IsNew) {
            ++FSessions;
            AddToDay(change.Session->FSessionStart, 1);
        } else if (change.StartChanged) {
            // A session whose start moved leaves its old day and joins its new one.
            AddToDay(change.PreviousStart, -1);
            AddToDay(change.Session->FSessionStart, 1);
        }
    }
}

void TLogTotals::AddToDay(TDateTime start, std::int64_t sessions)
{
    // Days are whole TDateTime values: starts 45000.2 and 45000.75 share day 45000.
    const TDateTime day = std::trunc(start);
    const auto [at, added] = FSessionsByDay.try_emplace(day, 0);
    at->second += sessions;
    // A day whose count falls to zero is dropped, so Days() no longer counts it.
    if (at->second <= 0)
        FSessionsByDay.erase(at);
}

}  // namespace zeq
