/*
 * Groups the matching errors and exceptions of log files into problems, and prints them as
 * tab-separated lines or a JSON array. ReadProblems passes every file twice through
 * ReadQueriedRows into one ProblemRows sink. The first pass gathers error and exception rows per
 * session under a type, title and signature key. The second pass runs only when something was
 * found and reads the "Application Start" rows, which give those sessions a version. Finish then
 * hands each gathered observation, with its session's version, to the TProblemReport that
 * PrintProblems writes out.
 */
#include "tools/zeqlog/zeqlogproblems.h"

#include "app/model/eventfilter.h"
#include "app/model/logfilelist.h"
#include "app/model/problemtablemodel.h"
#include "platform/valuequote.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/logrowquery.h"
#include "tools/zeqlog/output.h"

#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "app/model/programnames.h"
#include "platform/errors.h"

#include <QHash>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unordered_map>

namespace zeq {

// Writes one line per problem, in the report's order. The machines column appears only when the
// report knows machines. Title, signature and versions pass through EscapeForLine, so a tab or
// line break in them cannot shift the columns.
void WriteProblemLines(const TProblemReport& report, std::ostream& out)
{
    TOutputBuffer buffer(out);
    std::string& text = buffer.Text();
    const bool machines = report.MachinesKnown();
    for (const TProblem& p : report.Problems()) {
        text += std::to_string(p.Events) + '\t' + std::to_string(p.Sessions) + '\t';
        if (machines)
            text += std::to_string(p.Machines) + '\t';
        text += EventTypeName(p.Key.Type) + '\t';
        AppendIsoDateTime(text, p.First);
        text += '\t';
        AppendIsoDateTime(text, p.Last);
        for (const QString& field : {p.Key.Title, p.Key.Signature, TProblemTableModel::VersionsText(p)}) {
            text += '\t';
            text += EscapeForLine(field).toStdString();
        }
        text += '\n';
        buffer.FlushWhenFull();
    }
    buffer.Flush();
}

// Each problem is one JSON object on its own line inside the brackets, and an empty report gives
// "[]". ordered_json keeps the keys in the order they are set. The replace handler makes dump
// substitute invalid UTF-8 instead of throwing.
void WriteProblemsJson(const TProblemReport& report, std::ostream& out)
{
    TOutputBuffer buffer(out);
    const bool machines = report.MachinesKnown();
    std::string& text = buffer.Text();
    text += '[';
    bool first = true;
    for (const TProblem& p : report.Problems()) {
        nlohmann::ordered_json j;
        j["type"] = EventTypeName(p.Key.Type);
        j["title"] = p.Key.Title.toStdString();
        j["signature"] = p.Key.Signature.toStdString();
        j["example"] = p.Example.toStdString();
        j["events"] = p.Events;
        j["sessions"] = p.Sessions;
        if (machines)
            j["machines"] = p.Machines;
        j["versions"] = nlohmann::ordered_json::array();
        for (const TProblemVersion& v : p.Versions)
            j["versions"].push_back(nlohmann::ordered_json{
                {"program", v.Program.toStdString()}, {"version", v.Version.toStdString()}, {"events", v.Events}});
        j["first"] = IsoDateTimeText(p.First);
        j["last"] = IsoDateTimeText(p.Last);
        // The first object follows the opening bracket on a new line, and every later one is
        // preceded by a comma.
        text += first ? "\n" : ",\n";
        text += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        first = false;
        buffer.FlushWhenFull();
    }
    text += first ? "]\n" : "\n]\n";
    buffer.Flush();
}

namespace {

// What SQL can decide is left to it: only errors and exceptions are read, and
// then the "Application Start" rows of the sessions they belong to, instead
// of every event of every session. The type test is the reader's: the low byte.
constexpr const char* kProblemRowsSql = "select * from Logs where (EventType & 255) in (2, 3)";
constexpr const char* kStartRowsSql = "select * from Logs where Title = 'Application Start'";

// The problems of one session, and its version once the starts are read.
struct SessionProblems {
    QString Guid;
    QString Program;
    std::vector<TProblemObservation> Found;
    QHash<QString, std::size_t> Index;  // type, title and signature
    bool HasStart = false;
    TDateTime StartDate = 0;
    QString Version;
};

// A sink shared by both passes, told which pass it is in by StartFile. Add relies on the GUID and
// the session match set by the latest SessionFor call.
class ProblemRows : public TRowSink {
public:
    ProblemRows(const TEventMatcher& matcher, TProblemReport& report) : FMatcher(matcher), FReport(report) {}

