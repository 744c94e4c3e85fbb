/*
 * Groups error and exception events into problems keyed by type, title and a signature of the
 * detail, and totals each problem's events, sessions, machines and program versions.
 * CollectProblems runs AddSessionProblems over each session, which folds the session's matching
 * events into one observation per key and hands each to TProblemReport::Add to merge into the
 * running totals. Problems() then turns those totals into a sorted list.
 */
#include "app/model/problemreport.h"

#include "app/model/eventfilter.h"
#include "app/model/programnames.h"

#include <algorithm>
#include <tuple>

namespace zeq {

namespace {

const QString kStartTitle = QStringLiteral("Application Start");

std::uint64_t HashOf(const QString& text)
{
    return static_cast<std::uint64_t>(qHash(text, 0));
}

// The 0x1f separator keeps fields apart, so title "ab" with signature "c" and title "a" with
// signature "bc" give different keys.
QString IndexKey(TZEQ_EventLogType type, const QString& title, const QString& signature)
{
    return QString::number(static_cast<int>(type)) + QChar(0x1f) + title + QChar(0x1f) + signature;
}

}  // namespace

bool IsProblemType(TZEQ_EventLogType type)
{
    return type == eltError || type == eltException;
}

// The version comes from the earliest "Application Start" event: the first line of its detail, a
// leading "Version " cut off, at most 64 characters kept; a session without one gives an empty
// text.
QString SessionVersion(const TLogSession& session)
{
    const TLogEvent* start = nullptr;
    for (const auto& event : session.FEvents)
        if (event->Title() == kStartTitle && (!start || event->EventDate() < start->EventDate()))
            start = event.get();
    if (!start)
        return {};
    QString version = FirstLineOf(start->Detail()).toString();
    if (version.startsWith(QLatin1String("Version ")))
        version = version.mid(8).trimmed();
    constexpr qsizetype kMaxVersion = 64;
    version.truncate(kMaxVersion);
    return version;
}

QString TProblemReport::SignatureOf(const QString& detail)
{
    // Details over 512 characters are never cached, and once 8192 entries are held new signatures
    // are computed each time but not stored, which bounds the cache's memory.
    constexpr qsizetype kMaxRemembered = 512;
    constexpr qsizetype kMaxEntries = 8192;
    if (detail.size() > kMaxRemembered)
        return ProblemSignature(detail);
    if (const auto it = FSignatures.constFind(detail); it != FSignatures.cend())
        return *it;
    QString signature = ProblemSignature(detail);
    if (FSignatures.size() < kMaxEntries)
        FSignatures.insert(detail, signature);
    return signature;
}

void TProblemReport::Add(const TProblemObservation& o)
{
    if (!IsProblemType(o.Type) || o.Events <= 0)
        return;
    const QString signature = SignatureOf(o.Detail);
    const QString key = IndexKey(o.Type, o.Title, signature);
    auto it = FIndex.constFind(key);
    // A new problem takes this observation's detail and last time as its example; FIndex holds its
    // position in FProblems, which only grows until Clear.
    if (it == FIndex.cend()) {
        Accumulated fresh;
        fresh.Key = {o.Type, o.Title, signature};
        fresh.Example = o.Detail;
        fresh.ExampleSeen = o.Last;
        fresh.First = o.First;
        fresh.Last = o.Last;
        FProblems.push_back(std::move(fresh));
        it = FIndex.insert(key, FProblems.size() - 1);
    }
    Accumulated& p = FProblems[*it];
    p.Events += o.Events;
    p.First = std::min(p.First, o.First);
    p.Last = std::max(p.Last, o.Last);
    // The example is the detail seen latest: an observation ending at 10.5 replaces one kept from
    // 10.2, while an equal time keeps the earlier.
    if (o.Last > p.ExampleSeen) {
        p.Example = o.Detail;
        p.ExampleSeen = o.Last;
    }
    // Sessions and machines are counted as distinct hashes of their texts.
    p.Sessions.insert(HashOf(o.Session));
    if (!o.Machine.isEmpty()) {
        p.Machines.insert(HashOf(o.Machine));
        FMachinesKnown = true;
    }
    // Program and version share one key joined by a newline, which Problems() splits again at the
    // first newline.
    p.Versions[o.Program + QLatin1Char('\n') + o.Version] += o.Events;
}

std::vector<TProblem> TProblemReport::Problems() const
{
    std::vector<TProblem> result;
    result.reserve(FProblems.size());
    for (const Accumulated& a : FProblems) {
        TProblem p;
        p.Key = a.Key;
        p.Example = a.Example;
        p.Events = a.Events;
        p.Sessions = static_cast<std::int64_t>(a.Sessions.size());
        p.Machines = static_cast<std::int64_t>(a.Machines.size());
        p.First = a.First;
        p.Last = a.Last;
        for (auto v = a.Versions.cbegin(); v != a.Versions.cend(); ++v) {
            const qsizetype split = v.key().indexOf(QLatin1Char('\n'));
            p.Versions.push_back({v.key().left(split), v.key().mid(split + 1), v.value()});
        }
        // Versions go most events first, then by program and version text.
        std::sort(p.Versions.begin(), p.Versions.end(), [](const TProblemVersion& x, const TProblemVersion& y) {
            return std::tuple(-x.Events, x.Program, x.Version) < std::tuple(-y.Events, y.Program, y.Version);
        });
        result.push_back(std::move(p));
    }
    // Problems go most events first, then most sessions, then latest last time, with type, title
    // and signature breaking the remaining ties.
    std::sort(result.begin(), result.end(), [](const TProblem& x, const TProblem& y) {
        return std::tuple(-x.Events, -x.Sessions, -x.Last, static_cast<int>(x.Key.Type), x.Key.Title,
                          x.Key.Signature) < std::tuple(-y.Events, -y.Sessions, -y.Last,
                                                        static_cast<int>(y.Key.Type), y.Key.Title, y.Key.Signature);
    });
    return result;
}

void TProblemReport::Clear()
{
    FProblems.clear();
    FIndex.clear();
    FMachinesKnown = false;
}

void AddSessionProblems(TProblemReport& report, const TLogSession& session, const TEventMatcher* matcher)
{
    // The stored counts let a session without errors or exceptions be skipped without looking at
    // its events.
    if (session.FErrorCount == 0 && session.FExceptionCount == 0)
        return;
    if (matcher && !matcher->MatchesSession(session))
        return;
    // One observation per problem of the session.
    std::vector<TProblemObservation> found;
    QHash<QString, std::size_t> index;
    QString guid, program, version;
    bool described = false;
    for (const auto& event : session.FEvents) {
        if (!IsProblemType(event->ZEQ_EventLogType()) || (matcher && !matcher->MatchesEvent(*event)))
            continue;
        // GUID, program name and version are worked out once per session, and only when a problem
        // event passes the matcher.
        if (!described) {
            guid = session.SessionGUID();
            program = ProgramName(session.FProgramId);
            version = SessionVersion(session);
            described = true;
        }
        const QString detail = event->Detail();
        const QString key = IndexKey(event->ZEQ_EventLogType(), event->Title(), report.SignatureOf(detail));
        const TDateTime when = event->EventDate();
        auto it = index.constFind(key);
        if (it == index.cend()) {
            TProblemObservation o;
            o.Type = event->ZEQ_EventLogType();
            o.Title = event->Title();
            o.Detail = detail;
            o.Session = guid;
            o.Program = program;
            o.Version = version;
            o.Events = 0;
            o.First = o.Last = when;
            found.push_back(std::move(o));
            it = index.insert(key, found.size() - 1);
        }
        TProblemObservation& o = found[*it];
        ++o.Events;
        o.First = std::min(o.First, when);
        // Each observation keeps the detail of its latest event, the same rule Add applies across
        // sessions.
        if (when > o.Last) {
            o.Last = when;
            o.Detail = detail;
        }
    }
    for (const TProblemObservation& o : found)
        report.Add(o);
}

TProblemReport CollectProblems(const TLogSessionList& sessions, const TEventMatcher* matcher)
{
    TProblemReport report;
    for (const auto& session : sessions)
        AddSessionProblems(report, *session, matcher);
    return report;
}

}  // namespace zeq
