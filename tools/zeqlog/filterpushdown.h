#pragma once
// The part of an event filter that SQLite can test while it scans a log file,
// so that only candidate rows reach the reader. The test lets through at
// least every row that the filter keeps; the matcher then decides.
#include "app/model/eventfilter.h"

#include <memory>
#include <set>
#include <string>

struct sqlite3;

namespace zeq {

// "(EventType & 255) in (...)": the reader takes the low byte of the value
// (and a NULL as 0).
std::string EventTypeConditionSql(const std::set<TZEQ_EventLogType>& types);

class TPushedFilter {
public:
    explicit TPushedFilter(const TEventFilter& filter);
    ~TPushedFilter();
    TPushedFilter(const TPushedFilter&) = delete;
    TPushedFilter& operator=(const TPushedFilter&) = delete;

    // False when SQL can narrow nothing (no filter, or only a regular
    // expression or a problem): then every row is a candidate.
    bool Narrows() const { return !FWhere.empty(); }
    // True when only the session is tested, so that the candidates are the
    // whole sessions, every row of them.
    bool WholeSessions() const { return FWholeSessions; }
    // A condition on the columns of Logs, "1" when nothing is pushed.
    const std::string& WhereSql() const { return FWhere.empty() ? kAll : FWhere; }
    // Adds the functions that WhereSql calls to the connection; they use this
    // object, which must outlive the connection.
    void AddFunctions(sqlite3* db) const;

private:
    struct Tests;
    static inline const std::string kAll = "1";
    std::string FWhere;
    bool FWholeSessions = false;
    std::unique_ptr<Tests> FTests;
};

}  // namespace zeq
