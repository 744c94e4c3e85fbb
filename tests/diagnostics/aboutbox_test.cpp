/*
 * Tests of the about box: its designed layout, fonts and colours, the version text it fills in
 * when shown, how it may be closed, the web button, the globe glyph, and the order in which it
 * frees its environment and the U-value objects. A fixture points the shared application-data
 * folder at a fresh temporary directory for every test. It also checks at the end that no
 * singleton is left registered. Dialogs run modally through ShowAndPressOK, which queues the
 * in-dialog checks and the closing OK click before the modal loop starts.
 */
#include "diagnostics/ui/aboutbox.h"
#include "diagnostics/ui/globeglyph.h"
#include "platform/crashreporter.h"
#include "platform/dialogs.h"
#include "platform/errors.h"
#include "platform/ui/urlopener.h"

#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <functional>

namespace zeq {
namespace {

// Each test gets its own shared application-data folder.
class AboutBoxTest : public ::testing::Test {
protected:
    // The environment variable makes the box look for shared data in the temporary directory. The
    // "ZEQ/ZEQ Designer" folder is what lets a box be built; the no-environment test removes it
    // and expects construction to throw.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        qputenv("ZEQ_COMMON_APPDATA", FDir.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("ZEQ/ZEQ Designer"))));
    }
    void TearDown() override
    {
        // Every box freed during a test must have released its singletons. The InternetChecker
        // stage that the release-order test registers is removed so that it cannot fire in a later
        // test.
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
        UnregisterEnvironmentStage(TEnvironmentStage::InternetChecker);
        qunsetenv("ZEQ_COMMON_APPDATA");
    }

    // Shows the box modally; `whileOpen` runs once it is on screen, then OK is pressed.
    static int ShowAndPressOK(TAboutBox& box, const std::function<void(TAboutBox&)>& whileOpen = {})
    {
        // The zero-delay timer is queued before ShowModal is called, so it fires from inside the
        // modal loop. The OK click in it is what lets ShowModal return; without it the test would
        // hang.
        QTimer::singleShot(0, &box, [&box, whileOpen] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
            if (whileOpen)
                whileOpen(box);
            QTest::mouseClick(box.OKButton, Qt::LeftButton);
        });
        return box.ShowModal();
    }

    QTemporaryDir FDir;
    TUrlOpenRecorder FBrowser;
    // Held for every test; the web-button test checks that it recorded no message.
    TMessageRecorder FMessages;
};

TEST_F(AboutBoxTest, LaidOutAsDesigned)
{
    TAboutBox box;
    EXPECT_EQ(box.objectName(), QStringLiteral("AboutBox"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(box.size(), QSize(480, 206));
    // Equal minimum and maximum sizes make the 480 by 206 size fixed.
    EXPECT_EQ(box.minimumSize(), box.maximumSize());  // a dialog frame: not resized

    const Qt::WindowFlags flags = box.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    // The title bar keeps only its title: no close, system-menu, minimise, maximise or help
    // button. This is consistent with the test where only OK closes the box.
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                  Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint})
        EXPECT_FALSE(flags.testFlag(button)) << button;

    const QColor green(37, 130, 68);
    const QColor lime(160, 177, 0);
    EXPECT_EQ(box.palette().color(QPalette::Window), green);
    EXPECT_EQ(box.pnlMain->palette().color(QPalette::Window), lime);
    EXPECT_TRUE(box.pnlMain->autoFillBackground());
    EXPECT_EQ(box.pnlMain->frameShape(), QFrame::NoFrame);

    struct Place {
        const char* Name;
        QWidget* Widget;
        QRect Geometry;  // in the client area
    };
    // The box is never shown here, so the layout is activated by hand to make the child geometries
    // final before they are read.
    box.pnlMain->layout()->activate();
    const auto inBox = [&](QWidget* w) { return QRect(w->mapTo(&box, QPoint(0, 0)), w->size()); };
    for (const Place& p : std::vector<Place>{
             {"OKButton", box.OKButton, {150, 171, 77, 28}},
             {"WebBT", box.WebBT, {309, 171, 129, 27}},
             {"pnlMain", box.pnlMain, {10, 10, 460, 156}},
             {"ProductName", box.ProductName, {10, 10, 460, 36}},
             {"Version", box.Version, {10, 46, 460, 13}},
             {"Copyright", box.Copyright, {10, 59, 460, 17}},
         }) {
        SCOPED_TRACE(p.Name);
        EXPECT_EQ(inBox(p.Widget), p.Geometry);
    }

    struct Look {
        const char* Name;
        QWidget* Widget;
        QString Family;
        int Pixels;
        bool Bold;
    };
    for (const Look& l : std::vector<Look>{
             {"form", &box, "Arial", 13, false},
             {"OKButton", box.OKButton, "MS Sans Serif", 12, true},
             {"ProductName", box.ProductName, "Arial", 24, true},
             {"Version", box.Version, "Arial", 12, true},
             {"Copyright", box.Copyright, "Arial", 12, false},
         }) {
        SCOPED_TRACE(l.Name);
        EXPECT_EQ(l.Widget->font().families().value(0), l.Family);
        EXPECT_EQ(l.Widget->font().pixelSize(), l.Pixels);
        EXPECT_EQ(l.Widget->font().bold(), l.Bold);
        // Where the designed face is missing, one with its metrics stands in.
        const QString resolved = QFontInfo(l.Widget->font()).family();
        // The designed family is kept in the font request, but the face actually resolved may be
        // the metric-compatible substitute.
        EXPECT_TRUE(resolved == l.Family || resolved == QStringLiteral("Liberation Sans")) << resolved.toStdString();
        EXPECT_EQ(l.Widget->palette().color(QPalette::WindowText), QColor(Qt::black));
    }
    for (QLabel* label : {box.ProductName, box.Version, box.Copyright}) {
        EXPECT_EQ(label->alignment(), Qt::AlignHCenter | Qt::AlignTop);
        EXPECT_EQ(label->palette().color(QPalette::Window), lime);
    }
    EXPECT_EQ(box.ProductName->text(), QStringLiteral("Product"));
    EXPECT_EQ(box.Version->text(), QStringLiteral("UI Version #.##"));

    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
    EXPECT_FALSE(box.OKButton->icon().isNull());
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_EQ(box.WebBT->text(), QStringLiteral("ZEQ web site..."));
    EXPECT_FALSE(box.WebBT->isDefault());
    EXPECT_EQ(box.WebBT->iconSize(), QSize(16, 16));
}

