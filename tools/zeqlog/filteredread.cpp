#include "tools/zeqlog/filteredread.h"

#include "app/model/logfilelist.h"
#include "app/model/logrowreader.h"
#include "logstore/logfileformat.h"
#include "tools/zeqlog/filterpushdown.h"
#include "tools/zeqlog/logrowquery.h"

#include <algorithm>
#include <cstdint>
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

// The EventTime texts of a file's candidates in the order they were read.
struct TCandidateTimes {
    std::string Texts;
    std::vector<std::pair<std::size_t, std::size_t>> Rows;  // offset and size in Texts

    std::string_view operator[](std::size_t i) const { return {Texts.data() + Rows[i].first, Rows[i].second}; }
    void Clear()
    {
        Texts.clear();
        Rows.clear();
    }
};

// Takes a file's candidates in rowid order, then hands those the matcher
// keeps to `found` in the whole read's order: newest first by their
// EventTime texts, rows of equal texts in rowid order (as the whole read
// sorts, and without SQLite's sorter, which writes many rows out to disk).
class CandidateRows : public TRowSink {
public:
    CandidateRows(const TEventMatcher& matcher, TFoundEvents& found) : FMatcher(matcher), FFound(found) {}

    TLogSession* SessionFor(std::string_view guid) override
    {
        FRuns.emplace_back(guid);
        return nullptr;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        FRows.push_back({static_cast<std::uint32_t>(FRuns.size() - 1), std::move(event)});
    }

    void FinishFile(const TCandidateTimes& times)
    {
        if (times.Rows.size() != FRows.size())
            throw TLeaveToWholeRead();
        std::vector<std::uint32_t> order(FRows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] > times[b]; });
        const bool anySession = FMatcher.Filter().SessionGuid.trimmed().isEmpty();
        std::uint32_t lastRun = UINT32_MAX;
        bool sessionMatches = false;
        TEventList* events = nullptr;
        for (const std::uint32_t i : order) {
            Pending& row = FRows[i];
            if (row.Run != lastRun) {
                lastRun = row.Run;
                const std::string& guid = FRuns[row.Run];
                if (!anySession)
                    FSession.SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
                sessionMatches = FMatcher.MatchesSession(FSession);
                events = nullptr;
            }
            if (!sessionMatches || !FMatcher.MatchesEvent(*row.Event, &FTitles))
                continue;
            if (!events)
                events = &FFound[FRuns[row.Run]];
            events->push_back(std::move(row.Event));
        }
        FRows.clear();
        FRuns.clear();
    }

private:
    struct Pending {
        std::uint32_t Run;  // index into FRuns
        std::unique_ptr<TLogEvent> Event;
    };
    const TEventMatcher& FMatcher;
    TFoundEvents& FFound;
    TTitleMatchCache FTitles;
    TLogSession FSession;  // carries the GUID for the matcher; never holds events
    std::vector<std::string> FRuns;  // the GUID of each run of rows of one session
    std::vector<Pending> FRows;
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

// Keeps what the tree needs of whole sessions from each row SQLite hands it
// (inside SQLite: stepping every row out costs more than the summary does):
// of every session, or of those `wanted` holds.
class TSummariser {
public:
    TSummariser(const TFoundEvents* wanted, std::size_t mostSessions, TSummaries& summaries, bool latestNeeded,
                TReadControl* control)
        : FWanted(wanted), FMostSessions(mostSessions), FSummaries(summaries), FLatestNeeded(latestNeeded),
          FControl(control)
    {
    }

    void StartFile(int file)
    {
        FFile = file;
        FHaveGuid = false;
    }
    // True when there were too many sessions to keep, and none are kept.
    bool Overflowed() const { return FOverflowed; }

    void AddFunction(sqlite3* db)
    {
        if (sqlite3_create_function_v2(db, "zeq_summarise", 6, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &Call, nullptr,
                                       nullptr, nullptr) != SQLITE_OK)
            throw TLeaveToWholeRead();
    }

    // zeq_summarise(SessionGuid, EventTime, EventType, Title, rowid, keep): keeps what
    // the row tells of its session and returns `keep`, so that the rows the
    // summary needs and those the query selects come from one scan.
    static constexpr const char* kCallSql = "zeq_summarise(SessionGuid, EventTime, EventType, Title, rowid, ";

