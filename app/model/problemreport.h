#pragma once
// The problems of a log: its errors and exceptions grouped by type, title and
// the signature of the detail's first line, with how often, where and when
// each appeared. Fed event by event from sessions in memory, or with weighted
// observations already summed elsewhere (rows of an SQL GROUP BY).
#include "app/model/logsession.h"
#include "app/model/problemsignature.h"
#include "logstore/eventlogtype.h"
#include "platform/datetime.h"

#include <QHash>
#include <QString>
#include <cstdint>
#include <unordered_set>
#include <vector>

namespace zeq {

class TEventMatcher;

// `Events` occurrences of one problem in one session, seen from First to Last.
struct TProblemObservation {
    TZEQ_EventLogType Type = eltError;
    QString Title;
    // The full detail of one occurrence: its first line gives the signature,
    // the whole is the problem's example when this is its latest occurrence.
    QString Detail;
    QString Session;  // the session's GUID
    QString Program;  // the log file's name without its month
    QString Version;  // from the session's "Application Start"; empty when not known
    std::int64_t Events = 1;
    TDateTime First = 0;
    TDateTime Last = 0;
    QString Machine;  // empty when not known
};

struct TProblemVersion {
    QString Program;
    QString Version;
    std::int64_t Events = 0;
    bool operator==(const TProblemVersion&) const = default;
};

struct TProblem {
    TProblemKey Key;
    QString Example;  // the detail of the latest occurrence
    std::int64_t Events = 0;
    std::int64_t Sessions = 0;
    std::int64_t Machines = 0;  // distinct machines known; 0 when none is
    // Most events first, then by program and version.
    std::vector<TProblemVersion> Versions;
    TDateTime First = 0;
    TDateTime Last = 0;
};

// Errors and exceptions are problems; other types are not.
bool IsProblemType(TZEQ_EventLogType type);

// The version a session ran: the detail of its "Application Start" (the
// earliest when there are several) without the leading "Version ", first line
// only, at most 64 characters; empty when the session has no start.
QString SessionVersion(const TLogSession& session);

class TProblemReport {
public:
    // Counts an observation of an error or exception; other types are ignored.
    // Sessions (and machines) are counted once per problem however many
    // observations name them, so a session read from two monthly files, or
    // summed per file, is one session. Sessions are told apart by a 64-bit
    // hash of their GUID text.
    void Add(const TProblemObservation& observation);

    // The problems, most events first (then most sessions, latest seen, and
    // by type, title and signature, so that the order is always the same).
    std::vector<TProblem> Problems() const;
    std::size_t ProblemCount() const { return FProblems.size(); }
    // Whether any observation named its machine.
    bool MachinesKnown() const { return FMachinesKnown; }
    void Clear();

    // ProblemSignature, remembered for short details (the same faults recur).
    QString SignatureOf(const QString& detail);

private:
    struct Accumulated {
        TProblemKey Key;
        QString Example;
        TDateTime ExampleSeen = 0;
        std::int64_t Events = 0;
        std::unordered_set<std::uint64_t> Sessions;
        std::unordered_set<std::uint64_t> Machines;
        QHash<QString, std::int64_t> Versions;  // program + '\n' + version
        TDateTime First = 0;
        TDateTime Last = 0;
    };

    std::vector<Accumulated> FProblems;
    QHash<QString, std::size_t> FIndex;  // type, title and signature as one text
    QHash<QString, QString> FSignatures;
    bool FMachinesKnown = false;
};

// Adds the errors and exceptions of `session` that `matcher` lets through
// (every one when it is null), one observation per problem.
void AddSessionProblems(TProblemReport& report, const TLogSession& session, const TEventMatcher* matcher = nullptr);

// The problems of what is read, under a filter (none: every event).
TProblemReport CollectProblems(const TLogSessionList& sessions, const TEventMatcher* matcher = nullptr);

}  // namespace zeq
