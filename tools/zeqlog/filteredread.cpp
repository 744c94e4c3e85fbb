#include "tools/zeqlog/filteredread.h"

#include "app/model/logfilelist.h"
#include "app/model/logrowreader.h"
#include "logstore/logfileformat.h"
#include "tools/zeqlog/filterpushdown.h"
#include "tools/zeqlog/logrowquery.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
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
    void Append(const TCandidateTimes& next)
    {
        const std::size_t offset = Texts.size();
        Texts.append(next.Texts);
        Rows.reserve(Rows.size() + next.Rows.size());
        for (const auto& [at, size] : next.Rows)
            Rows.emplace_back(at + offset, size);
    }
    void Clear()
    {
        Texts.clear();
        Rows.clear();
    }
};

// The candidates of one part of a file as the reader hands them over, in rowid order.
class TCandidateBatch : public TRowSink {
public:
    struct Pending {
        std::uint32_t Run;  // index into Runs
        std::unique_ptr<TLogEvent> Event;
    };

    TLogSession* SessionFor(std::string_view guid) override
    {
        Runs.emplace_back(guid);
        return nullptr;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t) override
    {
        Rows.push_back({static_cast<std::uint32_t>(Runs.size() - 1), std::move(event)});
    }

    std::vector<std::string> Runs;  // the GUID of each run of rows of one session
    std::vector<Pending> Rows;
};

// Takes a file's candidates in rowid order, then hands those the matcher
// keeps to `found` in the whole read's order: newest first by their
// EventTime texts, rows of equal texts in rowid order (as the whole read
// sorts, and without SQLite's sorter, which writes many rows out to disk).
class CandidateRows {
public:
    CandidateRows(const TEventMatcher& matcher, TFoundEvents& found) : FMatcher(matcher), FFound(found) {}

    // The next part of the file, its rows following those taken before.
    void Take(TCandidateBatch& batch)
    {
        const auto offset = static_cast<std::uint32_t>(FBatch.Runs.size());
        if (offset == 0) {
            std::swap(FBatch, batch);
            return;
        }
        FBatch.Runs.insert(FBatch.Runs.end(), std::make_move_iterator(batch.Runs.begin()),
                           std::make_move_iterator(batch.Runs.end()));
        FBatch.Rows.reserve(FBatch.Rows.size() + batch.Rows.size());
        for (TCandidateBatch::Pending& row : batch.Rows)
            FBatch.Rows.push_back({row.Run + offset, std::move(row.Event)});
        batch = TCandidateBatch();
    }

    void FinishFile(const TCandidateTimes& times)
    {
        std::vector<TCandidateBatch::Pending>& rows = FBatch.Rows;
        if (times.Rows.size() != rows.size())
            throw TLeaveToWholeRead();
        std::vector<std::uint32_t> order(rows.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return times[a] > times[b]; });
        const bool anySession = FMatcher.Filter().SessionGuid.trimmed().isEmpty();
        std::uint32_t lastRun = UINT32_MAX;
        bool sessionMatches = false;
        TEventList* events = nullptr;
        for (const std::uint32_t i : order) {
            TCandidateBatch::Pending& row = rows[i];
            if (row.Run != lastRun) {
                lastRun = row.Run;
                const std::string& guid = FBatch.Runs[row.Run];
                if (!anySession)
                    FSession.SetSessionGUID(QString::fromUtf8(guid.data(), static_cast<qsizetype>(guid.size())));
                sessionMatches = FMatcher.MatchesSession(FSession);
                events = nullptr;
            }
            if (!sessionMatches || !FMatcher.MatchesEvent(*row.Event, &FTitles))
                continue;
            if (!events)
                events = &FFound[FBatch.Runs[row.Run]];
            events->push_back(std::move(row.Event));
        }
        FBatch = TCandidateBatch();
    }

private:
    const TEventMatcher& FMatcher;
    TFoundEvents& FFound;
    TTitleMatchCache FTitles;
    TLogSession FSession;  // carries the GUID for the matcher; never holds events
    TCandidateBatch FBatch;  // the file's candidates so far
};

// A row's place in the whole read: files in order, each newest first by its
// EventTime text, rows of equal texts in rowid order.
struct TRowPlace {
    int File = -1;  // none yet
    std::string Time;
    std::int64_t Order = 0;  // grows with the rowid within the file

