/*
 * Turns SIGTERM, SIGINT and SIGHUP into terminationRequested. The signal handler only writes the
 * signal number to a non-blocking pipe, and a socket notifier on the pipe's read end drains it and
 * emits the signal on the main thread. Exceptions that escape event delivery go to the crash
 * reporter.
 */
#include "platform/ui/application.h"

#include "platform/crashreporter.h"
#include "platform/ui/crashdialog.h"
#include "platform/ui/displaystart.h"
#include "platform/ui/messagebox.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zeq {

namespace {

int gSignalPipe[2] = {-1, -1};

void OnTerminationSignal(int sig)
{
    const char byte = static_cast<char>(sig);
    // Only write is called, which is allowed inside a signal handler; when the pipe is full the
    // byte is dropped and the handler does not block.
    [[maybe_unused]] const ssize_t ignored = ::write(gSignalPipe[1], &byte, 1);
}

}  // namespace

TZeqApplication::TZeqApplication(int& argc, char** argv) : QApplication(BeginDisplayStart(argc, argv), argv)
{
    EndDisplayStart();
    // If the pipe cannot be made, no handlers are installed and the signals keep their default
    // action.
    if (gSignalPipe[0] < 0 && ::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    FSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, this);
    connect(FSignalNotifier, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        while (::read(gSignalPipe[0], buffer, sizeof buffer) > 0) {
        }
        emit terminationRequested();
    });
    connect(this, &TZeqApplication::terminationRequested, this, [] { closeAllWindows(); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

TZeqApplication::~TZeqApplication()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

bool TZeqApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        TCrashReporter::HandleException(std::current_exception(), "event handler");
        // The event counts as not handled.
        return false;
    }
}

void InstallWidgetPresenters()
{
    TCrashReporter::Install();
    InstallCrashReportDialog();
    InstallMessageBox();
}

}  // namespace zeq
