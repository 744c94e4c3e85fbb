#include "app/model/logfollower.h"

#include "app/model/logfilelist.h"
#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "app/model/parallelfileread.h"
#include "app/model/programnames.h"
#include "platform/errors.h"
#include "platform/sqlite.h"

#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <algorithm>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace zeq {

namespace {

// A poll must not wait long for a writer: the caller may be the window.
constexpr int kPollBusyTimeoutMs = 100;

struct FileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool Identify(const QString& path, FileIdentity& identity)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    identity = {info.st_dev, info.st_ino};
    return true;
}

// A failure that means "try again later" rather than "this is not a log".
bool IsBusy(const std::exception& e)
{
    if (const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e))
        return sqlite->getErrorCode() == SQLITE_BUSY || sqlite->getErrorCode() == SQLITE_LOCKED;
    const std::string text = e.what();
    return text.find("database is locked") != std::string::npos;
}

// Rows read by one poll, kept aside until the whole read has succeeded, so
// that a failing row leaves the sessions as they were.
class PendingRows : public TRowSink {
public:
    struct Row {
        std::string Guid;
        std::unique_ptr<TLogEvent> Event;
        std::int64_t Rowid = 0;
    };

    TLogSession* SessionFor(std::string_view guid) override
    {
        FGuid.assign(guid);
        return nullptr;
    }
    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t rowid) override
    {
        FRows.push_back({FGuid, std::move(event), rowid});
    }

    std::vector<Row> FRows;

private:
    std::string FGuid;
};

std::int64_t MaxRowid(SQLite::Database& db)
{
    SQLite::Statement query(db, "select max(rowid) from logs");
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// The texts of one row, to tell whether a rowid still holds the row we read.
std::string RowKey(SQLite::Database& db, std::int64_t rowid)
{
    SQLite::Statement query(db, "select EventTime, Title, SessionGuid, Detail from logs where rowid = ?");
    query.bind(1, static_cast<int64_t>(rowid));
    if (!query.executeStep())
        return {};
    std::string key;
    for (int i = 0; i < 4; ++i) {
        key += query.getColumn(i).getString();
        key += '\x1f';
    }
    return key;
}

}  // namespace

struct TLogFollower::FileState {
    QString Path;
    std::uint16_t Number = 0;  // what its events carry as TLogEvent::RowFile
    bool RowidsKnown = true;   // every event read from it knows its row
    std::unique_ptr<SQLite::Database> Db;
    std::unique_ptr<SQLite::Statement> TimeQuery;  // goes before Db
    FileIdentity Identity;
    std::int64_t LastRowid = 0;
    std::string LastRowKey;  // what the last row read holds, to notice it rewritten
    std::int64_t Version = -1;
    bool Gone = false;  // missing or unreadable at the last poll: read it all again when it comes back
    bool EverRead = false;

    void Close()
    {
        TimeQuery.reset();
        Db.reset();
    }
};

namespace {

// A row the order needs cannot be read back (its file went away, or it was
// read without its rowid): the follower reads everything again instead.
struct TRowGone {};

// Appends as a whole read does, marking each event with its file and row.
class TStampingAppender : public TSessionAppender {
public:
    using TSessionAppender::TSessionAppender;
    std::uint16_t FileNumber = 0;
    bool AllStamped = true;

    void Add(TLogSession* session, std::unique_ptr<TLogEvent> event, std::int64_t rowid) override
    {
        AllStamped = event->SetRowSource(FileNumber, rowid) && AllStamped;
        TSessionAppender::Add(session, std::move(event), rowid);
    }
    bool WantsRowids() const override { return true; }
};

}  // namespace

// The order of a fresh read, from the files' own EventTime texts: rows sort
// by those texts as SQLite compares them (binary, descending; equal texts in
// rowid order), which is not the order of the moments for every layout the
// reader accepts (one-digit days or hours, 12-hour clocks). Texts are read
// back by rowid when a comparison needs them, and kept for the poll.
class TLogFollower::FreshReadOrder {
public:
    FreshReadOrder(const TLogFollower& follower, std::unordered_map<std::uint16_t, int> ranks, bool byLatest)
        : FFollower(follower), FRanks(std::move(ranks)), FByLatest(byLatest)
    {
    }

    // Within a session: the files in their reading order, then each file's rows.
    bool EventBefore(const TLogEvent& a, const TLogEvent& b)
    {
        const int ra = Rank(a);
        const int rb = Rank(b);
        if (ra != rb)
            return ra < rb;
        if (&a != &b) {
            const std::string& ta = Text(a);
            const std::string& tb = Text(b);
            if (ta != tb)
                return ta > tb;
        }
        return a.Rowid() < b.Rowid();
    }

