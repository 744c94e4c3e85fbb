// The filter bar, match and error navigation, several files as one log, and
// following a file while it grows.
#include "app/filterbar.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <functional>

namespace zeq {
namespace {

using test::LogRow;
using test::WriteLogFile;

// Waits (up to `ms`) for `done`, letting the event loop run.
bool WaitFor(const std::function<bool()>& done, int ms = 3000)
{
    // Polls in 20 ms steps, so the default 3000 ms gives 150 checks with a wait after each. A
    // final check follows, so a condition met during the last wait still counts.
    for (int waited = 0; waited < ms; waited += 20) {
        if (done())
            return true;
        QTest::qWait(20);
    }
    return done();
}

// Each test gets the good file open in an active window and a pointer to its filter bar. Key
// clicks sent to the window, such as Ctrl+F, F3 and Ctrl+E, rely on that window being active.
class SearchTest : public ViewerWindowTest {
protected:
    void SetUp() override
    {
        ViewerWindowTest::SetUp();
        FWindow = StartWithGoodFile();
        FWindow->activateWindow();
        // Stops the test here if the window never becomes active, since every shortcut below would
        // then go nowhere.
        ASSERT_TRUE(QTest::qWaitForWindowActive(FWindow.get()));
        FBar = Frame(*FWindow).pnlFilter;
    }

    // Lets the typing pause pass and the filter's worker finish.
    void Settle() const
    {
        // The wait comes before the check so that a filter still waiting out the pause, and not
        // yet marked pending, is not taken for a finished one.
        QTest::qWait(30);
        EXPECT_TRUE(WaitFor([this] { return !Frame(*FWindow).Model()->FilterPending(); }));
    }

    QString CurrentMessage() const
    {
        // Column 2 of the current row holds the event's message. siblingAtColumn keeps the same
        // row and parent.
        return Frame(*FWindow).vstTree->currentIndex().siblingAtColumn(2).data().toString();
    }