    // The EventTime texts of the rows let through since the last Clear.
    TCandidateTimes& KeptTimes() { return FKept; }

    void CountRest()
    {
        if (FControl)
            FControl->AddRowsRead(FRows & 1023);
        FRows = 0;
    }

private:
    static void Call(sqlite3_context* context, int, sqlite3_value** argv)
    {
        auto* self = static_cast<TSummariser*>(sqlite3_user_data(context));
        try {
            const bool keep = sqlite3_value_int(argv[5]) != 0;
            self->Row(argv);
            if (keep)
                self->Keep(argv[1]);
            sqlite3_result_int(context, keep);
        } catch (const TLeaveToWholeRead&) {
            sqlite3_result_error(context, "a row the whole read must read", -1);
        } catch (const std::exception& e) {
            sqlite3_result_error(context, e.what(), -1);
        }
    }

    static std::string_view Text(sqlite3_value* value)
    {
        const std::optional<std::string_view> text = Utf8Argument(value);
        if (!text)
            throw TLeaveToWholeRead();
        return *text;
    }

    void Keep(sqlite3_value* time)
    {
        if (sqlite3_value_type(time) != SQLITE_TEXT)
            throw TLeaveToWholeRead();
        const std::string_view text = StoredText(time);
        FKept.Rows.emplace_back(FKept.Texts.size(), text.size());
        FKept.Texts.append(text);
    }

    // A value known to be text, as stored (see Utf8Argument).
    static std::string_view StoredText(sqlite3_value* value)
    {
        const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
        const auto size = static_cast<std::size_t>(sqlite3_value_bytes(value));
        return bytes ? std::string_view(bytes, size) : std::string_view();
    }

    TSessionSummary* SummaryOf(std::string_view guid)
    {
        if (FOverflowed || (FWanted && FWanted->find(guid) == FWanted->end()))
            return nullptr;
        auto it = FSummaries.find(guid);
        if (it != FSummaries.end())
            return &it->second;
        if (!FWanted && FSummaries.size() >= FMostSessions) {
            FOverflowed = true;
            TSummaries().swap(FSummaries);
            return nullptr;
        }
        return &FSummaries.try_emplace(std::string(guid)).first->second;
    }

    void Row(sqlite3_value** argv)
    {
        if (FControl && (++FRows & 1023) == 0)
            FControl->AddRowsRead(1024);
        const std::string_view guid = Text(argv[0]);
        if (!FHaveGuid || guid != FGuid) {
            FGuid.assign(guid);
            FHaveGuid = true;
            FSummary = SummaryOf(guid);
        }
        if (!FSummary)
            return;
        TSessionSummary& summary = *FSummary;
        // Other values of EventTime take the whole read to another order.
        if (sqlite3_value_type(argv[1]) != SQLITE_TEXT)
            throw TLeaveToWholeRead();
        const std::string_view time = StoredText(argv[1]);
        const std::int64_t rowid = sqlite3_value_int64(argv[4]);
        switch (static_cast<TZEQ_EventLogType>(static_cast<std::uint8_t>(sqlite3_value_int64(argv[2])))) {
        case eltException: ++summary.Exceptions; break;
        case eltError: ++summary.Errors; break;
        default: break;
        }
        // Most titles are neither, as their length tells without reading them.
        const auto titleBytes = static_cast<std::size_t>(sqlite3_value_bytes(argv[3]));
        const std::string_view title =
            titleBytes == kStartTitle.size() || titleBytes == kFinishTitle.size() ? Text(argv[3]) : std::string_view();
        if (title == kStartTitle) {
            if (summary.Start.File < 0 || summary.Start.Before(FFile, time, rowid))
                summary.Start.Set(FFile, time, rowid);
        } else if (title == kFinishTitle) {
            if (summary.Finish.File < 0 || summary.Finish.Before(FFile, time, rowid))
                summary.Finish.Set(FFile, time, rowid);
        }
        if (summary.First.File < 0 || !summary.First.Before(FFile, time, rowid))
            summary.First.Set(FFile, time, rowid);
        if (FLatestNeeded)
            summary.Latest = std::max(summary.Latest, EventTimeOrLeave(time));
    }

