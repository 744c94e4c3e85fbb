#pragma once
// Diagnostic log for developers: caught exceptions with their stack, texts
// and formatted messages. One file per program in $XDG_STATE_HOME/zeq/
// (default ~/.local/state/zeq/), appended to and flushed on every message so
// that nothing is lost when the program ends abruptly afterwards. The file
// rotates (NAME.log, NAME.1.log ... NAME.3.log) and each message is cut to a
// bounded length, so that the log never grows without limit.
#include <QString>
#include <exception>
#include <string>

#include <fmt/format.h>

namespace zeq {

inline constexpr std::size_t kDiagLogMaxFileBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kDiagLogRotatedFiles = 3;
inline constexpr std::size_t kDiagLogMaxMessageBytes = 16 * 1024;

class TDiagLog {
public:
    // The caught error with its class, message and stack.
    static void SendException(const std::exception& e);
    static void SendException(const QString& context, const std::exception& e);
    static void SendMsg(const QString& text);
    // A text with an attached object shown below it (a report, a JSON body...).
    static void Send(const QString& text, const QString& object);
    template <class... Args>
    static void SendFmtMsg(fmt::format_string<Args...> format, Args&&... args)
    {
        WriteEntry(fmt::format(format, std::forward<Args>(args)...));
    }

    // Where the log goes; the default is taken from the environment on first use.
    static QString FilePath();
    // For tests and for programs that keep their own log: later messages go to aPath.
    static void SetFilePath(const QString& aPath);
    // Opens the log now, so that SignalSafeDescriptor has a file to give.
    static void Open();
    // A descriptor open for appending to the log, for writers that may not
    // allocate or lock (the fatal-signal handler); -1 when none is open.
    static int SignalSafeDescriptor() noexcept;

    static void WriteEntry(const std::string& text);
};

QString DefaultDiagLogFilePath();

}  // namespace zeq