    std::unique_ptr<TfrmZeqEventLogViewer> FWindow;
    TFilterBar* FBar = nullptr;
};

TEST_F(SearchTest, TheFilterBarNarrowsTheTreeToMatchingEventsAndCountsThem)
{
    ASSERT_FALSE(FBar->isVisible());
    // The bar starts hidden. Ctrl+F must both show it and put the focus in its text box.
    QTest::keyClick(FWindow.get(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(FBar->isVisible());
    EXPECT_TRUE(FBar->edtText->hasFocus());

    struct Case {
        const char* Name;
        std::function<void(TFilterBar&)> Set;
        QStringList Days;
        QString Counts;  // the start of the match label
    };
    // Every case runs after the previous one was closed with Escape and the bar reopened, so each
    // Set starts from the bar as reopened.
    const std::vector<Case> cases = {
        {"text in title or detail, any case", [](TFilterBar& b) { QTest::keyClicks(b.edtText, QStringLiteral("DISK")); },
         {QStringLiteral("Mon 03 Feb")}, QStringLiteral("1 match in 1 session")},
        {"regular expression",
         [](TFilterBar& b) {
             // Matching ignores case here too: the pattern is lower case and matches "Save failed"
             // and "Unhandled", one error and one exception.
             b.edtText->setText(QStringLiteral("^(save|unhandled)"));
             b.chkRegularExpression->setChecked(true);
         },
         {QStringLiteral("Wed 05 Feb"), QStringLiteral("Mon 03 Feb")},
         QStringLiteral("2 matches in 2 sessions (1 err, 1 except)")},
        {"regular expression that does not compile",
         [](TFilterBar& b) {
             // The box is checked first, so "(unclosed" is taken as an expression that does not
             // compile. The tree is then empty, the label shows no count, and its tooltip holds
             // text.
             b.chkRegularExpression->setChecked(true);
             b.edtText->setText(QStringLiteral("(unclosed"));
         },
         {}, QString()},
        {"warnings only",
         [](TFilterBar& b) {
             // Each click toggles one type button. Buttons 0, 2 and 3 are clicked, so only button
             // 1 keeps the state the bar reopened with.
             for (int type : {0, 2, 3})
                 b.btnTypes[static_cast<std::size_t>(type)]->click();
         },
         {QStringLiteral("Thu 06 Feb"), QStringLiteral("Mon 03 Feb")}, QStringLiteral("2 matches in 2 sessions")},
        {"from a moment on",
         [](TFilterBar& b) {
             // From 5 Feb 08:30, which keeps Wed 05 and Thu 06. The date is set before the box is
             // checked, so the filter starts from the intended moment.
             b.dtpFrom->setDateTime(QDateTime(QDate(2025, 2, 5), QTime(8, 30)));
             b.chkFrom->setChecked(true);
         },
         {QStringLiteral("Thu 06 Feb"), QStringLiteral("Wed 05 Feb")}, QStringLiteral("5 matches in 2 sessions")},
        {"up to a minute, that minute included",
         [](TFilterBar& b) {
             // Until 4 Feb 00:10. The four matches expected in two sessions all lie under Mon 03
             // Feb.
             b.dtpUntil->setDateTime(QDateTime(QDate(2025, 2, 4), QTime(0, 10)));
             b.chkUntil->setChecked(true);
         },
         {QStringLiteral("Mon 03 Feb")}, QStringLiteral("4 matches in 2 sessions")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Set(*FBar);
        Settle();
        EXPECT_EQ(TopLevelTexts(*FWindow), c.Days);
        // An empty Counts marks the case whose expression does not compile; only then is the label
        // checked to carry no "match" text.
        if (c.Counts.isEmpty()) {
            EXPECT_FALSE(FBar->lblMatches->text().contains(QStringLiteral("match")));
            EXPECT_FALSE(FBar->lblMatches->toolTip().isEmpty());
        } else {
            EXPECT_TRUE(FBar->lblMatches->text().startsWith(c.Counts)) << FBar->lblMatches->text().toStdString();
        }
        // Escape closes the bar and brings every event back.
        QTest::keyClick(FBar->edtText, Qt::Key_Escape);
        EXPECT_FALSE(FBar->isVisible());
        Settle();
        // Three day rows mean every event is back after Escape.
        EXPECT_EQ(TopLevelTexts(*FWindow).size(), 3);
        // Reopened so that the next case's Set acts on an open bar.
        FBar->Open();
    }
}

TEST_F(SearchTest, TheBarSaysHowManyEventsTheExpressionCouldNotDecide)
{
    // A detail of 5000 'a' followed by "!" makes "(a+)+$" backtrack without end. The bar reports
    // that event as undecided, not as a match or a miss.
    WriteLogFile(FGoodFile, {LogRow{"06/02/2025 12:40:00", "Stuck", "D", std::string(5000, 'a') + "!"}});
    // Reads the appended row at once, without waiting for the follower's own poll.
    Frame(*FWindow).PollFollower();
    FBar->Open();
    FBar->chkRegularExpression->setChecked(true);
    FBar->edtText->setText(QStringLiteral("(a+)+$"));
    Settle();
    EXPECT_TRUE(FBar->lblMatches->text().contains(QStringLiteral("1 event could not be decided")))
        << FBar->lblMatches->text().toStdString();
    EXPECT_TRUE(FBar->lblMatches->toolTip().contains(QStringLiteral("1 event could not be decided")));
    // An expression every event answers says nothing of the kind.
    FBar->edtText->setText(QStringLiteral("a+!"));
    Settle();
    EXPECT_TRUE(FBar->lblMatches->text().startsWith(QStringLiteral("1 match in 1 session")))
        << FBar->lblMatches->text().toStdString();
    EXPECT_FALSE(FBar->lblMatches->text().contains(QStringLiteral("decided")));
}

TEST_F(SearchTest, F3AndShiftF3StepThroughTheMatchesExpandingAsTheyGo)
{
    FBar->Open();
    // F3 straight after the typing: the matches of what was typed, not yet filtered.
    FBar->edtText->setText(QStringLiteral("application finish"));
    QTreeView* tree = Frame(*FWindow).vstTree;
    const QString finish = QStringLiteral("Application Finish");
    struct Step {
        Qt::KeyboardModifiers Modifiers;
        QString Day;
    };
    // D (Thu 06), C (Wed 05), A (Mon 03), round to D, and back to A.
    const std::vector<Step> steps = {{Qt::NoModifier, QStringLiteral("Thu 06 Feb")},
                                     {Qt::NoModifier, QStringLiteral("Wed 05 Feb")},
                                     {Qt::NoModifier, QStringLiteral("Mon 03 Feb")},
                                     {Qt::NoModifier, QStringLiteral("Thu 06 Feb")},
                                     {Qt::ShiftModifier, QStringLiteral("Mon 03 Feb")}};
    // F3 walks the matches from the newest day down and wraps to the first. Shift+F3 steps back
    // from Thu 06 and wraps to Mon 03.
    for (const Step& step : steps) {
        QTest::keyClick(FWindow.get(), Qt::Key_F3, step.Modifiers);
        const QModelIndex current = tree->currentIndex();
        SCOPED_TRACE(step.Day.toStdString());
        EXPECT_EQ(CurrentMessage(), finish);
        // A match sits two levels below its day (day, session, event), so the grandparent row
        // holds the day's text.
        EXPECT_EQ(current.parent().parent().data().toString(), step.Day);
        // The match's session must be expanded and the row selected and shown in the detail area,
        // not only made current.
        EXPECT_TRUE(tree->isExpanded(current.parent()));
        EXPECT_TRUE(tree->selectionModel()->isRowSelected(current.row(), current.parent()));
        EXPECT_TRUE(Frame(*FWindow).DetailAreaVisible());
    }
}

TEST_F(SearchTest, NextErrorOrExceptionVisitsOnlyThoseAndWraps)
{
    // Ctrl+E goes to the next error or exception: Unhandled, Save failed, then back around to
    // Unhandled. Ctrl+Shift+E goes one step back to Save failed.
    const std::vector<std::pair<Qt::KeyboardModifiers, QString>> steps = {
        {Qt::ControlModifier, QStringLiteral("Unhandled")},
        {Qt::ControlModifier, QStringLiteral("Save failed")},
        {Qt::ControlModifier, QStringLiteral("Unhandled")},
        {Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("Save failed")},
    };
    for (const auto& [modifiers, title] : steps) {
        QTest::keyClick(FWindow.get(), Qt::Key_E, modifiers);
        EXPECT_EQ(CurrentMessage(), title);
    }
}

TEST_F(SearchTest, TheTreeShowsThePreviousFilterUntilTheWorkerIsDone)
{
    TframeZeqEventLogViewer& frame = Frame(*FWindow);
    FBar->Open();
    FBar->edtText->setText(QStringLiteral("disk"));
    // ApplyFilter starts the worker and returns at once. The tree still shows all three days and
    // the label shows the running note until Settle.
    frame.ApplyFilter();
    // Nothing waited for the matching: the old tree and a note that it runs.
    EXPECT_TRUE(frame.Model()->FilterPending());
    EXPECT_EQ(TopLevelTexts(*FWindow).size(), 3);
    EXPECT_EQ(FBar->lblMatches->text(), QStringLiteral("Filtering\u2026"));
    Settle();
    EXPECT_EQ(TopLevelTexts(*FWindow), QStringList{QStringLiteral("Mon 03 Feb")});
    EXPECT_TRUE(FBar->lblMatches->text().startsWith(QStringLiteral("1 match in 1 session")));
}

TEST_F(SearchTest, FilteringKeepsTheSelectedEventWhenItStillShows)
{
    // The path reads top-level row 2, its first session, its third event.
    ExpandAll(*FWindow);
    Click(*FWindow, At(*FWindow, {2, 0, 2}));  // "Low disk"
    FBar->Open();
    FBar->edtText->setText(QStringLiteral("low"));
    // "low" still matches "Low disk", so the current row and the detail text survive the new
    // filter.
    Settle();
    EXPECT_EQ(CurrentMessage(), QStringLiteral("Low disk"));
    EXPECT_EQ(Frame(*FWindow).memEventDetails->toPlainText(), QStringLiteral("disk 90% full"));
}

// Two months of one program: session S ran over the month's end.
class SeveralFilesTest : public ViewerWindowTest {
protected:
    // A Logs folder with two month files. Session S starts in January's file on 31 Jan and
    // finishes in February's on 01 Feb; T only starts.
    void SetUp() override
    {
        ViewerWindowTest::SetUp();
        FLogs = FDir.filePath(QStringLiteral("Logs"));
        ASSERT_TRUE(QDir().mkpath(FLogs));
        FJanuary = FLogs + QStringLiteral("/prog_202501.zeqlog");
        FFebruary = FLogs + QStringLiteral("/prog_202502.zeqlog");
        WriteLogFile(FJanuary, {LogRow{"31/01/2025 23:50:00", "Application Start", "S"},
                                LogRow{"20/01/2025 10:00:00", "Application Start", "T"}});
        WriteLogFile(FFebruary, {LogRow{"01/02/2025 00:10:00", "Application Finish", "S"}});
    }

    void ExpectOneLog(TfrmZeqEventLogViewer& window)
    {
        // The days are listed newest first. S's finish on 01 Feb adds no day of its own, and the
        // session stays under its start day.
        EXPECT_EQ(TopLevelTexts(window), (QStringList{QStringLiteral("Fri 31 Jan"), QStringLiteral("Mon 20 Jan")}));
        // One session with its start from January and its finish from February.
        EXPECT_EQ(At(window, {0, 0}, 2).data().toString(), QString());
        EXPECT_EQ(Frame(window).vstTree->model()->rowCount(At(window, {0, 0})), 2);
        EXPECT_TRUE(FReports.empty());
    }

    QString FLogs, FJanuary, FFebruary;
};

TEST_F(SeveralFilesTest, AFolderOrSeveralFilesShowAsOneLog)
{
    {
        SCOPED_TRACE("Open Folder");
        auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
        // The folder dialog is replaced by a runner that returns FLogs, so no dialog opens.
        window->SetFolderDialogRunner([this] { return FLogs; });
        window->actOpenFolder->trigger();
        ExpectOneLog(*window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Logs - ZEQ Event Log Viewer"));
    }
    {
        SCOPED_TRACE("files on the command line");
        // The files are given in reverse order and still yield the same tree. The title names the
        // first argument and counts the rest.
        auto window = StartWindow({QStringLiteral("zeq-event-log-viewer"), FFebruary, FJanuary});
        ExpectOneLog(*window);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("prog_202502.zeqlog and 1 more - ZEQ Event Log Viewer"));
    }
    {
        SCOPED_TRACE("folder on the command line");
        auto window = StartWindow({QStringLiteral("zeq-event-log-viewer"), FLogs});
        ExpectOneLog(*window);
    }
    {
        SCOPED_TRACE("dropped folder");
        auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(FLogs)});
        // The window must accept the drag-enter before the drop is sent, as in a real drag. The
        // drop loads later, hence the WaitFor.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &enter);
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &drop);
        ASSERT_TRUE(WaitFor([&] { return !TopLevelTexts(*window).isEmpty(); }));
        ExpectOneLog(*window);
    }
}

TEST_F(SeveralFilesTest, AFolderWithoutLogsGivesAnEmptyTreeAndAStatusMessage)
{
    const QString empty = FDir.filePath(QStringLiteral("nothing"));
    ASSERT_TRUE(QDir().mkpath(empty));
    auto window = StartWithGoodFile();
    // Opening an empty folder replaces the good file's tree with an empty one. The only note is in
    // the status bar; no box and no report.
    window->SetFolderDialogRunner([empty] { return empty; });
    window->actOpenFolder->trigger();
    EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 0);
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(QStringLiteral("No log files"))) <<
        window->statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(FReports.empty());
    EXPECT_TRUE(FMessages.Messages().isEmpty());
}

