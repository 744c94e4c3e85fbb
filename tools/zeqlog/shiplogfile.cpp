/*
 * Reads a followed log file incrementally for ship. Check opens or reopens the file and confirms,
 * by row hashes, that the stored or current position still belongs to it. ReadRows then appends
 * the rows past that position as JSON lines through TRowWriter and advances the position, and
 * LearnVersions supplies session versions from starts sent before this run. TSessionVersions maps
 * each session to the version of its first start, forgetting the oldest first. ReadRows reads
 * nothing until Check has opened the file.
 */
#include "tools/zeqlog/shiplogfile.h"

#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "app/model/problemsignature.h"
#include "platform/errors.h"
#include "platform/sqlite.h"
#include "tools/zeqlog/eventrecords.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <cstring>
#include <sqlite3.h>
#include <sys/stat.h>

namespace zeq {

namespace {

// A read must not wait long for a writer: the next poll tries again.
constexpr int kBusyTimeoutMs = 100;

// DateTime holds seconds since 1970 in 32 bits; a time outside is sent as
// the nearest it can hold rather than making the server refuse the batch.
constexpr TDateTime kUnixEpoch = 25569.0;
// 4294967295 seconds, the largest unsigned 32-bit value, is about 49710.27 days after kUnixEpoch.
constexpr TDateTime kLastDateTime = kUnixEpoch + 4294967295.0 / 86400.0;

// Thrown by TRowWriter::Add to stop the reader mid-query once the batch is full; NamingTheFile
// lets it through and ReadRows catches it.
struct TBatchFull {};

std::uint64_t HashOf(QCryptographicHash& hash)
{
    const QByteArray digest = hash.result();
    std::uint64_t value = 0;
    std::memcpy(&value, digest.constData(), sizeof value);
    // Takes the first 8 digest bytes; when all 8 are zero the value becomes 1, so 0 stays free for
    // a missing row and an empty file.
    return value == 0 ? 1 : value;  // 0 means "no row"
}

// The row's columns as stored, with the rowid: the same row always gives the
// same hash, in any run and on any machine.
std::uint64_t RowHash(SQLite::Database& db, std::int64_t rowid)
{
    sqlite3* handle = db.getHandle();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(handle,
                           "select rowid, EventTime, Title, SessionGuid, Detail, EventType from Logs where rowid = ?",
                           -1, &raw, nullptr) != SQLITE_OK)
        throw SQLite::Exception(handle);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, rowid);
    const int step = sqlite3_step(raw);
    if (step == SQLITE_DONE)
        return 0;
    if (step != SQLITE_ROW)
        throw SQLite::Exception(handle, step);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Each column adds its type code, a 4-byte length and its bytes: the type tells NULL from
    // empty text, and the length keeps "ab","c" apart from "a","bc". The blob is fetched before
    // its size, so the size is that of the converted value.
    for (int i = 0; i < 6; ++i) {
        const char kind = static_cast<char>('0' + sqlite3_column_type(raw, i));
        const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, i));
        const int size = sqlite3_column_bytes(raw, i);
        const std::uint32_t length = static_cast<std::uint32_t>(size);
        hash.addData(QByteArrayView(&kind, 1));
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&length), sizeof length));
        if (size > 0)
            hash.addData(QByteArrayView(bytes, size));
    }
    return HashOf(hash);
}

std::int64_t FirstRowid(SQLite::Database& db)
{
    SQLite::Statement query(db, "select min(rowid) from Logs");
    query.executeStep();
    return query.getColumn(0).isNull() ? 0 : query.getColumn(0).getInt64();
}

template <typename Work>
void NamingTheFile(const QString& path, SQLite::Database* db, Work work)
{
    // Our errors and TBatchFull pass unchanged; any other std::exception becomes a read error
    // naming the path, through the connection when one is open.
    try {
        work();
    } catch (const EZeqError&) {
        throw;
    } catch (const TBatchFull&) {
        throw;
    } catch (const std::exception& e) {
        if (db)
            RaiseLogReadError(path, *db, e, nullptr);
        throw EDatabaseError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what())));
    }
}

}  // namespace

const std::string& TSessionVersions::Of(std::string_view guid, const std::string& program)
{
    static const std::string kNone;
    if (const auto it = FVersions.find(guid); it != FVersions.end())
        return it->second;
    // Learn runs at most once per call and the lookup is tried again; a session still unknown gets
    // the shared empty string.
    if (Learn) {
        Learn(program);
        if (const auto it = FVersions.find(guid); it != FVersions.end())
            return it->second;
    }
    return kNone;
}

void TSessionVersions::Add(std::string_view guid, std::string version)
{
    if (FVersions.contains(guid))
        return;  // the session's first start counts
    // At kMaxSessions, the session added first is forgotten, however recently it was asked for;
    // FOrder holds the guids in the order they were added.
    if (FOrder.size() >= kMaxSessions) {
        FVersions.erase(FOrder.front());
        FOrder.pop_front();
    }
    FOrder.emplace_back(guid);
    FVersions.emplace(std::string(guid), std::move(version));
}

