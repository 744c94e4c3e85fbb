#pragma once
// Export of what the event tree shows (every event under its session and
// day, in the tree's order) to CSV or JSON. Works on whichever model the
// tree shows, so a filtered tree exports only what it shows.
#include "app/model/eventtreemodel.h"

#include <QAbstractItemModel>
#include <QString>
#include <functional>
#include <optional>

namespace zeq {

enum class TExportFormat { Csv, Json };

// JSON for a name ending in .json (any letter case), else CSV.
TExportFormat ExportFormatFor(const QString& fileName);

// The record behind an index of `model`, or nothing.
using TNodeDataOf = std::function<std::optional<TLogNodeData>(const QModelIndex&)>;

// CSV: a header line, then one line per event: day, session, event date,
// event type, message, detail (RFC 4180 quoting, CRLF line ends, UTF-8).
QByteArray EventTreeAsCsv(const QAbstractItemModel& model, const TNodeDataOf& nodeData);
// JSON: an array of days, each with its sessions (GUID, start, finish) and
// their events (date, type, title, detail); texts as the tree shows them.
QByteArray EventTreeAsJson(const QAbstractItemModel& model, const TNodeDataOf& nodeData);

// Writes the export whole or not at all; raises EInOutError naming the file.
void ExportEventTree(const QAbstractItemModel& model, const TNodeDataOf& nodeData, const QString& fileName,
                     TExportFormat format);

}  // namespace zeq
