#pragma once
// The main window: the viewer frame, the File and Help menus and their commands.
#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QFileDialog;

namespace zeq {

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

    TframeZeqEventLogViewer* frameZeqEventLogViewer1 = nullptr;
    QAction* actOpen = nullptr;
    QAction* actProductCheck = nullptr;
    QAction* actHelpAbout = nullptr;
    QAction* actExit = nullptr;
    QFileDialog* OpenDialog1 = nullptr;

public slots:
    void actOpenExecute();
    void actProductCheckExecute();
    void actHelpAboutExecute();

signals:
    // The read started by the first showing has finished (whether or not it succeeded).
    void startupFileHandled();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void AfterConstruction();
    void FormShow();
    void OpenLogFile(const QString& aLogFilename, const char* where);

    QStringList FArguments;
    TOpenDialogRunner FOpenDialogRunner;
};

}  // namespace zeq