    void StartFile(const QString& fileName, bool starts)
    {
        FProgram = ProgramOfLogFile(fileName);
        FStarts = starts;
    }

    // One TLogSession is reused for every GUID, and the matcher's answer for it is kept for the
    // Adds that follow.
    TLogSession* SessionFor(std::string_view guid) override
    {
        FGuid = QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size()));
        FSession.SetSessionGUID(FGuid);
        FSessionMatches = FMatcher.MatchesSession(FSession);
        return &FSession;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        // Sessions with no matching problem are skipped. Of several starts the earliest is kept,
        // and at equal times the smaller version string wins, so the outcome does not depend on
        // the order of files or rows.
        if (FStarts) {
            // The earliest start, as the session's version.
            const auto it = FSessions.find(FGuid);
            if (it == FSessions.end())
                return;
            SessionProblems& session = it->second;
            const TDateTime when = event->EventDate();
            if (session.HasStart && when > session.StartDate)
                return;
            QString version = VersionOfStart(event->Detail());
            if (!session.HasStart || when < session.StartDate || version < session.Version) {
                session.HasStart = true;
                session.StartDate = when;
                session.Version = std::move(version);
            }
            return;
        }
        if (!FSessionMatches || !FMatcher.MatchesEvent(*event))
            return;
        // A session enters FSessions only with its first matching problem, which is what Empty
        // later tests.
        auto [at, added] = FSessions.try_emplace(FGuid);
        SessionProblems& session = at->second;
        if (added) {
            session.Guid = FGuid;
            session.Program = FProgram;
        }
        const QString detail = event->Detail();
        // The event type as a number, the title and the detail's signature, joined by a separator
        // character into one key.
        const QString key = QString::number(static_cast<int>(event->ZEQ_EventLogType())) + QChar(0x1f) +
                            event->Title() + QChar(0x1f) + FReport.SignatureOf(detail);
        const TDateTime when = event->EventDate();
        auto it = session.Index.constFind(key);
        if (it == session.Index.cend()) {
            TProblemObservation o;
            o.Type = event->ZEQ_EventLogType();
            o.Title = event->Title();
            o.Detail = detail;
            o.Session = FGuid;
            o.Program = session.Program;
            o.Events = 0;
            o.First = o.Last = when;
            session.Found.push_back(std::move(o));
            // Index maps each key to the observation's position in Found.
            it = session.Index.insert(key, session.Found.size() - 1);
        }
        TProblemObservation& o = session.Found[*it];
        ++o.Events;
        o.First = std::min(o.First, when);
        // The example detail is the latest event's. At equal times the smaller detail is kept, so
        // the example is the same whatever order the rows come in.
        if (when > o.Last || (when == o.Last && detail < o.Detail)) {
            o.Last = when;
            o.Detail = detail;
        }
    }

    bool Empty() const { return FSessions.empty(); }

    // Sessions whose start was never found pass an empty version on to the report.
    void Finish()
    {
        for (auto& [guid, session] : FSessions)
            for (TProblemObservation& o : session.Found) {
                o.Version = session.Version;
                FReport.Add(o);
            }
    }

private:
    const TEventMatcher& FMatcher;
    TProblemReport& FReport;
    QString FProgram;
    bool FStarts = false;
    TLogSession FSession;  // carries the GUID for the matcher; never holds events
    QString FGuid;
    bool FSessionMatches = false;
    std::unordered_map<QString, SessionProblems> FSessions;
};

}  // namespace

TProblemReport ReadProblems(const QStringList& files, const TEventMatcher& matcher, TReadControl* control)
{
    TProblemReport report;
    ProblemRows sink(matcher, report);
    for (const QString& file : files) {
        sink.StartFile(file, false);
        ReadQueriedRows(file, kProblemRowsSql, sink, control);
    }
    // A session's start may lie in another month's file than its problems.
    if (!sink.Empty()) {
        for (const QString& file : files) {
            sink.StartFile(file, true);
            ReadQueriedRows(file, kStartRowsSql, sink, control);
        }
    }
    sink.Finish();
    return report;
}

void PrintProblems(const QStringList& files, const TEventMatcher& matcher, bool json, std::ostream& out,
                   TReadControl* control)
{
    const TProblemReport report = ReadProblems(files, matcher, control);
    json ? WriteProblemsJson(report, out) : WriteProblemLines(report, out);
}

}  // namespace zeq