TEST_F(AboutBoxTest, CopyrightShowsItsAmpersandAsItIs)
{
    TAboutBox box;
    box.pnlMain->layout()->activate();
    const QString notice = TAboutBox::CopyrightNotice();
    ASSERT_TRUE(notice.contains(QLatin1Char('&')));
    EXPECT_EQ(box.Copyright->text(), notice);
    // Taken as a mnemonic, the ampersand would not be drawn and the label
    // would want less room than the whole notice.
    const QFontMetrics metrics(box.Copyright->font());
    // The size hint must cover the full notice. The next check proves that dropping the ampersand
    // would shorten it, so a hint that only covered the shorter text would be caught.
    EXPECT_GE(box.Copyright->sizeHint().width(), metrics.horizontalAdvance(notice));
    EXPECT_LT(metrics.horizontalAdvance(QString(notice).remove(QLatin1Char('&'))), metrics.horizontalAdvance(notice));
    EXPECT_LE(metrics.horizontalAdvance(notice), box.Copyright->width());
}

TEST_F(AboutBoxTest, ShowingFillsTitleAndInterfaceVersionWithoutTheReleaseNumber)
{
    struct Case {
        const char* Name;
        QString File;
        QString Version;
    };
    const std::vector<Case> cases = {
        {"file version 1.0.1.0", QStringLiteral(ZEQ_VERSION_FIXTURE_DIR "/all_fields"), "UI Version 1.0 Build 0"},
        {"file version 2.3.4.5", QStringLiteral(ZEQ_VERSION_FIXTURE_DIR "/numbers_and_flags"), "UI Version 2.3 Build 5"},
        {"the running program (1.0.1.0)", QString(), "UI Version 1.0 Build 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TAboutBox box;
        if (!c.File.isEmpty())
            box.SetVersionFileName(c.File);
        QString title;
        QString version;
        // The texts are read while the box is open, because showing is what fills them in.
        const int result = ShowAndPressOK(box, [&](TAboutBox& shown) {
            title = shown.ProductName->text();
            version = shown.Version->text();
        });
        EXPECT_EQ(result, QDialog::Accepted);
        // The title keeps its trailing space.
        EXPECT_EQ(title, QStringLiteral("ZEQ Designer "));
        EXPECT_EQ(version, c.Version);
    }
}

TEST_F(AboutBoxTest, OpensCentredOnTheScreenAndOKClosesIt)
{
    TAboutBox box;
    QPoint centre;
    ShowAndPressOK(box, [&](TAboutBox& shown) {
        EXPECT_TRUE(shown.isModal());
        centre = shown.geometry().center();
    });
    EXPECT_FALSE(box.isVisible());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // Allows two pixels of Manhattan distance for the rounding of halving the box and screen
    // sizes.
    EXPECT_LE((centre - screenCentre).manhattanLength(), 2);
}

TEST_F(AboutBoxTest, OnlyOKClosesTheBoxNotEscapeNorTheWindowSystem)
{
    TAboutBox box;
    bool openAfterEscape = false;
    bool openAfterCloseRequest = false;
    const int result = ShowAndPressOK(box, [&](TAboutBox& shown) {
        // Escape is sent both to the dialog and to the focused OK button, so neither route may
        // reject the box.
        QTest::keyClick(&shown, Qt::Key_Escape);
        QTest::keyClick(shown.OKButton, Qt::Key_Escape);
        openAfterEscape = shown.isVisible();
        // What Alt+F4 or a window manager's close sends.
        shown.windowHandle()->close();
        openAfterCloseRequest = shown.isVisible();
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterCloseRequest);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, ButtonCaptionsAreBlackWhateverTheDesktopTheme)
{
    // The dark palette is application-wide. It is put back at the end so that later tests see the
    // original; the checks inside use EXPECT, so a failure still reaches the restore.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::WindowText, Qt::white);
    QApplication::setPalette(dark);
    {
        TAboutBox box;
        for (QPushButton* button : {box.OKButton, box.WebBT}) {
            SCOPED_TRACE(button->objectName().toStdString());
            EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::black));
            // On a face light enough for black to read.
            EXPECT_GT(button->palette().color(QPalette::Button).lightness(), 160);
        }
    }
    QApplication::setPalette(before);
}