std::string TSessionVersions::VersionOfStartDetail(std::string_view detail)
{
    // As the Problems report reads a session's version, so that a report
    // asked of the server agrees with one over the files.
    QString version =
        FirstLineOf(QString::fromUtf8(detail.data(), static_cast<qsizetype>(std::min<std::size_t>(detail.size(), 4096))))
            .toString();
    if (version.startsWith(QLatin1String("Version ")))
        version = version.mid(8).trimmed();
    constexpr qsizetype kMaxVersion = 64;
    version.truncate(kMaxVersion);
    return version.toStdString();
}

// Turns each row into the table's JSON row as the reader hands it over.
class TShipLogFile::TRowWriter : public TRowSink {
public:
    TRowWriter(TShipLogFile& file, std::string& body, std::size_t maxBytes, const TShipMachine& machine,
               TSessionVersions& versions)
        : FFile(file), FBody(body), FMaxBytes(maxBytes), FMachine(machine), FVersions(versions)
    {
    }

    TLogSession* SessionFor(std::string_view guid) override
    {
        // No session objects are kept: Add uses the guid recorded by the latest call here, so it
        // relies on the reader calling this before each row's Add.
        FGuid.assign(guid);
        return nullptr;
    }

    void Add(TLogSession*, std::unique_ptr<TLogEvent> event, std::int64_t rowid) override
    {
        const QByteArray& detail = event->DetailUtf8();
        const std::string_view detailText(detail.constData(), static_cast<std::size_t>(detail.size()));
        const std::string title = event->Title().toStdString();
        // Recorded before the row is written, so the start's own row already carries its version.
        if (title == "Application Start")
            FVersions.Add(FGuid, TSessionVersions::VersionOfStartDetail(detailText));
        const TDateTime time = std::clamp(event->EventDate(), kUnixEpoch, kLastDateTime);

        std::string& out = FBody;
        out += "{\"time\":\"";
        AppendIsoDateTime(out, time);
        // ClickHouse's own layout, "2025-02-03 14:05:09", which old servers
        // read faster than the ISO "T".
        out[out.size() - 9] = ' ';
        out += "\",\"type\":\"";
        out += EventTypeName(event->ZEQ_EventLogType());
        out += "\",\"title\":";
        AppendJsonString(out, title);
        out += ",\"detail\":";
        AppendJsonString(out, detailText);
        out += ",\"session\":";
        AppendJsonString(out, FGuid);
        out += ",\"program\":";
        AppendJsonString(out, FFile.FProgramUtf8);
        out += ",\"file\":";
        AppendJsonString(out, FFile.FFileUtf8);
        out += ",\"file_id\":";
        out += std::to_string(FFile.FPosition.FileId);
        out += ",\"machine\":";
        AppendJsonString(out, FMachine.Machine);
        out += ",\"hostname\":";
        AppendJsonString(out, FMachine.Hostname);
        out += ",\"version\":";
        AppendJsonString(out, FVersions.Of(FGuid, FFile.FProgramUtf8));
        out += ",\"rowid\":";
        out += std::to_string(rowid);
        out += "}\n";
        ++Rows;
        LastRowid = rowid;
        // Checked after the row is complete and counted, so a batch ends on a whole row and may
        // pass maxBytes by one row.
        if (out.size() >= FMaxBytes)
            throw TBatchFull{};
    }

    std::size_t Rows = 0;
    std::int64_t LastRowid = 0;

private:
    TShipLogFile& FFile;
    std::string& FBody;
    const std::size_t FMaxBytes;
    const TShipMachine& FMachine;
    TSessionVersions& FVersions;
    std::string FGuid;
};

TShipLogFile::TShipLogFile(QString path)
    : FPath(std::move(path)),
      FFileUtf8(QFileInfo(FPath).absoluteFilePath().toStdString()),
      FProgramUtf8(ProgramOfLogFile(FPath).toStdString())
{
}

TShipLogFile::~TShipLogFile() = default;

