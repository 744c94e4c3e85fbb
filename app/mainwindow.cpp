/*
 * Builds the viewer's main window around one TLogDocument and the frame that shows it, wiring the
 * menus, status bar, drag and drop and saved settings. Every way of opening a log (command line,
 * Open, Open Folder, Recent, Drop, Reload and turning Follow on) ends in OpenLog. OpenLog refuses
 * while a read runs, reads through RunGuardedRead, and then records the paths, title and recent
 * list. The document's progress, finish and sessions signals drive the status bar. Closing during
 * a read cancels it, and the close happens once OpenLog returns. The open, export and folder
 * prompts are called through stored function objects, and the product check runs from the
 * constructor.
 */
#include "app/mainwindow.h"

#include "app/appicon.h"
#include "app/colouredtreemodel.h"
#include "app/filterbar.h"
#include "app/model/logdocument.h"
#include "app/model/logfilelist.h"
#include "app/problemspanel.h"
#include "app/readfailure.h"
#include "app/timelinestrip.h"
#include "app/treeexport.h"
#include "app/viewerframe.h"
#include "app/viewersettings.h"
#include "environment/zeqsingle.h"
#include "diagnostics/ui/aboutbox.h"
#include "online/productcheck.h"
#include "platform/crashreporter.h"
#include "platform/diaglog.h"
#include "platform/dialogs.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <memory>

#include <exception>
#include <utility>

namespace zeq {

namespace {

// The designed size of the client area, without the menu and status bars; the constructor adds
// those heights.
constexpr int kClientWidth = 666;
constexpr int kClientHeight = 437;
// Status messages that report no trouble disappear after eight seconds.
constexpr int kStatusMessageMs = 8000;
const QString kCaption = QStringLiteral("ZEQ Event Log Viewer");

// The menu name is stored on the action as its "category" property.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption, const QString& category)
{
    auto* action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    action->setProperty("category", category);
    return action;
}

// Example: 1 gives "1 day", and 2500 gives "2,500 days" in an English locale.
QString Counted(qint64 count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(QLocale().toString(count), QLatin1String(count == 1 ? one : many));
}

// Keeps only local files and makes them absolute; a null payload, one without URLs, or one with
// only remote URLs gives an empty list.
QStringList LocalPaths(const QMimeData* mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << QFileInfo(url.toLocalFile()).absoluteFilePath();
    return paths;
}

// Empty: the real check. Main thread only, as windows are.
TProductCheckRunner& ProductCheckRunner()
{
    // A function-local static: one runner for the whole program, built on first use.
    static TProductCheckRunner runner;
    return runner;
}

void RunProductCheck()
{
    // A runner that is set replaces the portal check entirely.
    if (const TProductCheckRunner& runner = ProductCheckRunner()) {
        runner();
        return;
    }
    TZEQ_Portal_Product_Check check;
    check.DoProductCheck();
}

}  // namespace

// Installs the runner and keeps the one it replaced. The destructor puts that one back, so
// overrides nest and unwind in reverse order.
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
    setWindowTitle(kCaption);
    setWindowIcon(ZeqApplicationIcon());
    setAcceptDrops(true);
    // Where the designed face is missing, a condensed one keeps the designed
    // column widths readable better than the wider default sans.
    QFont font(QStringLiteral("Segoe UI"), 9);
    // The families are tried in order; the condensed one serves where the first is not installed.
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans Condensed")});
    setFont(font);

    // Created before the frame, which is built on this same document.
    FDocument = new TLogDocument(this, new TColouredEventTreeModel);
    frameZeqEventLogViewer1 = new TframeZeqEventLogViewer(this, FDocument);
    setCentralWidget(frameZeqEventLogViewer1);

    actOpen = MakeAction(this, "actOpen", QStringLiteral("&Open"), QStringLiteral("File"));
    actOpen->setToolTip(QStringLiteral("Open"));
    actOpen->setStatusTip(QStringLiteral("Open"));
    actOpen->setShortcut(QKeySequence::Open);
    connect(actOpen, &QAction::triggered, this, &TfrmZeqEventLogViewer::actOpenExecute);
    actOpenFolder = MakeAction(this, "actOpenFolder", QStringLiteral("Open &Folder..."), QStringLiteral("File"));
    actOpenFolder->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
    actOpenFolder->setStatusTip(QStringLiteral("Open every log file of a folder as one log"));
    connect(actOpenFolder, &QAction::triggered, this, &TfrmZeqEventLogViewer::actOpenFolderExecute);
    actFollow = MakeAction(this, "actFollow", QStringLiteral("Follo&w Changes"), QStringLiteral("File"));
    actFollow->setCheckable(true);
    actFollow->setChecked(true);
    actFollow->setStatusTip(QStringLiteral("Show events as they are written to the open log"));
    // Turning following off only tells the document.
    connect(actFollow, &QAction::toggled, this, [this](bool on) {
        FDocument->SetFollowing(on);
        // Where the files ended is known again only by reading them.
        if (on && !FCurrentPaths.isEmpty())
            OpenLog(FCurrentPaths, "Follow Changes command");
    });