    bool Before(int file, std::string_view time, std::int64_t order) const
    {
        if (File != file)
            return File < file;
        if (std::string_view(Time) != time)
            return std::string_view(Time) > time;
        return Order < order;
    }
    bool Before(const TRowPlace& other) const { return Before(other.File, other.Time, other.Order); }
    void Set(int file, std::string_view time, std::int64_t order)
    {
        File = file;
        // Times mostly have one length: the newest of a session is set row after row.
        if (Time.size() == time.size())
            std::copy(time.begin(), time.end(), Time.begin());
        else
            Time.assign(time);
        Order = order;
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

// Adds to `into` what another part of the rows told of the same session.
void MergeSummary(TSessionSummary& into, TSessionSummary&& part)
{
    if (part.First.File >= 0 && (into.First.File < 0 || part.First.Before(into.First)))
        into.First = std::move(part.First);
    if (part.Start.File >= 0 && (into.Start.File < 0 || into.Start.Before(part.Start)))
        into.Start = std::move(part.Start);
    if (part.Finish.File >= 0 && (into.Finish.File < 0 || into.Finish.Before(part.Finish)))
        into.Finish = std::move(part.Finish);
    into.Errors += part.Errors;
    into.Exceptions += part.Exceptions;
    into.Latest = std::max(into.Latest, part.Latest);
}

void MergeSummaries(TSummaries& into, TSummaries&& part)
{
    if (into.empty()) {
        into = std::move(part);
        return;
    }
    for (auto& [guid, summary] : part) {
        const auto [it, added] = into.try_emplace(guid, std::move(summary));
        if (!added)
            MergeSummary(it->second, std::move(summary));
    }
}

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

    // The rows come in rowid order; `firstOrder` is the place of the first,
    // above those of rows with lower rowids scanned apart.
    void StartFile(int file, std::int64_t firstOrder = 0)
    {
        FFile = file;
        FOrder = firstOrder;
        FHaveGuid = false;
    }
    // True when there were too many sessions to keep, and none are kept.
    bool Overflowed() const { return FOverflowed; }

    // Ends the scan once its first `rows` rows show that the query lets
    // through more than `share` of them: most sessions then match, and
    // reading every event costs less.
    void ProbeShare(std::int64_t rows, double share)
    {
        FProbeRows = rows;
        FMostShare = share;
    }
    // For a scan of fewer rows than the probe takes.
    bool ShareExceeded() const
    {
        return FProbed > 0 && static_cast<double>(FProbedKept) > FMostShare * static_cast<double>(FProbed);
    }
    // Set, from any thread, to end the scan at its next row.
    void StopOn(const std::atomic<bool>* stop) { FStop = stop; }
    // Which rows to keep, when the query's test is one of types alone: the
    // summary reads the type anyway, and SQL testing it again costs about as
    // much as the rest of the call (the query then passes 0 for `keep`).
    void KeepByType(const TPushedFilter* types) { FKeepTypes = types; }

    void AddFunction(sqlite3* db)
    {
        if (sqlite3_create_function_v2(db, "zeq_summarise", 5, SQLITE_UTF8 | SQLITE_DIRECTONLY, this, &Call, nullptr,
                                       nullptr, nullptr) != SQLITE_OK)
            throw TLeaveToWholeRead();
    }

    // zeq_summarise(SessionGuid, EventTime, EventType, Title, keep): keeps what
    // the row tells of its session and returns `keep`, so that the rows the
    // summary needs and those the query selects come from one scan. The
    // rowid is not asked for: the order of the calls tells as much, cheaper.
    static constexpr const char* kCallSql = "zeq_summarise(SessionGuid, EventTime, EventType, Title, ";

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
            if (self->FStop && self->FStop->load(std::memory_order_relaxed))
                throw TLeaveToWholeRead();
            const bool keep =
                self->FKeepTypes ? self->FKeepTypes->TypePasses(argv[2]) : sqlite3_value_int(argv[4]) != 0;
            if (self->FProbeRows > 0)
                self->Probe(keep);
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

    void Probe(bool keep)
    {
        ++FProbed;
        FProbedKept += keep ? 1 : 0;
        if (FProbed < FProbeRows)
            return;
        FProbeRows = 0;
        if (ShareExceeded())
            throw TLeaveToWholeRead();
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
        const std::int64_t order = FOrder++;
        const std::string_view guid = sqlite3_value_type(argv[0]) == SQLITE_TEXT ? StoredText(argv[0]) : Text(argv[0]);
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
            if (summary.Start.File < 0 || summary.Start.Before(FFile, time, order))
                summary.Start.Set(FFile, time, order);
        } else if (title == kFinishTitle) {
            if (summary.Finish.File < 0 || summary.Finish.Before(FFile, time, order))
                summary.Finish.Set(FFile, time, order);
        }
        // The files come in order and a file's rows in rowid order: a row
        // comes first only by a newer time within the file of the first.
        if (summary.First.File < 0 || (summary.First.File == FFile && time > std::string_view(summary.First.Time)))
            summary.First.Set(FFile, time, order);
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
    std::int64_t FOrder = 0;  // of the next row
    bool FOverflowed = false;
    std::string FGuid;
    bool FHaveGuid = false;
    TSessionSummary* FSummary = nullptr;
    std::int64_t FRows = 0;
    TCandidateTimes FKept;
    std::int64_t FProbeRows = 0;  // still to be probed: none when 0
    std::int64_t FProbed = 0;
    std::int64_t FProbedKept = 0;
    double FMostShare = 1;
    const std::atomic<bool>* FStop = nullptr;
    const TPushedFilter* FKeepTypes = nullptr;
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

// Reads the candidates of each file in the whole read's order: for a filter
// on the session alone, whose candidates are whole sessions.
void ReadWholeSessions(const QStringList& files, const TPushedFilter& pushed, TSessionAppender& appender,
                       TReadControl* control)
{
    const std::string sql = "select * from Logs where " + pushed.WhereSql() + " order by EventTime desc, rowid";
    for (const QString& file : files) {
        appender.StartFile(file);
        ReadQueriedRows(file, sql.c_str(), appender, control, -1, [&](sqlite3* db) {
            if (!WholeReadSortsRowsByTime(db))
                throw TLeaveToWholeRead();
            pushed.AddFunctions(db);
        });
    }
}

// How many threads scan a file.
std::size_t ScanThreads(const TFilteredReadLimits& limits)
{
    return limits.MostThreads > 0 ? limits.MostThreads
                                  : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
}

// Parts for each thread: enough that the threads end about together however
// the machine slows them, few enough that opening the file for each costs little.
constexpr std::size_t kPartsPerThread = 4;

// The rowids at which a file's scan is cut into parts: part k takes the rows
// after cut k - 1 up to cut k, the last every row after the last cut (rows
// appended meanwhile too). None when one scan does.
std::vector<std::int64_t> PartCuts(const QString& file, const TFilteredReadLimits& limits)
{
    const std::size_t threads = ScanThreads(limits);
    if (threads < 2)
        return {};
    const std::size_t most = threads * kPartsPerThread;
    std::int64_t low = 0;
    std::int64_t high = -1;
    // Each alone, so that SQLite looks only at the ends of the table.
    ScanQueriedRows(file, "select (select min(rowid) from Logs), (select max(rowid) from Logs)", {},
                    [&](sqlite3_stmt* row) {
                        if (sqlite3_column_type(row, 0) != SQLITE_NULL) {
                            low = sqlite3_column_int64(row, 0);
                            high = sqlite3_column_int64(row, 1);
                        }
                    },
                    nullptr);
    // Rowids are mostly dense: their span stands for the count of rows.
    const double span = static_cast<double>(high) - static_cast<double>(low) + 1;
    const double perPart = static_cast<double>(std::max<std::int64_t>(limits.LeastRowsPerPart, 1));
    const auto parts = static_cast<std::size_t>(std::clamp(span / perPart, 1.0, static_cast<double>(most)));
    std::vector<std::int64_t> cuts;
    // Unsigned: rowids may span more than a signed integer holds.
    const std::uint64_t distance = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
    for (std::size_t k = 1; k < parts; ++k) {
        const double share = std::min(span * static_cast<double>(k) / static_cast<double>(parts), 1.8e19);
        const std::uint64_t rows = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(share), 1, distance);
        cuts.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + (rows - 1)));
    }
    return cuts;
}

