#include "platform/ui/messagebox.h"

#include "platform/diaglog.h"
#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace zeq {

void InstallMessageBox()
{
    SetMessagePresenter([](const QString& title, const QString& message) {
        // What the user was told, for whoever reads the developers' log later.
        TDiagLog::SendMsg(QStringLiteral("Message shown: %1").arg(message));
        QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}

}  // namespace zeq
