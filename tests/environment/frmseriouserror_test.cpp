// The fault dialog: its stored layout and texts, and its two ways out.
#include "environment/seriouserror.h"
#include "environment/ui/frmseriouserror.h"
#include "platform/crashreporter.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace zeq;

namespace {

// Acts on the dialog once it is shown modally.
void WhenShown(std::function<void(TfrmSeriousError&)> action)
{
    // The zero-delay timer only fires once an event loop runs, which happens inside the modal
    // dialog's own loop, so the action finds the dialog already up; the call must come before the
    // one that shows the dialog.
    QTimer::singleShot(0, [action] {
        auto* dialog = qobject_cast<TfrmSeriousError*>(QApplication::activeModalWidget());
        // A failed assertion here returns only from this callback, so the action is not run.
        ASSERT_NE(dialog, nullptr);
        action(*dialog);
    });
}

TEST(SeriousErrorDialog, StoredLayoutAndTexts)
{
    TfrmSeriousError form;
    EXPECT_EQ(form.windowTitle(), "ZEQ Error");
    // These are the form's stored pixel values; a change to the form's layout has to be matched
    // here.
    EXPECT_EQ(form.size(), QSize(550, 355));
    EXPECT_EQ(form.font().pixelSize(), 12);
    EXPECT_EQ(form.memErrors()->geometry(), QRect(8, 8, 534, 137));
    EXPECT_TRUE(form.memErrors()->isReadOnly());
    EXPECT_EQ(form.Label1()->geometry(), QRect(40, 168, 471, 100));
    EXPECT_EQ(form.Label1()->alignment(), Qt::AlignCenter);
    EXPECT_TRUE(form.Label1()->wordWrap());
    EXPECT_EQ(form.Label1()->font().pixelSize(), 19);
    EXPECT_EQ(form.Label1()->text(),
              "ZEQ Has encountered the above error(s). These are often due to permission problems. This will cause "
              "issues and needs to be resolved, Please contact your technical support team.");
    EXPECT_EQ(form.btnHalt()->geometry(), QRect(232, 288, 75, 51));
    EXPECT_EQ(form.btnHalt()->text(), "Exit ZEQ");
}

TEST(SeriousErrorDialog, ButtonChoosesExitAndCloseBoxChoosesToGoOn)
{
    // Each case pairs a way of ending the dialog with the choice ShowSeriousErrorDialog must
    // return for it.
    struct Case {
        const char* name;
        std::function<void(TfrmSeriousError&)> act;
        TSeriousErrorChoice expected;
    };
    const Case cases[] = {
        {"Exit ZEQ", [](TfrmSeriousError& d) { QTest::mouseClick(d.btnHalt(), Qt::LeftButton); },
         TSeriousErrorChoice::ExitProgram},
        {"close box", [](TfrmSeriousError& d) { d.close(); }, TSeriousErrorChoice::Continue},
        {"Escape, then the close box",
         [](TfrmSeriousError& d) {
             QTest::keyClick(&d, Qt::Key_Escape);
             EXPECT_TRUE(d.isVisible());  // no cancel button: Escape does nothing
             d.close();
         },
         TSeriousErrorChoice::Continue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString listed;
        // The action is queued before the blocking dialog call below; `listed` is captured by
        // reference and read only after that call returns.
        WhenShown([&](TfrmSeriousError& d) {
            listed = d.memErrors()->toPlainText();
            c.act(d);
        });
        // The list text, trailing newline included, comes back in the dialog unchanged, as the
        // next line checks.
        EXPECT_EQ(ShowSeriousErrorDialog("Line one\nLine two\n"), c.expected);
        EXPECT_EQ(listed, "Line one\nLine two\n");
    }
}

// While the list is up, a failure reaching the crash reporter ends the
// program silently instead of bringing up a report over the dialog.
TEST(SeriousErrorDialog, CrashReporterEndsSilentlyOnlyWhileTheListIsShown)
{
    bool silentWhileShown = false;
    TSeriousErrorPresenter previous = SetSeriousErrorPresenter([&](const QString&) {
        silentWhileShown = TCrashReporter::EndSilently();
        return TSeriousErrorChoice::Continue;
    });
    ShowSeriousErrors("Line\n");
    SetSeriousErrorPresenter(previous);
    EXPECT_TRUE(silentWhileShown);
    // Once ShowSeriousErrors has returned, the silent mode is off again.
    EXPECT_FALSE(TCrashReporter::EndSilently());
    // A reporter that would let the program go on: only the silent mode ends it.
    EXPECT_EXIT(
        {
            TCrashReporter::SetPresenter([](const TCrashReport&) { return TCrashAction::Continue; });
            SetSeriousErrorPresenter([](const QString&) {
                // This runs in the death test's child: the reporter's presenter returns Continue,
                // so an exit with code 1 comes from the silent mode; if the program went on,
                // _Exit(3) would make the exit code differ and the test fail.
                TCrashReporter::HandleException(std::make_exception_ptr(std::runtime_error("boom")), "test");
                return TSeriousErrorChoice::Continue;
            });
            ShowSeriousErrors("Line\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(1), "");
}

}  // namespace
