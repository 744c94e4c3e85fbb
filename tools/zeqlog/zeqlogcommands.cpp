#include "tools/zeqlog/zeqlogcommands.h"

#include "app/model/eventsessionreader.h"
#include "app/model/eventtreemodel.h"
#include "app/model/logdocument.h"
#include "app/model/logfilelist.h"
#include "diagnostics/versioninfo.h"
#include "logstore/logfileformat.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/valuequote.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/filteredread.h"
#include "tools/zeqlog/messagetext.h"
#include "tools/zeqlog/output.h"
#include "tools/zeqlog/zeqlogexport.h"
#include "tools/zeqlog/zeqlogfollow.h"
#include "tools/zeqlog/zeqlogproblems.h"
#include "tools/zeqlog/zeqlogproblemsfrom.h"
#include "tools/zeqlog/zeqlogship.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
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

// The tree's lines: the cells of a node, indented by its depth, separated by
// tabs, without the empty cells at the end. The buffers are kept from line to
// line, as a month's tree has a line for each matching event.
class TTreeLineWriter {
public:
    explicit TTreeLineWriter(std::ostream& out) : FOut(out) {}

    void Write(const TEventTreeModel& model, const TLogNodeData& node, int depth)
    {
        std::array<QString, TEventTreeModel::ColumnCount> cells;
        std::size_t used = 0;
        for (std::size_t column = 0; column < cells.size(); ++column) {
            cells[column] = EscapeForLine(model.CellText(node, static_cast<int>(column)));
            if (!cells[column].isEmpty())
                used = column + 1;
        }
        FLine.clear();
        for (std::size_t column = 0; column < used; ++column) {
            if (column > 0)
                FLine += QLatin1Char('\t');
            FLine += cells[column];
        }
        const QByteArray utf8 = FLine.toUtf8();
        FBytes.assign(static_cast<std::size_t>(depth) * 2, ' ');
        FBytes.append(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        FBytes += '\n';
        FOut.write(FBytes.data(), static_cast<std::streamsize>(FBytes.size()));
    }

private:
    std::ostream& FOut;
    QString FLine;
    std::string FBytes;
};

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

}  // namespace

