#include "app/model/eventsessionreader.h"

#include "app/model/eventtimekey.h"
#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "app/model/programnames.h"

#include "logstore/logfileformat.h"
#include "platform/errors.h"
#include "platform/heaptuning.h"
#include "platform/sqlite.h"
#include "platform/valuequote.h"

#include <SQLiteCpp/Exception.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>
#include <vector>
#include <sqlite3.h>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zeq {

namespace {

// Titles come from a small set: events share one text per distinct title
// instead of converting and allocating it for every row.
class TitleCache {
public:
    TEventTitle Get(std::string_view utf8)
    {
        if (auto it = FTitles.find(utf8); it != FTitles.end())
            return it->second;
        if (utf8.empty())
            return {};
        TEventTitle title(new TEventTitleText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))));
        if (FTitles.size() < kMaxTitles)
            FTitles.emplace(std::string(utf8), title);
        return title;
    }

private:
    static constexpr std::size_t kMaxTitles = 4096;
    std::unordered_map<std::string, TEventTitle, StringHash, std::equal_to<>> FTitles;
};

bool IsAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
}

// Details repeat (every session's start carries the same version line, a
// warning or an error recurs with the same text): equal short details share
// one buffer. A table of the distinct ones seen, up to a bound; past it, a
// direct-mapped cache (a miss costs one comparison) still catches details
// that recur close together.
class DetailCache {
public:
    QByteArray Get(std::string_view utf8)
    {
        const auto size = static_cast<qsizetype>(utf8.size());
        if (utf8.size() > kMaxShared)
            return QByteArray(utf8.data(), size);
        const std::size_t hash = std::hash<std::string_view>{}(utf8);
        if (const QByteArray* known = Find(hash, utf8))
            return *known;
        if (FCount < kMaxKept) {
            QByteArray fresh(utf8.data(), size);
            Insert(hash, fresh);
            return fresh;
        }
        QByteArray& slot = FRecent[hash & (kRecentSlots - 1)];
        if (!Same(slot, utf8))
            slot = QByteArray(utf8.data(), size);
        return slot;
    }

private:
    static constexpr std::size_t kRecentSlots = 1024;
    static constexpr std::size_t kMaxShared = 512;
    // At most this many distinct details are kept (some 33 MB at the most).
    static constexpr std::size_t kMaxKept = 65536;

    struct Kept {
        std::size_t Hash = 0;
        QByteArray Bytes;
        bool Used = false;
    };

    static bool Same(const QByteArray& bytes, std::string_view utf8)
    {
        return static_cast<std::size_t>(bytes.size()) == utf8.size() &&
               std::memcmp(bytes.constData(), utf8.data(), utf8.size()) == 0;
    }

    const QByteArray* Find(std::size_t hash, std::string_view utf8) const
    {
        if (FKept.empty())
            return nullptr;
        const std::size_t mask = FKept.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Kept& slot = FKept[i];
            if (!slot.Used)
                return nullptr;
            if (slot.Hash == hash && Same(slot.Bytes, utf8))
                return &slot.Bytes;
        }
    }

    void Insert(std::size_t hash, QByteArray bytes)
    {
        // Grown by doubling: a poll's few rows should not set up the whole table.
        if ((FCount + 1) * 2 > FKept.size()) {
            std::vector<Kept> old(std::max<std::size_t>(64, FKept.size() * 2));
            old.swap(FKept);
            for (Kept& kept : old)
                if (kept.Used)
                    Place(kept.Hash, std::move(kept.Bytes));
        }
        Place(hash, std::move(bytes));
        ++FCount;
    }

    void Place(std::size_t hash, QByteArray bytes)
    {
        const std::size_t mask = FKept.size() - 1;
        std::size_t i = hash & mask;
        while (FKept[i].Used)
            i = (i + 1) & mask;
        FKept[i] = {hash, std::move(bytes), true};
    }

    std::vector<Kept> FKept;  // open addressing, at most half full
    std::size_t FCount = 0;
    std::array<QByteArray, kRecentSlots> FRecent;
};

class RowReader {
public:
    RowReader(const QString& fileName, sqlite3_stmt* statement) : FFileName(fileName), FStatement(statement)
    {
        for (const char* name : {"EventTime", "Title", "Detail", "EventType", "SessionGuid"}) {
            const int index = ColumnIndex(name);
            if (index < 0)
                throw EDatabaseError(QStringLiteral("%1: table Logs has no column %2").arg(fileName, QLatin1String(name)));
            FColumns.push_back(index);
        }
    }

