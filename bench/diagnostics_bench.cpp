// What the system information collector costs each environment build: its
// set-up reads the program's version resource, and the "Computer Name" event
// looks up the workgroup. Also a full Refresh with the environment held.
#include "diagnostics/ocsysteminformation.h"
#include "environment/zeqsingle.h"
#include "platform/process.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zeq;

namespace {

void BM_VersionInfoOfOwnExecutable(benchmark::State& state)
{
    for (auto _ : state) {
        TVersionInfo info(nullptr, ExecutableFilePath());
        benchmark::DoNotOptimize(info.FileVersion());
    }
}
BENCHMARK(BM_VersionInfoOfOwnExecutable)->Unit(benchmark::kMicrosecond);

void BM_CollectorAcquiredAlone(benchmark::State& state)
{
    for (auto _ : state) {
        auto collector = Acquire<TOCSystemInformation>();
        benchmark::DoNotOptimize(collector.get());
    }
}
BENCHMARK(BM_CollectorAcquiredAlone)->Unit(benchmark::kMicrosecond);

void BM_GetWorkgroupName(benchmark::State& state)
{
    auto collector = Acquire<TOCSystemInformation>();
    for (auto _ : state)
        benchmark::DoNotOptimize(collector->GetWorkgroupName());
}
BENCHMARK(BM_GetWorkgroupName)->Unit(benchmark::kMicrosecond);

void BM_RefreshWithEnvironmentHeld(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());  // the diagnostic log
    QDir().mkpath(dir.path() + "/ZEQ/ZEQ Designer");
    InstallSystemInformation();
    auto environment = Acquire<TZeqSingle>();
    auto collector = Acquire<TOCSystemInformation>();
    for (auto _ : state) {
        collector->Refresh();
        benchmark::DoNotOptimize(collector->Items().size());
    }
}
BENCHMARK(BM_RefreshWithEnvironmentHeld)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
