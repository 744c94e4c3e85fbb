/*
 * Turns a TEventFilter into a matcher once, then answers per session and per event. The
 * constructor normalises the GUID, then either compiles a regular expression both as a
 * QRegularExpression and as a TUtf8Expression, or folds an ASCII needle to lower case.
 * MatchesEvent tests the cheap conditions before the text. The title part of the text test may be
 * cached per title text, and the detail part runs on UTF-8 bytes. IsNarrowedBy compares two
 * filters so that a caller may re-filter only earlier matches.
 */
#include "app/model/eventfilter.h"

#include <algorithm>
#include <cstring>

namespace zeq {

namespace {

// Lower-cases only the bytes 'A' to 'Z'; every other byte, including UTF-8 lead and continuation
// bytes, is returned unchanged.
constexpr unsigned char FoldAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool IsAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Upper case without the braces, so "{ab-...}" and "AB-..." name one session.
QString NormalisedGuid(const QString& guid)
{
    QStringView text = QStringView(guid).trimmed();
    if (text.startsWith(u'{') && text.endsWith(u'}') && text.size() >= 2)
        text = text.mid(1, text.size() - 2);
    return text.toString().toUpper();
}

// Case-insensitive search of a folded ASCII needle in UTF-8 bytes. Letters
// outside ASCII never equal an ASCII letter, so byte folding is exact here.
bool ContainsFolded(const char* hay, std::size_t hayLength, const std::string& needle)
{
    // The needle must already be folded: its bytes after the first are compared against folded hay
    // bytes, so an upper-case letter there never matches.
    const std::size_t n = needle.size();
    if (n == 0)
        return true;
    if (hayLength < n)
        return false;
    const auto first = static_cast<unsigned char>(needle[0]);
    const unsigned char firstUpper = (first >= 'a' && first <= 'z') ? static_cast<unsigned char>(first - ('a' - 'A')) : first;
    // The last position at which the whole needle still fits: a hay of 6 bytes and a needle of 3
    // give 4 starting positions.
    const char* end = hay + hayLength - n + 1;
    const char* p = hay;
    while (p < end) {
        // Jump to the next byte that may start a match.
        const void* lower = std::memchr(p, first, static_cast<std::size_t>(end - p));
        const char* candidate = static_cast<const char*>(lower);
        if (firstUpper != first) {
            // The upper-case form is searched only up to the lower-case hit, so the earlier of the
            // two is taken. Example: for the needle "err" in "xERRor" no 'e' is found, 'E' is
            // found at 1, and "RR" folds to "rr", a match.
            const void* upper = std::memchr(p, firstUpper, static_cast<std::size_t>((candidate ? candidate : end) - p));
            if (upper)
                candidate = static_cast<const char*>(upper);
        }
        if (!candidate)
            return false;
        // Starts at 1 because the candidate's first byte already equals the needle's first byte in
        // one case or the other.
        std::size_t i = 1;
        while (i < n && FoldAscii(static_cast<unsigned char>(candidate[i])) == static_cast<unsigned char>(needle[i]))
            ++i;
        if (i == n)
            return true;
        // A failed candidate moves the search on by one byte only, so overlapping starts are still
        // tried.
        p = candidate + 1;
    }
    return false;
}

}  // namespace

bool ContainsFoldedAscii(const char* text, std::size_t length, const std::string& foldedNeedle)
{
    return ContainsFolded(text, length, foldedNeedle);
}

bool TEventFilter::IsEmpty() const
{
    // A SessionGuid of blanks counts as empty, as the matcher trims it too.
    return Text.isEmpty() && !Types && !From && !Until && SessionGuid.trimmed().isEmpty() && !Problem;
}

TEventMatcher::TEventMatcher(const TEventFilter& filter) : FFilter(filter), FGuid(NormalisedGuid(filter.SessionGuid))
{
    // With no text, FValid and FAsciiText stay true and FFoldedText stays empty; MatchesEvent then
    // never calls MatchesText.
    if (FFilter.Text.isEmpty())
        return;
    if (FFilter.RegularExpression) {
        // The QRegularExpression checks the pattern and reports the position of an error; matching
        // goes through the UTF-8 expression below.
        FExpression.setPattern(FFilter.Text);
        FExpression.setPatternOptions(QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
        FValid = FExpression.isValid();
        if (!FValid) {
            FError = QStringLiteral("Not a valid regular expression: %1 at position %2")
                         .arg(FExpression.errorString())
                         .arg(FExpression.patternErrorOffset());
            return;
        }
        // Titles and details are matched here, where a match that backtracks
        // too long is known as such.
        FUtf8Expression = std::make_shared<const TUtf8Expression>(FFilter.Text);
        // Only a regular-expression matcher has the counter, and UndecidedEvents reads 0 without
        // it. Copies share it, and it is updated through a const matcher that may serve several
        // threads.
        FUndecided = std::make_shared<std::atomic<std::int64_t>>(0);
        FValid = FUtf8Expression->IsValid();
        if (!FValid)
            FError = QStringLiteral("Not a valid regular expression: %1").arg(FUtf8Expression->ErrorText());
        return;
    }
    // Non-ASCII text falls back to QString comparison of the detail in MatchesText. ASCII text is
    // folded once here, and toLatin1 is exact because each character is below 0x80.
    FAsciiText = IsAscii(FFilter.Text);
    if (FAsciiText) {
        const QByteArray latin = FFilter.Text.toLatin1();
        FFoldedText.reserve(static_cast<std::size_t>(latin.size()));
        for (char c : latin)
            FFoldedText.push_back(static_cast<char>(FoldAscii(static_cast<unsigned char>(c))));
    }
}

bool TEventMatcher::MatchesSession(const TLogSession& session) const
{
    if (!FValid)
        return false;
    // An invalid matcher lets no session through; a filter without a GUID lets every session
    // through.
    return FGuid.isEmpty() || NormalisedGuid(session.SessionGUID()) == FGuid;
}

bool TEventMatcher::MatchesEvent(const TLogEvent& event, TTitleMatchCache* titles) const
{
    if (!FValid)
        return false;
    // The cheap conditions come first: the type, then the inclusive date bounds, then the problem,
    // whose signature is computed from the detail of each event that reaches it. The text, the
    // dearest test, comes last.
    if (FFilter.Types && !FFilter.Types->contains(event.ZEQ_EventLogType()))
        return false;
    if (FFilter.From && event.EventDate() < *FFilter.From)
        return false;
    if (FFilter.Until && event.EventDate() > *FFilter.Until)
        return false;
    if (const std::optional<TProblemKey>& problem = FFilter.Problem;
        problem && (event.ZEQ_EventLogType() != problem->Type || event.Title() != problem->Title ||
                    ProblemSignature(event.Detail()) != problem->Signature))
        return false;
    return FFilter.Text.isEmpty() || MatchesText(event, titles);
}

TUtf8Match TEventMatcher::MatchesTitle(const QString& title) const
{
    if (FFilter.RegularExpression)
        return FUtf8Expression->Matches(title);
    return title.contains(FFilter.Text, Qt::CaseInsensitive) ? TUtf8Match::Match : TUtf8Match::NoMatch;
}

bool TEventMatcher::MatchesText(const TLogEvent& event, TTitleMatchCache* titles) const
{
    const QString& title = event.Title();
    TUtf8Match byTitle;
    // Titles that are not shared (more distinct ones than the reader shares)
    // would only fill the cache.
    if (titles && !title.isEmpty() && (titles->Known.size() < 8192 || titles->Known.contains(title.constData()))) {
        // Inserted with a placeholder and then filled, so one lookup serves both the check and the
        // insert.
        auto [it, added] = titles->Known.try_emplace(title.constData(), TUtf8Match::NoMatch);
        if (added)
            it->second = MatchesTitle(title);
        byTitle = it->second;
    } else {
        byTitle = MatchesTitle(title);
    }
    if (byTitle == TUtf8Match::Match)
        return true;
    if (FFilter.RegularExpression) {
        const QByteArray& detail = event.DetailUtf8();
        const TUtf8Match byDetail = FUtf8Expression->Matches(detail.constData(), static_cast<std::size_t>(detail.size()));
        if (byDetail == TUtf8Match::Match)
            return true;
        // Counted only when neither part matched and at least one was undecided, so such an event
        // is left out but still counted.
        if (byTitle == TUtf8Match::Undecided || byDetail == TUtf8Match::Undecided)
            FUndecided->fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (!FAsciiText)
        return event.Detail().contains(FFilter.Text, Qt::CaseInsensitive);
    const QByteArray& detail = event.DetailUtf8();
    return ContainsFolded(detail.constData(), static_cast<std::size_t>(detail.size()), FFoldedText);
}


bool TEventMatcher::IsNarrowedBy(const TEventFilter& narrower) const
{
    // Events left undecided are not among the matches, but may match the narrower filter.
    if (!FValid || UndecidedEvents() > 0)
        return false;
    const TEventFilter& mine = FFilter;
    if (!mine.Text.isEmpty()) {
        // Regular expressions narrow only when they are equal; a substring narrows when it
        // contains the old one. Example: a matcher for "err" is narrowed by "error", since any
        // text that holds "error" holds "err".
        if (narrower.RegularExpression != mine.RegularExpression)
            return false;
        if (mine.RegularExpression ? narrower.Text != mine.Text
                                   : !narrower.Text.contains(mine.Text, Qt::CaseInsensitive))
            return false;
    }
    if (mine.Types) {
        if (!narrower.Types)
            return false;
        // std::includes needs sorted ranges, which std::set gives; every type of the narrower
        // filter must be among these.
        if (!std::includes(mine.Types->begin(), mine.Types->end(), narrower.Types->begin(), narrower.Types->end()))
            return false;
    }
    // The narrower range must lie inside this one: its From no earlier and its Until no later. A
    // bound set here but missing there fails.
    if (mine.From && (!narrower.From || *narrower.From < *mine.From))
        return false;
    if (mine.Until && (!narrower.Until || *narrower.Until > *mine.Until))
        return false;
    // Without a GUID here, any GUID in the narrower filter narrows; with one, the narrower GUID
    // must name the same session after normalising.
    if (!FGuid.isEmpty() && NormalisedGuid(narrower.SessionGuid) != FGuid)
        return false;
    if (mine.Problem && narrower.Problem != mine.Problem)
        return false;
    return true;
}

}  // namespace zeq