TEST_F(ViewerWindowTest, TheSelectedSessionsStartAndFinishFollowTheRowsThatSetThem)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    frame.vstTree->expand(At(*window, {2}));
    // Session B has a start at 10:00 and no finish, so the finish label starts empty.
    Click(*window, At(*window, {2, 1}));  // session B: started, not finished
    ASSERT_EQ(frame.lblSessionStart->text(), QStringLiteral("03/02/2025 10:00:00"));
    ASSERT_EQ(frame.lblSessionFinish->text(), QString());

    // B's finish is appended. The same row stays current, its column 2 turns empty, and the finish
    // label takes the new row's time while the start stays as it was.
    WriteLogFile(FGoodFile, {LogRow{"03/02/2025 10:30:00", "Application Finish", "B"}});
    frame.PollFollower();
    EXPECT_EQ(frame.vstTree->currentIndex().siblingAtColumn(2).data().toString(), QString());  // finished now
    EXPECT_TRUE(frame.DetailAreaVisible());
    EXPECT_EQ(frame.lblSessionStart->text(), QStringLiteral("03/02/2025 10:00:00"));
    EXPECT_EQ(frame.lblSessionFinish->text(), QStringLiteral("03/02/2025 10:30:00"));

    // An event selected instead: its detail stays as it was.
    frame.vstTree->expand(At(*window, {2, 1}));
    // With an event selected, the session panel is hidden, and a new row for B must not rewrite
    // the event's detail text.
    Click(*window, At(*window, {2, 1, 1}));
    const QString detail = frame.memEventDetails->toPlainText();
    WriteLogFile(FGoodFile, {LogRow{"03/02/2025 10:00:00", "Application Start", "B"}});
    frame.PollFollower();
    EXPECT_EQ(frame.memEventDetails->toPlainText(), detail);
    EXPECT_FALSE(frame.pnlSessionDetail->isVisibleTo(&frame));
}

