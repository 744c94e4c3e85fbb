#include "app/mainwindow.h"

#include "app/viewerframe.h"
#include "diagnostics/ui/aboutbox.h"
#include "online/productcheck.h"
#include "platform/crashreporter.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QIcon>
#include <QMenuBar>
#include <QShowEvent>
#include <QTimer>
#include <memory>

#include <exception>
#include <utility>

namespace zeq {

namespace {

constexpr int kClientWidth = 666;
constexpr int kClientHeight = 437;

QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& category)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    action->setProperty("category", category);
    return action;
}

// Empty: the real check. Main thread only, as windows are.
TProductCheckRunner& ProductCheckRunner()
{
    static TProductCheckRunner runner;
    return runner;
}

void RunProductCheck()
{
    if (const TProductCheckRunner& runner = ProductCheckRunner()) {
        runner();
        return;
    }
    TZEQ_Portal_Product_Check check;
    check.DoProductCheck();
}

}  // namespace

ScopedProductCheckOverride::ScopedProductCheckOverride(TProductCheckRunner runner)
    : FPrevious(std::exchange(ProductCheckRunner(), std::move(runner)))
{
}

ScopedProductCheckOverride::~ScopedProductCheckOverride()
{
    ProductCheckRunner() = std::move(FPrevious);
}

TfrmZeqEventLogViewer::TfrmZeqEventLogViewer(const QStringList& aArguments, QWidget* parent)
    : QMainWindow(parent), FArguments(aArguments)
{
    setObjectName(QStringLiteral("frmZeqEventLogViewer"));
    setWindowTitle(QStringLiteral("ZEQ Event Log Viewer"));
    setWindowIcon(QIcon::fromTheme(QStringLiteral("zeq-event-log-viewer")));
    // Where the designed face is missing, a condensed one keeps the designed
    // column widths readable better than the wider default sans.
    QFont font(QStringLiteral("Segoe UI"), 9);
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans Condensed")});
    setFont(font);

    frameZeqEventLogViewer1 = new TframeZeqEventLogViewer(this);
    setCentralWidget(frameZeqEventLogViewer1);

    actOpen = MakeAction(this, "actOpen", QStringLiteral("&Open"), QStringLiteral("File"));
    actOpen->setToolTip(QStringLiteral("Open"));
    actOpen->setStatusTip(QStringLiteral("Open"));
    connect(actOpen, &QAction::triggered, this, &TfrmZeqEventLogViewer::actOpenExecute);
    actProductCheck = MakeAction(this, "actProductCheck", QStringLiteral("Product Check"), QStringLiteral("File"));
    connect(actProductCheck, &QAction::triggered, this, &TfrmZeqEventLogViewer::actProductCheckExecute);
    actHelpAbout = MakeAction(this, "actHelpAbout", QStringLiteral("About"), QStringLiteral("Help"));
    connect(actHelpAbout, &QAction::triggered, this, &TfrmZeqEventLogViewer::actHelpAboutExecute);
    actExit = MakeAction(this, "actExit", QStringLiteral("&Exit"), QStringLiteral("File"));
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(actOpen);
    fileMenu->addAction(actProductCheck);
    fileMenu->addSeparator();
    fileMenu->addAction(actExit);
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    helpMenu->addAction(actHelpAbout);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix(QStringLiteral("zeqlog"));
    OpenDialog1->setNameFilter(QStringLiteral("ZEQ log files (*.zeqlog)"));
    FOpenDialogRunner = [](QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

    // The client area excludes the menu bar.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    AfterConstruction();
}

void TfrmZeqEventLogViewer::AfterConstruction()
{
    // Every start asks the portal before the window is seen.
    actProductCheckExecute();
}

TfrmZeqEventLogViewer::~TfrmZeqEventLogViewer() = default;

void TfrmZeqEventLogViewer::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Restoring from the task bar is not a new showing.
    if (!event->spontaneous())
        FormShow();
}

void TfrmZeqEventLogViewer::FormShow()
{
    const QString file = FArguments.value(1);
    const QFileInfo info(file);
    if (file.isEmpty() || !info.exists() || info.isDir())
        return;
    // Read once the window is on screen, so that the user sees it (with the
    // busy cursor) instead of nothing while a large file loads.
    QTimer::singleShot(0, this, [this, file] {
        OpenLogFile(file, "opening the file named on the command line");
        emit startupFileHandled();
    });
}

void TfrmZeqEventLogViewer::OpenLogFile(const QString& aLogFilename, const char* where)
{
    RunGuarded(where, [&] { frameZeqEventLogViewer1->GetEventSessions(aLogFilename); });
}

void TfrmZeqEventLogViewer::actOpenExecute()
{
    RunGuarded("Open command", [&] {
        const QString file = FOpenDialogRunner(*OpenDialog1);
        if (!file.isEmpty())
            frameZeqEventLogViewer1->GetEventSessions(QFileInfo(file).absoluteFilePath());
    });
}

void TfrmZeqEventLogViewer::actProductCheckExecute()
{
    // A failure of the check must not cost the user the window; anything that
    // is not an error of ours or the library's goes on to the crash reporter.
    try {
        RunProductCheck();
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("Error occurred doing online checks"));
        TDiagLog::SendException(e);
    }
}

void TfrmZeqEventLogViewer::actHelpAboutExecute()
{
    // A box that cannot be built (no environment) is never shown; its failure,
    // like one of its tear-down, goes to the crash reporter.
    RunGuarded("About command", [this] {
        auto box = std::make_unique<TAboutBox>(this);
        box->ShowModal();
        FreeForm(box);
    });
}

}  // namespace zeq
