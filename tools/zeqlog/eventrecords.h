#pragma once
// One event as a flat record, written as CSV or as a JSON line: the shapes
// that log pipelines ingest. Text fields are UTF-8; malformed sequences in a
// file become U+FFFD, so every record is valid text.
#include "app/model/programnames.h"  // ProgramOfLogFile
#include "logstore/eventlogtype.h"
#include "platform/datetime.h"

#include <QString>
#include <string>
#include <string_view>

namespace zeq {

struct TEventRecord {
    TDateTime Time = 0;
    TZEQ_EventLogType Type = eltInformation;
    std::string_view Title;
    std::string_view Detail;
    std::string_view Session;
    std::string_view Program;
    std::string_view File;
};

// "2025-02-03T14:05:09": the local time the log holds, without a zone.
std::string IsoDateTimeText(TDateTime value);
void AppendIsoDateTime(std::string& out, TDateTime value);
// "information", "warning", "error", "exception"; other ordinals as their number.
std::string EventTypeName(TZEQ_EventLogType type);

// Appends `text` as a JSON string (quotes included).
void AppendJsonString(std::string& out, std::string_view text);
// Appends `text` as one CSV field: quoted, quotes doubled, when it holds a
// comma, a quote or a line break.
void AppendCsvField(std::string& out, std::string_view text);

// Each appends one whole line, its line break included.
void AppendJsonRecord(std::string& out, const TEventRecord& record);
void AppendCsvRecord(std::string& out, const TEventRecord& record);
void AppendCsvHeader(std::string& out);
// Tab-separated, fields escaped as the tree command escapes cells; no program.
void AppendTextRecord(std::string& out, const TEventRecord& record);

}  // namespace zeq