    TframeZeqEventLogViewer* frame = frameZeqEventLogViewer1;
    actFind = MakeAction(this, "actFind", QStringLiteral("&Filter..."), QStringLiteral("Search"));
    actFind->setShortcut(QKeySequence::Find);
    // The search actions act on the frame, which owns the filter bar and the tree.
    connect(actFind, &QAction::triggered, frame, &TframeZeqEventLogViewer::OpenFilterBar);
    actFindNext = MakeAction(this, "actFindNext", QStringLiteral("Find &Next"), QStringLiteral("Search"));
    actFindNext->setShortcut(QKeySequence(Qt::Key_F3));
    connect(actFindNext, &QAction::triggered, frame, [frame] { frame->FindNext(false); });
    actFindPrevious = MakeAction(this, "actFindPrevious", QStringLiteral("Find &Previous"), QStringLiteral("Search"));
    actFindPrevious->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    connect(actFindPrevious, &QAction::triggered, frame, [frame] { frame->FindNext(true); });
    actNextError = MakeAction(this, "actNextError", QStringLiteral("Next &Error or Exception"), QStringLiteral("Search"));
    actNextError->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(actNextError, &QAction::triggered, frame, [frame] { frame->NextErrorOrException(false); });
    actPreviousError =
        MakeAction(this, "actPreviousError", QStringLiteral("Previous Error or E&xception"), QStringLiteral("Search"));
    actPreviousError->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E));
    connect(actPreviousError, &QAction::triggered, frame, [frame] { frame->NextErrorOrException(true); });

    actReload = MakeAction(this, "actReload", QStringLiteral("Re&load"), QStringLiteral("File"));
    actReload->setShortcut(QKeySequence(Qt::Key_F5));
    actReload->setStatusTip(QStringLiteral("Read the shown file again"));
    connect(actReload, &QAction::triggered, this, &TfrmZeqEventLogViewer::actReloadExecute);
    actExport = MakeAction(this, "actExport", QStringLiteral("Ex&port..."), QStringLiteral("File"));
    actExport->setStatusTip(QStringLiteral("Save the events the tree shows as CSV or JSON"));
    connect(actExport, &QAction::triggered, this, &TfrmZeqEventLogViewer::actExportExecute);
    actProductCheck = MakeAction(this, "actProductCheck", QStringLiteral("Product Check"), QStringLiteral("File"));
    connect(actProductCheck, &QAction::triggered, this, &TfrmZeqEventLogViewer::actProductCheckExecute);
    actHelpAbout = MakeAction(this, "actHelpAbout", QStringLiteral("About"), QStringLiteral("Help"));
    connect(actHelpAbout, &QAction::triggered, this, &TfrmZeqEventLogViewer::actHelpAboutExecute);
    actExit = MakeAction(this, "actExit", QStringLiteral("&Exit"), QStringLiteral("File"));
    actExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(actExit, &QAction::triggered, this, &QWidget::close);

    // On the tree only, so that Ctrl+C in the detail text copies its selection.
    actCopy = MakeAction(this, "actCopy", QStringLiteral("&Copy"), QStringLiteral("Edit"));
    actCopy->setShortcut(QKeySequence::Copy);
    actCopy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(actCopy, &QAction::triggered, this, &TfrmZeqEventLogViewer::actCopyExecute);
    frameZeqEventLogViewer1->vstTree->addAction(actCopy);
    frameZeqEventLogViewer1->vstTree->setContextMenuPolicy(Qt::ActionsContextMenu);

    actCancelRead = MakeAction(this, "actCancelRead", QStringLiteral("Cancel Reading"), QStringLiteral("File"));
    // Escape cancels only while a read runs: ShowReadProgress enables the action and
    // EndReadProgress disables it. It is added to the window so the shortcut works without a menu
    // entry.
    actCancelRead->setShortcut(QKeySequence(Qt::Key_Escape));
    actCancelRead->setEnabled(false);
    connect(actCancelRead, &QAction::triggered, FDocument, &TLogDocument::CancelRead);
    addAction(actCancelRead);

    // The menus list the actions made above; RebuildRecentMenu fills Open Recent.
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->addAction(actOpen);
    fileMenu->addAction(actOpenFolder);
    mnuRecentFiles = fileMenu->addMenu(QStringLiteral("Open &Recent"));
    mnuRecentFiles->setObjectName(QStringLiteral("mnuRecentFiles"));
    fileMenu->addAction(actReload);
    fileMenu->addAction(actFollow);
    fileMenu->addAction(actExport);
    fileMenu->addAction(actProductCheck);
    fileMenu->addSeparator();
    fileMenu->addAction(actExit);
    QMenu* searchMenu = menuBar()->addMenu(QStringLiteral("&Search"));
    searchMenu->addAction(actFind);
    searchMenu->addAction(actFindNext);
    searchMenu->addAction(actFindPrevious);
    searchMenu->addSeparator();
    searchMenu->addAction(actNextError);
    searchMenu->addAction(actPreviousError);
    QMenu* viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    viewMenu->addAction(AddProblemsDock(this, FDocument, frameZeqEventLogViewer1));
    viewMenu->addAction(AddTimelineStrip(frameZeqEventLogViewer1));
    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    helpMenu->addAction(actHelpAbout);

    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::ExistingFile);
    OpenDialog1->setDefaultSuffix(QStringLiteral("zeqlog"));
    OpenDialog1->setNameFilter(QStringLiteral("ZEQ log files (*.zeqlog)"));
    // Returns an empty string on cancel or when nothing is selected, and callers treat empty as
    // nothing chosen.
    FOpenDialogRunner = [](QFileDialog& dialog) {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    // The export calls the same runner on its own dialog.
    FExportDialogRunner = FOpenDialogRunner;
    FFolderDialogRunner = [this] {
        const QString start = FCurrentFile.isEmpty() ? GetCommonAppDataDirectory() + QStringLiteral("/ZEQ")
                                                     : QFileInfo(FCurrentFile).absolutePath();
        return QFileDialog::getExistingDirectory(this, QStringLiteral("Open Folder"), start);
    };

    lblStatusFile = new QLabel(this);
    lblStatusFile->setObjectName(QStringLiteral("lblStatusFile"));
    lblStatusCounts = new QLabel(this);
    lblStatusCounts->setObjectName(QStringLiteral("lblStatusCounts"));
    prgRead = new QProgressBar(this);
    prgRead->setObjectName(QStringLiteral("prgRead"));
    prgRead->setRange(0, 0);  // the number of rows is not known ahead
    prgRead->setMaximumWidth(120);
    prgRead->setTextVisible(false);
    prgRead->hide();
    // One height whether it shows progress or not, so the tree does not jump.
    statusBar()->setFixedHeight(std::max(prgRead->sizeHint().height(), lblStatusFile->sizeHint().height()) + 6);
    statusBar()->addWidget(lblStatusFile, 1);
    statusBar()->addPermanentWidget(prgRead);
    statusBar()->addPermanentWidget(lblStatusCounts);
    // While a read runs, progress signals show the row count; readFinished restores the normal
    // status.
    connect(FDocument, &TLogDocument::readProgress, this, &TfrmZeqEventLogViewer::ShowReadProgress);
    connect(FDocument, &TLogDocument::readFinished, this, &TfrmZeqEventLogViewer::EndReadProgress);
    connect(FDocument, &TLogDocument::sessionsChanged, this, &TfrmZeqEventLogViewer::UpdateStatus);
    connect(FDocument, &TLogDocument::followMessage, this,
            [this](const QString& text, bool trouble) {
                // Trouble stays in view until it is over.
                statusBar()->showMessage(text, trouble ? 0 : kStatusMessageMs);
            });

    // The client area excludes the menu bar and the status bar.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() + statusBar()->height());
    FRecentFiles = TViewerSettings::RecentFiles();
    RebuildRecentMenu();
    // Runs after the resize, so saved geometry overrides the designed size.
    RestoreWindowState();
    // Fills the status bar for the state with no file open.
    UpdateStatus();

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

// The flag makes the OpenLog call that runs the read queue the close once the read returns. The
// settings are saved only when a close actually goes through.
void TfrmZeqEventLogViewer::closeEvent(QCloseEvent* event)
{
    if (FDocument->Reading()) {
        // The read ends soon after; the window closes then.
        FCloseWhenReadEnds = true;
        FDocument->CancelRead();
        event->ignore();
        return;
    }
    SaveWindowState();
    QMainWindow::closeEvent(event);
}

void TfrmZeqEventLogViewer::FormShow()
{
    // Every argument that names an existing file or folder; the others are
    // ignored without a word.
    QStringList paths;
    // Argument 0 is the program itself, so only the later arguments count.
    for (const QString& argument : FArguments.mid(1))
        if (!argument.isEmpty() && QFileInfo::exists(argument))
            paths << QFileInfo(argument).absoluteFilePath();
    if (paths.isEmpty())
        return;
    // Read once the window is on screen, so that the user sees it (with the
    // busy cursor) instead of nothing while a large file loads.
    QTimer::singleShot(0, this, [this, paths] {
        OpenLog(paths, "opening the file named on the command line");
        // Emitted after OpenLog returns, whatever the read's outcome; it is not emitted when no
        // argument named an existing path.
        emit startupFileHandled();
    });
}

// Only one read at a time. The flags are set inside the guarded call: read when Read returns true
// and cancelled when it returns false. If the call throws, both stay false, the paths are cleared,
// and nothing else is recorded.
void TfrmZeqEventLogViewer::OpenLog(const QStringList& paths, const char* where)
{
    if (paths.isEmpty())
        return;
    if (FDocument->Reading()) {
        statusBar()->showMessage(QStringLiteral("A read is under way: wait for it, or press Esc to cancel it"),
                                 kStatusMessageMs);
        return;
    }
    // The name shown in progress: the file itself, or a count such as "3 files".
    FReadingFile = paths.size() == 1 ? paths.constFirst() : QStringLiteral("%1 files").arg(paths.size());
    bool read = false;
    bool cancelled = false;
    bool noLogs = false;
    RunGuardedRead(where, paths.constFirst(), [&] {
        try {
            // Checked before Read; a read that succeeds although no log files were found gets a
            // note in the status bar.
            noLogs = ExpandLogPaths(paths).isEmpty();
            cancelled = !FDocument->Read(paths);
            read = !cancelled;
        } catch (...) {
            // The tree is empty now: what it showed is no longer what is named.
            SetCurrentPaths({});
            throw;
        }
    });
    FReadingFile.clear();
    if (read) {
        SetCurrentPaths(paths);
        // Only a lone path, file or folder, enters the recent list; several dropped paths do not.
        if (paths.size() == 1) {
            FRecentFiles = TViewerSettings::WithRecent(FRecentFiles, paths.constFirst());
            TViewerSettings::SaveRecentFiles(FRecentFiles);
            RebuildRecentMenu();
        }
        if (noLogs)
            statusBar()->showMessage(QStringLiteral("No log files (*.zeqlog) in %1").arg(QDir::toNativeSeparators(paths.join(QStringLiteral(", ")))),
                                     kStatusMessageMs);
    } else if (cancelled) {
        statusBar()->showMessage(QStringLiteral("Reading %1 was cancelled").arg(QDir::toNativeSeparators(paths.constFirst())),
                                 kStatusMessageMs);
    }
    // Set by closeEvent during this read. The close is queued so that it runs after this call has
    // unwound, whatever the read's outcome.
    if (FCloseWhenReadEnds) {
        FCloseWhenReadEnds = false;
        QTimer::singleShot(0, this, &QWidget::close);
    }
}

// Drops names that do not exist and makes the rest absolute; only when none is left does it report
// instead of reading.
void TfrmZeqEventLogViewer::OpenPaths(const QStringList& paths, const char* where)
{
    QStringList existing;
    for (const QString& path : paths)
        if (QFileInfo::exists(path))
            existing << QFileInfo(path).absoluteFilePath();
    if (existing.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("Nothing to open: none of the names given exists"), kStatusMessageMs);
        return;
    }
    OpenLog(existing, where);
}

