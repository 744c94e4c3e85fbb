#pragma once
// What the logger and the reader of log files share: names, schema, texts.
#include "platform/datetime.h"

#include <QString>

namespace zeq {

inline constexpr const char* kCreateLogsTableSql =
    "create table if not exists Logs (Id int Primary key, Title VARCHAR[255] NOT NULL, SessionGuid VARCHAR[50] "
    "NOT NULL, Detail text, EventTime varchar[50], EventType int );";
inline constexpr const char* kCreateDbVersionTableSql =
    "create table if not exists DbVersion (Id int Primary key, Version int );";
inline constexpr const char* kSelectDbVersionSql = "select * from DbVersion";
inline constexpr const char* kInsertDbVersionSql = "INSERT INTO Dbversion (Version) VALUES (:Version)";
inline constexpr const char* kInsertLogSql =
    "INSERT INTO Logs (Title, Detail, EventTime, EventType, SessionGuid) VALUES (:Title, :Detail, :EventTime, "
    ":EventType, :SessionGuid)";
inline constexpr const char* kSelectLogsSql = "select * from logs order by EventTime desc";

inline const QString kApplicationStartTitle = QStringLiteral("Application Start");
inline const QString kApplicationFinishTitle = QStringLiteral("Application Finish");
inline const QString kLogFileExtension = QStringLiteral("zeqlog");

// "<base>_<YYYYMM>.zeqlog" for the month of aDate.
QString LogFileNameForDate(const QString& baseName, TDateTime aDate, const TFormatSettings& settings);
// The folder joined with the name, one separator between; raises
// EInvalidPathError for characters a path may not hold.
QString LogFilePath(const QString& folder, const QString& fileName);

// EventTime as written (process settings) and as read back (fixed day-first).
QString EventTimeText(TDateTime moment, const TFormatSettings& settings);
const TFormatSettings& EventTimeReadSettings();
// Reads an EventTime text: "-" counts as "/"; false when it is not a date.
bool TryReadEventTime(QStringView text, TDateTime& result);
bool TryReadEventTime(std::string_view latin1Text, TDateTime& result);

}  // namespace zeq