    // Sessions in the order of their first row; read from several files,
    // by their latest event first (as OrderSessionsByLatestEvent leaves them).
    bool SessionBefore(const TLogSession& a, const TLogSession& b)
    {
        if (FByLatest) {
            const TDateTime la = Latest(a);
            const TDateTime lb = Latest(b);
            if (la != lb)
                return la > lb;
        }
        if (a.FEvents.empty() || b.FEvents.empty())
            return !a.FEvents.empty() && b.FEvents.empty();
        return EventBefore(*a.FEvents.front(), *b.FEvents.front());
    }

private:
    int Rank(const TLogEvent& event) const
    {
        const auto it = FRanks.find(event.RowFile());
        if (it == FRanks.end())
            throw TRowGone();
        return it->second;
    }

    const std::string& Text(const TLogEvent& event)
    {
        if (auto it = FTexts.find(&event); it != FTexts.end())
            return it->second;
        FileState* file = FFollower.FileByNumber(event.RowFile());
        if (!file || !file->Db)
            throw TRowGone();
        try {
            if (!file->TimeQuery)
                file->TimeQuery = std::make_unique<SQLite::Statement>(*file->Db, "select EventTime from logs where rowid = ?");
            SQLite::Statement& query = *file->TimeQuery;
            query.reset();
            query.bind(1, static_cast<int64_t>(event.Rowid()));
            if (!query.executeStep() || query.getColumn(0).getType() != SQLITE_TEXT)
                throw TRowGone();
            std::string text = query.getColumn(0).getString();
            query.reset();
            return FTexts.emplace(&event, std::move(text)).first->second;
        } catch (const SQLite::Exception&) {
            throw TRowGone();
        }
    }

    TDateTime Latest(const TLogSession& session)
    {
        if (auto it = FLatest.find(&session); it != FLatest.end())
            return it->second;
        TDateTime latest = NoSessionDate;
        for (const auto& event : session.FEvents)
            latest = std::max(latest, event->EventDate());
        FLatest.emplace(&session, latest);
        return latest;
    }

    const TLogFollower& FFollower;
    std::unordered_map<std::uint16_t, int> FRanks;
    bool FByLatest;
    std::unordered_map<const TLogEvent*, std::string> FTexts;
    std::unordered_map<const TLogSession*, TDateTime> FLatest;
};

TLogFollower::FileState* TLogFollower::FileByNumber(std::uint16_t number) const
{
    for (const auto& f : FFiles)
        if (f->Number == number)
            return f.get();
    return nullptr;
}

TLogFollower::TLogFollower(QStringList paths) : FPaths(std::move(paths)) {}

TLogFollower::~TLogFollower() = default;

TFollowState TLogFollower::State() const
{
    return FProblems.empty() ? TFollowState::Following : FProblems.front().State;
}

QStringList TLogFollower::Files() const
{
    QStringList files;
    for (const auto& f : FFiles)
        files << f->Path;
    return files;
}

QStringList TLogFollower::WatchPaths() const
{
    QStringList paths = FPaths;
    for (const auto& f : FFiles)
        if (!paths.contains(f->Path))
            paths << f->Path;
    return paths;
}

void TLogFollower::ReadAll(TLogSessionList& sessions, TReadControl* control)
{
    FFromEnd = false;
    Start(sessions, control);
}

void TLogFollower::StartAtEnd(TLogSessionList& sessions, TReadControl* control)
{
    FFromEnd = true;
    Start(sessions, control);
}

