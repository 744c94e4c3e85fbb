/*
 * Base dialog for the family's forms: it paints its window in the button colour, sets a small
 * default face, and holds the U-value objects from construction until BeforeDestruction.
 */
#include "diagnostics/ui/zeqbaseform.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>

namespace zeq {

TfrmZeqBase::TfrmZeqBase(QWidget* aOwner) : QDialog(aOwner)
{
    setObjectName(QStringLiteral("frmZeqBase"));
    setWindowTitle(QStringLiteral("frmZeqBase"));
    resize(848, 410);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    setPalette(colours);
    setAutoFillBackground(true);
    QFont face;
    face.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed")});
    face.setPixelSize(11);
    setFont(face);

    FUvalueSingle = Acquire<TUvalueSingle>();
}

TfrmZeqBase::~TfrmZeqBase() = default;

void TfrmZeqBase::BeforeDestruction()
{
    FUvalueSingle.Release();
}

int TfrmZeqBase::ShowModal()
{
    FormShow();
    if (FCentredOnScreen) {
        // Centres on the parent's screen, else the primary one. A 480 x 206 form on an available
        // area centred at (960, 520) moves to (720, 417).
        QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    return exec();
}

}  // namespace zeq
