#pragma once
// Reading the portal's answer safely: it comes from outside, so its nesting,
// its objects and the texts made from it for the event log are bounded.
#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace zeq {

using TPortalJson = nlohmann::ordered_json;  // member order matters both ways

// Far above any real answer (a handful of members, a few levels).
constexpr int kMaxAnswerDepth = 64;
constexpr int kMaxAnswerObjectMembers = 1000;  // each member is found by a walk through the others
// Texts written into an event from the answer.
constexpr qsizetype kMaxAnswerEventText = 16384;

// Parses the answer without recursion, stopping as soon as it nests deeper
// than kMaxAnswerDepth or an object has more than kMaxAnswerObjectMembers
// members; those raise EJsonError naming the limit. Text that is not JSON
// gives a discarded value, as the JSON reader's non-raising parse does.
TPortalJson ParsePortalAnswer(const std::string& aText);

// The value's compact JSON text, bounded for an event.
QString AnswerEventText(const TPortalJson& aValue);
// At most kMaxAnswerEventText characters; a longer text is cut and says how
// long it was.
QString BoundedEventText(const QString& aText);

}  // namespace zeq