TEST_F(AboutBoxTest, AVersionThatCannotBeReadLeavesShowingAndTheBoxStaysHidden)
{
    TAboutBox box;
    // A path that does not exist, so reading its version info fails.
    box.SetVersionFileName(FDir.filePath(QStringLiteral("missing-program")));
    // Runs once the event loop turns: inside the modal loop if the box was
    // shown after all, or at the processEvents below.
    bool shown = false;
    QTimer::singleShot(0, &box, [&] {
        shown = box.isVisible();
        // Accepting keeps the test from hanging if the box does open.
        box.accept();
    });
    try {
        box.ShowModal();
        ADD_FAILURE() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("GetFileVersionInfoSize error #:2"));
    }
    // If ShowModal threw before any loop ran, this is where the timer fires. It then sees the box
    // still hidden.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_FALSE(box.isVisible());
}

TEST_F(AboutBoxTest, WebButtonOpensTheMakersSiteAndTheBoxStaysOpenWhateverTheDesktopSays)
{
    // Whether the desktop reports success or failure in opening the address, the box stays open
    // and shows no message.
    for (bool desktopOpens : {true, false}) {
        SCOPED_TRACE(desktopOpens);
        // The recorder's constructor argument sets what the desktop reports when asked to open the
        // address.
        TUrlOpenRecorder browser(desktopOpens);
        TAboutBox box;
        bool openAfterClick = false;
        ShowAndPressOK(box, [&](TAboutBox& shown) {
            QTest::mouseClick(shown.WebBT, Qt::LeftButton);
            openAfterClick = shown.isVisible();
        });
        EXPECT_EQ(browser.Opened(), QList<QUrl>{TAboutBox::WebSiteAddress()});
        EXPECT_EQ(TAboutBox::WebSiteAddress().scheme(), QStringLiteral("https"));
        EXPECT_TRUE(openAfterClick);
    }
    EXPECT_TRUE(FMessages.Messages().isEmpty());
}

