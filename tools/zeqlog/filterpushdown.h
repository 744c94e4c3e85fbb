#pragma once
// The part of an event filter that SQLite can test while it scans a log file,
// so that only candidate rows reach the reader. The test lets through at
// least every row that the filter keeps; the matcher then decides.
#include "app/model/eventfilter.h"

#include <bitset>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_value;

namespace zeq {

// The UTF-8 bytes of an SQL function's argument as sqlite3_column_text gives
// them, read without the copy that sqlite3_value_text makes to end the text
// with a NUL; none for NULL. The connection's encoding must be UTF-8
// (TPushedFilter::AddFunctions checks it).
std::optional<std::string_view> Utf8Argument(sqlite3_value* value);

// "(EventType & 255) in (...)": the reader takes the low byte of the value
// (and a NULL as 0).
std::string EventTypeConditionSql(const std::set<TZEQ_EventLogType>& types);

class TPushedFilter {
public:
    explicit TPushedFilter(const TEventFilter& filter);
    ~TPushedFilter();
    TPushedFilter(const TPushedFilter&) = delete;
    TPushedFilter& operator=(const TPushedFilter&) = delete;

    // False when SQL can narrow nothing (no filter, or only a problem or a
    // regular expression with special characters): then every row is a candidate.
    bool Narrows() const { return !FWhere.empty(); }
    // True when only the session is tested, so that the candidates are the
    // whole sessions, every row of them.
    bool WholeSessions() const { return FWholeSessions; }
    // A condition on the columns of Logs, "1" when nothing is pushed.
    const std::string& WhereSql() const { return FWhere.empty() ? kAll : FWhere; }
    // True when the event types are all that WhereSql tests; TypePasses then
    // tells what it does of a row's EventType value, without SQL.
    bool TypesOnly() const { return FTypesOnly; }
    bool TypePasses(sqlite3_value* eventType) const;
    // Adds the functions that WhereSql calls to the connection; they use this
    // object, which must outlive the connection. Raises an error for a
    // database whose text is not UTF-8.
    void AddFunctions(sqlite3* db) const;

private:
    struct Tests;
    static inline const std::string kAll = "1";
    std::string FWhere;
    bool FWholeSessions = false;
    bool FTypesOnly = false;
    std::bitset<256> FTypeBytes;  // the low bytes of the types kept
    bool FNullTypePasses = false;
    std::unique_ptr<Tests> FTests;
};

}  // namespace zeq