// Example: three paths give a title such as "a.zeqlog and 2 more - " followed by the caption, and
// no paths give the caption alone.
void TfrmZeqEventLogViewer::SetCurrentPaths(const QStringList& paths)
{
    FCurrentPaths = paths;
    // value(0) gives an empty string for an empty list, and that empty name disables Reload and
    // Export in UpdateStatus.
    FCurrentFile = paths.value(0);
    QString shown;
    if (paths.size() == 1)
        shown = QFileInfo(paths.constFirst()).fileName();
    else if (paths.size() > 1)
        shown = QStringLiteral("%1 and %2 more").arg(QFileInfo(paths.constFirst()).fileName()).arg(paths.size() - 1);
    setWindowTitle(shown.isEmpty() ? kCaption : QStringLiteral("%1 - %2").arg(shown, kCaption));
    UpdateStatus();
}

void TfrmZeqEventLogViewer::UpdateStatus()
{
    lblStatusFile->setText(FCurrentPaths.isEmpty()
                               ? QStringLiteral("No log file open")
                               : QDir::toNativeSeparators(FCurrentPaths.join(QStringLiteral(", "))));
    lblStatusFile->setToolTip(FCurrentPaths.join(QLatin1Char('\n')));
    const TLogTotals& totals = FDocument->Totals();
    // The counts show only while a file is current; otherwise the label is emptied.
    lblStatusCounts->setText(FCurrentFile.isEmpty()
                                 ? QString()
                                 : QStringList{Counted(totals.Days(), "day", "days"),
                                               Counted(totals.Sessions(), "session", "sessions"),
                                               Counted(totals.Events(), "event", "events"),
                                               Counted(totals.Errors(), "error", "errors"),
                                               Counted(totals.Exceptions(), "exception", "exceptions")}
                                       .join(QStringLiteral(", ")));
    actReload->setEnabled(!FCurrentFile.isEmpty());
    actExport->setEnabled(!FCurrentFile.isEmpty());
}

