#pragma once
// What an incremental read changed in a session list, for the tree model and
// for printing new events as they come.
#include "app/model/logsession.h"

#include <QString>
#include <cstddef>
#include <functional>
#include <vector>

namespace zeq {

struct TSessionChange {
    TLogSession* Session = nullptr;
    // The session was not in the list before; it was inserted where a fresh
    // read would list it (as a rule the front: it holds the newest event).
    bool IsNew = false;
    // Positions in Session->FEvents of the events added, ascending, counted
    // in the list as it is now. Events go where the order by date, newest
    // first, puts them: at the front for an event newer than all others.
    std::vector<std::size_t> AddedRows;
    // The session's start or finish was set by one of the added events (a
    // new start moves the session to another day of the tree).
    bool StartChanged = false;
    bool EndChanged = false;
    // The start before this step (NoSessionDate for a new session): the day
    // the tree and the counts had the session under.
    TDateTime PreviousStart = NoSessionDate;
};

struct TAppendedEvent {
    const TLogSession* Session = nullptr;
    const TLogEvent* Event = nullptr;
    QString FileName;  // the file the row came from
};

struct TSessionChanges {
    // One entry per touched session, in the order they were first touched.
    std::vector<TSessionChange> Sessions;
    // Every added event in the order the rows were appended to their files
    // (by rowid; files in the order they are followed).
    std::vector<TAppendedEvent> Events;

    // Whether a fresh read of the files lists session `a` before `b` (the
    // session list is in this order). Valid until the next poll; empty when
    // the changes come from elsewhere.
    std::function<bool(const TLogSession* a, const TLogSession* b)> SessionBefore;

    bool Empty() const { return Events.empty(); }
};

}  // namespace zeq
