#pragma once
// The main window: the viewer frame, the File and Help menus and their commands.
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;

namespace zeq {

class TLogDocument;
class TframeZeqEventLogViewer;

// What the window's product check runs, at the end of the window's
// construction and on "Product Check": by default DoProductCheck of a new
// TZEQ_Portal_Product_Check. Window tests that are not about the portal
// replace it, for every window made while the guard lives.
using TProductCheckRunner = std::function<void()>;
class ScopedProductCheckOverride {
public:
    explicit ScopedProductCheckOverride(TProductCheckRunner runner);
    ~ScopedProductCheckOverride();
    ScopedProductCheckOverride(const ScopedProductCheckOverride&) = delete;
    ScopedProductCheckOverride& operator=(const ScopedProductCheckOverride&) = delete;

private:
    TProductCheckRunner FPrevious;
};

class TfrmZeqEventLogViewer : public QMainWindow {
    Q_OBJECT
public:
    // aArguments as the program got them: the first after the program's name
    // may name a log file to open when the window is first shown. The last
    // step runs the product check, before the window can be shown.
    explicit TfrmZeqEventLogViewer(const QStringList& aArguments = {}, QWidget* parent = nullptr);
    ~TfrmZeqEventLogViewer() override;

    // Runs the open dialog and returns the chosen file, or an empty text when
    // the user cancelled. Tests replace it.
    using TOpenDialogRunner = std::function<QString(QFileDialog&)>;
    void SetOpenDialogRunner(TOpenDialogRunner runner) { FOpenDialogRunner = std::move(runner); }
    // The same for the export's save dialog.
    void SetExportDialogRunner(TOpenDialogRunner runner) { FExportDialogRunner = std::move(runner); }

    // Opens what a user named (dropped, chosen, on the command line): log
    // files and folders of them, read as one log, as File > Open reads a file.
    void OpenPaths(const QStringList& paths, const char* where);
    // The file or folder shown (the first when several are), or empty.
    const QString& CurrentFile() const { return FCurrentFile; }
    const QStringList& CurrentPaths() const { return FCurrentPaths; }
    // Runs the folder dialog; tests replace it.
    void SetFolderDialogRunner(std::function<QString()> runner) { FFolderDialogRunner = std::move(runner); }
    const QStringList& RecentFiles() const { return FRecentFiles; }
    TLogDocument* Document() const { return FDocument; }

    TframeZeqEventLogViewer* frameZeqEventLogViewer1 = nullptr;
    QAction* actOpen = nullptr;
    QAction* actOpenFolder = nullptr;
    QAction* actReload = nullptr;
    QAction* actFollow = nullptr;
    QAction* actFind = nullptr;
    QAction* actFindNext = nullptr;
    QAction* actFindPrevious = nullptr;
    QAction* actNextError = nullptr;
    QAction* actPreviousError = nullptr;
    QAction* actExport = nullptr;
    QAction* actProductCheck = nullptr;
    QAction* actHelpAbout = nullptr;
    QAction* actExit = nullptr;
    QAction* actCopy = nullptr;
    QAction* actCancelRead = nullptr;
    QMenu* mnuRecentFiles = nullptr;
    QFileDialog* OpenDialog1 = nullptr;
    QLabel* lblStatusFile = nullptr;
    QLabel* lblStatusCounts = nullptr;
    QProgressBar* prgRead = nullptr;

public slots:
    void actOpenExecute();
    void actOpenFolderExecute();
    void actReloadExecute();
    void actExportExecute();
    void actCopyExecute();
    void actProductCheckExecute();
    void actHelpAboutExecute();

signals:
    // The read started by the first showing has finished (whether or not it succeeded).
    void startupFileHandled();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void AfterConstruction();
    void FormShow();
    void OpenLog(const QStringList& paths, const char* where);
    void SetCurrentPaths(const QStringList& paths);
    void UpdateStatus();
    void ShowReadProgress(qint64 rowsRead);
    void EndReadProgress();
    void RebuildRecentMenu();
    void PrepareOpenDialog();
    void RestoreWindowState();
    void SaveWindowState();

    QStringList FArguments;
    TOpenDialogRunner FOpenDialogRunner;
    TOpenDialogRunner FExportDialogRunner;
    std::function<QString()> FFolderDialogRunner;
    // The open log; the frame and the panels observe it.
    TLogDocument* FDocument = nullptr;
    QStringList FCurrentPaths;
    QString FCurrentFile;
    QString FReadingFile;
    QStringList FRecentFiles;
    bool FCloseWhenReadEnds = false;
};

}  // namespace zeq