TEST_F(ViewerWindowTest, AFollowedFileGrowsInPlaceAndTroubleIsReportedUntilItIsReadableAgain)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    // Following is on by default. The waits below rely on the follower's own polling, not on
    // PollFollower.
    ASSERT_TRUE(window->actFollow->isChecked());
    frame.vstTree->expand(At(*window, {2}));
    frame.vstTree->expand(At(*window, {2, 0}));
    Click(*window, At(*window, {2, 0, 2}));  // "Low disk"

    // A new event in session D and a new session E on a new day.
    WriteLogFile(FGoodFile, {LogRow{"06/02/2025 12:40:00", "Late", "D", "", 2},
                             LogRow{"07/02/2025 09:00:00", "Application Start", "E"}});
    // The new day Fri 07 goes to the top and moves the others down: Thu 06 to index 1, Mon 03 from
    // 2 to 3.
    ASSERT_TRUE(WaitFor([&] { return TopLevelTexts(*window).value(0) == QStringLiteral("Fri 07 Feb"); }));
    EXPECT_EQ(TopLevelTexts(*window).size(), 4);
    // D had three events; the appended "Late" makes four.
    EXPECT_EQ(frame.vstTree->model()->rowCount(At(*window, {1, 0})), 4);  // D has the new event
    EXPECT_EQ(frame.vstTree->currentIndex().siblingAtColumn(2).data().toString(), QStringLiteral("Low disk"));
    // Expansion follows the row that moved, not the index it had.
    EXPECT_TRUE(frame.vstTree->isExpanded(At(*window, {3})));
    EXPECT_EQ(window->lblStatusCounts->text(), QStringLiteral("4 days, 5 sessions, 14 events, 2 errors, 1 exception"));

    // Deleted: the tree keeps what it showed and the status bar says why.
    const QString kept = FDir.filePath(QStringLiteral("kept.zeqlog"));
    // Renaming the file away makes it vanish for the follower. The status bar names the missing
    // path while the tree keeps its four days.
    ASSERT_TRUE(QFile::rename(FGoodFile, kept));
    ASSERT_TRUE(WaitFor([&] { return window->statusBar()->currentMessage().contains(FGoodFile); }));
    EXPECT_EQ(TopLevelTexts(*window).size(), 4);

    // Replaced by something that is not a log.
    {
        QFile file(FGoodFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x', which is not a log. The tree is kept and the status bar still names
        // the file.
        file.write(QByteArray(4096, 'x'));
    }
    frame.PollFollower();
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(FGoodFile));
    EXPECT_EQ(TopLevelTexts(*window).size(), 4);

    // Back: following resumes.
    ASSERT_TRUE(QFile::remove(FGoodFile));
    // With the original content back, the status bar reports the follower running again, and a new
    // session F on 08 Feb then shows at the top.
    ASSERT_TRUE(QFile::rename(kept, FGoodFile));
    ASSERT_TRUE(WaitFor([&] { return window->statusBar()->currentMessage().startsWith(QStringLiteral("Following again")); }));
    WriteLogFile(FGoodFile, {LogRow{"08/02/2025 09:00:00", "Application Start", "F"}});
    EXPECT_TRUE(WaitFor([&] { return TopLevelTexts(*window).value(0) == QStringLiteral("Sat 08 Feb"); }));
    EXPECT_TRUE(FReports.empty());
}

}  // namespace
}  // namespace zeq
