#include "platform/sharedfiles.h"

#include "platform/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zeq {

namespace {

constexpr mode_t kSharedFolderMode = 0777;
constexpr mode_t kSharedFileMode = 0666;
constexpr std::chrono::milliseconds kLockPollStep{2};

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Opens an existing file (no O_CREAT) or, when `create`, makes a new one
// exclusively; loops when another process makes or removes it meanwhile.
int OpenOrCreate(const QByteArray& path, int access, bool create, bool& created)
{
    const int common = O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.constData(), access | common);
        if (fd >= 0 || errno != ENOENT || !create)
            return fd;
        const int made = ::open(path.constData(), access | common | O_CREAT | O_EXCL, kSharedFileMode);
        if (made >= 0) {
            created = true;
            // The umask took bits away from the mode asked for.
            if (::fchmod(made, kSharedFileMode) != 0) {
                const int error = errno;
                ::close(made);
                errno = error;
                return -1;
            }
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

namespace {

bool MakeFolders(const QString& path, mode_t mode)
{
    // From the top down, so that each folder made here gets the mode.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QStringList missing;
    for (QString at = absolute; !QFileInfo(at).isDir();) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at)
            break;
        at = up;
    }
    for (const QString& folder : missing) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), mode) == 0)
            ::chmod(name.constData(), mode);  // made here: the umask must not change it
        else if (errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

}  // namespace

bool MakeSharedFolder(const QString& path, bool sticky)
{
    return MakeFolders(path, kSharedFolderMode | (sticky ? S_ISVTX : 0));
}

bool MakePrivateFolder(const QString& path)
{
    return MakeFolders(path, 0700);
}

void CreateSharedFile(const QString& path)
{
    bool created = false;
    const int fd = OpenOrCreate(QFile::encodeName(path), O_RDONLY, true, created);
    if (fd < 0)
        throw EInOutError(QStringLiteral("%1: %2").arg(path, ErrnoText(errno)));
    ::close(fd);
}

TSharedFile::TSharedFile(const QString& path, TAccess access) : FPath(path)
{
    const int flags = access == ReadOnly ? O_RDONLY : O_RDWR;
    bool created = false;
    FHandle = OpenOrCreate(QFile::encodeName(path), flags, access == ReadWriteCreate, created);
    if (FHandle < 0) {
        FMissing = errno == ENOENT;
        FError = ErrnoText(errno);
        return;
    }
    struct stat info {};
    if (::fstat(FHandle, &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail(QStringLiteral("not a regular file"));
        ::close(FHandle);
        FHandle = -1;
    }
}

TSharedFile::~TSharedFile()
{
    if (FHandle >= 0)
        ::close(FHandle);  // drops the lock too
}

bool TSharedFile::Fail(const QString& what)
{
    FError = what;
    return false;
}

bool TSharedFile::Lock(bool exclusive, std::chrono::milliseconds timeout)
{
    // flock, not fcntl: its locks belong to the open file, so two opens in
    // one process exclude each other as two processes do.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (::flock(FHandle, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Fail(ErrnoText(errno));
        if (std::chrono::steady_clock::now() >= until)
            return Fail(QStringLiteral("locked by another program for more than %1 ms").arg(timeout.count()));
        std::this_thread::sleep_for(kLockPollStep);
    }
}

bool TSharedFile::ReadAll(qint64 limit, QByteArray& data)
{
    struct stat info {};
    if (::fstat(FHandle, &info) != 0)
        return Fail(ErrnoText(errno));
    if (info.st_size > limit)
        return Fail(QStringLiteral("the file is larger than the limit of %1 bytes").arg(limit));
    data.resize(static_cast<qsizetype>(info.st_size));
    qsizetype got = 0;
    while (got < data.size()) {
        const ssize_t n = ::pread(FHandle, data.data() + got, size_t(data.size() - got), got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return Fail(ErrnoText(errno));
        if (n == 0)
            break;  // cut by someone who does not lock
        got += n;
    }
    data.truncate(got);
    return true;
}

bool TSharedFile::Replace(const QByteArray& data, bool sync)
{
    // New bytes first, the cut after: a crash in between leaves the new text
    // followed by the old file's tail, never an empty file.
    qsizetype put = 0;
    while (put < data.size()) {
        const ssize_t n = ::pwrite(FHandle, data.constData() + put, size_t(data.size() - put), put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(ErrnoText(errno));
        put += n;
    }
    if (::ftruncate(FHandle, data.size()) != 0)
        return Fail(ErrnoText(errno));
    if (sync && ::fdatasync(FHandle) != 0)
        return Fail(ErrnoText(errno));
    return true;
}

}  // namespace zeq
