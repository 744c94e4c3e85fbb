// Events per second of the logger against a bare loop that runs the same
// statements through the SQLite C interface with the same open-and-close
// pattern: the schema check on one connection, the insert on another; and
// the time of one batch of 20,000 events.
#include "logstore/logfileformat.h"
#include "logstore/zeqlogging.h"
#include "platform/clock.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const QString kGuid = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");

// Argument 0: the usual temporary folder (on disk); 1: a memory-backed one,
// where syncing costs nothing and the code's own overhead shows.
QString Folder(const benchmark::State& state)
{
    return state.range(0) == 1 ? QStringLiteral("/dev/shm/zeq-bench-XXXXXX") : QString();
}

QTemporaryDir MakeDir(const benchmark::State& state)
{
    const QString pattern = Folder(state);
    return pattern.isEmpty() ? QTemporaryDir() : QTemporaryDir(pattern);
}

void SaveEventlogMessage(benchmark::State& state)
{
    QTemporaryDir dir = MakeDir(state);
    zeq::TdmZeqLogging logger(dir.path(), kGuid);
    long n = 0;
    for (auto _ : state)
        logger.SaveEventlogMessage(QStringLiteral("Benchmark event"), QString::number(n++), zeq::eltInformation);
    state.SetItemsProcessed(n);
}

// A batch of 20,000 events in one transaction, as a product check's answer
// with that many warnings is written; items are events.
void SaveEventlogMessages(benchmark::State& state)
{
    QTemporaryDir dir = MakeDir(state);
    zeq::TdmZeqLogging logger(dir.path(), kGuid);
    std::vector<zeq::TEventLogMessage> batch;
    for (int i = 0; i < 20000; ++i)
        batch.push_back({QStringLiteral("Product Check Warning"), QStringLiteral("\"Warning %1\"").arg(i), zeq::eltWarning});
    for (auto _ : state)
        logger.SaveEventlogMessages(batch);
    state.SetItemsProcessed(state.iterations() * static_cast<long>(batch.size()));
}

void Check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
        throw std::runtime_error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

sqlite3* Open(const std::string& file)
{
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr), db);
    sqlite3_busy_timeout(db, 10000);
    return db;
}

void BareSqliteLoop(benchmark::State& state)
{
    QTemporaryDir dir = MakeDir(state);
    const std::string file = dir.filePath("bare_202502.zeqlog").toStdString();
    const std::string guid = kGuid.toStdString();
    const std::string eventTime = "03/02/2025 14:05:09";
    long n = 0;
    for (auto _ : state) {
        sqlite3* db = Open(file);
        Check(sqlite3_exec(db, zeq::kCreateLogsTableSql, nullptr, nullptr, nullptr), db);
        Check(sqlite3_exec(db, zeq::kCreateDbVersionTableSql, nullptr, nullptr, nullptr), db);
        sqlite3_stmt* select = nullptr;
        Check(sqlite3_prepare_v2(db, zeq::kSelectDbVersionSql, -1, &select, nullptr), db);
        const int rc = sqlite3_step(select);
        Check(rc, db);
        sqlite3_finalize(select);
        if (rc == SQLITE_DONE) {
            sqlite3_stmt* insert = nullptr;
            Check(sqlite3_prepare_v2(db, zeq::kInsertDbVersionSql, -1, &insert, nullptr), db);
            sqlite3_bind_int(insert, sqlite3_bind_parameter_index(insert, ":Version"), 1);
            Check(sqlite3_step(insert), db);
            sqlite3_finalize(insert);
        }
        sqlite3_close(db);

        db = Open(file);
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, zeq::kInsertLogSql, -1, &insert, nullptr), db);
        const std::string detail = std::to_string(n++);
        sqlite3_bind_text(insert, sqlite3_bind_parameter_index(insert, ":Title"), "Benchmark event", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, sqlite3_bind_parameter_index(insert, ":Detail"), detail.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, sqlite3_bind_parameter_index(insert, ":EventTime"), eventTime.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, sqlite3_bind_parameter_index(insert, ":EventType"), 0);
        sqlite3_bind_text(insert, sqlite3_bind_parameter_index(insert, ":SessionGuid"), guid.c_str(), -1, SQLITE_STATIC);
        Check(sqlite3_step(insert), db);
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(n);
}

}  // namespace

// Side by side in one run; compare the items_per_second of the two (wall
// time: syncing the file to disk is most of the cost).
BENCHMARK(SaveEventlogMessage)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime()->ArgName("memory")->Arg(0)->Arg(1);
BENCHMARK(SaveEventlogMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->ArgName("memory")->Arg(0)->Arg(1);
BENCHMARK(BareSqliteLoop)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime()->ArgName("memory")->Arg(0)->Arg(1);
BENCHMARK_MAIN();
