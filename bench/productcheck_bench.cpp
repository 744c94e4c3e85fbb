// Time of a product check whose answer carries many warnings, from the
// request to the last warning stored, against a portal on the loopback. The
// environment is built as the program builds it (internet checker, system
// information, reference tables) and nobody else holds it, as at the start
// of the viewer. Each run counts the warnings that reached the log file.
// One iteration each: run a single case with --benchmark_filter, e.g.
//   bench/productcheck_bench --benchmark_filter='warnings:20000/memory:0'

#include "diagnostics/ocsysteminformation.h"
#include "environment/zeqsingle.h"
#include "online/checkforinternet.h"
#include "online/productcheck.h"
#include "platform/sqlite.h"
#include "refdata/tables.h"

#include "httpsserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <string>

using namespace zeq;

namespace {

QByteArray AnswerWithWarnings(long count)
{
    QByteArray body = R"({"ok":true,"warnings":[)";
    for (long i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += "\"Warning " + QByteArray::number(i + 1) + '"';
    }
    return body + "]}";
}

long StoredWarnings(const QString& appData)
{
    long stored = 0;
    QDir programs(appData + "/ZEQ");
    for (const QString& program : programs.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir logs(programs.filePath(program) + "/Logs");
        for (const QString& file : logs.entryList({"*.zeqlog"}, QDir::Files)) {
            auto db = OpenDatabase(logs.filePath(file), OpenMode::ExistingOnly);
            SQLite::Statement count(*db, "select count(*) from Logs where Title = 'Product Check Warning'");
            if (count.executeStep())
                stored += count.getColumn(0).getInt64();
        }
    }
    return stored;
}

void BM_ProductCheckWarnings(benchmark::State& state)
{
    const long warnings = state.range(0);
    // Argument 1: 0 for the usual temporary folder (on disk), 1 for a
    // memory-backed one, where syncing costs nothing and the work shows.
    QTemporaryDir home = state.range(1) == 1 ? QTemporaryDir(QStringLiteral("/dev/shm/zeq-bench-XXXXXX"))
                                             : QTemporaryDir();
    test::TTestPki pki(home.filePath("pki"));
    test::THttpsServer portal(pki);
    portal.SetRoute("/", {test::TRoute::TMode::Answer, 200, "up", {}, 0});
    portal.SetRoute("/api/productcheck", {test::TRoute::TMode::Answer, 200, AnswerWithWarnings(warnings),
                                          {{"Content-Type", "application/json"}}, 0});
    qputenv("SSL_CERT_FILE", pki.CaFile().toLocal8Bit());
    qputenv("ZEQ_PROBE_URL", portal.Url("/").toLatin1());
    qputenv("ZEQ_PORTAL_ROOT_URL", portal.Url("/").toLatin1());
    qputenv("ZEQ_PORTAL_API_URL", portal.Url("/api/").toLatin1());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_STATE_HOME", home.filePath("state").toLocal8Bit());
    InstallInternetChecker();
    InstallSystemInformation();
    InstallReferenceTables();

    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString appData = home.filePath(QStringLiteral("appdata%1").arg(run++));
        QDir().mkpath(appData + "/ZEQ/ZEQ Designer");
        qputenv("ZEQ_COMMON_APPDATA", appData.toLocal8Bit());
        state.ResumeTiming();

        TZEQ_Portal_Product_Check().DoProductCheck();

        state.PauseTiming();
        const long stored = StoredWarnings(appData);
        if (stored != warnings) {
            static std::string message;  // the library keeps the pointer
            message = QStringLiteral("%1 of %2 warnings stored").arg(stored).arg(warnings).toStdString();
            state.SkipWithError(message.c_str());
        }
        state.counters["stored"] = static_cast<double>(stored);
        state.ResumeTiming();
    }
    for (auto stage : {TEnvironmentStage::InternetChecker, TEnvironmentStage::SystemInformation,
                       TEnvironmentStage::ReferenceTables, TEnvironmentStage::IniFileRecord})
        UnregisterEnvironmentStage(stage);
}
BENCHMARK(BM_ProductCheckWarnings)
    ->ArgNames({"warnings", "memory"})
    ->ArgsProduct({{200, 2000, 20000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
