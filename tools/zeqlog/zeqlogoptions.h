#pragma once
// zeqlog's command line: the command, the paths, the shared filters and the
// options of each command.
#include "app/model/eventfilter.h"
#include "tools/zeqlog/shipoptions.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zeq {

enum class TExportFormat { Csv, JsonLines };

struct TZeqlogOptions {
    QString Command;  // tree, sessions, export, follow, problems, ship; empty with Help or Version alone
    QStringList Paths;
    TEventFilter Filter;
    bool Json = false;
    TExportFormat Format = TExportFormat::JsonLines;
    double IntervalSeconds = 0.25;  // follow's polling interval (ship's: 1 unless given)
    TShipOptions Ship;
    bool Help = false;
    bool Version = false;
};

struct TZeqlogParse {
    std::optional<TZeqlogOptions> Options;
    QString Error;  // one line, when Options is empty
};

// `arguments` without the program name.
TZeqlogParse ParseZeqlogArguments(const QStringList& arguments);

// A time for --since and --until: ISO 8601 ("2025-02-03", "2025-02-03T14:05",
// "2025-02-03 14:05:09") or the log's own day-first form ("03/02/2025",
// "03-02-2025 14:05:09"). A date alone is the start of its day, or with
// `endOfDay` its last second. No zone: the logs hold local times.
std::optional<TDateTime> ParseFilterTime(const QString& text, bool endOfDay);

// The help of one command, or of zeqlog as a whole for an empty or unknown one.
QString ZeqlogHelp(const QString& command);

}  // namespace zeq
