/*
 * Sends failures that nothing else caught into one reporting path. Caught exceptions arrive
 * through HandleException and std::terminate through OnTerminate; both build a TCrashReport and
 * write it to the diagnostic log. In silent mode the program then ends at once; otherwise the
 * report goes to the presenter, whose TCrashAction decides whether the program goes on. Fatal
 * signals take a separate path that neither allocates nor locks: raw write calls format the report
 * onto the log's signal-safe descriptor, and the signal is then raised again. Install must run
 * first, so that the log is open and the handlers are in place.
 */
#include "platform/crashreporter.h"

#include "platform/diaglog.h"
#include "platform/errors.h"
#include "platform/process.h"
#include "platform/thread.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <boost/stacktrace/safe_dump_to.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <time.h>
#include <unistd.h>

namespace zeq {

namespace {

// Atomic because the terminate handler and HandleException may read it on any thread.
std::atomic<bool> gEndSilently{false};
std::mutex gPresenterLock;
// Only read through CurrentPresenter, which copies it under the lock, so the presenter runs
// without the lock held and may itself call SetPresenter.
TCrashPresenter gPresenter;
// A failure raised while its thread is already presenting one (a repaint in
// the dialog's event loop failing again) is only logged: showing it would
// stack dialogs without end.
thread_local int gPresenting = 0;


void LogReport(const TCrashReport& report)
{
    TDiagLog::WriteEntry("Crash report\n" + report.Text());
}

TCrashPresenter CurrentPresenter()
{
    std::lock_guard lock(gPresenterLock);
    return gPresenter;
}

TCrashAction Present(const TCrashReport& report)
{
    // Without a presenter the report goes to standard error and the answer is to close.
    const TCrashPresenter presenter = CurrentPresenter();
    if (!presenter) {
        std::fprintf(stderr, "%s\n", report.Text().c_str());
        return TCrashAction::CloseProgram;
    }
    // The per-thread counter lets HandleException and OnTerminate see that this thread is already
    // inside a presenter.
    ++gPresenting;
    // Stays CloseProgram when the presenter throws.
    TCrashAction action = TCrashAction::CloseProgram;
    try {
        action = presenter(report);
    } catch (...) {
        // The presenter itself failed: the report is in the log already.
        std::fprintf(stderr, "%s\n", report.Text().c_str());
    }
    --gPresenting;
    return action;
}

// --- fatal signals: only async-signal-safe calls below this line ---

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void WriteAll(int fd, const char* text, std::size_t length)
{
    // write may store only part of the text, so the loop advances past each partial write. It
    // stops on an error or a zero-byte write, and writes nothing to a negative descriptor.
    while (fd >= 0 && length > 0) {
        const ssize_t written = ::write(fd, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void WriteText(int fd, const char* text)
{
    WriteAll(fd, text, std::strlen(text));
}

void WriteNumber(int fd, unsigned long long value, unsigned base)
{
    // Digits are produced least significant first and emitted in reverse. For example, 255 in base
    // 16 is stored as "ff" and written as "0xff". Thirty-two places cover any 64-bit value in base
    // 10 or 16, and out has two more places for the "0x" prefix.
    char digits[32];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && n < 32);
    char out[34];
    int m = 0;
    if (base == 16) {
        out[m++] = '0';
        out[m++] = 'x';
    }
    while (n > 0)
        out[m++] = digits[--n];
    WriteAll(fd, out, static_cast<std::size_t>(m));
}

const char* SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV (invalid memory access)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (arithmetic error)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (abort)";
    default: return "signal";
    }
}

// The executable mappings, so that the raw addresses can be resolved later.
void WriteExecutableMappings(int fd)
{
    const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0)
        return;
    // Lines are assembled from 1024-byte reads into this buffer. A line longer than the buffer
    // keeps only its start.
    char line[512];
    std::size_t used = 0;
    char chunk[1024];
    ssize_t got;
    while ((got = ::read(maps, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < got; ++i) {
            if (used < sizeof line - 1)
                line[used++] = chunk[i];
            if (chunk[i] != '\n')
                continue;
            line[used] = '\0';
            // Only read-and-execute mappings are kept, whether private or shared.
            if (std::strstr(line, " r-xp ") || std::strstr(line, " r-xs "))
                WriteAll(fd, line, used);
            used = 0;
        }
    }
    ::close(maps);
}

void WriteSignalReport(int fd, int sig, const void* const* frames, std::size_t frameCount)
{
    // The time is given as raw seconds, because no date formatting is available inside a signal
    // handler.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    WriteText(fd, "\nFatal signal report (seconds since 1970: ");
    WriteNumber(fd, static_cast<unsigned long long>(now.tv_sec), 10);
    WriteText(fd, ", process ");
    WriteNumber(fd, static_cast<unsigned long long>(::getpid()), 10);
    WriteText(fd, ")\nWhere: fatal signal\nError class: ");
    WriteText(fd, SignalName(sig));
    WriteText(fd, "\nMessage: the program received signal ");
    WriteNumber(fd, static_cast<unsigned long long>(sig), 10);
    WriteText(fd, " and ends\nStack trace (addresses):\n");
    // The list ends at the first null frame or after frameCount frames, whichever comes first.
    for (std::size_t i = 0; i < frameCount && frames[i]; ++i) {
        WriteText(fd, " #");
        WriteNumber(fd, i, 10);
        WriteText(fd, " ");
        WriteNumber(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
        WriteText(fd, "\n");
    }
    WriteText(fd, "Executable mappings:\n");
    WriteExecutableMappings(fd);
}

void OnFatalSignal(int sig, siginfo_t*, void*)
{
    const void* frames[64];
    // The third argument is the buffer size in bytes; the return value is the number of frames
    // stored.
    const std::size_t count = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
    WriteSignalReport(TDiagLog::SignalSafeDescriptor(), sig, frames, count);
    WriteText(STDERR_FILENO, "\n");
    WriteText(STDERR_FILENO, SignalName(sig));
    WriteText(STDERR_FILENO, ": the program ends; the report is in the diagnostic log\n");
    // SA_RESETHAND restored the default action: raising again ends the
    // process the way the signal would have, core dump included.
    ::raise(sig);
}

// --- end of the async-signal-safe part ---

[[noreturn]] void OnTerminate()
{
    static std::atomic<bool> entered{false};
    // A second entry, such as a terminate raised while this report is being built or shown, aborts
    // at once with the default SIGABRT action.
    if (entered.exchange(true)) {
        std::signal(SIGABRT, SIG_DFL);
        std::abort();
    }
    TCrashReport report = MakeCrashReport(std::current_exception(), "std::terminate");
    // The runtime is already ending the program, so the report says it cannot continue whatever
    // the presenter answers.
    report.CanContinue = false;
    LogReport(report);
    if (gEndSilently.load())
        TCrashReporter::CloseProgram();
    std::fprintf(stderr, "%s\n", report.Text().c_str());
    // A dialog is shown only on the main thread and only when no report is already being presented
    // there. Its answer is ignored: the abort below always follows.
    if (IsMainThread() && gPresenting == 0)
        Present(report);
    // Our own report is written; the abort should not write a second one.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void InstallSignalHandlers()
{
    static std::atomic<bool> installed{false};
    // Makes a repeated Install leave the handlers and the alternate stack as they are.
    if (installed.exchange(true))
        return;
    // An own stack, so that a stack overflow can still be reported.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    // The first unwind may load libraries; do it now rather than in a handler.
    const void* warmUp[4];
    boost::stacktrace::safe_dump_to(0, warmUp, sizeof warmUp);

    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_SIGINFO selects the three-argument handler, SA_ONSTACK runs it on the alternate stack,
    // and SA_RESETHAND restores the default action so the handler's own raise ends the process.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int sig : kFatalSignals)
        ::sigaction(sig, &action, nullptr);
}

}  // namespace

std::string TCrashReport::Text() const
{
    std::string text;
    // The summary, when given, leads the report. The stack trace is appended as it stands, so it
    // carries its own line ends.
    if (!Summary.empty())
        text += Summary + "\n";
    text += "Where: " + Where + "\n";
    text += "Error class: " + ClassName + "\n";
    text += "Message: " + Message + "\n";
    text += "Program: " + ExecutableFilePath().toStdString() + " (process " + std::to_string(::getpid()) + ")\n";
    if (!CanContinue)
        text += "The program cannot continue.\n";
    text += "Stack trace:\n" + StackTrace;
    return text;
}

TCrashReport MakeCrashReport(std::exception_ptr error, const std::string& where)
{
    TCrashReport report;
    report.Where = where;
    // A null exception pointer means terminate was reached with no active exception.
    if (!error) {
        report.ClassName = "std::terminate";
        report.Message = "The program was ended without an active exception";
    } else {
        try {
            // The exception is rethrown so that it can be classified: a std::exception is
            // described through DescribeException, and anything else gets fixed texts.
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            const ExceptionInfo info = DescribeException(e);
            report.ClassName = info.ClassName;
            report.Message = info.Message;
            report.StackTrace = info.StackTrace;
        } catch (...) {
            report.ClassName = "unknown exception";
            report.Message = "An exception of a type that is not a std::exception was raised";
        }
    }
    // When no stack trace came with the exception, the stack at this point is used instead and
    // marked as where the failure was caught.
    if (report.StackTrace.empty())
        report.StackTrace = "(where it was caught)\n" + CurrentStackTrace(1);
    return report;
}

void TCrashReporter::Install()
{
    // The log is opened before the handlers are installed, so they always have a log to write to.
    TDiagLog::Open();
    std::set_terminate(OnTerminate);
    InstallSignalHandlers();
}

void TCrashReporter::HandleException(std::exception_ptr error, const char* where) noexcept
{
    HandleException(std::move(error), where, std::string());
}

void TCrashReporter::HandleException(std::exception_ptr error, const char* where, const std::string& summary) noexcept
{
    try {
        // A null where becomes an empty text.
        TCrashReport report = MakeCrashReport(error, where ? where : "");
        report.Summary = summary;
        LogReport(report);
        if (gEndSilently.load())
            CloseProgram();
        // A failure raised inside a presenter is logged only, and the caller continues, so dialogs
        // do not stack.
        if (gPresenting > 0) {
            TDiagLog::SendMsg(QStringLiteral("The failure above was raised while a crash report was shown; not shown again"));
            return;
        }
        if (Present(report) == TCrashAction::CloseProgram)
            CloseProgram();
    } catch (...) {
        // Building the report failed (no memory, most likely): nothing sane is left to do.
        std::fputs("A failure could not be reported; the program ends\n", stderr);
        // Every path ends here or returns, which keeps the noexcept promise even when building the
        // report throws.
        CloseProgram();
    }
}

TCrashPresenter TCrashReporter::SetPresenter(TCrashPresenter presenter)
{
    std::lock_guard lock(gPresenterLock);
    // The swap leaves the previous presenter in the parameter, which is returned to the caller.
    std::swap(gPresenter, presenter);
    return presenter;
}

void TCrashReporter::SetEndSilently(bool value)
{
    gEndSilently.store(value);
}

bool TCrashReporter::EndSilently()
{
    return gEndSilently.load();
}

void TCrashReporter::CloseProgram()
{
    // std::_Exit runs no exit handlers or static destructors and flushes no streams, so standard
    // error is flushed by hand first.
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace zeq
