// Cost of one Help > About, offscreen: building the box, reading the version,
// showing it modally until OK, and freeing it. "Alone" builds and tears down
// the whole environment, as the program does when nothing else holds it;
// "Held" has another holder keep it.
#include "diagnostics/ocsysteminformation.h"
#include "diagnostics/ui/aboutbox.h"
#include "online/checkforinternet.h"
#include "refdata/tables.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace zeq;

namespace {

void OpenAndClose()
{
    auto box = std::make_unique<TAboutBox>();
    QTimer::singleShot(0, box.get(), [&box] { box->accept(); });
    box->ShowModal();
    FreeForm(box);
}

void BM_AboutAlone(benchmark::State& state)
{
    for (auto _ : state)
        OpenAndClose();
}
BENCHMARK(BM_AboutAlone)->Unit(benchmark::kMillisecond);

void BM_AboutEnvironmentHeld(benchmark::State& state)
{
    auto holder = Acquire<TZeqSingle>();
    for (auto _ : state)
        OpenAndClose();
}
BENCHMARK(BM_AboutEnvironmentHeld)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("ZEQ_COMMON_APPDATA", dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    QDir().mkpath(dir.path() + "/ZEQ/ZEQ Designer");
    QApplication app(argc, argv);
    // The complete environment, as the program builds it.
    InstallInternetChecker();
    InstallSystemInformation();
    InstallReferenceTables();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
