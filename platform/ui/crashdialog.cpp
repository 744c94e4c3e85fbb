/*
 * Builds the crash report dialog from a TCrashReport and presents it for the crash reporter. The
 * dialog keeps the user's choice in FAction. On the main thread, ShowCrashReportDialog returns
 * that choice only when the report allows continuing. Reports raised on other threads are posted
 * to the main thread, and their own thread is told to continue.
 */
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
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace zeq {

namespace {
constexpr int kCollapsedWidth = 520;
constexpr QSize kExpandedSize(640, 420);
}  // namespace

TCrashReportDialog::TCrashReportDialog(const TCrashReport& report, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TCrashReportDialog"));
    setWindowTitle(ExecutableBaseName());
    setModal(true);
    // Closing by the window frame or Escape means going on, when that is possible.
    FAction = report.CanContinue ? TCrashAction::Continue : TCrashAction::CloseProgram;

    auto* layout = new QVBoxLayout(this);
    const bool hasSummary = !report.Summary.empty();
    QString lead = hasSummary ? QString::fromStdString(report.Summary)
                              : (report.CanContinue ? tr("An error occurred that the program did not expect.")
                                                    : tr("An error occurred from which the program cannot recover."));
    // A summary alone does not say that the program will close, so that sentence is appended when
    // continuing is impossible.
    if (hasSummary && !report.CanContinue)
        lead += QLatin1Char(' ') + tr("The program cannot continue.");
    lblLead = new QLabel(lead, this);
    lblLead->setObjectName(QStringLiteral("lblLead"));
    lblLead->setWordWrap(true);
    lblLead->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont bold = lblLead->font();
    bold.setBold(true);
    lblLead->setFont(bold);
    layout->addWidget(lblLead);

    pnlDetails = new QWidget(this);
    pnlDetails->setObjectName(QStringLiteral("pnlDetails"));
    auto* details = new QVBoxLayout(pnlDetails);
    details->setContentsMargins(0, 0, 0, 0);

    lblMessage = new QLabel(QString::fromStdString(report.Message), this);
    lblMessage->setObjectName(QStringLiteral("lblMessage"));
    lblMessage->setWordWrap(true);
    lblMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // With a summary the message only repeats it in the library's words.
    if (hasSummary)
        details->addWidget(lblMessage);
    else
        layout->addWidget(lblMessage);

    btnDetails = new QToolButton(this);
    btnDetails->setObjectName(QStringLiteral("btnDetails"));
    btnDetails->setText(tr("&Details"));
    btnDetails->setCheckable(true);
    btnDetails->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    btnDetails->setArrowType(Qt::RightArrow);
    btnDetails->setAutoRaise(true);
    layout->addWidget(btnDetails);

    // Parented to pnlDetails, so hiding the panel also hides the class line and the report text.
    lblClass = new QLabel(tr("Error class: %1").arg(QString::fromStdString(report.ClassName)), pnlDetails);
    lblClass->setObjectName(QStringLiteral("lblClass"));
    lblClass->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details->addWidget(lblClass);

    memReport = new QPlainTextEdit(QString::fromStdString(report.Text()), pnlDetails);
    memReport->setObjectName(QStringLiteral("memReport"));
    memReport->setReadOnly(true);
    memReport->setLineWrapMode(QPlainTextEdit::NoWrap);
    memReport->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Stretch 1 here and on the panel gives any extra height to the report text while Details is
    // open.
    details->addWidget(memReport, 1);
    layout->addWidget(pnlDetails, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnCopy = buttons->addButton(tr("&Copy report"), QDialogButtonBox::ActionRole);
    btnContinue = buttons->addButton(tr("C&ontinue"), QDialogButtonBox::AcceptRole);
    btnClose = buttons->addButton(tr("Close &program"), QDialogButtonBox::DestructiveRole);
    // With Continue disabled, Close is the only button that ends the dialog, and it becomes the
    // default.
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
    connect(btnDetails, &QToolButton::toggled, this, &TCrashReportDialog::ShowDetails);
    // Called directly because the button starts unchecked and toggled would not fire; this sets
    // the collapsed size and the arrow.
    ShowDetails(false);
}

void TCrashReportDialog::ShowDetails(bool show)
{
    pnlDetails->setVisible(show);
    btnDetails->setArrowType(show ? Qt::DownArrow : Qt::RightArrow);
    // Activating the layout first makes minimumSizeHint reflect the panel's new visibility before
    // the resize.
    layout()->activate();
    if (show)
        resize(std::max(width(), kExpandedSize.width()), std::max(height(), kExpandedSize.height()));
    else
        resize(std::max(width(), kCollapsedWidth), minimumSizeHint().height());
    // Grown downwards, the dialog may now reach past the screen's bottom.
    if (isVisible() && screen()) {
        const QRect available = screen()->availableGeometry();
        QRect frame = frameGeometry();
        // Example: a 900-pixel frame on an 800-pixel screen shrinks the dialog by 100, though
        // never below its minimum hint. Then any overhang at the bottom moves it up, but never
        // above the available top.
        if (frame.height() > available.height())
            resize(width(), std::max(minimumSizeHint().height(), height() - (frame.height() - available.height())));
        frame = frameGeometry();
        if (frame.bottom() > available.bottom())
            move(x(), std::max(available.top(), y() - (frame.bottom() - available.bottom())));
    }
}

TCrashAction ShowCrashReportDialog(const TCrashReport& report)
{
    // qobject_cast fails for a bare QCoreApplication or when there is no application, so headless
    // programs print the report and close.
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
        // This only lets the reporting thread go on; the real choice is made when the queued
        // dialog runs, and closing is done from there.
        return TCrashAction::Continue;
    }
    TCrashReportDialog dialog(report, QApplication::activeWindow());
    dialog.exec();
    // A dialog closed by its frame or by Escape keeps the FAction that was set in the constructor.
    return report.CanContinue ? dialog.Action() : TCrashAction::CloseProgram;
}

void InstallCrashReportDialog()
{
    TCrashReporter::SetPresenter(ShowCrashReportDialog);
}

}  // namespace zeq
