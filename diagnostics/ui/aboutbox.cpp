/*
 * Builds the About dialog in code: a fixed-size form with a coloured panel of three stacked
 * labels, and two buttons placed by absolute geometry. The constructor lays out placeholder texts
 * and then acquires the environment. FormShow, run by ShowModal before the box appears, fills in
 * the title and the version read from FVersionFileName. Only OK closes the box, since Escape and
 * outside close requests are swallowed. BeforeDestruction releases the environment before the base
 * form's U-value objects, even when that first release fails.
 */
#include "diagnostics/ui/aboutbox.h"

#include "diagnostics/ui/globeglyph.h"
#include "diagnostics/versioninfo.h"
#include "platform/process.h"
#include "platform/ui/urlopener.h"

#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zeq {

namespace {

const QColor kFormColour(37, 130, 68);   // 4489765
const QColor kPanelColour(160, 177, 0);  // 45472
// The buttons' face: the designed black captions must stay legible under a dark desktop theme.
const QColor kButtonFace(240, 240, 240);

// The designed faces, then metric-compatible ones where they are missing.
QFont Face(const QString& aFamily, int aPixels, bool aBold)
{
    QFont font;
    font.setFamilies({aFamily, QStringLiteral("Liberation Sans")});
    font.setPixelSize(aPixels);
    font.setBold(aBold);
    return font;
}

QFont Arial(int aPixels, bool aBold)
{
    return Face(QStringLiteral("Arial"), aPixels, aBold);
}

// Fills the background too: labels and frames do not paint their Window colour unless auto-fill is
// on.
void SetColours(QWidget* aWidget, const QColor& aBackground, const QColor& aText)
{
    QPalette colours = aWidget->palette();
    colours.setColor(QPalette::Window, aBackground);
    colours.setColor(QPalette::WindowText, aText);
    aWidget->setPalette(colours);
    aWidget->setAutoFillBackground(true);
}

// The panel must already have a layout, and each label is stacked at a fixed height under the one
// before.
QLabel* AddLabel(QFrame* aPanel, const char* aName, const QString& aText, int aHeight, const QFont& aFont)
{
    auto* label = new QLabel(aText, aPanel);
    label->setObjectName(QLatin1String(aName));
    label->setTextFormat(Qt::PlainText);  // an ampersand is shown as it is
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setFixedHeight(aHeight);
    label->setFont(aFont);
    SetColours(label, kPanelColour, Qt::black);
    aPanel->layout()->addWidget(label);
    return label;
}

}  // namespace

QString TAboutBox::ProductTitle()
{
    return QStringLiteral("ZEQ Designer ");
}

QString TAboutBox::CopyrightNotice()
{
    return QStringLiteral("Copyright \u00A9 Quarn. Energy & compliance software for buildings.");
}

QUrl TAboutBox::WebSiteAddress()
{
    return QUrl(QStringLiteral("https://www.quarn.com/"));
}

// The version file defaults to the running program; calling SetVersionFileName before showing
// changes what FormShow reads.
TAboutBox::TAboutBox(QWidget* aOwner) : TfrmZeqBase(aOwner), FVersionFileName(ExecutableFilePath())
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    // A dialog frame with a title and no buttons of its own: OK closes it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(480, 206);
    SetCentredOnScreen(true);
    SetColours(this, kFormColour, Qt::black);
    {
        // Set after the form's colours so the buttons, which take the form's palette, get a light
        // face with black text.
        QPalette buttons = palette();
        buttons.setColor(QPalette::Button, kButtonFace);
        buttons.setColor(QPalette::ButtonText, Qt::black);
        setPalette(buttons);
    }
    setFont(Arial(13, false));

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    // Absolute position inside the fixed 480 x 206 form, in the strip below the panel.
    OKButton->setGeometry(150, 171, 77, 28);
    OKButton->setFont(Face(QStringLiteral("MS Sans Serif"), 12, true));
    OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    WebBT = new QPushButton(QStringLiteral("ZEQ web site..."), this);
    WebBT->setObjectName(QStringLiteral("WebBT"));
    WebBT->setGeometry(309, 171, 129, 27);
    WebBT->setIcon(GlobeGlyphIcon());
    WebBT->setIconSize(QSize(kGlobeGlyphSize, kGlobeGlyphSize));
    // With auto-default off, Enter still presses OK even while the web button has focus.
    WebBT->setAutoDefault(false);
    connect(WebBT, &QPushButton::clicked, this, &TAboutBox::WebBTClick);

    pnlMain = new QFrame(this);
    pnlMain->setObjectName(QStringLiteral("pnlMain"));
    pnlMain->setFrameShape(QFrame::NoFrame);
    // 460 x 156 at (10, 10): 480 less 10 on each side, and 206 less the top 10 and the 40-pixel
    // strip holding the buttons.
    pnlMain->setGeometry(10, 10, width() - 20, height() - 10 - 40);
    SetColours(pnlMain, kPanelColour, Qt::black);
    auto* stack = new QVBoxLayout(pnlMain);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    // These texts are placeholders until FormShow. Heights 36, 13 and 17 take 66 of the 156
    // pixels, and the stretch below takes the rest.
    ProductName = AddLabel(pnlMain, "ProductName", QStringLiteral("Product"), 36, Arial(24, true));
    Version = AddLabel(pnlMain, "Version", QStringLiteral("UI Version #.##"), 13, Arial(12, true));
    Copyright = AddLabel(pnlMain, "Copyright", CopyrightNotice(), 17, Arial(12, false));
    stack->addStretch();

    OKButton->setFocus();
    // Done last, so every widget exists; if it raises, the base form's destructor quietly releases
    // the U-value objects it holds.
    FZeqSingle = Acquire<TZeqSingle>();
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::BeforeDestruction()
{
    // If this release raises, the base form still releases its objects before the error goes on.
    try {
        FZeqSingle.Release();
    } catch (...) {
        TfrmZeqBase::BeforeDestruction();
        throw;
    }
    TfrmZeqBase::BeforeDestruction();
}

void TAboutBox::FormShow()
{
    ProductName->setText(ProductTitle());
    // Read anew at each showing, so a file without a version resource raises here and the box is
    // not shown.
    const TVersionInfo info(nullptr, FVersionFileName);
    Version->setText(QStringLiteral("UI Version %1.%2 Build %3")
                         .arg(info.MajorVersion())
                         .arg(info.MinorVersion())
                         .arg(info.Build()));
}

void TAboutBox::keyPressEvent(QKeyEvent* aEvent)
{
    // Escape would reject the dialog: the box is closed with OK only.
    if (aEvent->key() == Qt::Key_Escape && aEvent->modifiers() == Qt::NoModifier) {
        aEvent->accept();
        return;
    }
    TfrmZeqBase::keyPressEvent(aEvent);
}

void TAboutBox::closeEvent(QCloseEvent* aEvent)
{
    // No close box: a close asked for from outside (Alt+F4, the window
    // manager) is refused. OK's accept() hides the box without this event.
    aEvent->ignore();
}

void TAboutBox::WebBTClick()
{
    // Whether the desktop could open it is not reported; the box stays open.
    OpenUrl(WebSiteAddress());
}

}  // namespace zeq