bool TShipLogFile::Check(const std::optional<TShipCursor>& acknowledged)
{
    struct stat info {};
    if (::stat(QFile::encodeName(FPath).constData(), &info) != 0)
        throw EInOutError(QStringLiteral("%1: %2").arg(FPath, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISREG(info.st_mode))
        throw EInOutError(QStringLiteral("%1: not a regular file").arg(FPath));
    // No connection yet, or a new device or inode, means the file behind the path changed; the
    // reset closes the old connection before the new one opens.
    if (!FDb || info.st_dev != FDevice || info.st_ino != FInode) {
        // Replaced or moved in: open the file now there. Whether its rows are
        // the ones we sent is checked below, by content.
        FDb.reset();
        FDb = OpenLogFileForReading(FPath);
        sqlite3_busy_timeout(FDb->getHandle(), kBusyTimeoutMs);
        // Rows are read once, in rowid order: a page cache beyond the path
        // down the tree is memory spent for nothing, on every followed file.
        FDb->exec("pragma cache_size = -256");
        FDevice = info.st_dev;
        FInode = info.st_ino;
        FDataVersion = -1;
    }
    bool restarted = false;
    NamingTheFile(FPath, FDb.get(), [&] {
        const std::int64_t version = DataVersion(*FDb);
        if (version == FDataVersion)
            return;  // nobody has written since the last look
        // One read transaction, so the first row, the position's row and their hashes come from
        // the same snapshot.
        InReadTransaction(*FDb, [&] {
            const TShipCursor base = FChecked ? FPosition : acknowledged.value_or(TShipCursor{});
            const std::int64_t first = FirstRowid(*FDb);
            const std::uint64_t fileId = first > 0 ? RowHash(*FDb, first) : 0;
            // Example: a cursor {A, 500, H} on a file whose first row now hashes to B, or whose
            // row 500 is gone or hashes otherwise, restarts at {B, 0, 0}. A base at rowid 0 never
            // restarts; it takes the current fileId, so an empty file gets its identity once rows
            // appear.
            if (base.Rowid > 0 && (base.FileId != fileId || RowHash(*FDb, base.Rowid) != base.RowHash)) {
                restarted = true;
                FPosition = {fileId, 0, 0};
            } else {
                FPosition = base;
                FPosition.FileId = fileId;
            }
        });
        FDataVersion = version;
        FMayHaveRows = true;
    });
    // Reading from rowid 0 passes every start through TRowWriter, so nothing is left to learn
    // then.
    if (!FChecked || restarted) {
        FFirstRowidOfRun = FPosition.Rowid;
        FVersionsLearnt = FPosition.Rowid == 0;
    }
    FChecked = true;
    return restarted;
}

std::size_t TShipLogFile::ReadRows(std::string& body, std::size_t maxRows, std::size_t maxBytes,
                                   const TShipMachine& machine, TSessionVersions& versions)
{
    TRowWriter writer(*this, body, maxBytes, machine, versions);
    // Nothing is read without a connection, with nothing new since a read that reached the end, or
    // with maxRows 0.
    if (!FDb || !FMayHaveRows || maxRows == 0)
        return 0;
    const std::size_t bodyBefore = body.size();
    try {
        NamingTheFile(FPath, FDb.get(), [&] {
            InReadTransaction(*FDb, [&] {
                sqlite3* handle = FDb->getHandle();
                sqlite3_stmt* raw = nullptr;
                if (sqlite3_prepare_v2(handle, "select rowid, * from Logs where rowid > ? order by rowid limit ?", -1,
                                       &raw, nullptr) != SQLITE_OK)
                    throw SQLite::Exception(handle);
                const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> query(raw, sqlite3_finalize);
                sqlite3_bind_int64(raw, 1, FPosition.Rowid);
                sqlite3_bind_int64(raw, 2, static_cast<sqlite3_int64>(maxRows));
                try {
                    ReadLogRows(FPath, handle, raw, writer, nullptr, 0);
                    // Exactly maxRows rows means more may follow; fewer means the read reached the
                    // table's end.
                    FMayHaveRows = writer.Rows == maxRows;
                } catch (const TBatchFull&) {
                    FMayHaveRows = true;
                }
                if (writer.Rows > 0) {
                    FPosition.Rowid = writer.LastRowid;
                    FPosition.RowHash = RowHash(*FDb, writer.LastRowid);
                }
            });
        });
    } catch (...) {
        body.resize(bodyBefore);  // a batch holds whole files' runs of rows or nothing of a failed read
        throw;
    }
    return writer.Rows;
}

void TShipLogFile::LearnVersions(TSessionVersions& versions)
{
    if (FVersionsLearnt || !FDb)
        return;
    // Set before reading, so a failed read is not retried in this run.
    FVersionsLearnt = true;
    NamingTheFile(FPath, FDb.get(), [&] {
        SQLite::Statement query(*FDb, "select SessionGuid, Detail from Logs where Title = 'Application Start' "
                                      "and rowid <= ? order by rowid");
        // Later starts reach versions through TRowWriter as their rows are sent. Rowid order,
        // together with Add keeping the first, gives each session its earliest start.
        query.bind(1, static_cast<int64_t>(FFirstRowidOfRun));
        while (query.executeStep()) {
            const std::string guid = query.getColumn(0).getString();
            const std::string detail = query.getColumn(1).getString();
            versions.Add(guid, TSessionVersions::VersionOfStartDetail(detail));
        }
    });
}

}  // namespace zeq
