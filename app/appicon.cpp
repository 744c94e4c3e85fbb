/*
 * Builds the icon from PNGs embedded at seven sizes, which are used only when the desktop theme
 * has no icon of that name.
 */
#include "app/appicon.h"

namespace zeq {

QIcon ZeqApplicationIcon()
{
    QIcon builtIn;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        builtIn.addFile(QStringLiteral(":/icons/zeq-event-log-viewer-%1.png").arg(size), QSize(size, size));
    return QIcon::fromTheme(QStringLiteral("zeq-event-log-viewer"), builtIn);
}

}  // namespace zeq
