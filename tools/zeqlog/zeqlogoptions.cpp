/*
 * Turns zeqlog's argument list into a TZeqlogOptions or a one-line error, and builds the help
 * texts. ParseZeqlogArguments registers the options of every command, plus the ship options from
 * TShipCommandLine, on one QCommandLineParser. It then checks the command and refuses options
 * given to a command that does not take them. Filter values are converted with ParseType and
 * ParseFilterTime. The first problem found returns at once through fail, so Options stays empty
 * and Error holds the message. ZeqlogHelp joins a command's own text with the shared path, filter
 * and exit-status texts.
 */
#include "tools/zeqlog/zeqlogoptions.h"

#include "logstore/logfileformat.h"
#include "tools/zeqlog/zeqlogproblemsfrom.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QRegularExpression>
#include <cmath>

namespace zeq {

namespace {

// The names accepted as the first positional argument; they also decide whether --help together
// with a command is answered or the command is refused as unknown.
const QStringList kCommands = {QStringLiteral("tree"), QStringLiteral("sessions"), QStringLiteral("export"),
                               QStringLiteral("follow"), QStringLiteral("problems"), QStringLiteral("ship")};

// Appended to the help of every command but ship, and to the general help.
const char* const kFilterHelp =
    "Filters (every command; an event must pass all that are given):\n"
    "  --type TYPE[,TYPE...]  information, warning, error or exception (or inf, warn,\n"
    "                         err, exc, or a number); may be repeated\n"
    "  --since TIME           events at or after TIME: ISO 8601 (2025-02-03T14:05:09)\n"
    "                         or the log's own form (03/02/2025 14:05:09); a date alone\n"
    "                         is the start of that day\n"
    "  --until TIME           events at or before TIME; a date alone is the whole day\n"
    "  --session GUID         the events of one session (case and braces do not matter)\n"
    "  --grep PATTERN         events whose title or detail matches the regular\n"
    "                         expression PATTERN, without regard to case\n";

const char* const kPathHelp =
    "PATH is a log file or a folder (a program's Logs folder): a folder means all its\n"
    "*.zeqlog files, and several paths are read as one log, so that a session that ran\n"
    "over a month's end is one session. \"--\" ends the options.\n";

const char* const kExitHelp =
    "Exit status: 0 done, 1 a log cannot be read or the output cannot be written,\n"
    "2 wrong usage. SIGINT or SIGTERM stops a read (or follow) at once and ends\n"
    "zeqlog by that signal; a closed pipe ends it quietly.\n";

// Accepts a long name, a short name or a decimal number up to 255, ignoring case and surrounding
// spaces. For example " WARN " becomes "warn" and so eltWarning, "7" gives type 7 although it has
// no name, and "256" or "fatal" give nullopt, which the caller turns into an error naming that
// piece.
std::optional<TZEQ_EventLogType> ParseType(const QString& text)
{
    const QString t = text.trimmed().toLower();
    struct Name {
        const char* Long;
        const char* Short;
        TZEQ_EventLogType Type;
    };
    static const Name names[] = {{"information", "inf", eltInformation},
                                 {"warning", "warn", eltWarning},
                                 {"error", "err", eltError},
                                 {"exception", "exc", eltException}};
    for (const Name& n : names)
        if (t == QLatin1String(n.Long) || t == QLatin1String(n.Short))
            return n.Type;
    bool ok = false;
    const uint number = t.toUInt(&ok);
    if (ok && number <= 255)
        return static_cast<TZEQ_EventLogType>(number);
    return std::nullopt;
}

// QCommandLineParser's own texts ("Unknown option 'x'.") in zeqlog's form: the
// option as the user typed it, then what is wrong with it.
QString ParserError(const QCommandLineParser& parser, const QStringList& arguments)
{
    // Looks in the raw arguments for the form the user typed, with one or two dashes and anything
    // after '=' cut off. So "-foo=1" is reported as "-foo: unknown option". When no argument
    // matches, the name is shown with two dashes.
    if (!parser.unknownOptionNames().isEmpty()) {
        const QString name = parser.unknownOptionNames().constFirst();
        for (const QString& argument : arguments) {
            const QString typed = argument.section(QLatin1Char('='), 0, 0);
            if (typed == QLatin1Char('-') + name || typed == QLatin1String("--") + name)
                return QStringLiteral("%1: unknown option").arg(typed);
        }
        return QStringLiteral("--%1: unknown option").arg(name);
    }
    // Rewrites "Missing value after '--since'." as "--since: missing value", and "Unexpected value
    // after ..." as "...: takes no value", keeping the option as Qt quoted it. Any other text,
    // including one this pattern does not match, falls to the generic rewrite below.
    static const QRegularExpression valueError(QStringLiteral("^(Missing|Unexpected) value after '(.+)'\\.$"));
    if (const QRegularExpressionMatch m = valueError.match(parser.errorText()); m.hasMatch())
        return m.captured(2) + (m.captured(1) == QLatin1String("Missing") ? QStringLiteral(": missing value")
                                                                           : QStringLiteral(": takes no value"));
    // Any other parser error loses its final period and has its first letter lowered, so that it
    // reads like zeqlog's own messages.
    QString text = parser.errorText();
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    if (!text.isEmpty())
        text[0] = text[0].toLower();
    return text;
}

}  // namespace

// Three forms are tried in order: an ISO date alone, an ISO date and time with optional seconds,
// then the log's own form through TryReadEventTime. TDateTime counts days, so a time of day is a
// fraction added to the date. For example, "2025-02-03" with endOfDay is that date plus
// 86399/86400, which is 23:59:59 of the same day.
std::optional<TDateTime> ParseFilterTime(const QString& text, bool endOfDay)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    TDateTime result = 0;
    bool dateOnly = false;
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression isoDateTime(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[T ](\\d{2}):(\\d{2})(?::(\\d{2}))?$"));
    if (isoDate.match(t).hasMatch()) {
        // The pattern only checks the shape of the text. QDate then refuses an impossible day such
        // as 2025-02-30, and TryEncodeDate may refuse the date as well.
        const QDate date = QDate::fromString(t, Qt::ISODate);
        if (!date.isValid() || !TryEncodeDate(date.year(), date.month(), date.day(), result))
            return std::nullopt;
        dateOnly = true;
    } else if (const QRegularExpressionMatch m = isoDateTime.match(t); m.hasMatch()) {
        // Seconds are optional, and an absent group captures an empty string whose toInt is 0, so
        // "2025-02-03T14:05" means 14:05:00. Either 'T' or a space may separate the date from the
        // time.
        const auto part = [&](int i) { return m.captured(i).toInt(); };
        TDateTime date = 0;
        TDateTime time = 0;
        // When either encoder fails on a part, the text is not a time at all.
        if (!TryEncodeDate(part(1), part(2), part(3), date) || !TryEncodeTime(part(4), part(5), part(6), 0, time))
            return std::nullopt;
        result = date + time;
    } else if (TryReadEventTime(QStringView(t), result)) {
        // In the log's own form, a date without a time has no colon. So "03/02/2025" counts as a
        // date alone, while "03/02/2025 14:05:09" does not.
        dateOnly = !t.contains(QLatin1Char(':'));
    } else {
        return std::nullopt;
    }
    // Only a date alone is widened. "--until 2025-02-03T14:05" stays at 14:05:00 and so leaves out
    // an event at 14:05:30.
    if (dateOnly && endOfDay)
        result += (86400.0 - 1.0) / 86400.0;  // events keep whole seconds
    return result;
}

// Ship and the general help return early with their own composition. Every other command falls
// through to the end, where the path, filter and exit texts are added to its own text.
QString ZeqlogHelp(const QString& command)
{
    QString text;
    if (command == QLatin1String("tree")) {
        text = QStringLiteral(
            "Usage: zeqlog tree [--json] [FILTERS] [--] PATH...\n"
            "Prints the fully expanded tree the viewer shows: days, sessions, events.\n"
            "Text: one node per line, indented two spaces a level, cells (event date, type,\n"
            "message) separated by tabs; tabs, line breaks and other control characters\n"
            "in a cell are written as \\t, \\n, \\r, \\xNN.\n"
            "  --json   the same tree as one JSON object, with colours and details\n");
    } else if (command == QLatin1String("sessions")) {
        text = QStringLiteral(
            "Usage: zeqlog sessions [--json] [FILTERS] [--] PATH...\n"
            "One line per session, newest day first: GUID, start, finish, events, errors,\n"
            "exceptions, separated by tabs. With filters, the sessions that have a matching\n"
            "event, with their own counts.\n"
            "  --json   one JSON array of sessions: guid, start and finish (ISO 8601 or\n"
            "           null), events, errors, exceptions, warnings and matching (the\n"
            "           events that pass the filters)\n");
    } else if (command == QLatin1String("export")) {
        text = QStringLiteral(
            "Usage: zeqlog export [--format csv|jsonl] [FILTERS] [--] PATH...\n"
            "One record per event, oldest file first and each file in the order its events\n"
            "were written, streamed as it is read: time (ISO 8601, local), type, title,\n"
            "detail, session, program (from the file name) and file.\n"
            "  --format jsonl   one JSON object per line (the default)\n"
            "  --format csv     comma-separated with a header line (RFC 4180)\n");
    } else if (command == QLatin1String("follow")) {
        text = QStringLiteral(
            "Usage: zeqlog follow [--json] [--interval SECONDS] [FILTERS] [--] PATH...\n"
            "Prints the events appended to the logs from now on, until interrupted\n"
            "(Ctrl+C). A folder is looked at again at every poll, so a new month's file is\n"
            "picked up. Text: time, type, title, detail, session and file, separated by\n"
            "tabs (escaped as tree does); problems with a file go to standard error.\n"
            "  --json              one JSON object per line, as export writes them\n"
            "  --interval SECONDS  how often to look for new events (default 0.25)\n");
    } else if (command == QLatin1String("ship")) {
        // Ship takes no filters (ParseZeqlogArguments refuses them), so only the path text follows
        // its own help.
        return ShipHelp() + QLatin1Char('\n') + QString::fromLatin1(kPathHelp);
    } else if (command == QLatin1String("problems")) {
        text = QStringLiteral(
            "Usage: zeqlog problems [--json] [FILTERS] [--] PATH...\n"
            "The errors and exceptions grouped into problems: by type, title and the\n"
            "signature of the detail's first line, in which numbers, addresses, GUIDs,\n"
            "paths and quoted names are placeholders (<n>, <hex>, <guid>, <path>, '<name>').\n"
            "One line per problem, most events first: events, sessions, type, first and\n"
            "last seen, title, signature, and the programs and versions it appeared under\n"
            "(from each session's \"Application Start\"; ? when not known) with their events.\n"
            "  --json   one JSON array of problems: type, title, signature, example (one\n"
            "           full detail), events, sessions, versions (program, version,\n"
            "           events), first and last (ISO 8601)\n"
            "  --from URL [--database D] [--table T] [--user NAME] [--password-file FILE]\n"
            "           the same report of every machine's events in the ClickHouse table\n"
            "           that zeqlog ship fills (no PATH), with the number of machines of\n"
            "           each problem after its sessions; the server applies the filters,\n"
            "           --grep as plain ASCII text only (no character special to a\n"
            "           regular expression)\n");
    } else {
        // Reached for an empty or unrecognised command.
        return QStringLiteral(
                   "Usage: zeqlog COMMAND [OPTIONS] [--] PATH...\n"
                   "Reads the event logs (*.zeqlog) of the ZEQ programs for scripts and support.\n"
                   "\n"
                   "Commands:\n"
                   "  tree      the fully expanded tree of days, sessions and events\n"
                   "  sessions  one line (or JSON object) per session\n"
                   "  export    one record per event as CSV or JSON lines, for log pipelines\n"
                   "  follow    print events as they are appended, until interrupted\n"
                   "  problems  the errors and exceptions grouped into problems\n"
                   "  ship      send every event to a ClickHouse server, exactly once\n"
                   "\n"
                   "  zeqlog COMMAND --help   the options of one command\n"
                   "  zeqlog --version        the program's version\n"
                   "\n") +
               QString::fromLatin1(kPathHelp) + QLatin1Char('\n') + QString::fromLatin1(kFilterHelp) +
               QLatin1Char('\n') + QString::fromLatin1(kExitHelp);
    }
    return text + QLatin1Char('\n') + QString::fromLatin1(kPathHelp) + QLatin1Char('\n') +
           QString::fromLatin1(kFilterHelp) + QLatin1Char('\n') + QString::fromLatin1(kExitHelp);
}

TZeqlogParse ParseZeqlogArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    // With this mode, "-json" is read as --json and not as the letters j, s, o and n.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Answers both "-h" and "--help".
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption json(QStringLiteral("json"));
    const QCommandLineOption format(QStringLiteral("format"), {}, QStringLiteral("FORMAT"));
    const QCommandLineOption interval(QStringLiteral("interval"), {}, QStringLiteral("SECONDS"));
    const QCommandLineOption type(QStringLiteral("type"), {}, QStringLiteral("TYPE"));
    const QCommandLineOption since(QStringLiteral("since"), {}, QStringLiteral("TIME"));
    const QCommandLineOption until(QStringLiteral("until"), {}, QStringLiteral("TIME"));
    const QCommandLineOption session(QStringLiteral("session"), {}, QStringLiteral("GUID"));
    const QCommandLineOption grep(QStringLiteral("grep"), {}, QStringLiteral("PATTERN"));
    parser.addOptions({help, version, json, format, interval, type, since, until, session, grep});
    // The ship options are registered for every command so that parse() accepts them anywhere.
    // Whether a command may use them is decided later by shipOptions.Parse.
    const TShipCommandLine shipOptions;
    parser.addOptions(shipOptions.Options());

