#include "online/addressoverride.h"

#include "platform/errors.h"

namespace zeq {

QString HttpsAddressFromEnvironment(const char* aVariable, const char* aFixed)
{
    const QString value = qEnvironmentVariable(aVariable);
    // A variable that is unset and one that is set but empty both give the fixed address.
    if (value.isEmpty())
        return QString::fromLatin1(aFixed);
    if (!value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        throw EConvertError(QStringLiteral("%1 must be an https:// address, not %2")
                                .arg(QLatin1String(aVariable), value));
    return value;
}

}  // namespace zeq