    std::string_view Text(int which, std::int64_t row) const
    {
        const int column = FColumns[static_cast<std::size_t>(which)];
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(FStatement, column));
        if (!text) {
            if (sqlite3_column_type(FStatement, column) == SQLITE_NULL)
                throw EConvertError(QStringLiteral("%1: row %2, column %3: NULL cannot be read as text")
                                        .arg(FFileName).arg(row).arg(ColumnName(which)));
            throw EDatabaseError(QStringLiteral("%1: row %2, column %3: out of memory reading the value")
                                     .arg(FFileName).arg(row).arg(ColumnName(which)));
        }
        return {text, static_cast<std::size_t>(sqlite3_column_bytes(FStatement, column))};
    }

    std::int64_t Integer(int which) const
    {
        return sqlite3_column_int64(FStatement, FColumns[static_cast<std::size_t>(which)]);
    }

    int ColumnIndexOf(int which) const { return FColumns[static_cast<std::size_t>(which)]; }

    QString ColumnName(int which) const
    {
        return QString::fromUtf8(sqlite3_column_name(FStatement, FColumns[static_cast<std::size_t>(which)]));
    }

private:
    int ColumnIndex(const char* name) const
    {
        // By name, as the query selects "*": column order in the file is not ours to assume.
        const int count = sqlite3_column_count(FStatement);
        for (int i = 0; i < count; ++i)
            if (sqlite3_stricmp(sqlite3_column_name(FStatement, i), name) == 0)
                return i;
        return -1;
    }

    const QString& FFileName;
    sqlite3_stmt* FStatement;
    std::vector<int> FColumns;
};

enum Column { ColEventTime, ColTitle, ColDetail, ColEventType, ColSessionGuid };

}  // namespace

TLogSession* TSessionAppender::SessionFor(std::string_view guid)
{
    if (TLogSession* found = FByGuid.Find(guid))
        return found;
    auto session = std::make_unique<TLogSession>();
    // GUIDs are ASCII as a rule, kept as they are; other bytes pass through
    // the decoder, so that what is kept is valid UTF-8.
    const auto size = static_cast<qsizetype>(guid.size());
    if (IsAscii(guid))
        session->SetSessionGuidUtf8(guid);
    else
        session->SetSessionGUID(QString::fromUtf8(guid.data(), size));
    session->FProgramId = FProgramId;
    TLogSession* added = session.get();
    FSessions.push_back(std::move(session));
    FByGuid.Insert(guid, added);
    return added;
}

void TSessionAppender::StartFile(const QString& fileName)
{
    FProgramId = ProgramId(ProgramOfLogFile(fileName));
}

void TSessionAppender::ExpectSessions(std::size_t count)
{
    FSessions.reserve(FSessions.size() + count);
    FByGuid.Reserve(count);
}

void TSessionAppender::Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t)
{
    session->AddEvent(std::move(event));
}

namespace {

// One row of the statement as an event, with the conversions of the format.
class RowConverter {
public:
    RowConverter(const QString& fileName, sqlite3_stmt* statement) : FFileName(fileName), FRow(fileName, statement) {}

    const RowReader& Row() const { return FRow; }

