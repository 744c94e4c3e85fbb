#include "app/readfailure.h"

#include "platform/errors.h"

#include <QFileInfo>

namespace zeq {

std::string ReadFailureSummary(const QString& aLogFilename, std::exception_ptr error)
{
    QString cause;
    try {
        std::rethrow_exception(error);
    } catch (const EZeqError& e) {
        cause = e.Message();
    } catch (const std::exception& e) {
        cause = QString::fromUtf8(e.what());
    } catch (...) {
        cause = QStringLiteral("an unknown error");
    }
    // The reader names the file it failed on first; with a folder or
    // several files that is the one to name.
    QString file = aLogFilename;
    for (qsizetype at = cause.indexOf(QStringLiteral(": ")); at > 0; at = cause.indexOf(QStringLiteral(": "), at + 1)) {
        const QString named = cause.left(at);
        if (named == aLogFilename || QFileInfo::exists(named)) {
            file = named;
            cause.remove(0, at + 2);
            break;
        }
    }
    cause = cause.trimmed();
    while (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    if (cause.isEmpty())
        cause = QStringLiteral("no reason was given");
    return QStringLiteral("The log file %1 could not be read: %2.").arg(file, cause).toStdString();
}

}  // namespace zeq
