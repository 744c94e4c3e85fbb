#pragma once
// The crash reporter's own dialog: what failed, its class and the stack,
// with buttons to copy the report, go on, or close the program.
#include "platform/crashreporter.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zeq {

class TCrashReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit TCrashReportDialog(const TCrashReport& report, QWidget* parent = nullptr);

    TCrashAction Action() const { return FAction; }

    QLabel* lblMessage = nullptr;
    QLabel* lblClass = nullptr;
    QPlainTextEdit* memReport = nullptr;
    QPushButton* btnCopy = nullptr;
    QPushButton* btnContinue = nullptr;
    QPushButton* btnClose = nullptr;

private:
    TCrashAction FAction = TCrashAction::CloseProgram;
};

// Shows the dialog for reports from the main thread; reports from other
// threads are shown on the main thread later, while their own thread goes on.
TCrashAction ShowCrashReportDialog(const TCrashReport& report);
// Makes the dialog the crash reporter's presenter.
void InstallCrashReportDialog();

}  // namespace zeq
