#pragma once
// The row loop that the full read, the read of several files and the
// incremental read share. Internal to the model library.
#include "app/model/guidindex.h"
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace zeq {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Where the rows go.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // The session for a GUID, created (and listed) when new.
    virtual TLogSession* SessionFor(std::string_view guid) = 0;
    virtual void Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t rowid) = 0;
    // A hint before the rows come: at most `count` new GUIDs.
    virtual void ExpectSessions(std::size_t /*count*/) {}
    // A hint that SessionFor(guid) follows shortly.
    virtual void PrefetchSession(std::string_view /*guid*/) {}
    // Whether Add needs each row's rowid (else 0 may be passed).
    virtual bool WantsRowids() const { return false; }
};

// Appends sessions in order of first appearance: the reading of whole files.
class TSessionAppender : public TRowSink {
public:
    explicit TSessionAppender(TLogSessionList& sessions) : FSessions(sessions) {}
    // The file whose rows come next: new sessions belong to its program.
    void StartFile(const QString& fileName);
    TLogSession* SessionFor(std::string_view guid) override;
    void Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t rowid) override;
    void ExpectSessions(std::size_t count) override;
    void PrefetchSession(std::string_view guid) override { FByGuid.Prefetch(guid); }

private:
    TLogSessionList& FSessions;
    TGuidIndex FByGuid;
    std::uint16_t FProgramId = 0;
};

// Steps `statement` to its end, turning each row into an event for the sink.
// Columns are found by name; when `rowidColumn` is not negative that column
// holds the row's rowid (otherwise 0 is passed). Raises our errors naming the
// file, and EReadCancelled when `control` asks.
void ReadLogRows(const QString& fileName, sqlite3* db, sqlite3_stmt* statement, TRowSink& sink,
                 TReadControl* control, int rowidColumn = -1);

}  // namespace zeq

namespace SQLite {
class Database;
}

namespace zeq {

// Runs the reader's fixed query over an open file into the sink.
void ReadWholeLogFile(const QString& fileName, SQLite::Database& db, TRowSink& sink, TReadControl* control);

// Whether ReadWholeLogFile orders a file's rows as a stable sort of its rows
// in rowid order by EventTime as binary text, newest first (as
// "order by EventTime desc, rowid" gives them).
bool WholeReadSortsRowsByTime(sqlite3* db);

}  // namespace zeq

namespace zeq {

// Orders sessions by their latest event, newest first (stable): the order one
// file's reading gives, for sessions read from several files.
void OrderSessionsByLatestEvent(TLogSessionList& sessions);

}  // namespace zeq