    std::unique_ptr<TLogEvent> Event(std::int64_t rowNumber)
    {
        auto event = std::make_unique<TLogEvent>();
        const std::string_view timeText = FRow.Text(ColEventTime, rowNumber);
        TDateTime when = 0;
        // ASCII (the usual case) is read from the bytes; anything else as text.
        const bool ok =
            IsAscii(timeText)
                ? TryReadEventTime(timeText, when)
                : TryReadEventTime(QString::fromUtf8(timeText.data(), static_cast<qsizetype>(timeText.size())), when);
        if (!ok)
            throw EConvertError(QStringLiteral("%1: row %2, column %3: %4 is not a valid date and time")
                                    .arg(FFileName).arg(rowNumber).arg(FRow.ColumnName(ColEventTime),
                                                                        QuoteValue(timeText)));
        event->SetEventDate(when);

        event->SetTitle(FTitles.Get(FRow.Text(ColTitle, rowNumber)));
        const std::string_view detail = FRow.Text(ColDetail, rowNumber);
        if (!detail.empty())
            event->SetDetailUtf8(FDetails.Get(detail));
        event->SetZEQ_EventLogType(
            static_cast<TZEQ_EventLogType>(static_cast<std::uint8_t>(FRow.Integer(ColEventType))));
        return event;
    }

private:
    const QString& FFileName;
    RowReader FRow;
    TitleCache FTitles;
    DetailCache FDetails;
};

// Hands events to the sink, asking it for a session only when the GUID
// changes: rows of one session usually follow each other.
class SessionRouter {
public:
    explicit SessionRouter(TRowSink& sink) : FSink(sink) {}
    void Add(std::string_view guid, std::unique_ptr<TLogEvent> event, std::int64_t rowid)
    {
        if (!FStarted || guid != FLastGuid) {
            FLastSession = FSink.SessionFor(guid);
            FLastGuid.assign(guid);
            FStarted = true;
        }
        FSink.Add(FLastSession, std::move(event), rowid);
    }

private:
    TRowSink& FSink;
    TLogSession* FLastSession = nullptr;
    std::string FLastGuid;
    bool FStarted = false;
};

void CountRow(const QString& fileName, TReadControl* control)
{
    if (!control)
        return;
    if (control->Cancelled())
        throw EReadCancelled(QStringLiteral("%1: reading was cancelled").arg(fileName));
    control->AddRowsRead(1);
}

int StepOrThrow(sqlite3* db, sqlite3_stmt* statement)
{
    const int step = sqlite3_step(statement);
    if (step != SQLITE_DONE && step != SQLITE_ROW)
        throw SQLite::Exception(db, step);
    return step;
}

using TStatement = std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>;

TStatement Prepare(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw SQLite::Exception(db);
    return {raw, sqlite3_finalize};
}

// About how many rows the table holds, read from its last rowid without a
// scan (rows are appended, rarely deleted); 0 when it cannot be told.
std::size_t RowCountHint(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "select max(rowid) from logs", -1, &raw, nullptr) != SQLITE_OK)
        return 0;
    const TStatement last(raw, sqlite3_finalize);
    if (sqlite3_step(raw) != SQLITE_ROW)
        return 0;
    // Odd rowids (set by hand) must not reserve gigabytes.
    constexpr std::int64_t kMostToReserve = 16'000'000;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(sqlite3_column_int64(raw, 0), 0, kMostToReserve));
}

// Whether SQLite would answer the fixed query by scanning the table in rowid
// order and sorting every row by EventTime as binary text; its sort is
// stable, so rows with equal texts keep the order of the scan.
bool FixedQuerySortsAScan(sqlite3* db)
{
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db, "main", "Logs", "EventTime", nullptr, &collation, nullptr, nullptr,
                                      nullptr) != SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "BINARY") != 0)
        return false;
    const TStatement plan = Prepare(db, (std::string("explain query plan ") + kSelectLogsSql).c_str());
    bool scan = false, sort = false;
    while (StepOrThrow(db, plan.get()) == SQLITE_ROW) {
        const std::string_view detail(reinterpret_cast<const char*>(sqlite3_column_text(plan.get(), 3)));
        if (detail.starts_with("SCAN ") && detail.find("INDEX") == std::string_view::npos)
            scan = true;
        else if (detail == "USE TEMP B-TREE FOR ORDER BY")
            sort = true;
        else
            return false;
    }
    return scan && sort;
}

// Texts kept for a sort, in blocks that never move: one string grown by
// doubling would copy them at every step and hold up to twice their size.
class TextBlocks {
public:
    std::string_view Add(std::string_view text)
    {
        if (FBlocks.empty() || text.size() > FSize - FUsed) {
            FSize = std::max(kBlockBytes, text.size());
            FBlocks.push_back(std::make_unique_for_overwrite<char[]>(FSize));
            FUsed = 0;
        }
        char* at = FBlocks.back().get() + FUsed;
        std::memcpy(at, text.data(), text.size());
        FUsed += text.size();
        return {at, text.size()};
    }

private:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    std::vector<std::unique_ptr<char[]>> FBlocks;
    std::size_t FSize = 0;
    std::size_t FUsed = 0;
};

