#pragma once
// Last-resort handling of failures that nothing else caught: an exception
// leaving an event or command handler, std::terminate (which is also where
// an exception leaving another thread ends up) and fatal signals. Every
// report goes to the diagnostic log; a presenter (the report dialog in the
// program, a recorder in tests) then decides whether the program goes on.
#include <QString>
#include <exception>
#include <functional>
#include <string>

namespace zeq {

struct TCrashReport {
    std::string Where;       // the handler or mechanism that caught it
    std::string ClassName;
    std::string Message;
    std::string StackTrace;  // where it was raised when known, else where it was caught
    bool CanContinue = true; // false once the runtime is already ending the program
    // One plain sentence for the user, when the caller knows what went wrong
    // in its own terms (which file could not be read, and why); else empty.
    std::string Summary;

    // The full report as the dialog shows it and the log keeps it.
    std::string Text() const;
};

TCrashReport MakeCrashReport(std::exception_ptr error, const std::string& where);

enum class TCrashAction { Continue, CloseProgram };
using TCrashPresenter = std::function<TCrashAction(const TCrashReport&)>;

class TCrashReporter {
public:
    // Installs the std::terminate handler and the fatal-signal handlers, and
    // opens the diagnostic log for them. Harmless when repeated.
    static void Install();

    // Logs and presents a caught failure; returns only when the program goes on.
    static void HandleException(std::exception_ptr error, const char* where) noexcept;
    // The same with a plain sentence leading the report (TCrashReport::Summary).
    static void HandleException(std::exception_ptr error, const char* where, const std::string& summary) noexcept;

    // Returns the presenter it replaces. Without one the report goes to
    // standard error and the program ends.
    static TCrashPresenter SetPresenter(TCrashPresenter presenter);

    // While set, any failure that reaches the reporter is logged and the
    // program ends at once with exit code 1, without a dialog.
    static void SetEndSilently(bool value);
    static bool EndSilently();

    // Ends the program after a report: the state may be broken, so no
    // destructors or exit handlers run.
    [[noreturn]] static void CloseProgram();
};

// Ends the silent mode again when it goes out of scope.
class TEndSilentlyScope {
public:
    TEndSilentlyScope() : FPrevious(TCrashReporter::EndSilently()) { TCrashReporter::SetEndSilently(true); }
    ~TEndSilentlyScope() { TCrashReporter::SetEndSilently(FPrevious); }
    TEndSilentlyScope(const TEndSilentlyScope&) = delete;
    TEndSilentlyScope& operator=(const TEndSilentlyScope&) = delete;

private:
    bool FPrevious;
};

// Runs a command or event handler and hands whatever it raises to the crash
// reporter, so that no exception unwinds through the GUI library's frames.
template <class F>
void RunGuarded(const char* where, F&& handler) noexcept
{
    try {
        std::forward<F>(handler)();
    } catch (...) {
        TCrashReporter::HandleException(std::current_exception(), where);
    }
}

}  // namespace zeq
