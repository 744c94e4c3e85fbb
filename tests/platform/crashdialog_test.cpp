/*
 * Checks the crash report dialog from four sides: what it shows for a report, the details section
 * that opens and closes, copying the report to the clipboard, and how each way of closing becomes
 * a TCrashAction. A further test goes through the modal ShowCrashReportDialog helper. The last
 * test covers the application side: an exception thrown inside a Qt event handler must reach the
 * crash reporter's presenter and not escape the event loop. Every case builds its report with
 * SampleReport, and only the CanContinue flag and the optional Summary change between cases.
 */
#include "platform/crashreporter.h"
#include "platform/ui/application.h"
#include "platform/ui/crashdialog.h"

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <stdexcept>

namespace zeq {
namespace {

// The report content is fixed. canContinue decides whether the Continue button is enabled, and
// what closing through the window frame means.
TCrashReport SampleReport(bool canContinue)
{
    TCrashReport report;
    report.Where = "Open command";
    report.ClassName = "EDatabaseError";
    report.Message = "/home/u/a.zeqlog: file is not a database";
    report.StackTrace = " 0# zeq::GetEventSessions\n 1# main\n";
    report.CanContinue = canContinue;
    return report;
}

TEST(CrashReportDialogTest, ShowsMessageClassAndStackAndCopiesTheReport)
{
    const TCrashReport report = SampleReport(true);
    TCrashReportDialog dialog(report);
    EXPECT_EQ(dialog.lblMessage->text(), QStringLiteral("/home/u/a.zeqlog: file is not a database"));
    EXPECT_EQ(dialog.lblClass->text(), QStringLiteral("Error class: EDatabaseError"));
    // The text box holds the whole report text, so it includes the stack trace, not just the
    // message.
    EXPECT_EQ(dialog.memReport->toPlainText(), QString::fromStdString(report.Text()));
    EXPECT_TRUE(dialog.memReport->toPlainText().contains(QStringLiteral("zeq::GetEventSessions")));

    // The clipboard is cleared first, so a match afterwards can only come from the Copy button.
    QGuiApplication::clipboard()->clear();
    dialog.btnCopy->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(report.Text()));
}

TEST(CrashReportDialogTest, LeadsWithTheSummaryAndKeepsClassAndStackUnderClosedDetails)
{
    TCrashReport report = SampleReport(true);
    report.Summary = "The log file /home/u/a.zeqlog could not be read: file is not a database.";
    TCrashReportDialog dialog(report);
    // isVisible only becomes true for child widgets once the window is shown and exposed. Without
    // this step every visibility check would read false.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.lblLead->text(), QString::fromStdString(report.Summary));
    EXPECT_TRUE(dialog.lblLead->isVisible());
    // Collapsed: neither the class, the stack nor the raw message is shown.
    EXPECT_FALSE(dialog.btnDetails->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(dialog.lblClass), static_cast<QWidget*>(dialog.memReport),
                       static_cast<QWidget*>(dialog.lblMessage)})
        EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
    // The collapsed height is stored so the test can show that opening the details grows the
    // dialog.
    const int collapsedHeight = dialog.height();

    dialog.btnDetails->click();
    EXPECT_TRUE(dialog.lblClass->isVisible());
    EXPECT_TRUE(dialog.memReport->isVisible());
    EXPECT_TRUE(dialog.memReport->toPlainText().contains(QStringLiteral("zeq::GetEventSessions")));
    EXPECT_GT(dialog.height(), collapsedHeight);

    dialog.btnDetails->click();
    EXPECT_FALSE(dialog.memReport->isVisible());
}

TEST(CrashReportDialogTest, WithoutASummaryLeadsWithAPlainSentenceAndTheMessage)
{
    // With no Summary and CanContinue false, the lead is a fixed sentence. The raw message is
    // visible outside the details, while the report text stays hidden.
    TCrashReportDialog dialog(SampleReport(false));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.lblLead->text(), QStringLiteral("An error occurred from which the program cannot recover."));
    EXPECT_TRUE(dialog.lblMessage->isVisible());
    EXPECT_FALSE(dialog.memReport->isVisible());
}

TEST(CrashReportDialogTest, ButtonsDecideWhetherTheProgramGoesOn)
{
    struct Case {
        const char* Name;
        bool CanContinue;
        std::function<void(TCrashReportDialog&)> Act;
        TCrashAction Expected;
    };
    // Closing through the frame (reject) means Continue when the program can go on, and
    // CloseProgram when it cannot.
    const std::vector<Case> cases = {
        {"continue", true, [](TCrashReportDialog& d) { d.btnContinue->click(); }, TCrashAction::Continue},
        {"close program", true, [](TCrashReportDialog& d) { d.btnClose->click(); }, TCrashAction::CloseProgram},
        {"closed by the frame", true, [](TCrashReportDialog& d) { d.reject(); }, TCrashAction::Continue},
        {"closed by the frame, cannot go on", false, [](TCrashReportDialog& d) { d.reject(); },
         TCrashAction::CloseProgram},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TCrashReportDialog dialog(SampleReport(c.CanContinue));
        // The Continue button is enabled exactly when the report allows continuing.
        EXPECT_EQ(dialog.btnContinue->isEnabled(), c.CanContinue);
        c.Act(dialog);
        EXPECT_EQ(dialog.Action(), c.Expected);
    }
}

TEST(CrashReportDialogTest, ShownModallyAndAnsweredReturnsTheAnswer)
{
    // The zero-delay timer only fires once the modal dialog's own event loop is running. It then
    // clicks Continue on the visible dialog; without it, the call below would never return.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<TCrashReportDialog*>(w); dialog && dialog->isVisible())
                dialog->btnContinue->click();
    });
    EXPECT_EQ(ShowCrashReportDialog(SampleReport(true)), TCrashAction::Continue);
}

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        // Only User events throw. Every other event goes to the base class, so the object keeps
        // working after a throw.
        if (e->type() == QEvent::User)
            throw std::runtime_error("thrown in an event handler");
        return QObject::event(e);
    }
};

TEST(ZeqApplicationTest, ExceptionLeavingAnEventHandlerReachesTheCrashReporter)
{
    std::vector<TCrashReport> reports;
    // The recording presenter answers Continue, so the test process goes on after the report.
    TCrashPresenter previous = TCrashReporter::SetPresenter([&](const TCrashReport& r) {
        reports.push_back(r);
        return TCrashAction::Continue;
    });
    ThrowingObject target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    // Delivering the posted event now makes the throw happen inside this call, where the
    // application's event handling has to catch it.
    QCoreApplication::sendPostedEvents(&target, QEvent::User);
    // The loop goes on afterwards.
    QEvent later(QEvent::Timer);
    // A later event reaching the same object without throwing shows that event handling is still
    // working.
    EXPECT_NO_THROW(QCoreApplication::sendEvent(&target, &later));
    TCrashReporter::SetPresenter(std::move(previous));

    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Where, "event handler");
    EXPECT_EQ(reports[0].Message, "thrown in an event handler");
}

}  // namespace
}  // namespace zeq
