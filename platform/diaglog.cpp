/*
 * Writes diagnostic entries through one process-wide state guarded by a mutex. The first write, or
 * Open, resolves the path, creates its folder, opens a raw append descriptor and builds a rotating
 * spdlog logger on the same file. Each entry is cut to a bounded length and logged, and then the
 * raw descriptor is re-aimed if rotation renamed the file under it. SetFilePath closes both and
 * reopens them at the new path only if the log had been opened before. The raw descriptor lives in
 * an atomic outside the lock, so SignalSafeDescriptor can read it without locking.
 */
#include "platform/diaglog.h"

#include "platform/errors.h"
#include "platform/process.h"
#include "platform/sharedfiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace zeq {

namespace {

// Opened records that an open was attempted, not that it succeeded: a log that fails to open is
// tried once, and messages are then dropped until SetFilePath resets the flag.
struct DiagLogState {
    std::mutex Lock;
    QString Path;
    std::shared_ptr<spdlog::logger> Logger;
    bool Opened = false;
};

// Kept outside DiagLogState and atomic so that SignalSafeDescriptor can read it without the mutex;
// -1 means none is open.
std::atomic<int> gDescriptor{-1};

void OpenDescriptor(const QByteArray& native)
{
    const int descriptor = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The new descriptor, or -1 if open failed, is swapped in before the previous one is closed.
    const int previous = gDescriptor.exchange(descriptor);
    if (previous >= 0)
        ::close(previous);
}

// After the sink rotated, the descriptor still points at the file now named
// ".1": point it at the current file again. Caller holds the lock.
void FollowRotation(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat current {}, open {};
    const int descriptor = gDescriptor.load();
    // Returns early only when the path still names the very file the descriptor holds (same inode
    // and device); a missing descriptor or a missing file leads to a reopen, which O_CREAT then
    // creates.
    if (descriptor >= 0 && ::stat(native.constData(), &current) == 0 && ::fstat(descriptor, &open) == 0 &&
        current.st_ino == open.st_ino && current.st_dev == open.st_dev)
        return;
    OpenDescriptor(native);
}

// Cut at a character boundary, saying how long the message was.
std::string Bounded(const std::string& text)
{
    if (text.size() <= kDiagLogMaxMessageBytes)
        return text;
    std::size_t cut = kDiagLogMaxMessageBytes;
    // Moves the cut back off UTF-8 continuation bytes (10xxxxxx), since text[cut] is the first
    // byte dropped. E.g. with a 3-byte character at 16383..16385, text[16384] is a continuation,
    // so cut becomes 16383 and the whole character goes. The suffix makes the result longer than
    // the limit.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut) + "... (cut: " + std::to_string(text.size()) + " bytes in all)";
}

DiagLogState& State()
{
    static DiagLogState state;
    return state;
}

// Caller holds the lock. A log that cannot be opened must never take the
// program down with it: messages are then dropped.
void OpenLocked(DiagLogState& s)
{
    if (s.Opened)
        return;
    // Set before any step that can fail, so a broken log is not retried on every message.
    s.Opened = true;
    if (s.Path.isEmpty())
        s.Path = DefaultDiagLogFilePath();
    MakePrivateFolder(QFileInfo(s.Path).absolutePath());  // one user's own, whatever the umask
    const QByteArray native = QFile::encodeName(s.Path);
    // Opened independently of the logger below, so the signal handler can still have a file when
    // spdlog fails.
    OpenDescriptor(native);
    try {
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(native.toStdString(), kDiagLogMaxFileBytes,
                                                                           kDiagLogRotatedFiles);
        s.Logger = std::make_shared<spdlog::logger>("zeq", std::move(sink));
        s.Logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [pid %P] [tid %t] %v");
        // Trace is spdlog's lowest level, so every message is flushed as soon as it is written.
        s.Logger->flush_on(spdlog::level::trace);
    } catch (const spdlog::spdlog_ex&) {
        // With no logger, WriteEntry returns at once and the message is dropped.
        s.Logger.reset();
    }
}

void CloseLocked(DiagLogState& s)
{
    const int descriptor = gDescriptor.exchange(-1);
    if (descriptor >= 0)
        ::close(descriptor);
    s.Logger.reset();
    // Clearing Opened lets the next write, or Open, open the log again lazily.
    s.Opened = false;
}

std::string ExceptionText(const std::exception& e)
{
    const ExceptionInfo info = DescribeException(e);
    std::string text = info.ClassName + ": " + info.Message;
    // Only EZeqError carries a stack, so for other exceptions this section is left out.
    if (!info.StackTrace.empty())
        text += "\nStack trace:\n" + info.StackTrace;
    return text;
}

}  // namespace

QString DefaultDiagLogFilePath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME falls back to the home folder, giving
    // <home>/.local/state/zeq/<name>.log.
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = JoinPath(QDir::homePath(), QStringLiteral(".local/state"));
    QString name = ExecutableBaseName();
    if (name.isEmpty())
        name = QStringLiteral("zeq");
    return JoinPath(JoinPath(state, QStringLiteral("zeq")), name + QStringLiteral(".log"));
}

void TDiagLog::WriteEntry(const std::string& text)
{
    DiagLogState& s = State();
    std::lock_guard lock(s.Lock);
    OpenLocked(s);
    if (!s.Logger)
        return;
    s.Logger->info(Bounded(text));
    // The sink can rotate inside info(), so the descriptor is checked after each message, still
    // under the lock.
    FollowRotation(s.Path);
}

void TDiagLog::SendException(const std::exception& e)
{
    WriteEntry("Exception " + ExceptionText(e));
}

void TDiagLog::SendException(const QString& context, const std::exception& e)
{
    WriteEntry(context.toStdString() + "\nException " + ExceptionText(e));
}

void TDiagLog::SendMsg(const QString& text)
{
    WriteEntry(text.toStdString());
}

void TDiagLog::Send(const QString& text, const QString& object)
{
    WriteEntry(text.toStdString() + "\n" + object.toStdString());
}

QString TDiagLog::FilePath()
{
    DiagLogState& s = State();
    std::lock_guard lock(s.Lock);
    // Resolves the default path without opening the log.
    if (s.Path.isEmpty())
        s.Path = DefaultDiagLogFilePath();
    return s.Path;
}

void TDiagLog::SetFilePath(const QString& aPath)
{
    DiagLogState& s = State();
    std::lock_guard lock(s.Lock);
    const bool wasOpen = s.Opened;
    CloseLocked(s);
    s.Path = aPath;
    // A log that was never opened stays closed; the next write opens it at aPath.
    if (wasOpen)
        OpenLocked(s);
}

void TDiagLog::Open()
{
    DiagLogState& s = State();
    std::lock_guard lock(s.Lock);
    OpenLocked(s);
}

// Only an atomic load, with no lock and no allocation, so it can be called from a signal handler.
int TDiagLog::SignalSafeDescriptor() noexcept
{
    return gDescriptor.load();
}

}  // namespace zeq
