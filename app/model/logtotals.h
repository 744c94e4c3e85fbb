#pragma once
// The whole log's counts for the status bar: days, sessions, events, errors
// and exceptions. Counted once per read, then kept up to date from what
// each follow step added, so a step costs what it added, not the log's size.
#include "app/model/logsession.h"
#include "app/model/sessionchanges.h"

#include <cstdint>
#include <map>

namespace zeq {

class TLogTotals {
public:
    void Count(const TLogSessionList& sessions);
    void Add(const TSessionChanges& changes);

    std::int64_t Days() const { return static_cast<std::int64_t>(FSessionsByDay.size()); }
    std::int64_t Sessions() const { return FSessions; }
    std::int64_t Events() const { return FEvents; }
    std::int64_t Errors() const { return FErrors; }
    std::int64_t Exceptions() const { return FExceptions; }

private:
    void AddToDay(TDateTime start, std::int64_t sessions);

    std::int64_t FSessions = 0;
    std::int64_t FEvents = 0;
    std::int64_t FErrors = 0;
    std::int64_t FExceptions = 0;
    // How many sessions each day holds, the day as the tree files a session:
    // the date of its start.
    std::map<TDateTime, std::int64_t> FSessionsByDay;
};

}  // namespace zeq
