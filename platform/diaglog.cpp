#include "platform/diaglog.h"

#include "platform/errors.h"
#include "platform/process.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace zeq {

namespace {

struct DiagLogState {
    std::mutex Lock;
    QString Path;
    std::shared_ptr<spdlog::logger> Logger;
    bool Opened = false;
};

std::atomic<int> gDescriptor{-1};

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
    s.Opened = true;
    if (s.Path.isEmpty())
        s.Path = DefaultDiagLogFilePath();
    QDir().mkpath(QFileInfo(s.Path).absolutePath());
    const QByteArray native = QFile::encodeName(s.Path);
    gDescriptor.store(::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    try {
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(native.toStdString());
        s.Logger = std::make_shared<spdlog::logger>("zeq", std::move(sink));
        s.Logger->set_pattern("[%Y-%m-%d %H:%M:%S.%e] [pid %P] [tid %t] %v");
        s.Logger->flush_on(spdlog::level::trace);
    } catch (const spdlog::spdlog_ex&) {
        s.Logger.reset();
    }
}

void CloseLocked(DiagLogState& s)
{
    const int descriptor = gDescriptor.exchange(-1);
    if (descriptor >= 0)
        ::close(descriptor);
    s.Logger.reset();
    s.Opened = false;
}

std::string ExceptionText(const std::exception& e)
{
    const ExceptionInfo info = DescribeException(e);
    std::string text = info.ClassName + ": " + info.Message;
    if (!info.StackTrace.empty())
        text += "\nStack trace:\n" + info.StackTrace;
    return text;
}

}  // namespace

QString DefaultDiagLogFilePath()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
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
    if (s.Logger)
        s.Logger->info(text);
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
    if (wasOpen)
        OpenLocked(s);
}

void TDiagLog::Open()
{
    DiagLogState& s = State();
    std::lock_guard lock(s.Lock);
    OpenLocked(s);
}

int TDiagLog::SignalSafeDescriptor() noexcept
{
    return gDescriptor.load();
}

}  // namespace zeq