    static constexpr std::string_view kStartTitle = "Application Start";
    static constexpr std::string_view kFinishTitle = "Application Finish";
    const TFoundEvents* FWanted;
    const std::size_t FMostSessions;  // without `wanted`
    TSummaries& FSummaries;
    const bool FLatestNeeded;
    TReadControl* FControl;
    int FFile = 0;
    bool FOverflowed = false;
    std::string FGuid;
    bool FHaveGuid = false;
    TSessionSummary* FSummary = nullptr;
    std::int64_t FRows = 0;
    TCandidateTimes FKept;
};

// The second scan, for a log of too many sessions to summarise every one.
void SummariseMatchingSessions(const QStringList& files, const TFoundEvents& found, TSummaries& summaries,
                               TReadControl* control)
{
    TSummariser summariser(&found, found.size(), summaries, files.size() > 1, control);
    const std::string sql = std::string("select count(*) from Logs where ") + TSummariser::kCallSql + "0)";
    for (int i = 0; i < files.size(); ++i) {
        summariser.StartFile(i);
        ScanQueriedRows(files[i], sql.c_str(), [&](sqlite3* db) { summariser.AddFunction(db); },
                        [](sqlite3_stmt*) {}, control);
        summariser.CountRest();
    }
}

// Reads the candidates of each file in the whole read's order; with a
// summariser, the same scan summarises sessions.
// Reads the candidates of each file; with a summariser, the same scan
// summarises sessions and the candidates come in rowid order, for `rows` to
// sort; without, in the whole read's order.
void ReadCandidates(const QStringList& files, const TPushedFilter& pushed, TRowSink& sink,
                    TSessionAppender* appender, TSummariser* summariser, CandidateRows* rows, TReadControl* control)
{
    const std::string sql = summariser
                                ? "select * from Logs where " + (TSummariser::kCallSql + pushed.WhereSql()) + ")"
                                : "select * from Logs where " + pushed.WhereSql() + " order by EventTime desc, rowid";
    for (int i = 0; i < files.size(); ++i) {
        if (appender)
            appender->StartFile(files[i]);
        if (summariser)
            summariser->StartFile(i);
        ReadQueriedRows(files[i], sql.c_str(), sink, control, -1, [&](sqlite3* db) {
            if (!WholeReadSortsRowsByTime(db))
                throw TLeaveToWholeRead();
            pushed.AddFunctions(db);
            if (summariser)
                summariser->AddFunction(db);
        });
        if (summariser) {
            summariser->CountRest();
            rows->FinishFile(summariser->KeptTimes());
            summariser->KeptTimes().Clear();
        }
    }
}

// How many of the first file's rows tell the share of candidates.
constexpr int kRowsProbed = 20'000;

double CandidateShare(const QString& file, const TPushedFilter& pushed)
{
    const std::string sql = "select count(*), total(" + pushed.WhereSql() + ") from (select * from Logs limit " +
                            std::to_string(kRowsProbed) + ")";
    double share = 0;
    ScanQueriedRows(file, sql.c_str(), [&](sqlite3* db) { pushed.AddFunctions(db); },
                    [&](sqlite3_stmt* row) {
                        const std::int64_t rows = sqlite3_column_int64(row, 0);
                        share = rows > 0 ? sqlite3_column_double(row, 1) / static_cast<double>(rows) : 0;
                    },
                    nullptr);
    return share;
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
                          TLogSessionList& sessions, TReadControl* control, const TFilteredReadLimits& limits)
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
            ReadCandidates(files, pushed, appender, &appender, nullptr, nullptr, control);
            if (files.size() > 1)
                OrderSessionsByLatestEvent(sessions);
            return true;
        }
        if (CandidateShare(files.front(), pushed) > limits.MostCandidateShare)
            return leave();
        TFoundEvents found;
        CandidateRows candidates(matcher, found);
        TSummaries summaries;
        TSummariser summariser(nullptr, limits.MostSessionsSummarised, summaries, files.size() > 1, control);
        ReadCandidates(files, pushed, candidates, nullptr, &summariser, &candidates, control);
        if (found.empty())
            return true;
        if (summariser.Overflowed())
            SummariseMatchingSessions(files, found, summaries, control);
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
