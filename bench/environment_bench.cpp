// Cost of writing one event through the environment: with a holder (one row)
// and without (a whole session is built and torn down around it), and of an
// acquisition of an environment that is already held.
#include "environment/zeqsingle.h"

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

}  // namespace

BENCHMARK_MAIN();
