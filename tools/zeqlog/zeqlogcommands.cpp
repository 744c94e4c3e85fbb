#include "tools/zeqlog/zeqlogcommands.h"

#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "platform/errors.h"
#include "platform/valuequote.h"

#include <QStringList>
#include <nlohmann/json.hpp>

namespace zeq {

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

nlohmann::ordered_json ColorJson(const std::optional<int>& color)
{
    return color ? nlohmann::ordered_json(*color) : nlohmann::ordered_json(nullptr);
}

void WriteCells(const TEventTreeModel& model, const TLogNodeData& node, int depth, std::ostream& out)
{
    QStringList cells;
    for (int column = 0; column < TEventTreeModel::ColumnCount; ++column)
        cells << EscapeForLine(model.CellText(node, column));
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << Utf8(cells.join(QLatin1Char('\t'))) << '\n';
}

// Walks the model as a view would, so that the commands show exactly what it shows.
template <typename Visit>
void ForEachChild(const TEventTreeModel& model, const QModelIndex& parent, Visit visit)
{
    const int rows = model.rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        visit(index, *model.NodeData(index));
    }
}

constexpr const char* kUsage =
    "Usage: zeqlog COMMAND [OPTIONS] FILE\n"
    "Reads an event log file (*.zeqlog) and prints what the viewer shows.\n"
    "\n"
    "Commands:\n"
    "  tree FILE          the fully expanded tree: one node per line, indented by level,\n"
    "                     cells (event date, event type, message) separated by tabs\n"
    "  tree --json FILE   the same tree as one JSON object with colours and details\n"
    "  sessions FILE      one line per session: GUID, start, finish, events, errors, exceptions\n"
    "  --help             this text\n"
    "\n"
    "Tabs and line breaks inside a field are written as \\t, \\n and \\r.\n"
    "\n"
    "Exit status: 0 done, 1 the file cannot be read, 2 wrong usage; SIGINT or SIGTERM\n"
    "stops a read at once and ends zeqlog by that signal.\n";

}  // namespace

void WriteTreeText(const TEventTreeModel& model, std::ostream& out)
{
    ForEachChild(model, {}, [&](const QModelIndex& day, const TLogNodeData& dayNode) {
        WriteCells(model, dayNode, 0, out);
        ForEachChild(model, day, [&](const QModelIndex& session, const TLogNodeData& sessionNode) {
            WriteCells(model, sessionNode, 1, out);
            ForEachChild(model, session, [&](const QModelIndex&, const TLogNodeData& eventNode) {
                WriteCells(model, eventNode, 2, out);
            });
        });
    });
}

void WriteTreeJson(const TEventTreeModel& model, std::ostream& out)
{
    // Streamed one event at a time: a month of events would make a large document.
    out << "{\"days\":[";
    bool firstDay = true;
    ForEachChild(model, {}, [&](const QModelIndex& day, const TLogNodeData& dayNode) {
        out << (firstDay ? "" : ",") << "{\"text\":"
            << nlohmann::ordered_json(Utf8(model.CellText(dayNode, 0))).dump()
            << ",\"color\":" << ColorJson(model.CellColor(dayNode, 0)).dump() << ",\"sessions\":[";
        firstDay = false;
        bool firstSession = true;
        ForEachChild(model, day, [&](const QModelIndex& session, const TLogNodeData& sessionNode) {
            const TLogSession& s = *sessionNode.LogSession;
            nlohmann::ordered_json head;
            head["text"] = Utf8(model.CellText(sessionNode, 0));
            head["color"] = ColorJson(model.CellColor(sessionNode, 0));
            head["message"] = Utf8(model.CellText(sessionNode, 2));
            head["start"] = Utf8(model.SessionDateText(s.FSessionStart));
            head["finish"] = Utf8(model.SessionDateText(s.FSessionEnd));
            std::string text = head.dump();
            text.pop_back();  // reopen the object for its events
            out << (firstSession ? "" : ",") << text << ",\"events\":[";
            firstSession = false;
            bool firstEvent = true;
            ForEachChild(model, session, [&](const QModelIndex&, const TLogNodeData& eventNode) {
                nlohmann::ordered_json e;
                e["date"] = Utf8(model.CellText(eventNode, 0));
                e["type"] = Utf8(model.CellText(eventNode, 1));
                e["typeColor"] = ColorJson(model.CellColor(eventNode, 1));
                e["message"] = Utf8(model.CellText(eventNode, 2));
                e["detail"] = Utf8(eventNode.LogEvent->Detail());
                out << (firstEvent ? "" : ",")
                    << e.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
                firstEvent = false;
            });
            out << "]}";
        });
        out << "]}";
    });
    out << "]}\n";
}

void WriteSessionLines(const TEventTreeModel& model, std::ostream& out)
{
    ForEachChild(model, {}, [&](const QModelIndex& day, const TLogNodeData&) {
        ForEachChild(model, day, [&](const QModelIndex&, const TLogNodeData& node) {
            const TLogSession& s = *node.LogSession;
            out << Utf8(EscapeForLine(s.FSessionGUID)) << '\t'
                << Utf8(EscapeForLine(model.SessionDateText(s.FSessionStart))) << '\t'
                << Utf8(EscapeForLine(model.SessionDateText(s.FSessionEnd))) << '\t' << s.FEvents.size() << '\t' << s.FErrorCount
                << '\t' << s.FExceptionCount << '\n';
        });
    });
}

int RunZeqlog(const QStringList& arguments, std::ostream& out, std::ostream& err, TReadControl* control)
{
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        out << kUsage;
        return 0;
    }
    QStringList args = arguments;
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    const bool json = args.removeAll(QStringLiteral("--json")) > 0;
    const bool known = command == QLatin1String("tree") || (command == QLatin1String("sessions") && !json);
    if (!known || args.size() != 1 || args.first().startsWith(QLatin1String("--"))) {
        err << "zeqlog: wrong usage";
        if (!command.isEmpty() && !known)
            err << ": unknown command '" << Utf8(command) << "'";
        err << "\n" << kUsage;
        return 2;
    }
    const QString file = args.first();
    TLogSessionList sessions;
    TEventTreeModel model;
    try {
        GetEventSessions(file, sessions, control);
    } catch (const EReadCancelled& e) {
        err << "zeqlog: " << e.what() << "\n";
        return kExitCancelled;
    } catch (const std::exception& e) {
        // Our messages already name the file; others get it added.
        const QString message = QString::fromUtf8(e.what());
        err << "zeqlog: " << Utf8(message.contains(file) ? message : file + QStringLiteral(": ") + message) << "\n";
        return 1;
    }
    model.BuildEventTree(sessions);
    if (command == QLatin1String("sessions"))
        WriteSessionLines(model, out);
    else if (json)
        WriteTreeJson(model, out);
    else
        WriteTreeText(model, out);
    out.flush();
    return 0;
}

}  // namespace zeq