// Runs for each progress signal: it enables cancelling, shows the busy bar, and puts the running
// row count in place of the file name.
void TfrmZeqEventLogViewer::ShowReadProgress(qint64 rowsRead)
{
    actCancelRead->setEnabled(true);
    prgRead->show();
    lblStatusFile->setText(QStringLiteral("Reading %1: %2 (Esc cancels)")
                               .arg(QDir::toNativeSeparators(FReadingFile), Counted(rowsRead, "event", "events")));
}

void TfrmZeqEventLogViewer::EndReadProgress()
{
    actCancelRead->setEnabled(false);
    prgRead->hide();
    UpdateStatus();
}

// Rebuilt from FRecentFiles each time. Entries are numbered from 1 as accelerators, and ampersands
// in paths are doubled so that they show literally.
void TfrmZeqEventLogViewer::RebuildRecentMenu()
{
    mnuRecentFiles->clear();
    for (int i = 0; i < FRecentFiles.size(); ++i) {
        const QString file = FRecentFiles[i];
        QAction* item = mnuRecentFiles->addAction(
            QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(file).replace(QLatin1Char('&'), QStringLiteral("&&"))));
        // A file that is gone is dropped from the list and the settings, and the menu is rebuilt
        // instead of reading.
        connect(item, &QAction::triggered, this, [this, file] {
            if (!QFileInfo::exists(file)) {
                statusBar()->showMessage(QStringLiteral("%1 no longer exists").arg(file), kStatusMessageMs);
                FRecentFiles.removeAll(file);
                TViewerSettings::SaveRecentFiles(FRecentFiles);
                RebuildRecentMenu();
                return;
            }
            OpenLog({file}, "Open Recent command");
        });
    }
    if (!FRecentFiles.isEmpty()) {
        mnuRecentFiles->addSeparator();
        mnuRecentFiles->addAction(QStringLiteral("&Clear List"), this, [this] {
            FRecentFiles.clear();
            TViewerSettings::SaveRecentFiles(FRecentFiles);
            RebuildRecentMenu();
        });
    }
    // Disabled when the list is empty, so there is never a lone Clear List entry.
    mnuRecentFiles->setEnabled(!FRecentFiles.isEmpty());
}

