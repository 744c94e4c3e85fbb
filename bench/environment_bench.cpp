// Cost of writing one event through the environment: with a holder (one row)
// and without (a whole session is built and torn down around it), of an
// acquisition of an environment that is already held, and of building and
// tearing down the complete environment of the program (reference tables,
// system information, internet checker), with the tables' data files in the
// page cache and dropped from it before each build.
#include "diagnostics/ocsysteminformation.h"
#include "environment/zeqsingle.h"
#include "online/checkforinternet.h"
#include "platform/process.h"
#include "refdata/tables.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zeq;

namespace {

struct Sandbox {
    QTemporaryDir dir;
    Sandbox()
    {
        qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
        qputenv("XDG_STATE_HOME", (dir.path() + "/state").toUtf8());  // the diagnostic log
        QDir().mkpath(dir.path() + "/ZEQ/ZEQ Designer");
    }
};

void BM_LogEventMessageHeld(benchmark::State& state)
{
    Sandbox sandbox;
    auto holder = Acquire<TZeqSingle>();
    int i = 0;
    for (auto _ : state)
        LogEventMessage("Bench", QString::number(i++), eltInformation);
}
BENCHMARK(BM_LogEventMessageHeld)->Unit(benchmark::kMicrosecond);

void BM_LogEventMessageAlone(benchmark::State& state)
{
    Sandbox sandbox;
    int i = 0;
    for (auto _ : state)
        LogEventMessage("Bench", QString::number(i++), eltInformation);
}
BENCHMARK(BM_LogEventMessageAlone)->Unit(benchmark::kMicrosecond);

void BM_AcquireHeld(benchmark::State& state)
{
    Sandbox sandbox;
    auto holder = Acquire<TZeqSingle>();
    for (auto _ : state) {
        auto again = Acquire<TZeqSingle>();
        benchmark::DoNotOptimize(again.get());
    }
}
BENCHMARK(BM_AcquireHeld);

// Asks the kernel to forget the file's cached pages (clean pages go at once).
void DropFromPageCache(const QString& fileName)
{
    const int fd = ::open(fileName.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

void BM_CompleteEnvironment(benchmark::State& state)
{
    const bool cached = state.range(0) != 0;
    Sandbox sandbox;
    InstallInternetChecker();
    InstallSystemInformation();
    InstallReferenceTables();
    const QStringList dataFiles{JoinPath(ExecutableDirectory(), "HEATINGSAP10.TXT"),
                                JoinPath(ExecutableDirectory(), "CONTROLSSAP10.TXT")};
    for (auto _ : state) {
        if (!cached) {
            state.PauseTiming();
            for (const QString& file : dataFiles)
                DropFromPageCache(file);
            state.ResumeTiming();
        }
        auto environment = Acquire<TZeqSingle>();
        environment.Release();
    }
    for (auto stage : {TEnvironmentStage::InternetChecker, TEnvironmentStage::SystemInformation,
                       TEnvironmentStage::ReferenceTables, TEnvironmentStage::IniFileRecord})
        UnregisterEnvironmentStage(stage);
}
BENCHMARK(BM_CompleteEnvironment)->ArgName("cached")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