// One part of a file's scan: its candidates and what it tells of sessions.
struct TPartScan {
    std::string Sql;
    TCandidateBatch Rows;
    TSummaries Summaries;
    std::optional<TSummariser> Summariser;
    std::exception_ptr Failure;
};

// How many of the first file's rows tell the share of candidates.
constexpr std::int64_t kRowsProbed = 20'000;

// Reads the candidates of each file in rowid order, for `rows` to sort; the
// same scan summarises sessions into `summaries`. Large files are scanned in
// parts side by side. False when there were too many sessions to summarise.
// Leaves to the whole read when the first file's first rows show that most
// rows are candidates.
bool ScanCandidates(const QStringList& files, const TEventFilter& filter, CandidateRows& rows,
                    TSummaries& summaries, const TFilteredReadLimits& limits, TReadControl* control)
{
    const TPushedFilter pushed(filter);
    const bool keepByType = pushed.TypesOnly();
    const std::string condition = TSummariser::kCallSql + (keepByType ? std::string("0") : pushed.WhereSql()) + ")";
    bool overflowed = false;
    for (int i = 0; i < files.size(); ++i) {
        const std::vector<std::int64_t> cuts = PartCuts(files[i], limits);
        std::vector<TPartScan> parts(cuts.size() + 1);
        // A part that fails ends the others: the whole read follows.
        std::atomic<bool> stop{false};
        for (std::size_t k = 0; k < parts.size(); ++k) {
            std::string range;
            if (k > 0)
                range += "rowid > " + std::to_string(cuts[k - 1]) + " and ";
            if (k < cuts.size())
                range += "rowid <= " + std::to_string(cuts[k]) + " and ";
            parts[k].Sql = "select * from Logs where " + range + condition;
            parts[k].Summariser.emplace(nullptr, overflowed ? 0 : limits.MostSessionsSummarised, parts[k].Summaries,
                                        files.size() > 1, control);
            // Far enough apart that no part's rows reach the next part's.
            parts[k].Summariser->StartFile(i, static_cast<std::int64_t>(k) << 40);
            parts[k].Summariser->StopOn(&stop);
            if (keepByType)
                parts[k].Summariser->KeepByType(&pushed);
        }
        if (i == 0)
            parts[0].Summariser->ProbeShare(kRowsProbed, limits.MostCandidateShare);
        std::atomic<std::size_t> next{0};
        const auto scan = [&](TPartScan& part) {
            try {
                // Its own: the functions keep state between the rows.
                const TPushedFilter partFilter(filter);
                ReadQueriedRows(files[i], part.Sql.c_str(), part.Rows, control, -1, [&](sqlite3* db) {
                    if (!WholeReadSortsRowsByTime(db))
                        throw TLeaveToWholeRead();
                    partFilter.AddFunctions(db);
                    part.Summariser->AddFunction(db);
                });
                part.Summariser->CountRest();
            } catch (...) {
                part.Failure = std::current_exception();
                stop.store(true, std::memory_order_relaxed);
            }
        };
        const auto work = [&] {
            for (std::size_t k = next++; k < parts.size() && !stop.load(std::memory_order_relaxed); k = next++)
                scan(parts[k]);
        };
        {
            std::vector<std::jthread> helpers;
            const std::size_t threads = std::min(parts.size(), ScanThreads(limits));
            for (std::size_t t = 1; t < threads; ++t) {
                try {
                    helpers.emplace_back(work);
                } catch (const std::system_error&) {
                    break;  // no more threads to be had: slower, not wrong
                }
            }
            work();
        }
        if (i == 0 && !parts[0].Failure && parts[0].Summariser->ShareExceeded())
            throw TLeaveToWholeRead();
        TCandidateTimes times;
        for (TPartScan& part : parts) {
            if (part.Failure)
                std::rethrow_exception(part.Failure);
            rows.Take(part.Rows);
            times.Append(part.Summariser->KeptTimes());
            overflowed = overflowed || part.Summariser->Overflowed();
            if (!overflowed)
                MergeSummaries(summaries, std::move(part.Summaries));
            overflowed = overflowed || summaries.size() > limits.MostSessionsSummarised;
        }
        rows.FinishFile(times);
        if (overflowed)
            TSummaries().swap(summaries);
    }
    return !overflowed;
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
        return a.Summary->First.Before(p);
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
            ReadWholeSessions(files, pushed, appender, control);
            if (files.size() > 1)
                OrderSessionsByLatestEvent(sessions);
            return true;
        }
        TFoundEvents found;
        CandidateRows candidates(matcher, found);
        TSummaries summaries;
        const bool summarised = ScanCandidates(files, matcher.Filter(), candidates, summaries, limits, control);
        if (found.empty())
            return true;
        if (!summarised)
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