void TLogFollower::Start(TLogSessionList& sessions, TReadControl* control)
{
    const QStringList files = ExpandLogPaths(FPaths);
    std::vector<std::unique_ptr<FileState>> states(static_cast<std::size_t>(files.size()));
    TLogSessionList read;
    ReadFilesInParallel(
        states.size(),
        [&](std::size_t i, TLogSessionList& list) {
            const QString& file = files[static_cast<qsizetype>(i)];
            auto state = std::make_unique<FileState>();
            state->Path = file;
            state->Number = i + 1 < UINT16_MAX ? static_cast<std::uint16_t>(i + 1) : 0;
            TStampingAppender sink(list);
            sink.FileNumber = state->Number;
            Identify(file, state->Identity);
            state->Db = OpenLogFileForReading(file, control);
            WithDatabaseErrors(file, [&] {
                state->Version = DataVersion(*state->Db);
                InReadTransaction(*state->Db, [&] {
                    sink.StartFile(file);
                    if (!FFromEnd)
                        ReadWholeLogFile(file, *state->Db, sink, control);
                    state->LastRowid = MaxRowid(*state->Db);
                    state->LastRowKey = RowKey(*state->Db, state->LastRowid);
                });
            });
            // The connection stays open for the polls, `control` need not: drop
            // the handlers that refer to it.
            sqlite3_progress_handler(state->Db->getHandle(), 0, nullptr, nullptr);
            sqlite3_busy_timeout(state->Db->getHandle(), kPollBusyTimeoutMs);
            state->EverRead = true;
            state->RowidsKnown = sink.AllStamped;
            states[i] = std::move(state);
        },
        read);
    FNextFileNumber = static_cast<std::uint16_t>(std::min<qsizetype>(files.size() + 1, UINT16_MAX));
    if (files.size() > 1)
        OrderSessionsByLatestEvent(read);
    sessions = std::move(read);
    FOrder.reset();
    FFiles = std::move(states);
    FByGuid.clear();
    FProblems.clear();
}

