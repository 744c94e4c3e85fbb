#include "tools/zeqlog/zeqlogship.h"

#include "app/model/logfilelist.h"
#include "platform/errors.h"
#include "platform/hostinfo.h"
#include "tools/zeqlog/clickhouseclient.h"
#include "tools/zeqlog/shipcursor.h"
#include "tools/zeqlog/shiplogfile.h"
#include "tools/zeqlog/shiprowstream.h"
#include "tools/zeqlog/shipschema.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <map>
#include <thread>
#include <utility>

namespace zeq {

namespace {

// A batch is one INSERT, and closes at this many rows: while catching up it
// fills at once, and the server then writes about one part per month rather
// than many small ones it would have to merge again; when following, each
// poll sends what came. The rows travel in chunks of this size, so a batch
// of any size holds a few chunks in memory.
constexpr std::size_t kMaxBatchRows = 1000000;
constexpr std::size_t kChunkBytes = 1024 * 1024;
// Pauses between attempts to send a batch the server could not take.
constexpr double kFirstRetrySeconds = 1;
constexpr double kMaxRetrySeconds = 60;

// Raised to end ship with a message already written.
struct TShipStopped {
    int Status;
};

// Raised when the batch must be read and sent again from the cursors.
struct TSendAgain {};

// The machine's identity: /etc/machine-id, or D-Bus's copy of it.
// ZEQ_MACHINE_ID_FILE names another file (containers without one, tests).
std::string ReadMachineId()
{
    QStringList candidates;
    if (const QString file = qEnvironmentVariable("ZEQ_MACHINE_ID_FILE"); !file.isEmpty())
        candidates << file;
    else
        candidates << QStringLiteral("/etc/machine-id") << QStringLiteral("/var/lib/dbus/machine-id");
    QString why;
    for (const QString& name : candidates) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) {
            why = QStringLiteral("%1: %2").arg(name, file.errorString());
            continue;
        }
        const QByteArray id = file.read(256).trimmed();
        if (!id.isEmpty() && !id.contains('\n'))
            return id.toStdString();
        why = QStringLiteral("%1: holds no machine identity").arg(name);
    }
    throw EInOutError(QStringLiteral("cannot tell which machine this is: %1").arg(why));
}

