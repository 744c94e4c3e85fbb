#include "app/readfailure.h"

#include "platform/errors.h"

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
    const QString prefix = aLogFilename + QStringLiteral(": ");
    if (cause.startsWith(prefix))
        cause.remove(0, prefix.size());
    cause = cause.trimmed();
    while (cause.endsWith(QLatin1Char('.')))
        cause.chop(1);
    if (cause.isEmpty())
        cause = QStringLiteral("no reason was given");
    return QStringLiteral("The log file %1 could not be read: %2.").arg(aLogFilename, cause).toStdString();
}

}  // namespace zeq