TFollowResult TLogFollower::Poll(TLogSessionList& sessions)
{
    TFollowResult result;
    std::vector<TFollowProblem> problems;
    auto problem = [&](FileState& file, TFollowState state, const QString& message) {
        problems.push_back({file.Path, state, message});
        if (state != TFollowState::Locked) {
            file.Gone = true;
            file.Close();
        }
    };

    // The files to follow now: folders are listed again, so a new month's
    // file joins; a file named directly stays even while it is missing.
    QStringList current;
    for (const QString& path : FPaths) {
        try {
            for (const QString& file : ExpandLogPaths({path}))
                if (!current.contains(file))
                    current << file;
        } catch (const std::exception&) {
            if (!current.contains(path))
                current << path;
        }
    }
    for (const QString& file : current) {
        const bool known = std::any_of(FFiles.begin(), FFiles.end(), [&](const auto& f) { return f->Path == file; });
        if (!known) {
            auto state = std::make_unique<FileState>();
            state->Path = file;
            state->Number = FNextFileNumber < UINT16_MAX ? FNextFileNumber++ : 0;
            FFiles.push_back(std::move(state));
        }
    }

    bool reload = false;
    std::vector<std::pair<FileState*, PendingRows>> reads;
    for (const auto& owned : FFiles) {
        FileState& file = *owned;
        // A file never read yet (new in its folder, or unreadable from the
        // start, as while the logger creates it) is read from its first row.
        const bool isNew = !file.EverRead;
        FileIdentity identity;
        if (!Identify(file.Path, identity)) {
            problem(file, TFollowState::Missing,
                    QStringLiteral("%1 is no longer there; showing what was read before").arg(file.Path));
            continue;
        }
        if (!isNew && (file.Gone || !(identity == file.Identity))) {
            // Replaced, or back after a problem: what we hold may not be its rows.
            reload = true;
            continue;
        }
        try {
            if (!file.Db) {
                file.Db = OpenLogFileForReading(file.Path);
                sqlite3_busy_timeout(file.Db->getHandle(), kPollBusyTimeoutMs);
                file.Identity = identity;
            }
            PendingRows rows;
            bool truncated = false;
            WithDatabaseErrors(file.Path, [&] {
                const std::int64_t version = DataVersion(*file.Db);
                if (version == file.Version && !isNew)
                    return;  // nobody has written since
                InReadTransaction(*file.Db, [&] {
                    const std::int64_t maxRowid = MaxRowid(*file.Db);
                    if (maxRowid < file.LastRowid) {
                        truncated = true;
                        return;
                    }
                    // Rows are only ever appended: our last one must still be there as it was.
                    if (file.LastRowid > 0 && RowKey(*file.Db, file.LastRowid) != file.LastRowKey) {
                        truncated = true;
                        return;
                    }
                    sqlite3* handle = file.Db->getHandle();
                    sqlite3_stmt* raw = nullptr;
                    if (sqlite3_prepare_v2(handle, "select *, rowid from logs where rowid > ? order by rowid", -1,
                                           &raw, nullptr) != SQLITE_OK)
                        throw SQLite::Exception(handle);
                    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
                    sqlite3_bind_int64(raw, 1, file.LastRowid);
                    ReadLogRows(file.Path, handle, raw, rows, nullptr, sqlite3_column_count(raw) - 1);
                });
                file.Version = version;
            });
            file.EverRead = true;
            if (truncated) {
                reload = true;
                continue;
            }
            if (!rows.FRows.empty())
                reads.emplace_back(&file, std::move(rows));
        } catch (const std::exception& e) {
            const QString cause = QString::fromUtf8(e.what());
            if (IsBusy(e))
                problem(file, TFollowState::Locked,
                        QStringLiteral("%1 is locked by another program; trying again").arg(file.Path));
            else
                problem(file, TFollowState::Unreadable,
                        QStringLiteral("%1 cannot be read now (%2); showing what was read before")
                            .arg(file.Path, cause.startsWith(file.Path + QLatin1Char(':'))
                                                ? cause.mid(file.Path.size() + 1).trimmed()
                                                : cause));
        }
    }
    // A missing file that we never read is not followed any more once it is
    // gone from its folder; a directly named one stays.
    std::erase_if(FFiles, [&](const auto& f) {
        return !current.contains(f->Path) && !f->Db && f->LastRowid == 0;
    });

    // Read everything again into a new list; keep the old one if that fails.
    // `merged`: some new rows are in `sessions` already, so the caller must
    // show them again whatever happens.
    auto readAgain = [&](bool merged) {
        FOrder.reset();
        TLogFollower fresher(FPaths);
        TLogSessionList read;
        try {
            if (FFromEnd)
                fresher.StartAtEnd(read);
            else
                fresher.ReadAll(read);
            sessions = std::move(read);
            FFiles = std::move(fresher.FFiles);
            FNextFileNumber = fresher.FNextFileNumber;
            FByGuid.clear();
            FProblems = std::move(problems);
            // Files that are missing now were not read; they stay reported.
            result.What = TFollowResult::Reloaded;
            return result;
        } catch (const std::exception& e) {
            TFollowProblem p;
            p.State = IsBusy(e) ? TFollowState::Locked : TFollowState::Unreadable;
            p.Message = QStringLiteral("The log cannot be read again now (%1); showing what was read before")
                            .arg(QString::fromUtf8(e.what()));
            for (const auto& f : FFiles)
                if (e.what() && QString::fromUtf8(e.what()).startsWith(f->Path)) {
                    p.FileName = f->Path;
                    f->Gone = true;
                }
            problems.push_back(p);
            FProblems = std::move(problems);
            if (merged) {
                FByGuid.clear();
                result.Changes = {};
                result.What = TFollowResult::Reloaded;
            }
            return result;
        }
    };
    // Rows are placed by going back to the rows read before: a file read
    // without its rowids is read again whole instead.
    for (const auto& [file, rows] : reads)
        if (!FFromEnd && !file->RowidsKnown)
            reload = true;
    if (reload)
        return readAgain(false);

    if (reads.empty()) {
        FProblems = std::move(problems);
        return result;
    }
    // Merge the new rows where a fresh read would put them: events in their
    // session's order, touched sessions in the list's.
    std::unordered_map<std::uint16_t, int> ranks;
    {
        std::vector<std::pair<QString, std::uint16_t>> files;
        for (const auto& f : FFiles)
            files.emplace_back(f->Path, f->Number);
        // The order ExpandLogPaths gives.
        std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
            const int ma = LogFileMonth(a.first);
            const int mb = LogFileMonth(b.first);
            if (ma != mb)
                return ma > mb;
            return QFileInfo(a.first).fileName() < QFileInfo(b.first).fileName();
        });
        for (std::size_t i = 0; i < files.size(); ++i)
            if (files[i].second != 0)
                ranks.emplace(files[i].second, static_cast<int>(i));
    }
    FOrder = std::make_unique<FreshReadOrder>(*this, std::move(ranks), current.size() > 1);
    FreshReadOrder& order = *FOrder;

    if (FByGuid.size() != sessions.size()) {
        // Made once (or again if the caller's list changed), then kept up to date.
        FByGuid.clear();
        for (const auto& s : sessions)
            FByGuid.emplace(s->SessionGUID().toStdString(), s.get());
    }
    auto& byGuid = FByGuid;
    std::unordered_map<TLogSession*, std::size_t> changeOf;
    std::unordered_map<TLogSession*, std::unordered_set<const TLogEvent*>> added;
    TLogSessionList created;
    std::unordered_map<std::string, TLogSession*> createdByGuid;
    // The rows are taken in whatever way the merge ends: never twice.
    for (auto& [file, rows] : reads) {
        file->LastRowid = std::max(file->LastRowid, rows.FRows.back().Rowid);
        file->LastRowKey = RowKey(*file->Db, file->LastRowid);
    }
    TLogSessionList moving;
    try {
        for (auto& [file, rows] : reads) {
            for (PendingRows::Row& row : rows.FRows) {
                if (!row.Event->SetRowSource(file->Number, row.Rowid) && !FFromEnd)
                    throw TRowGone();
                TLogSession* session = nullptr;
                bool isNew = false;
                if (auto it = byGuid.find(row.Guid); it != byGuid.end()) {
                    session = it->second;
                    isNew = createdByGuid.contains(row.Guid);
                } else {
                    auto s = std::make_unique<TLogSession>();
                    s->SetSessionGUID(QString::fromStdString(row.Guid));
                    s->FProgramId = ProgramId(ProgramOfLogFile(file->Path));
                    session = s.get();
                    createdByGuid.emplace(row.Guid, session);
                    created.push_back(std::move(s));
                    byGuid.emplace(row.Guid, session);
                    isNew = true;
                }
                auto [at, inserted] = changeOf.emplace(session, result.Changes.Sessions.size());
                if (inserted) {
                    TSessionChange change;
                    change.Session = session;
                    change.IsNew = isNew;
                    change.PreviousStart = session->FSessionStart;
                    result.Changes.Sessions.push_back(change);
                }
                TSessionChange& change = result.Changes.Sessions[at->second];
                const TDateTime start = session->FSessionStart;
                const TDateTime end = session->FSessionEnd;
                const TLogEvent* event = row.Event.get();
                const auto position = static_cast<std::size_t>(
                    std::upper_bound(session->FEvents.begin(), session->FEvents.end(), *event,
                                     [&](const TLogEvent& e, const std::unique_ptr<TLogEvent>& other) {
                                         return order.EventBefore(e, *other);
                                     }) -
                    session->FEvents.begin());
                session->InsertEvent(position, std::move(row.Event));
                change.StartChanged = change.StartChanged || session->FSessionStart != start;
                change.EndChanged = change.EndChanged || session->FSessionEnd != end;
                added[session].insert(event);
                result.Changes.Events.push_back({session, event, file->Path});
            }
        }

        if (FFromEnd) {
            // Only the new events matter to a caller that started at the end.
            sessions.insert(sessions.begin(), std::make_move_iterator(created.begin()),
                            std::make_move_iterator(created.end()));
        } else {
            // Every touched session goes where its first row now puts it;
            // the others keep their order, which their rows did not change.
            std::vector<const TLogSession*> touched;
            for (const TSessionChange& change : result.Changes.Sessions)
                if (!change.IsNew)
                    touched.push_back(change.Session);
            moving = std::move(created);
            // A poll touches a session or two of up to a million: a short list beats hashing each.
            for (auto& owned : sessions)
                if (touched.size() <= 16 ? std::find(touched.begin(), touched.end(), owned.get()) != touched.end()
                                         : changeOf.contains(owned.get()))
                    moving.push_back(std::move(owned));
            std::erase_if(sessions, [](const auto& owned) { return !owned; });
            for (auto& owned : moving) {
                const auto at = std::upper_bound(sessions.begin(), sessions.end(), owned,
                                                 [&](const auto& a, const auto& b) {
                                                     return order.SessionBefore(*a, *b);
                                                 });
                sessions.insert(at, std::move(owned));
            }
        }
    } catch (const TRowGone&) {
        // Nothing may be lost on the way: the tree still points into these.
        for (TLogSessionList* rest : {&created, &moving})
            for (auto& owned : *rest)
                if (owned)
                    sessions.push_back(std::move(owned));
        return readAgain(true);
    }

    for (TSessionChange& change : result.Changes.Sessions) {
        const auto& mine = added[change.Session];
        for (std::size_t i = 0; i < change.Session->FEvents.size() && change.AddedRows.size() < mine.size(); ++i)
            if (mine.contains(change.Session->FEvents[i].get()))
                change.AddedRows.push_back(i);
    }
    if (!FFromEnd)
        result.Changes.SessionBefore = [&order](const TLogSession* a, const TLogSession* b) {
            try {
                return order.SessionBefore(*a, *b);
            } catch (const TRowGone&) {
                // Not met after a merge that compared the same rows; the moments serve.
                return !a->FEvents.empty() &&
                       (b->FEvents.empty() || a->FEvents.front()->EventDate() > b->FEvents.front()->EventDate());
            }
        };
    FProblems = std::move(problems);
    if (!result.Changes.Empty())
        result.What = TFollowResult::Appended;
    return result;
}

}  // namespace zeq
