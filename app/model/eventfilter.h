#pragma once
// What a user asks to see of a log: text, event types, a time range, a session.
#include "app/model/logsession.h"
#include "app/model/problemsignature.h"
#include "app/model/utf8expression.h"
#include "logstore/eventlogtype.h"
#include "platform/datetime.h"

#include <QRegularExpression>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace zeq {

// A plain value; every part left at its default lets every event through.
// An event matches when it passes every part that is set.
struct TEventFilter {
    // Matched against the event's title and detail, without regard to case;
    // a substring, or a regular expression (QRegularExpression) when
    // RegularExpression is set. Empty: no condition.
    QString Text;
    bool RegularExpression = false;
    // The event types to show; no value: every type (7 and other odd values included).
    std::optional<std::set<TZEQ_EventLogType>> Types;
    // Inclusive bounds on the event's date; no value: open.
    std::optional<TDateTime> From;
    std::optional<TDateTime> Until;
    // One session only (GUID compared without regard to case, braces optional). Empty: all.
    QString SessionGuid;
    // The events of one problem (type, title and the signature of the detail).
    std::optional<TProblemKey> Problem;

    // True when every event passes.
    bool IsEmpty() const;
    bool operator==(const TEventFilter&) const = default;
};

// Remembers whether each distinct title matched: events share their title
// texts, so a month has a few hundred titles for a million events. One per
// thread; valid for one matcher.
struct TTitleMatchCache {
    std::unordered_map<const QChar*, TUtf8Match> Known;
};

// A filter prepared for matching many events: the expression compiled, the
// text folded once. Immutable after construction, so one matcher may serve
// several threads at once.
class TEventMatcher {
public:
    explicit TEventMatcher(const TEventFilter& filter);

    const TEventFilter& Filter() const { return FFilter; }
    // False for a regular expression that does not compile; such a matcher
    // matches nothing. ErrorText says why, for the filter bar.
    bool IsValid() const { return FValid; }
    const QString& ErrorText() const { return FError; }
    // Events the regular expression could not decide (it needed more
    // backtracking than a match may take), counted by every MatchesEvent
    // call so far; they are not let through.
    std::int64_t UndecidedEvents() const { return FUndecided ? FUndecided->load(std::memory_order_relaxed) : 0; }

    bool MatchesSession(const TLogSession& session) const;
    // The event's own conditions (type, time, text); the session's are separate.
    bool MatchesEvent(const TLogEvent& event, TTitleMatchCache* titles = nullptr) const;
    bool Matches(const TLogSession& session, const TLogEvent& event) const
    {
        return MatchesSession(session) && MatchesEvent(event);
    }

    // True when `narrower` can let through only events that this matcher
    // lets through (the same filter with more text typed, say), so that
    // re-filtering may look at this matcher's matches alone.
    bool IsNarrowedBy(const TEventFilter& narrower) const;

private:
    bool MatchesText(const TLogEvent& event, TTitleMatchCache* titles) const;
    TUtf8Match MatchesTitle(const QString& title) const;

    TEventFilter FFilter;
    bool FValid = true;
    QString FError;
    std::string FFoldedText;  // lower-case UTF-8 of an ASCII needle
    bool FAsciiText = true;
    QRegularExpression FExpression;
    // The same expression for UTF-8 details; shared by copies.
    std::shared_ptr<const TUtf8Expression> FUtf8Expression;
    std::shared_ptr<std::atomic<std::int64_t>> FUndecided;
    QString FGuid;  // normalised
};

// Whether UTF-8 `text` holds `foldedNeedle` (ASCII, lower case) without
// regard to ASCII case: the matcher's test of a detail for ASCII text.
bool ContainsFoldedAscii(const char* text, std::size_t length, const std::string& foldedNeedle);

}  // namespace zeq
