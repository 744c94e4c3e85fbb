#include "platform/ui/crashdialog.h"

#include "platform/process.h"

#include <QApplication>
#include <cstdio>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QVBoxLayout>

namespace zeq {

TCrashReportDialog::TCrashReportDialog(const TCrashReport& report, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TCrashReportDialog"));
    setWindowTitle(ExecutableBaseName());
    setModal(true);
    // Closing by the window frame or Escape means going on, when that is possible.
    FAction = report.CanContinue ? TCrashAction::Continue : TCrashAction::CloseProgram;
    resize(640, 420);

    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(report.CanContinue ? tr("An error occurred that the program did not expect.")
                                                : tr("An error occurred from which the program cannot recover."),
                             this);
    QFont bold = intro->font();
    bold.setBold(true);
    intro->setFont(bold);
    layout->addWidget(intro);

    lblMessage = new QLabel(QString::fromStdString(report.Message), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(lblMessage);

    lblClass = new QLabel(tr("Error class: %1").arg(QString::fromStdString(report.ClassName)), this);
    lblClass->setObjectName(QStringLiteral("lblClass"));
    layout->addWidget(lblClass);

    memReport = new QPlainTextEdit(QString::fromStdString(report.Text()), this);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setReadOnly(true);
    memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    memReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(memReport, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnCopy = buttons->addButton(tr("&Copy report"), QDialogButtonBox::ActionRole);
    btnContinue = buttons->addButton(tr("C&ontinue"), QDialogButtonBox::AcceptRole);
    btnClose = buttons->addButton(tr("Close &program"), QDialogButtonBox::DestructiveRole);
    btnContinue->setEnabled(report.CanContinue);
    (report.CanContinue ? btnContinue : btnClose)->setDefault(true);
    layout->addWidget(buttons);

    const QString text = memReport->toPlainText();
    connect(btnCopy, &QPushButton::clicked, this, [text] { QGuiApplication::clipboard()->setText(text); });
    connect(btnContinue, &QPushButton::clicked, this, [this] {
        FAction = TCrashAction::Continue;
        accept();
    });
    connect(btnClose, &QPushButton::clicked, this, [this] {
        FAction = TCrashAction::CloseProgram;
        reject();
    });
}

TCrashAction ShowCrashReportDialog(const TCrashReport& report)
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        std::fprintf(stderr, "%s\n", report.Text().c_str());
        return TCrashAction::CloseProgram;
    }
    if (QThread::currentThread() != app->thread()) {
        // Waiting for the main thread could deadlock when it waits for this one.
        QMetaObject::invokeMethod(app, [report] {
            if (ShowCrashReportDialog(report) == TCrashAction::CloseProgram)
                TCrashReporter::CloseProgram();
        }, Qt::QueuedConnection);
        return TCrashAction::Continue;
    }
    TCrashReportDialog dialog(report, QApplication::activeWindow());
    dialog.exec();
    return report.CanContinue ? dialog.Action() : TCrashAction::CloseProgram;
}

void InstallCrashReportDialog()
{
    TCrashReporter::SetPresenter(ShowCrashReportDialog);
}

}  // namespace zeq
