#include "platform/process.h"

#include <QDir>
#include <QFileInfo>

namespace zeq {

QString ExecutableFilePath()
{
    static const QString path = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return path;
}

QString ExecutableDirectory()
{
    return QFileInfo(ExecutableFilePath()).absolutePath();
}

QString ExecutableBaseName()
{
    // Without the last extension only, as a Windows program name loses ".exe".
    return QFileInfo(ExecutableFilePath()).completeBaseName();
}

QString ProgramDataDirectoryFor(const QString& aExecutableDirectory)
{
    // ZEQ_DATA_FROM_BIN: the share folder relative to bin, from the install layout.
    const QString installed =
        QDir::cleanPath(JoinPath(aExecutableDirectory, QStringLiteral(ZEQ_DATA_FROM_BIN)));
    return QFileInfo(installed).isDir() ? installed : aExecutableDirectory;
}

QString ProgramDataDirectory()
{
    return ProgramDataDirectoryFor(ExecutableDirectory());
}

QString IncludeTrailingPathDelimiter(const QString& folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty())
        return name;
    QString tail = name;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    return IncludeTrailingPathDelimiter(folder) + tail;
}

}  // namespace zeq