// Compression pays where the rows cross a network; to a server on this
// machine it only costs time on both sides.
bool IsLoopback(const QString& url)
{
    static const QRegularExpression ipv4Loopback(QStringLiteral("^127\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    const QString host = QUrl(url).host();
    return host == QLatin1String("localhost") || host == QLatin1String("::1") || ipv4Loopback.match(host).hasMatch();
}

// Each problem with a file is told once when it appears, and once when it is over.
class TFileProblems {
public:
    explicit TFileProblems(std::ostream& err) : FErr(err) {}

    void Begin() { FNow.clear(); }
    void Add(const QString& message) { FNow << message; }
    void End()
    {
        for (const QString& m : FNow)
            if (!FLast.contains(m))
                FErr << "zeqlog: " << m.toStdString() << "\n";
        if (FNow.isEmpty() && !FLast.isEmpty())
            FErr << "zeqlog: ship: every file can be read again\n";
        FErr.flush();
        FLast = FNow;
    }

    // After End: whether a problem stands.
    bool Any() const { return !FLast.isEmpty(); }

private:
    std::ostream& FErr;
    QStringList FNow, FLast;
};

class TShipper {
public:
    TShipper(const TZeqlogOptions& options, std::ostream& err, TReadControl& stop)
        : FOptions(options.Ship),
          FPaths(options.Paths),
          FInterval(options.IntervalSeconds),
          FErr(err),
          FStop(stop),
          FClient({options.Ship.To, options.Ship.User, options.Ship.Password}),
          FTable(options.Ship.Database + QLatin1Char('.') + options.Ship.Table),
          FCursors(options.Ship.To + QLatin1Char(' ') + FTable),
          FProblems(err),
          FCompress(!IsLoopback(options.Ship.To))
    {
        FVersions.Learn = [this](const std::string& program) {
            for (auto& [path, file] : FFiles)
                if (file->Program() == program) {
                    try {
                        file->LearnVersions(FVersions);
                    } catch (const std::exception&) {
                        // Its rows are read on; the versions stay unknown.
                    }
                }
        };
    }

    ~TShipper()
    {
        // Left by an error while a batch was read: its request is abandoned.
        if (FStream)
            FStream->Abandon();
        if (FInFlight.valid())
            FInFlight.wait();
    }
    TShipper(const TShipper&) = delete;
    TShipper& operator=(const TShipper&) = delete;

    int Run()
    {
        if (!FPaths.isEmpty())
            ExpandLogPaths(FPaths);  // a path that does not exist is refused at once
        FMachine.Machine = ReadMachineId();
        QByteArray host;
        if (GetHostName(host) == 0)
            FMachine.Hostname = host.toStdString();
        if (const QString warning = FCursors.Load(); !warning.isEmpty())
            FErr << "zeqlog: " << warning.toStdString()
                 << ": starting again from the first row of every file (rows sent twice collapse)\n";
        if (FOptions.Create)
            Create();
        if (FPaths.isEmpty())
            return 0;
        FErr << "zeqlog: ship: sending to " << FOptions.To.toStdString() << " " << FTable.toStdString()
             << (FOptions.Once ? "" : "; Ctrl+C ends") << "\n";
        FErr.flush();
        while (true) {
            const bool complete = Poll();
            if (FStop.Cancelled() || (FOptions.Once && complete))
                break;
            if (!complete)
                continue;  // the pause was taken before sending again
            PauseUnlessCancelled(FInterval, FStop);
            if (FStop.Cancelled())
                break;
        }
        if (FOptions.Once) {
            FErr << "zeqlog: ship: " << FSent << " event(s) sent\n";
            // For cron and scripts: what could not be read was not sent.
            if (FProblems.Any()) {
                FErr << "zeqlog: ship: not every file could be read; their events wait for the next run\n";
                return 1;
            }
        }
        return 0;
    }

private:
    void Create()
    {
        try {
            FClient.Execute(CreateDatabaseSql(FOptions.Database));
            FClient.Execute(CreateTableSql(FOptions.Database, FOptions.Table));
        } catch (const EZeqError& e) {
            FErr << "zeqlog: ship: cannot create " << FTable.toStdString() << ": " << e.what() << "\n";
            throw TShipStopped{1};
        }
    }

    // The files to send now, oldest month first so that a session's start
    // is read before its later months; folders are listed again each time.
    QStringList CurrentFiles()
    {
        QStringList files;
        for (const QString& path : FPaths) {
            try {
                for (const QString& file : ExpandLogPaths({path}))
                    if (!files.contains(file))
                        files << file;
            } catch (const std::exception& e) {
                FProblems.Add(QString::fromUtf8(e.what()));
            }
        }
        std::stable_sort(files.begin(), files.end(),
                         [](const QString& a, const QString& b) { return LogFileMonth(a) < LogFileMonth(b); });
        return files;
    }

    // Sends what the files hold after their cursors. False when a batch
    // could not be sent and must be read again from the cursors.
    bool Poll()
    {
        FProblems.Begin();
        const QStringList files = CurrentFiles();
        std::vector<TShipLogFile*> ready;
        for (const QString& path : files) {
            auto& file = FFiles[path];
            if (!file)
                file = std::make_unique<TShipLogFile>(path);
            try {
                if (file->Check(FCursors.Find(path)))
                    FErr << "zeqlog: " << path.toStdString()
                         << ": not the file whose rows were sent before (replaced or rewritten); "
                            "sending all its rows as a new file\n";
                ready.push_back(file.get());
            } catch (const std::exception& e) {
                FProblems.Add(QStringLiteral("%1 (trying again)").arg(QString::fromUtf8(e.what())));
                file = std::make_unique<TShipLogFile>(path);  // opened afresh next time
            }
        }
        // A file gone from its folder is no longer followed; its cursor stays.
        std::erase_if(FFiles, [&](const auto& entry) { return !files.contains(entry.first); });

        try {
            ReadAndSend(ready);
        } catch (const TSendAgain&) {
            // Every file is read again from what the server acknowledged.
            for (auto& [path, file] : FFiles)
                file = std::make_unique<TShipLogFile>(path);
            FProblems.End();
            return false;
        }
        FProblems.End();
        return true;
    }

    void ReadAndSend(const std::vector<TShipLogFile*>& ready)
    {
        for (TShipLogFile* file : ready) {
            try {
                while (file->MayHaveRows()) {
                    // A batch that was begun goes out even after a signal,
                    // closed at once: the signal ends ship after the batch in
                    // flight.
                    if (FStop.Cancelled())
                        break;
                    const std::size_t rows =
                        file->ReadRows(FChunk, kMaxBatchRows - FBatchRows, kChunkBytes, FMachine, FVersions);
                    if (rows > 0) {
                        FBatchRows += rows;
                        FBatchCursors[file->Path()] = file->Position();
                    }
                    if (FChunk.size() >= kChunkBytes)
                        PushChunk();
                    if (FBatchRows >= kMaxBatchRows)
                        Send();
                    if (rows == 0)
                        break;
                }
            } catch (const TShipStopped&) {
                throw;
            } catch (const TSendAgain&) {
                throw;
            } catch (const std::exception& e) {
                FProblems.Add(QStringLiteral("%1 (trying again)").arg(QString::fromUtf8(e.what())));
                FFiles[file->Path()] = std::make_unique<TShipLogFile>(file->Path());
                Send();  // what was read of other files is good; this file's are sent again
                return;  // the files after it wait for the next poll
            }
            if (FStop.Cancelled())
                break;
        }
        Send();
    }

    // Hands the chunk read so far to the thread that sends the batch,
    // starting the batch's request with its first chunk.
    void PushChunk()
    {
        if (FChunk.empty())
            return;
        if (!FStream) {
            FStream = std::make_shared<TShipRowStream>();
            FInFlight = std::async(std::launch::async, [this, stream = FStream, compress = FCompress] {
                Deliver(*stream, compress);
            });
        }
        std::string chunk;
        chunk.reserve(kChunkBytes + kChunkBytes / 4);
        std::swap(chunk, FChunk);
        if (!FStream->Push(std::move(chunk)))
            Send();  // the request ended early: learn how
    }

    // Ends the batch and waits for the server's answer; moves the cursors
    // once the server has taken every row of it.
    void Send()
    {
        PushChunk();
        if (!FStream)
            return;
        FStream->Finish();
        const std::shared_ptr<TShipRowStream> stream = std::move(FStream);
        const std::size_t rows = std::exchange(FBatchRows, 0);
        const std::map<QString, TShipCursor> cursors = std::exchange(FBatchCursors, {});
        FChunk.clear();
        try {
            FInFlight.get();
        } catch (const EClickHouseRefused& e) {
            if (FCompress) {
                // Perhaps the server (or a proxy) does not take compressed
                // bodies: see whether it takes the rows plain.
                FCompress = false;
                throw TSendAgain{};
            }
            FErr << "zeqlog: ship: the server refused the rows: " << e.what() << "\n";
            const QString why = e.Message();
            if (why.contains(QLatin1String("Code: 60,")) || why.contains(QLatin1String("Code: 81,")))
                FErr << "zeqlog: ship: zeqlog ship --create makes the database and table\n";
            FErr << "zeqlog: ship: nothing more is sent; the files' cursors stay where they were\n";
            FErr.flush();
            throw TShipStopped{1};
        } catch (const EClickHouseUnavailable& e) {
            if (!FRetrying)
                FErr << "zeqlog: ship: " << e.what() << "; trying again, in " << FRetryPause
                     << " s at first and up to every " << kMaxRetrySeconds << " s\n";
            FErr.flush();
            FRetrying = true;
            PauseUnlessCancelled(FRetryPause, FStop);
            if (FStop.Cancelled())
                throw TShipStopped{0};  // the batch was not taken: the cursors stay
            FRetryPause = std::min(FRetryPause * 2, kMaxRetrySeconds);
            throw TSendAgain{};
        }
        if (FRetrying)
            FErr << "zeqlog: ship: the server takes the rows again\n";
        FRetrying = false;
        FRetryPause = kFirstRetrySeconds;
        for (const auto& [path, cursor] : cursors)
            FCursors.Set(path, cursor);
        try {
            FCursors.Save();
        } catch (const std::exception& e) {
            FErr << "zeqlog: ship: cannot keep the cursors: " << e.what() << "\n";
            FErr.flush();
            throw TShipStopped{1};
        }
        FSent += static_cast<std::int64_t>(rows);
    }

    // On the sending thread: one request with the batch's rows as they come.
    // It touches neither the files nor the cursors.
    void Deliver(TShipRowStream& stream, bool compress)
    {
        struct TClose {
            TShipRowStream& Stream;
            ~TClose() { Stream.Close(); }
        } close{stream};
        bool ended = false;
        FClient.InsertJsonRows(
            FTable,
            [&](std::string& chunk) {
                ended = !stream.Next(chunk);
                return !ended;
            },
            compress);
        // An answer before the last row is no acknowledgement of the rows.
        if (!ended)
            throw EClickHouseUnavailable(QStringLiteral("%1 answered before the batch ended").arg(FClient.Url()));
    }

    const TShipOptions& FOptions;
    const QStringList FPaths;
    const double FInterval;
    std::ostream& FErr;
    TReadControl& FStop;
    TClickHouseClient FClient;
    const QString FTable;
    TShipCursorStore FCursors;
    TFileProblems FProblems;
    TShipMachine FMachine;
    TSessionVersions FVersions;
    std::map<QString, std::unique_ptr<TShipLogFile>> FFiles;
    // The batch being read: its rows not yet handed over, the stream to the
    // sending thread, its rows and the cursors it moves.
    std::string FChunk;
    std::shared_ptr<TShipRowStream> FStream;
    std::future<void> FInFlight;
    std::size_t FBatchRows = 0;
    std::map<QString, TShipCursor> FBatchCursors;
    bool FCompress;
    bool FRetrying = false;
    double FRetryPause = kFirstRetrySeconds;
    std::int64_t FSent = 0;
};

}  // namespace

int ShipEvents(const TZeqlogOptions& options, std::ostream& out, std::ostream& err, TReadControl* control)
{
    if (options.Ship.PrintSchema) {
        out << ShipSchemaText(options.Ship.Database, options.Ship.Table).toStdString();
        return 0;
    }
    TReadControl never;
    TShipper shipper(options, err, control ? *control : never);
    try {
        return shipper.Run();
    } catch (const TShipStopped& stopped) {
        err.flush();
        return stopped.Status;
    }
}

}  // namespace zeq