    TZeqlogParse result;
    // Stores the message and returns the result with Options still empty; each check below returns
    // through it on the first failure.
    const auto fail = [&](const QString& error) {
        result.Error = error;
        return result;
    };
    // QCommandLineParser expects the program name as the first element, hence "zeqlog" in front.
    // ParserError gets the arguments without it, to search what the user typed.
    if (!parser.parse(QStringList{QStringLiteral("zeqlog")} + arguments))
        return fail(ParserError(parser, arguments));

    TZeqlogOptions o;
    o.Help = parser.isSet(help);
    o.Version = parser.isSet(version);
    // The first positional argument is the command, and every later one is a path.
    QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty())
        o.Command = positional.takeFirst();
    o.Paths = positional;
    // --version always wins. --help with no command or a known command returns before any further
    // check, so "zeqlog export --help" works without a path. --help with an unknown command goes
    // on and fails as an unknown command.
    if (o.Version || (o.Help && (o.Command.isEmpty() || kCommands.contains(o.Command)))) {
        result.Options = o;
        return result;
    }
    if (o.Command.isEmpty())
        return fail(QStringLiteral("no command given"));
    if (!kCommands.contains(o.Command))
        return fail(QStringLiteral("%1: unknown command").arg(o.Command));
    // shipOptions.Parse below is told whether paths were given, which is how these two cases are
    // checked.
    if (o.Paths.isEmpty() && o.Command != QLatin1String("ship") &&
        !(o.Command == QLatin1String("problems") && parser.isSet(QStringLiteral("from"))))  // they check their own
        return fail(QStringLiteral("%1: no log file or folder given").arg(o.Command));

    // True when the option is absent or the command is one of those listed.
    const auto onlyFor = [&](const QCommandLineOption& option, const QStringList& commands) {
        return !parser.isSet(option) || commands.contains(o.Command);
    };
    // Export has --format instead, and ship writes no listing, so --json is refused for both.
    if (!onlyFor(json, {QStringLiteral("tree"), QStringLiteral("sessions"), QStringLiteral("follow"),
                        QStringLiteral("problems")}))
        return fail(QStringLiteral("--json: not an option of %1").arg(o.Command));
    if (!onlyFor(format, {QStringLiteral("export")}))
        return fail(QStringLiteral("--format: not an option of %1").arg(o.Command));
    if (!onlyFor(interval, {QStringLiteral("follow"), QStringLiteral("ship")}))
        return fail(QStringLiteral("--interval: not an option of %1").arg(o.Command));
    o.Json = parser.isSet(json);
    // Fills o.Ship from the ship options for this command; a non-empty return is the refusal
    // message.
    if (const QString error = shipOptions.Parse(parser, o.Command, !o.Paths.isEmpty(), o.Ship); !error.isEmpty())
        return fail(error);
    // Ship sends every event, so each filter option is refused by its own name, and its polling
    // interval defaults to 1 second instead of the struct's 0.25.
    if (o.Command == QLatin1String("ship")) {
        for (const QCommandLineOption* filter : {&type, &since, &until, &session, &grep})
            if (parser.isSet(*filter))
                return fail(QStringLiteral("--%1: not an option of ship, which sends every event")
                                .arg(filter->names().first()));
        // The default is set only when --interval is absent, so a given value is still checked
        // below.
        if (!parser.isSet(interval))
            o.IntervalSeconds = 1;
    }

    if (parser.isSet(format)) {
        const QString f = parser.value(format);
        if (f == QLatin1String("csv"))
            o.Format = TExportFormat::Csv;
        else if (f == QLatin1String("jsonl"))
            o.Format = TExportFormat::JsonLines;
        else
            return fail(QStringLiteral("--format: '%1' is not csv or jsonl").arg(f));
    }
    // The value must parse as a finite number above 0 and at most 3600. "0", "-1", "nan", "inf"
    // and "7200" are all refused with the text as typed.
    if (parser.isSet(interval)) {
        bool ok = false;
        o.IntervalSeconds = parser.value(interval).toDouble(&ok);
        if (!ok || !std::isfinite(o.IntervalSeconds) || o.IntervalSeconds <= 0 || o.IntervalSeconds > 3600)
            return fail(QStringLiteral("--interval: '%1' is not a number of seconds above 0 and up to 3600")
                            .arg(parser.value(interval)));
    }

    // --type may be repeated, and each value may be a comma list in which empty pieces are
    // skipped. For example "--type err --type warn,exc" gives {error, warning, exception}. The set
    // drops duplicates, and "--type ," leaves it empty, which is refused.
    if (parser.isSet(type)) {
        std::set<TZEQ_EventLogType> types;
        for (const QString& value : parser.values(type)) {
            for (const QString& name : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const auto t = ParseType(name);
                if (!t)
                    return fail(QStringLiteral("--type: '%1' is not an event type "
                                               "(information, warning, error, exception or a number)")
                                    .arg(name));
                types.insert(*t);
            }
        }
        if (types.empty())
            return fail(QStringLiteral("--type: no event type given"));
        o.Filter.Types = types;
    }
    // One loop serves both options. --since takes the start of a bare date and sets From, while
    // --until takes its last second and sets Until.
    for (const auto& [option, endOfDay] : {std::pair{&since, false}, std::pair{&until, true}}) {
        if (!parser.isSet(*option))
            continue;
        const auto time = ParseFilterTime(parser.value(*option), endOfDay);
        if (!time)
            return fail(QStringLiteral("--%1: '%2' is not a date and time (2025-02-03T14:05:09 or "
                                       "03/02/2025 14:05:09)")
                            .arg(option->names().first(), parser.value(*option)));
        (endOfDay ? o.Filter.Until : o.Filter.From) = *time;
    }
    if (parser.isSet(session)) {
        // Only surrounding spaces are removed here, and a value that is blank after that is
        // refused.
        o.Filter.SessionGuid = parser.value(session).trimmed();
        if (o.Filter.SessionGuid.isEmpty())
            return fail(QStringLiteral("--session: no session GUID given"));
    }
    // The pattern is stored as text flagged as a regular expression; this function does not check
    // that it compiles.
    if (parser.isSet(grep)) {
        o.Filter.Text = parser.value(grep);
        o.Filter.RegularExpression = true;
    }
    // With --from the filters are applied by the server, and ServerFilterRefusal returns a reason
    // for any filter it cannot send; a non-empty reason fails the parse.
    if (o.Ship.FromServer)
        if (const QString why = ServerFilterRefusal(o.Filter); !why.isEmpty())
            return fail(why);
    result.Options = o;
    return result;
}

}  // namespace zeq
