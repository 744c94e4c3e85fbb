#include "tools/zeqlog/zeqlogproblems.h"

#include "app/model/eventfilter.h"
#include "app/model/logfilelist.h"
#include "app/model/problemtablemodel.h"
#include "platform/valuequote.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/output.h"

#include <nlohmann/json.hpp>

namespace zeq {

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
        text += first ? "\n" : ",\n";
        text += j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        first = false;
        buffer.FlushWhenFull();
    }
    text += first ? "]\n" : "\n]\n";
    buffer.Flush();
}

void PrintProblems(const QStringList& files, const TEventMatcher& matcher, bool json, std::ostream& out,
                   TReadControl* control)
{
    TLogSessionList sessions;
    GetEventSessions(files, sessions, control);
    const TProblemReport report = CollectProblems(sessions, &matcher);
    json ? WriteProblemsJson(report, out) : WriteProblemLines(report, out);
}

}  // namespace zeq