// The fixed query's order without SQLite's sorter, which writes a large
// table out to temporary files and reads it back: the rows are read in the
// order of the table and sorted here by their EventTime bytes, newest first,
// stable. A row that is not plain text in EventTime, or that cannot be read,
// leaves the reading to the fixed query (false), so that errors come at the
// row and with the sessions that it gives.
bool ReadSortedHere(const QString& fileName, sqlite3* db, TRowSink& sink, TReadControl* control)
{
    if (!FixedQuerySortsAScan(db))
        return false;
    // The rowid last, after the table's own columns, which are found by name
    // (a table without rowids is read without them).
    sqlite3_stmt* withRowids = nullptr;
    const bool haveRowids = sink.WantsRowids() &&
                            sqlite3_prepare_v2(db, "select *, rowid from logs", -1, &withRowids, nullptr) == SQLITE_OK;
    const TStatement scan = haveRowids ? TStatement(withRowids, sqlite3_finalize) : Prepare(db, "select * from logs");
    RowConverter converter(fileName, scan.get());
    const int timeColumn = converter.Row().ColumnIndexOf(ColEventTime);
    const int rowidColumn = sqlite3_column_count(scan.get()) - 1;

    // Kept small: a month holds a million rows. Keys of the usual shape are
    // packed into the row, others kept in `texts`. The event is owned here
    // until handed to the sink; a row's rowid waits in its event's row source.
    static constexpr std::uint32_t kPackedKey = UINT32_MAX;
    struct Pending {
        TLogEvent* Event;
        union {
            std::uint64_t Packed;
            const char* Text;
        } Key;
        std::uint32_t Guid;     // index into `runs`
        std::uint32_t KeySize;  // kPackedKey for a packed key
    };
    static_assert(sizeof(Pending) == 24);
    std::vector<Pending> rows;
    struct EventOwner {
        std::vector<Pending>& Rows;
        ~EventOwner()
        {
            for (const Pending& row : Rows)
                delete row.Event;
        }
    } owner{rows};
    // Reserved at once: growing by doubling touches twice the memory.
    rows.reserve(RowCountHint(db));
    TextBlocks texts;
    // Rows of one session usually follow each other: each run of rows with
    // one GUID keeps it once, the usual form packed (a month of one-event
    // sessions is a million runs).
    std::vector<TSessionGuid> runs;
    runs.reserve(rows.capacity());
    std::string lastGuid;  // the last run's text: comparing it costs less than packing each row's GUID
    std::int64_t rowNumber = 0;
    auto giveUp = [&] {
        if (control)
            control->AddRowsRead(-rowNumber);
        return false;
    };
    while (StepOrThrow(db, scan.get()) == SQLITE_ROW) {
        ++rowNumber;
        CountRow(fileName, control);
        if (sqlite3_column_type(scan.get(), timeColumn) != SQLITE_TEXT)
            return giveUp();
        Pending row{};
        try {
            std::unique_ptr<TLogEvent> event = converter.Event(rowNumber);
            if (haveRowids)
                event->SetRowSource(1, sqlite3_column_int64(scan.get(), rowidColumn));
            const std::string_view key = converter.Row().Text(ColEventTime, rowNumber);
            const std::string_view guid = converter.Row().Text(ColSessionGuid, rowNumber);
            if (PackEventTimeText(key, row.Key.Packed)) {
                row.KeySize = kPackedKey;
            } else {
                row.KeySize = static_cast<std::uint32_t>(key.size());  // under the row limit
                row.Key.Text = texts.Add(key).data();
            }
            if (runs.empty() || guid != lastGuid) {
                runs.emplace_back().Assign(guid);
                lastGuid.assign(guid);
            }
            row.Guid = static_cast<std::uint32_t>(runs.size() - 1);
            rows.push_back(row);
            rows.back().Event = event.release();
        } catch (const EReadCancelled&) {
            throw;
        } catch (const EZeqError&) {
            return giveUp();
        }
    }

    const bool ascending =
        std::all_of(rows.begin(), rows.end(), [](const Pending& row) { return row.KeySize == kPackedKey; }) &&
        std::is_sorted(rows.begin(), rows.end(),
                       [](const Pending& a, const Pending& b) { return a.Key.Packed < b.Key.Packed; });

    sink.ExpectSessions(runs.size());
    SessionRouter router(sink);
    TSessionGuid::TChars ahead, current;
    auto hand = [&](Pending& row) {
        std::unique_ptr<TLogEvent> event(std::exchange(row.Event, nullptr));
        const std::int64_t rowid = event->Rowid();
        event->SetRowSource(0, 0);
        router.Add(runs[row.Guid].View(current), std::move(event), rowid);
    };
    // Sessions are looked up a few rows ahead of their use, as the router
    // asks only when the GUID changes.
    constexpr std::size_t kAhead = 16;

    if (ascending) {
        // A monthly file is written in time order and its texts then ascend
        // as well: newest first is the rows backwards, each run of equal texts
        // kept in table order, as the stable sort below would give. The rows
        // and GUIDs handed are dropped from the back as the sessions grow, and
        // their pages given back, so that the two are not held at once.
        auto dropTail = [](auto& items, std::size_t keep, std::size_t& releasedFrom) {
            while (items.size() > keep)
                items.pop_back();
            constexpr std::size_t kReleaseStep = std::size_t{1} << 20;
            using TItem = typename std::remove_reference_t<decltype(items)>::value_type;
            if ((releasedFrom - keep) * sizeof(TItem) >= kReleaseStep) {
                ReleasePages(items.data() + keep, (releasedFrom - keep) * sizeof(TItem));
                releasedFrom = keep;
            }
        };
        std::size_t rowsReleasedFrom = rows.size(), runsReleasedFrom = runs.size();
        for (std::size_t end = rows.size(); end > 0;) {
            std::size_t start = end - 1;
            while (start > 0 && rows[start - 1].Key.Packed == rows[end - 1].Key.Packed)
                --start;
            if (start > kAhead) {
                const std::uint32_t run = rows[start - kAhead].Guid;
                if (run != rows[start - kAhead + 1].Guid)
                    sink.PrefetchSession(runs[run].View(ahead));
            }
            for (std::size_t i = start; i < end; ++i)
                hand(rows[i]);
            dropTail(rows, start, rowsReleasedFrom);
            dropTail(runs, start > 0 ? rows[start - 1].Guid + 1 : 0, runsReleasedFrom);
            end = start;
        }
        return true;
    }

    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    // Descending as SQLite compares binary text: bytes as unsigned, then the
    // shorter first (char_traits<char> compares as memcmp does).
    using TKeyText = std::array<char, kEventTimeShape.size()>;
    auto keyOf = [](const Pending& row, TKeyText& unpacked) {
        if (row.KeySize != kPackedKey)
            return std::string_view(row.Key.Text, row.KeySize);
        unpacked = UnpackEventTimeText(row.Key.Packed);
        return std::string_view(unpacked.data(), unpacked.size());
    };
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const Pending& x = rows[a];
        const Pending& y = rows[b];
        if (x.KeySize == kPackedKey && y.KeySize == kPackedKey)
            return x.Key.Packed > y.Key.Packed;
        TKeyText bx, by;
        return keyOf(x, bx) > keyOf(y, by);
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (const std::size_t next = k + kAhead; next < order.size()) {
            const std::uint32_t run = rows[order[next]].Guid;
            if (run != rows[order[next - 1]].Guid)
                sink.PrefetchSession(runs[run].View(ahead));
        }
        hand(rows[order[k]]);
    }
    return true;
}

}  // namespace

