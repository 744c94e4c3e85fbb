#pragma once
// The crash reporter's own dialog: one plain sentence on what failed, with
// the error class and the stack under a Details section that starts closed,
// and buttons to copy the report, go on, or close the program.
#include "platform/crashreporter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace zeq {

class TCrashReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCrashReportDialog(const TCrashReport& report, QWidget* parent = nullptr);

    TCrashAction Action() const { return FAction; }

    // The report's summary when it has one, else a sentence of our own.
    QLabel* lblLead = nullptr;
    // The failure's own message: under the lead, or in Details when the
    // summary already says it.
    QLabel* lblMessage = nullptr;
    QToolButton* btnDetails = nullptr;
    QWidget* pnlDetails = nullptr;
    QLabel* lblClass = nullptr;
    QPlainTextEdit* memReport = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnContinue = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void ShowDetails(bool show);

    TCrashAction FAction = TCrashAction::CloseProgram;
};

// Shows the dialog for reports from the main thread; reports from other
// threads are shown on the main thread later, while their own thread goes on.
TCrashAction ShowCrashReportDialog(const TCrashReport& report);
// Makes the dialog the crash reporter's presenter.
void InstallCrashReportDialog();

}  // namespace zeq
