/*
 * Keeps the log's totals of events, errors and exceptions, plus a count of sessions for each start
 * day. Count rebuilds everything from a session list, and Add folds in appended events and new or
 * moved sessions. PlaceSession keeps each session counted on exactly one day by remembering which
 * day it was last put on.
 */
#include "app/logtotals.h"

#include <cmath>

namespace zeq {

void TLogTotals::Count(const TLogSessionList& sessions)
{
    *this = TLogTotals();
    FDayOfSession.reserve(sessions.size());
    // While the current session is counted, the map is asked to prefetch the entry of the session
    // 16 places ahead.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        if (i + kAhead < sessions.size())
            FDayOfSession.prefetch(sessions[i + kAhead].get());
        const TLogSession& session = *sessions[i];
        FEvents += static_cast<std::int64_t>(session.FEvents.size());
        FErrors += session.FErrorCount;
        FExceptions += session.FExceptionCount;
        PlaceSession(session);
    }
}

void TLogTotals::Add(const TSessionChanges& changes)
{
    // Only exceptions and errors are counted by type; every other type adds to the event total
    // alone.
    for (const TAppendedEvent& added : changes.Events) {
        ++FEvents;
        const TZEQ_EventLogType type = added.Event->ZEQ_EventLogType();
        if (type == eltException)
            ++FExceptions;
        else if (type == eltError)
            ++FErrors;
    }
    for (const TSessionChange& change : changes.Sessions)
        if (change.IsNew || change.StartChanged)
            PlaceSession(*change.Session);
}

void TLogTotals::PlaceSession(const TLogSession& session)
{
    // Truncation to the whole day; for example, a start of 45000.75 goes on day 45000.
    const TDateTime day = std::trunc(session.FSessionStart);
    const auto [at, inserted] = FDayOfSession.try_emplace(&session, day);
    // A session placed before is moved: its old day loses one, and a day that reaches zero is
    // removed, so the map holds only days that have sessions.
    if (!inserted) {
        if (*at == day)
            return;
        const auto old = FSessionsByDay.find(*at);
        if (old != FSessionsByDay.end() && --old->second == 0)
            FSessionsByDay.erase(old);
        *at = day;
    }
    ++FSessionsByDay[day];
}

}  // namespace zeq