void ReadLogRows(const QString& aLogFilename, sqlite3* db, sqlite3_stmt* statement, TRowSink& sink,
                 TReadControl* control, int rowidColumn)
{
    RowConverter converter(aLogFilename, statement);
    SessionRouter router(sink);
    std::int64_t rowNumber = 0;
    while (StepOrThrow(db, statement) == SQLITE_ROW) {
        ++rowNumber;
        CountRow(aLogFilename, control);
        std::unique_ptr<TLogEvent> event = converter.Event(rowNumber);
        const std::string_view guid = converter.Row().Text(ColSessionGuid, rowNumber);
        const std::int64_t rowid = rowidColumn >= 0 ? sqlite3_column_int64(statement, rowidColumn) : 0;
        router.Add(guid, std::move(event), rowid);
    }
}

void GetEventSessions(const QString& aLogFilename, TLogSessionList& sessions, TReadControl* control)
{
    sessions.clear();
    // The connection and statement close on every way out, so a failed read
    // never keeps the file.
    std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(aLogFilename, control);
    TSessionAppender sink(sessions);
    sink.StartFile(aLogFilename);
    ReadWholeLogFile(aLogFilename, *db, sink, control);
}

void ReadWholeLogFile(const QString& aLogFilename, SQLite::Database& db, TRowSink& sink, TReadControl* control)
{
    try {
        if (ReadSortedHere(aLogFilename, db.getHandle(), sink, control))
            return;
        const TStatement query = Prepare(db.getHandle(), kSelectLogsSql);
        ReadLogRows(aLogFilename, db.getHandle(), query.get(), sink, control);
    } catch (const EZeqError&) {
        throw;  // ours name the file, row and column already
    } catch (const std::exception& e) {
        RaiseLogReadError(aLogFilename, db, e, control);
    }
}

bool WholeReadSortsRowsByTime(sqlite3* db)
{
    return FixedQuerySortsAScan(db);
}

}  // namespace zeq