void WriteTreeText(const TEventTreeModel& model, std::ostream& out)
{
    TTreeLineWriter lines(out);
    ForEachChild(model, {}, [&](const QModelIndex& day, const TLogNodeData& dayNode) {
        lines.Write(model, dayNode, 0);
        ForEachChild(model, day, [&](const QModelIndex& session, const TLogNodeData& sessionNode) {
            lines.Write(model, sessionNode, 1);
            ForEachChild(model, session, [&](const QModelIndex&, const TLogNodeData& eventNode) {
                lines.Write(model, eventNode, 2);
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
            out << Utf8(EscapeForLine(s.SessionGUID())) << '\t'
                << Utf8(EscapeForLine(model.SessionDateText(s.FSessionStart))) << '\t'
                << Utf8(EscapeForLine(model.SessionDateText(s.FSessionEnd))) << '\t' << s.FEvents.size() << '\t' << s.FErrorCount
                << '\t' << s.FExceptionCount << '\n';
        });
    });
}

void WriteSessionsJson(const TEventTreeModel& model, std::ostream& out)
{
    out << '[';
    bool first = true;
    ForEachChild(model, {}, [&](const QModelIndex& day, const TLogNodeData&) {
        ForEachChild(model, day, [&](const QModelIndex& session, const TLogNodeData& node) {
            const TLogSession& s = *node.LogSession;
            const auto moment = [](TDateTime value) {
                return value == NoSessionDate ? nlohmann::ordered_json(nullptr)
                                              : nlohmann::ordered_json(IsoDateTimeText(value));
            };
            nlohmann::ordered_json j;
            j["guid"] = Utf8(s.SessionGUID());
            j["start"] = moment(s.FSessionStart);
            j["finish"] = moment(s.FSessionEnd);
            j["events"] = s.FEvents.size();
            j["errors"] = s.FErrorCount;
            j["exceptions"] = s.FExceptionCount;
            j["warnings"] = std::count_if(s.FEvents.begin(), s.FEvents.end(),
                                          [](const auto& e) { return e->ZEQ_EventLogType() == eltWarning; });
            j["matching"] = model.rowCount(session);  // the events the filter lets through
            out << (first ? "\n" : ",\n") << j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            first = false;
        });
    });
    out << (first ? "]\n" : "\n]\n");
}

namespace {

QString ShortUsage(const QString& command)
{
    const QString help = ZeqlogHelp(command);
    return help.left(help.indexOf(QLatin1Char('\n')));
}

// The files the paths name; a folder that holds no log is an error here, as
// the user surely meant one that does.
QStringList LogFilesOf(const QStringList& paths, bool allowEmptyFolders)
{
    for (const QString& path : paths) {
        if (!allowEmptyFolders && QFileInfo(path).isDir() && ExpandLogPaths({path}).isEmpty())
            throw EInOutError(QStringLiteral("%1: no log files (*.%2) in this folder").arg(path, kLogFileExtension));
    }
    return ExpandLogPaths(paths);
}

int ReportWriteError(std::ostream& err, int error)
{
    err << "zeqlog: cannot write the output: " << LowerFirst(error ? std::strerror(error) : "write error") << "\n";
    return 1;
}

}  // namespace

namespace {

bool gKeepReadLog = false;
// Reachable, so leak checkers do not count it; volatile, or the optimiser
// drops a store nothing reads and the document looks leaked.
TLogDocument* volatile gKeptDocument = nullptr;

}  // namespace

void KeepReadLogUntilExit()
{
    gKeepReadLog = true;
}

int RunZeqlog(const QStringList& arguments, std::ostream& out, std::ostream& err, TReadControl* control)
{
    const TZeqlogParse parse = ParseZeqlogArguments(arguments);
    if (!parse.Options) {
        const QString command = arguments.isEmpty() ? QString() : arguments.first();
        err << "zeqlog: " << Utf8(parse.Error) << "\n"
            << Utf8(ShortUsage(command)) << "\nTry 'zeqlog --help' for more.\n";
        return 2;
    }
    const TZeqlogOptions& o = *parse.Options;
    errno = 0;
    if (o.Version) {
        try {
            const TVersionInfo version(nullptr, ExecutableFilePath());
            out << "zeqlog (" << Utf8(version.ProductName()) << ") " << Utf8(version.FileVersion()) << "\n";
        } catch (const std::exception& e) {
            err << "zeqlog: cannot read the program's version: " << e.what() << "\n";
            return 1;
        }
    } else if (o.Help) {
        out << Utf8(ZeqlogHelp(o.Command));
    } else {
        const TEventMatcher matcher(o.Filter);
        if (!matcher.IsValid()) {
            err << "zeqlog: --grep: " << LowerFirst(Utf8(matcher.ErrorText())) << "\n";
            return 2;
        }
        std::int64_t undecided = 0;
        try {
            if (o.Command == QLatin1String("export")) {
                ExportEvents(LogFilesOf(o.Paths, false), matcher, o.Format, out, control);
                undecided = matcher.UndecidedEvents();
            } else if (o.Command == QLatin1String("ship")) {
                if (const int status = ShipEvents(o, out, err, control); status != 0)
                    return status;
            } else if (o.Command == QLatin1String("problems")) {
                if (o.Ship.FromServer) {
                    PrintProblemsFromServer(o, out);
                } else {
                    PrintProblems(LogFilesOf(o.Paths, false), matcher, o.Json, out, control);
                    undecided = matcher.UndecidedEvents();
                }
            } else if (o.Command == QLatin1String("follow")) {
                LogFilesOf(o.Paths, true);  // paths that do not exist are refused at once
                const int status = FollowEvents(o, matcher, out, err, control);
                if (status != 0)
                    return status;
                undecided = matcher.UndecidedEvents();
            } else {
                const QStringList files = LogFilesOf(o.Paths, false);
                // The session lines count every event of a session, so they
                // need whole sessions; the tree needs only the matching events.
                const bool wholeSessions = o.Command == QLatin1String("sessions");
                bool filtered = false;
                // The viewer's document: the tree shows the matching events
                // with their sessions and days, as the viewer's filter does.
                auto document = std::make_unique<TLogDocument>();
                document->SetCountTotals(false);
                document->SetFilter(o.Filter);
                document->ReadHere(files, control, [&](TLogSessionList& sessions) {
                    filtered = ReadFilteredSessions(files, matcher, wholeSessions, sessions, control);
                    if (!filtered)
                        GetEventSessions(files, sessions, control);
                });
                const TEventTreeModel& tree = *document->Tree();
                undecided = document->MatchCounts().Undecided + (filtered ? matcher.UndecidedEvents() : 0);
                if (o.Command == QLatin1String("sessions"))
                    o.Json ? WriteSessionsJson(tree, out) : WriteSessionLines(tree, out);
                else
                    o.Json ? WriteTreeJson(tree, out) : WriteTreeText(tree, out);
                if (gKeepReadLog)
                    gKeptDocument = document.release();
            }
            if (undecided > 0) {
                // What was printed leaves these out; that is not "no match".
                out.flush();
                err << "zeqlog: --grep: " << undecided << (undecided == 1 ? " event" : " events")
                    << " could not be decided (the expression needs too much backtracking) and "
                    << (undecided == 1 ? "is" : "are") << " left out\n";
                return 1;
            }
        } catch (const EReadCancelled& e) {
            out.flush();
            err << "zeqlog: " << e.what() << "\n";
            return kExitCancelled;
        } catch (const EOutputFailed& e) {
            return ReportWriteError(err, e.Error);
        } catch (const std::exception& e) {
            out.flush();
            err << "zeqlog: " << e.what() << "\n";
            return 1;
        }
    }
    out.flush();
    if (!out)
        return ReportWriteError(err, errno);
    return 0;
}

}  // namespace zeq
