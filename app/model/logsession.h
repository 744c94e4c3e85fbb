#pragma once
// The events of one logging session, as read from a log file.
#include "logstore/logevent.h"

#include <QString>
#include <memory>
#include <vector>

namespace zeq {

// Marks a session start or finish that no event has set: 1 January 0100.
inline constexpr TDateTime NoSessionDate = -657434.0;

class TLogSession {
public:
    // Takes ownership; counts errors and exceptions and picks up the start
    // and finish from "Application Start" and "Application Finish".
    void AddEvent(std::unique_ptr<TLogEvent> aEvent);
    // Puts an event read later (a row appended since) at `position` of
    // FEvents, counting it as AddEvent does. Its "Application Start" or
    // "Application Finish" sets the start or finish when none is set yet or
    // when it lands last, the place AddEvent would have given it in a full read.
    void InsertEvent(std::size_t position, std::unique_ptr<TLogEvent> aEvent);

    TDateTime SessionStart() const { return FSessionStart; }
    void SetSessionStart(TDateTime value) { FSessionStart = value; }
    TDateTime SessionEnd() const { return FSessionEnd; }
    void SetSessionEnd(TDateTime value) { FSessionEnd = value; }
    const QString& SessionGUID() const { return FSessionGUID; }
    void SetSessionGUID(const QString& value) { FSessionGUID = value; }

    std::int32_t FErrorCount = 0;
    TDateTime FSessionStart = NoSessionDate;
    TDateTime FSessionEnd = NoSessionDate;
    QString FSessionGUID;
    std::vector<std::unique_ptr<TLogEvent>> FEvents;
    std::int32_t FExceptionCount = 0;
    std::int32_t FWarningCount = 0;
};

// Owning list in order of first appearance.
using TLogSessionList = std::vector<std::unique_ptr<TLogSession>>;

}  // namespace zeq
