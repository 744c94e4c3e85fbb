#include "tools/zeqlog/filteredread.h"

#include "app/model/logfilelist.h"
#include "app/model/logrowreader.h"
#include "logstore/logfileformat.h"
#include "tools/zeqlog/filterpushdown.h"
#include "tools/zeqlog/logrowquery.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zeq {

namespace {

// Thrown where the filtered read meets what the whole read must handle; not
// an std::exception, so that nothing on the way turns it into a read error.
struct TLeaveToWholeRead {};

using TEventList = std::vector<std::unique_ptr<TLogEvent>>;
// The matching events of each session by its GUID as the file holds it.
using TFoundEvents = std::unordered_map<std::string, TEventList, StringHash, std::equal_to<>>;

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

TDateTime EventTimeOrLeave(std::string_view text)
{
    TDateTime when = 0;
    const bool ok = IsAscii(text)
                        ? TryReadEventTime(text, when)
                        : TryReadEventTime(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), when);
    if (!ok)
        throw TLeaveToWholeRead();
    return when;
}

// Hands the candidates that the matcher keeps to `found`, in the order they come.
class CandidateRows : public TRowSink {
public:
    CandidateRows(const TEventMatcher& matcher, TFoundEvents& found) : FMatcher(matcher), FFound(found) {}

    TLogSession* SessionFor(std::string_view guid) override
    {
        FGuid.assign(guid);
        FSession.SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
        FSessionMatches = FMatcher.MatchesSession(FSession);
        FEvents = nullptr;
        return &FSession;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        if (!FSessionMatches || !FMatcher.MatchesEvent(*event, &FTitles))
            return;
        if (!FEvents)
            FEvents = &FFound[FGuid];
        FEvents->push_back(std::move(event));
    }

private:
    const TEventMatcher& FMatcher;
    TFoundEvents& FFound;
    TTitleMatchCache FTitles;
    TLogSession FSession;  // carries the GUID for the matcher; never holds events
    std::string FGuid;
    bool FSessionMatches = false;
    TEventList* FEvents = nullptr;
};

// A row's place in the whole read: files in order, each newest first by its
// EventTime text, rows of equal texts in rowid order.
struct TRowPlace {
    int File = -1;  // none yet
    std::string Time;
    std::int64_t Rowid = 0;

    bool Before(int file, std::string_view time, std::int64_t rowid) const
    {
        if (File != file)
            return File < file;
        if (std::string_view(Time) != time)
            return std::string_view(Time) > time;
        return Rowid < rowid;
    }
    void Set(int file, std::string_view time, std::int64_t rowid)
    {
        File = file;
        Time.assign(time);
        Rowid = rowid;
    }
};

// What the tree shows of a whole session besides its matching events.
struct TSessionSummary {
    TRowPlace First;         // its first row in the whole read: the session's place
    TRowPlace Start, Finish; // the last start and finish the whole read meets: those it keeps
    std::int32_t Errors = 0;
    std::int32_t Exceptions = 0;
    TDateTime Latest = NoSessionDate;  // for ordering sessions of several files
};

using TSummaries = std::unordered_map<std::string, TSessionSummary, StringHash, std::equal_to<>>;

// The rows of the matching sessions, only the columns the summary needs.
constexpr const char* kSummarySql =
    "select SessionGuid, EventTime, EventType, Title, rowid from Logs where zeq_session_wanted(SessionGuid)";

// Tests a GUID against the matching sessions for the summary scan, once a run of rows.
struct TWantedSessions {
    explicit TWantedSessions(const TFoundEvents& found) : Found(found) {}
    const TFoundEvents& Found;
    std::string Last;
    bool HaveLast = false;
    bool LastWanted = false;

    bool Wanted(std::string_view guid)
    {
        if (!HaveLast || guid != Last) {
            LastWanted = Found.find(guid) != Found.end();
            Last.assign(guid);
            HaveLast = true;
        }
        return LastWanted;
    }
};

std::string_view ColumnText(sqlite3_stmt* row, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    if (!text)
        throw TLeaveToWholeRead();
    return {text, static_cast<std::size_t>(sqlite3_column_bytes(row, column))};
}

