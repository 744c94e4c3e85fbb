#include "tools/zeqlog/zeqlogcommands.h"

#include "platform/datetime.h"
#include "platform/heaptuning.h"

#include <QStringList>
#include <atomic>
#include <csignal>
#include <iostream>

namespace {

zeq::TReadControl gReadControl;
volatile std::sig_atomic_t gSignal = 0;

// Stops the read at its next step; main then ends the program by the signal,
// so that callers see how it ended. A second signal ends it at once.
extern "C" void StopReading(int signal)
{
    if (gSignal != 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    gSignal = signal;
    gReadControl.Cancel();
}

}  // namespace

int main(int argc, char* argv[])
{
    static_assert(std::atomic<bool>::is_always_lock_free, "Cancel() must be safe in a signal handler");
    std::ios::sync_with_stdio(false);
    zeq::TuneHeapForLargeReads();
    zeq::ProcessFormatSettings();  // read the locale once, at start
    struct sigaction action {};
    action.sa_handler = StopReading;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    zeq::KeepReadLogUntilExit();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int status = zeq::RunZeqlog(arguments, std::cout, std::cerr, &gReadControl);
    if (gSignal != 0) {
        std::cout.flush();
        std::signal(gSignal, SIG_DFL);
        std::raise(gSignal);
    }
    return status;
}
