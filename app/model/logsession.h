#pragma once
// The events of one logging session, as read from a log file.
#include "app/model/compactvector.h"
#include "app/model/sessionguid.h"
#include "logstore/logevent.h"
#include "logstore/objectpool.h"

#include <QString>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace zeq {

// Marks a session start or finish that no event has set: 1 January 0100.
inline constexpr TDateTime NoSessionDate = -657434.0;

// A month of one-event sessions is a million sessions: they come from a
// pool of their size.
class TLogSession : public TPooled<TLogSession> {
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
    // Kept as UTF-8, the usual form packed (see TSessionGuid).
    QString SessionGUID() const
    {
        TSessionGuid::TChars buffer;
        const std::string_view text = FSessionGuid.View(buffer);
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    }
    void SetSessionGUID(const QString& value)
    {
        const QByteArray utf8 = value.toUtf8();
        FSessionGuid.Assign({utf8.constData(), static_cast<std::size_t>(utf8.size())});
    }
    QByteArray SessionGuidUtf8() const { return FSessionGuid.Utf8(); }
    // The GUID's bytes, written into `buffer` when they are not held as text.
    std::string_view SessionGuidView(TSessionGuid::TChars& buffer) const { return FSessionGuid.View(buffer); }
    bool SessionGuidIs(std::string_view text) const { return FSessionGuid.Is(text); }
    bool SessionGuidIsAscii() const { return FSessionGuid.IsAscii(); }
    // `value` must be valid UTF-8.
    void SetSessionGuidUtf8(std::string_view value) { FSessionGuid.Assign(value); }

    TDateTime FSessionStart = NoSessionDate;
    TDateTime FSessionEnd = NoSessionDate;
    // Most sessions of the family's own logs hold one event: it is kept in
    // the session, not in a block of its own.
    TCompactVector<std::unique_ptr<TLogEvent>> FEvents;
    // Packed to 17 bytes, but at an aligned place: a GUID's text on the heap
    // is found through it (by leak checkers too).
    TSessionGuid FSessionGuid;
    // The program whose log file held the session (ProgramName); 0 unknown.
    std::uint16_t FProgramId = 0;
    std::int32_t FErrorCount = 0;
    std::int32_t FExceptionCount = 0;
    std::int32_t FWarningCount = 0;
};

// A million of them make a month of one-event sessions.
static_assert(sizeof(TLogSession) <= 64);
static_assert(offsetof(TLogSession, FSessionGuid) % alignof(void*) == 0);

// Owning list in order of first appearance.
using TLogSessionList = std::vector<std::unique_ptr<TLogSession>>;

}  // namespace zeq
