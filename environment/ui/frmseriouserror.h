#pragma once
// The fault dialog of the environment's writeability test: the fault lines,
// a word on what usually causes them and one button that ends the program.
#include "environment/seriouserror.h"

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zeq {

class TfrmSeriousError : public QDialog {
    Q_OBJECT
public:
    // Result of exec() when "Exit ZEQ" was pressed.
    static constexpr int HaltResult = 2;

    explicit TfrmSeriousError(QWidget* parent = nullptr);

    QPlainTextEdit* memErrors() const { return FmemErrors; }
    QLabel* Label1() const { return FLabel1; }
    QPushButton* btnHalt() const { return FbtnHalt; }

protected:
    // No cancel button: Escape does not close the dialog, only the close box does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void btnHaltClick();

    QPlainTextEdit* FmemErrors;
    QLabel* FLabel1;
    QPushButton* FbtnHalt;
};

// The dialog as the presenter: shows the lines modally and reports whether
// "Exit ZEQ" was pressed. Without an application object the lines cannot be
// shown and the set-up goes on.
TSeriousErrorChoice ShowSeriousErrorDialog(const QString& aErrors);

// Makes the dialog the presenter of the environment's fault lines.
void InstallSeriousErrorDialog();

}  // namespace zeq