void TfrmZeqEventLogViewer::PrepareOpenDialog()
{
    if (!FRecentFiles.isEmpty())
        return;  // the dialog remembers where the user went last
    // Nothing opened before: start where the family's programs keep their logs.
    const QDir family(GetCommonAppDataDirectory() + QStringLiteral("/ZEQ"));
    QList<QUrl> places;
    for (const QString& program : family.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString logs = family.filePath(program + QStringLiteral("/Logs"));
        if (QFileInfo(logs).isDir())
            places << QUrl::fromLocalFile(logs);
    }
    // With exactly one program's Logs folder, the dialog starts there; with several or none, it
    // starts at the family folder if that exists. Every Logs folder found is also added to the
    // sidebar.
    if (places.size() == 1)
        OpenDialog1->setDirectory(places.constFirst().toLocalFile());
    else if (family.exists())
        OpenDialog1->setDirectory(family.path());
    if (!places.isEmpty())
        OpenDialog1->setSidebarUrls(OpenDialog1->sidebarUrls() + places);
}

// Each part is restored only if it was saved: empty geometry or columns, or a width that is not
// positive, leave the designed layout.
void TfrmZeqEventLogViewer::RestoreWindowState()
{
    const TViewerWindowState state = TViewerSettings::LoadWindowState();
    if (!state.Geometry.isEmpty())
        restoreGeometry(state.Geometry);
    if (!state.Columns.isEmpty())
        frameZeqEventLogViewer1->vstTree->header()->restoreState(state.Columns);
    if (state.DetailWidth > 0)
        frameZeqEventLogViewer1->SetDetailWidth(state.DetailWidth);
}

