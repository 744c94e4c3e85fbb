#include "platform/ui/messagebox.h"

#include "platform/dialogs.h"

#include <QApplication>
#include <QMessageBox>

namespace zeq {

void InstallMessageBox()
{
    SetMessagePresenter([](const QString& title, const QString& message) {
        QMessageBox box(QMessageBox::NoIcon, title, message, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    });
}

}  // namespace zeq