TEST_F(AboutBoxTest, GlobeGlyphHasItsGreyedFormBeside)
{
    // The left 16 columns hold the normal glyph and the right 16 its greyed form.
    const QImage bitmap = GlobeGlyphBitmap();
    ASSERT_EQ(bitmap.size(), QSize(32, 16));
    int drawn = 0;
    int coloured = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb normal = bitmap.pixel(x, y);
            const QRgb greyed = bitmap.pixel(x + 16, y);
            // Same shape...
            EXPECT_EQ(qAlpha(normal), qAlpha(greyed)) << x << "," << y;
            if (qAlpha(normal) == 0)
                continue;
            ++drawn;
            // Counts a pixel as coloured when its three channels are not all equal.
            coloured += qRed(normal) != qBlue(normal) || qGreen(normal) != qBlue(normal);
            // ...all grey on the right.
            EXPECT_TRUE(qRed(greyed) == qGreen(greyed) && qGreen(greyed) == qBlue(greyed)) << x << "," << y;
        }
    }
    // A disc 13 pixels across covers about 133 pixels.
    EXPECT_GT(drawn, 120);  // a disc of 13 pixels across, not a speck
    EXPECT_LT(drawn, 256);  // with transparent corners
    EXPECT_GT(coloured, drawn / 2);
    EXPECT_EQ(qAlpha(bitmap.pixel(0, 0)), 0);

    const QIcon icon = GlobeGlyphIcon();
    // Converting to the bitmap's format makes the QImage comparison a comparison of pixels rather
    // than of formats.
    const auto image = [&](QIcon::Mode mode) {
        return icon.pixmap(16, 16, mode).toImage().convertToFormat(bitmap.format());
    };
    const QImage enabled = image(QIcon::Normal);
    const QImage disabled = image(QIcon::Disabled);
    EXPECT_EQ(enabled, bitmap.copy(0, 0, 16, 16));
    EXPECT_EQ(disabled, bitmap.copy(16, 0, 16, 16));
}

// The environment's tear-down sees whether the U-value objects still exist.
TEST_F(AboutBoxTest, EnvironmentIsReleasedBeforeTheUvalueObjects)
{
    struct Way {
        const char* Name;
        std::function<void(std::unique_ptr<TAboutBox>&)> Free;
    };
    const std::vector<Way> ways = {
        {"freed by its owner", [](std::unique_ptr<TAboutBox>& box) { FreeForm(box); }},
        {"deleted", [](std::unique_ptr<TAboutBox>& box) { box.reset(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.Name);
        std::vector<bool> uvalueAliveAtEnvironmentEnd;
        // The stage's tear-down records whether the U-value default font still exists when the
        // environment is released. One true entry means the environment went exactly once, with
        // the U-value objects still alive.
        RegisterEnvironmentStage(
            TEnvironmentStage::InternetChecker, [](TZeqSingle&) {},
            [&](TZeqSingle&) { uvalueAliveAtEnvironmentEnd.push_back(uvalue::DefaultFont != nullptr); });
        auto box = std::make_unique<TAboutBox>();
        ASSERT_NE(box->ZeqSingle(), nullptr);
        ASSERT_NE(box->UvalueSingle(), nullptr);
        way.Free(box);
        // Both ways of freeing must leave the owning pointer null.
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(uvalueAliveAtEnvironmentEnd, std::vector<bool>{true});
        // After the box is gone the U-value objects are gone too.
        EXPECT_EQ(uvalue::DefaultFont, nullptr);
        EXPECT_TRUE(RegisteredSingletonClassNames().empty());
    }
}

TEST_F(AboutBoxTest, WithoutAnEnvironmentNoBoxIsMadeAndTheUvalueObjectsAreGone)
{
    // Without the shared data folder no environment can be made. The constructor must throw, and
    // it must still leave the U-value globals cleared.
    ASSERT_TRUE(QDir(FDir.filePath(QStringLiteral("ZEQ/ZEQ Designer"))).removeRecursively());
    EXPECT_THROW(TAboutBox box, EDatabaseError);
    EXPECT_EQ(uvalue::DefaultFont, nullptr);
    EXPECT_EQ(uvalue::USectionsToPrint, nullptr);
}

TEST_F(AboutBoxTest, BaseFormDefaultsAndItsHoldOnTheUvalueObjects)
{
    {
        // The base form on its own sets the U-value default font and registers exactly one
        // singleton. Leaving the scope must clear that font.
        TfrmZeqBase form;
        EXPECT_EQ(form.objectName(), QStringLiteral("frmZeqBase"));
        EXPECT_EQ(form.windowTitle(), QStringLiteral("frmZeqBase"));
        EXPECT_EQ(form.size(), QSize(848, 410));
        EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
        EXPECT_EQ(form.font().families().value(0), QStringLiteral("Tahoma"));
        EXPECT_EQ(form.font().pixelSize(), 11);
        ASSERT_NE(form.UvalueSingle(), nullptr);
        EXPECT_NE(uvalue::DefaultFont, nullptr);
        // The base form alone holds no environment.
        EXPECT_EQ(RegisteredSingletonClassNames().size(), 1u);
    }
    EXPECT_EQ(uvalue::DefaultFont, nullptr);
}

}  // namespace
}  // namespace zeq