void TfrmZeqEventLogViewer::SaveWindowState()
{
    TViewerWindowState state;
    state.Geometry = saveGeometry();
    state.Columns = frameZeqEventLogViewer1->vstTree->header()->saveState();
    state.DetailWidth = frameZeqEventLogViewer1->DetailWidth();
    TViewerSettings::SaveWindowState(state);
}

void TfrmZeqEventLogViewer::dragEnterEvent(QDragEnterEvent* event)
{
    // Accepts only drags that carry at least one local file.
    if (!LocalPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmZeqEventLogViewer::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalPaths(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Not inside the drop: the source waits for it to return.
    QTimer::singleShot(0, this, [this, paths] { OpenPaths(paths, "Drop"); });
}

void TfrmZeqEventLogViewer::actOpenExecute()
{
    PrepareOpenDialog();
    // The chosen file is made absolute before opening; a cancel does nothing.
    const QString file = FOpenDialogRunner(*OpenDialog1);
    if (!file.isEmpty())
        OpenLog({QFileInfo(file).absoluteFilePath()}, "Open command");
}

void TfrmZeqEventLogViewer::actOpenFolderExecute()
{
    const QString folder = FFolderDialogRunner();
    if (!folder.isEmpty())
        OpenLog({QFileInfo(folder).absoluteFilePath()}, "Open Folder command");
}

void TfrmZeqEventLogViewer::actReloadExecute()
{
    if (!FCurrentPaths.isEmpty())
        OpenLog(FCurrentPaths, "Reload command");
}

// A fresh dialog each time. The default suffix follows the chosen name filter, so a name typed
// without an extension gets .json under the JSON filter.
void TfrmZeqEventLogViewer::actExportExecute()
{
    QFileDialog dialog(this, QStringLiteral("Export"));
    dialog.setObjectName(QStringLiteral("ExportDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("CSV files (*.csv)"), QStringLiteral("JSON files (*.json)")});
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter.contains(QStringLiteral("json")) ? QStringLiteral("json") : QStringLiteral("csv"));
    });
    // Proposes the shown file's folder and base name with .csv; with no file open, the dialog
    // keeps its own start.
    if (!FCurrentFile.isEmpty()) {
        const QFileInfo shown(FCurrentFile);
        dialog.setDirectory(shown.absolutePath());
        dialog.selectFile(shown.completeBaseName() + QStringLiteral(".csv"));
    }
    const QString file = FExportDialogRunner(dialog);
    if (file.isEmpty())
        return;
    TframeZeqEventLogViewer* frame = frameZeqEventLogViewer1;
    // What the tree shows once the filter last typed is in.
    frame->WaitForFilter();
    try {
        // ExportFormatFor picks the format from the file name, and each row's data is read through
        // the frame's model. A std::exception becomes a message box; anything else goes past this
        // handler.
        ExportEventTree(*frame->vstTree->model(), [frame](const QModelIndex& index) { return frame->Model()->NodeData(index); },
                        file, ExportFormatFor(file));
        statusBar()->showMessage(QStringLiteral("Exported to %1").arg(QDir::toNativeSeparators(file)), kStatusMessageMs);
    } catch (const std::exception& e) {
        ShowMessage(QStringLiteral("The export could not be written.\n%1").arg(QString::fromUtf8(e.what())));
    }
}

void TfrmZeqEventLogViewer::actCopyExecute()
{
    const QString text = frameZeqEventLogViewer1->SelectionAsText();
    // Empty selection text leaves the clipboard as it was.
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void TfrmZeqEventLogViewer::actProductCheckExecute()
{
    // A failure of the check must not cost the user the window; anything that
    // is not an error of ours or the library's goes on to the crash reporter.
    try {
        RunProductCheck();
    } catch (const std::exception& e) {
        // The user sees a general message, and the exception itself goes to the diagnostic log.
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
