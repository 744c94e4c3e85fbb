/*
 * Builds the environment's fault dialog in code, with fixed pixel geometry, and supplies
 * ShowSeriousErrorDialog as the presenter that the environment calls on the main thread. The
 * dialog ends with HaltResult only through its button. Any other result, such as the close box,
 * maps to Continue. Without a widget application the lines go to standard error instead.
 */
#include "environment/ui/frmseriouserror.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <cstdio>

namespace zeq {

namespace {

const QString kFontFamily = QStringLiteral("Segoe UI");

// Segoe UI is rarely installed here; Selawik shares its metrics, the others
// are the nearest sans-serif faces a Debian desktop has.
QFont DialogFont(int pixelSize)
{
    // Runs once per process through the static initialiser, so repeated dialogs do not register
    // the same substitutes again.
    static const bool substituted = [] {
        QFont::insertSubstitutions(kFontFamily, {QStringLiteral("Selawik"), QStringLiteral("Liberation Sans"),
                                                 QStringLiteral("DejaVu Sans")});
        return true;
    }();
    (void)substituted;
    QFont font(kFontFamily);
    // A pixel size rather than a point size, so the text keeps to the fixed widget rectangles
    // below whatever the screen's DPI.
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace

TfrmSeriousError::TfrmSeriousError(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      FmemErrors(new QPlainTextEdit(this)),
      FLabel1(new QLabel(this)),
      FbtnHalt(new QPushButton(this))
{
    setObjectName(QStringLiteral("frmSeriousError"));
    setWindowTitle(QStringLiteral("ZEQ Error"));
    // Every child rectangle below is in absolute pixels inside this 550 by 355 area, so changing
    // the size means moving them too.
    setFixedSize(550, 355);
    setFont(DialogFont(12));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    setPalette(palette);
    setAutoFillBackground(true);

    FmemErrors->setObjectName(QStringLiteral("memErrors"));
    FmemErrors->setGeometry(8, 8, 534, 137);
    // Read-only still lets the user select and copy the fault lines.
    FmemErrors->setReadOnly(true);

    FLabel1->setObjectName(QStringLiteral("Label1"));
    FLabel1->setGeometry(40, 168, 471, 100);
    FLabel1->setAlignment(Qt::AlignCenter);
    FLabel1->setWordWrap(true);
    FLabel1->setFont(DialogFont(19));
    FLabel1->setText(QStringLiteral(
        "ZEQ Has encountered the above error(s). These are often due to permission problems. This will cause issues "
        "and needs to be resolved, Please contact your technical support team."));

    FbtnHalt->setObjectName(QStringLiteral("btnHalt"));
    FbtnHalt->setGeometry(232, 288, 75, 51);
    FbtnHalt->setText(QStringLiteral("Exit ZEQ"));
    // With auto-default off and no default button, Enter cannot press "Exit ZEQ" and end the
    // program by accident.
    FbtnHalt->setAutoDefault(false);
    connect(FbtnHalt, &QPushButton::clicked, this, &TfrmSeriousError::btnHaltClick);

    setTabOrder(FmemErrors, FbtnHalt);

    // Centred on the primary screen's available area; when no screen is reported the dialog keeps
    // its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), screen->availableGeometry()));
}

void TfrmSeriousError::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // Accepting and returning keeps QDialog::keyPressEvent from seeing Escape, which would
        // reject and close the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSeriousError::btnHaltClick()
{
    // The program is ended by whoever asked for the dialog, on the thread
    // that holds the environment.
    done(HaltResult);
}

TSeriousErrorChoice ShowSeriousErrorDialog(const QString& aErrors)
{
    // The cast fails both without an application object and for a core or GUI-only application,
    // and both cases fall back to standard error.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // No windows can be shown (a program without widgets, or one that is ending).
        std::fprintf(stderr, "%s", aErrors.toLocal8Bit().constData());
        return TSeriousErrorChoice::Continue;
    }
    // Parentless and on the stack; exec() runs a nested event loop until done() or the close box
    // ends it.
    TfrmSeriousError dialog;
    dialog.memErrors()->setPlainText(aErrors);
    return dialog.exec() == TfrmSeriousError::HaltResult ? TSeriousErrorChoice::ExitProgram
                                                         : TSeriousErrorChoice::Continue;
}

void InstallSeriousErrorDialog()
{
    // The presenter it replaces is discarded.
    SetSeriousErrorPresenter(&ShowSeriousErrorDialog);
}

}  // namespace zeq