void SummariseFile(const QString& file, int fileIndex, bool latestNeeded, const TFoundEvents& found,
                   TSummaries& summaries, TReadControl* control)
{
    TWantedSessions wanted(found);
    const auto setup = [&](sqlite3* db) {
        const auto test = [](sqlite3_context* context, int, sqlite3_value** argv) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
            const std::string_view guid(text ? text : "", text ? static_cast<std::size_t>(sqlite3_value_bytes(argv[0])) : 0);
            sqlite3_result_int(context, text && static_cast<TWantedSessions*>(sqlite3_user_data(context))->Wanted(guid));
        };
        if (sqlite3_create_function_v2(db, "zeq_session_wanted", 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, &wanted, test,
                                       nullptr, nullptr, nullptr) != SQLITE_OK)
            throw TLeaveToWholeRead();
    };
    std::string lastGuid;
    TSessionSummary* summary = nullptr;
    const std::string_view startTitle = "Application Start";
    const std::string_view finishTitle = "Application Finish";
    ScanQueriedRows(file, kSummarySql, setup, [&](sqlite3_stmt* row) {
        const std::string_view guid = ColumnText(row, 0);
        if (!summary || guid != lastGuid) {
            summary = &summaries.try_emplace(std::string(guid)).first->second;
            lastGuid.assign(guid);
        }
        // Other values of EventTime take the whole read to another order.
        if (sqlite3_column_type(row, 1) != SQLITE_TEXT)
            throw TLeaveToWholeRead();
        const std::string_view time = ColumnText(row, 1);
        const std::int64_t rowid = sqlite3_column_int64(row, 4);
        switch (static_cast<TZEQ_EventLogType>(static_cast<std::uint8_t>(sqlite3_column_int64(row, 2)))) {
        case eltException: ++summary->Exceptions; break;
        case eltError: ++summary->Errors; break;
        default: break;
        }
        const std::string_view title = ColumnText(row, 3);
        if (title == startTitle && (summary->Start.File < 0 || summary->Start.Before(fileIndex, time, rowid)))
            summary->Start.Set(fileIndex, time, rowid);
        else if (title == finishTitle && (summary->Finish.File < 0 || summary->Finish.Before(fileIndex, time, rowid)))
            summary->Finish.Set(fileIndex, time, rowid);
        if (summary->First.File < 0 || !summary->First.Before(fileIndex, time, rowid))
            summary->First.Set(fileIndex, time, rowid);
        if (latestNeeded)
            summary->Latest = std::max(summary->Latest, EventTimeOrLeave(time));
    }, control);
}

void ReadCandidates(const QStringList& files, const TPushedFilter& pushed, TRowSink& sink,
                    TSessionAppender* appender, TReadControl* control)
{
    const std::string sql = "select * from Logs where " + pushed.WhereSql() + " order by EventTime desc, rowid";
    for (const QString& file : files) {
        if (appender)
            appender->StartFile(file);
        ReadQueriedRows(file, sql.c_str(), sink, control, -1, [&](sqlite3* db) {
            if (!WholeReadSortsRowsByTime(db))
                throw TLeaveToWholeRead();
            pushed.AddFunctions(db);
        });
    }
}

void BuildSessions(const QStringList& files, TFoundEvents& found, TSummaries& summaries, TLogSessionList& sessions)
{
    struct Entry {
        const std::string* Guid;
        TEventList* Events;
        const TSessionSummary* Summary;
    };
    std::vector<Entry> entries;
    entries.reserve(found.size());
    for (auto& [guid, events] : found) {
        const auto summary = summaries.find(guid);
        if (summary == summaries.end() || summary->second.First.File < 0)
            throw TLeaveToWholeRead();  // the file changed between the reads
        entries.push_back({&guid, &events, &summary->second});
    }
    // Sessions in order of first appearance, then (for several files) by their latest event.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const TRowPlace& p = b.Summary->First;
        return a.Summary->First.Before(p.File, p.Time, p.Rowid);
    });
    if (files.size() > 1)
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.Summary->Latest > b.Summary->Latest; });
    TSessionAppender appender(sessions);
    int appenderFile = -1;
    for (const Entry& entry : entries) {
        const TSessionSummary& summary = *entry.Summary;
        if (summary.First.File != appenderFile) {
            appenderFile = summary.First.File;
            appender.StartFile(files[appenderFile]);
        }
        TLogSession* session = appender.SessionFor(*entry.Guid);
        for (auto& event : *entry.Events)
            session->AddEvent(std::move(event));
        session->FErrorCount = summary.Errors;
        session->FExceptionCount = summary.Exceptions;
        session->FSessionStart = summary.Start.File < 0 ? NoSessionDate : EventTimeOrLeave(summary.Start.Time);
        session->FSessionEnd = summary.Finish.File < 0 ? NoSessionDate : EventTimeOrLeave(summary.Finish.Time);
    }
}

}  // namespace

bool ReadFilteredSessions(const QStringList& files, const TEventMatcher& matcher, bool wholeSessions,
                          TLogSessionList& sessions, TReadControl* control)
{
    sessions.clear();
    const TPushedFilter pushed(matcher.Filter());
    if (!matcher.IsValid() || !pushed.Narrows() || (wholeSessions && !pushed.WholeSessions()))
        return false;
    const std::int64_t rowsBefore = control ? control->RowsRead() : 0;
    const auto leave = [&] {
        sessions.clear();
        if (control)
            control->AddRowsRead(rowsBefore - control->RowsRead());
        return false;
    };
    try {
        if (pushed.WholeSessions()) {
            // The candidates are whole sessions: read as the whole read reads them.
            TSessionAppender appender(sessions);
            ReadCandidates(files, pushed, appender, &appender, control);
            if (files.size() > 1)
                OrderSessionsByLatestEvent(sessions);
            return true;
        }
        TFoundEvents found;
        CandidateRows candidates(matcher, found);
        ReadCandidates(files, pushed, candidates, nullptr, control);
        if (found.empty())
            return true;
        TSummaries summaries;
        for (int i = 0; i < files.size(); ++i)
            SummariseFile(files[i], i, files.size() > 1, found, summaries, control);
        BuildSessions(files, found, summaries, sessions);
        return true;
    } catch (const TLeaveToWholeRead&) {
        return leave();
    } catch (const EReadCancelled&) {
        throw;
    } catch (const EZeqError&) {
        // The whole read reports it, at the row where it meets it.
        return leave();
    }
}

}  // namespace zeq
