#pragma once
// Writes log files row by row, NULLs and odd values included, for tests.
#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace zeq::test {

struct LogRow {
    std::optional<std::string> EventTime;
    std::optional<std::string> Title;
    std::optional<std::string> SessionGuid;
    std::optional<std::string> Detail = std::string();
    std::optional<long long> EventType = 0;
};

// A Logs table without the NOT NULL constraints, as other tools may make it.
inline constexpr const char* kLooseLogsTableSql =
    "create table Logs (Id int, Title text, SessionGuid text, Detail text, EventTime text, EventType int)";

// Creates the file with the logger's schema (or `createLogsSql`) and the rows in order.
void WriteLogFile(const QString& fileName, const std::vector<LogRow>& rows, const char* createLogsSql = nullptr);

}  // namespace zeq::test
