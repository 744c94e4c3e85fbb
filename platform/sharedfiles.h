#pragma once
// Folders and files that every user of the machine shares (the family's
// machine-wide folders, their settings files and databases), and folders
// that belong to one user alone. Whatever the
// creator's umask, what is made here can be written by any other account:
// folders 0777 (1777 where asked for), files 0666. Nothing that exists
// already has its mode changed, so a folder an administrator closed stays
// closed and shows up as a fault where it is written.
//
// Shared files are written in place, never replaced by a rename: in a sticky
// folder another user may write a file but not rename over it. They are
// opened without following a symbolic link, and an existing file is opened
// without O_CREAT, which a sticky folder refuses for another user's file where
// fs.protected_regular is set.
#include <QByteArray>
#include <QString>
#include <chrono>

namespace zeq {

// Makes `path` and the folders above it that are missing, each open to every
// user; `sticky` adds the sticky bit (others' files cannot be removed). Returns
// whether `path` is a folder afterwards.
bool MakeSharedFolder(const QString& path, bool sticky = false);

// Makes `path` and the folders above it that are missing, each readable by
// its owner only (per-user files: the settings store, the diagnostic log).
bool MakePrivateFolder(const QString& path);

// Creates `path` as an empty file open to every user when nothing is there;
// raises EInOutError naming the file when it cannot.
void CreateSharedFile(const QString& path);

// One open shared file, closed when the object goes.
class TSharedFile {
public:
    enum TAccess {
        ReadOnly,
        ReadWrite,        // the file must exist
        ReadWriteCreate,  // created open to every user when missing
    };
    TSharedFile(const QString& path, TAccess access);
    ~TSharedFile();
    TSharedFile(const TSharedFile&) = delete;
    TSharedFile& operator=(const TSharedFile&) = delete;

    bool IsOpen() const { return FHandle >= 0; }
    bool Missing() const { return FMissing; }  // not opened because it does not exist
    const QString& ErrorString() const { return FError; }

    // An advisory lock on the whole file (shared for readers, exclusive for
    // writers), waited for up to `timeout`. Other processes and other opens
    // in this process both count.
    bool Lock(bool exclusive, std::chrono::milliseconds timeout);

    // The whole content; false, with the error set, when the file is larger
    // than `limit` bytes or cannot be read.
    bool ReadAll(qint64 limit, QByteArray& data);
    // The content becomes `data`: written over the old bytes from the start,
    // then cut to its size, then (with `sync`) flushed to the disk.
    bool Replace(const QByteArray& data, bool sync);

private:
    bool Fail(const QString& what);
    QString FPath;
    int FHandle = -1;
    bool FMissing = false;
    QString FError;
};

}  // namespace zeq
