// The desktop comforts of the main window: shortcuts, status bar and title,
// drag and drop, remembered settings, recent files, the open dialog's first
// folder, copying, export, and reads that keep the window responsive.
#include "app/model/logtotals.h"
#include "app/filterbar.h"
#include "app/treeexport.h"
#include "app/viewersettings.h"
#include "windowfixture.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>
#include <nlohmann/json.hpp>
#include <thread>

namespace zeq {
namespace {

using test::LogRow;
using test::WriteLogFile;

// Returns the status bar's counts label as shown. It reads empty both before any file is open and
// after an open that failed.
QString StatusCounts(TfrmZeqEventLogViewer& window)
{
    return window.lblStatusCounts->text();
}

// Key clicks reach the window's shortcuts only once it has focus, so this waits until the window
// system reports the window active. Being an ASSERT in a helper, a failure returns from here only,
// and the calling test runs on.
void Activate(QWidget& window)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

TEST_F(ViewerWindowTest, TitleAndStatusBarNameTheFileAndCountWhatItHolds)
{
    // Only the program name is given as the argument list, so the window starts with no file, no
    // counts and Reload disabled.
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZEQ Event Log Viewer"));
    EXPECT_EQ(window->lblStatusFile->text(), QStringLiteral("No log file open"));
    EXPECT_EQ(StatusCounts(*window), QString());
    EXPECT_FALSE(window->actReload->isEnabled());

    OpenThroughDialog(*window, FGoodFile);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("good.zeqlog - ZEQ Event Log Viewer"));
    EXPECT_EQ(window->lblStatusFile->text(), FGoodFile);
    // The counts describe the good file. A count of one takes the singular word, as the error and
    // exception totals show beside "12 events".
    EXPECT_EQ(StatusCounts(*window), QStringLiteral("3 days, 4 sessions, 12 events, 1 error, 1 exception"));
    EXPECT_TRUE(window->statusBar()->isVisible());

    // A file that fails leaves an empty tree, and the title and counts say so.
    const QString bad = FDir.filePath(QStringLiteral("bad.zeqlog"));
    {
        // 2048 bytes of the letter x cannot be read as a log, so this open fails. It must raise
        // exactly one report and leave the title and counts empty.
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2048, 'x'));
    }
    OpenThroughDialog(*window, bad);
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZEQ Event Log Viewer"));
    EXPECT_EQ(StatusCounts(*window), QString());
}

TEST_F(ViewerWindowTest, ShortcutsOpenReloadCopyAndQuit)
{
    auto window = StartWithGoodFile();
    Activate(*window);

    int dialogs = 0;
    // The runner is called instead of showing the dialog. Returning an empty string opens nothing,
    // and the counter proves that Ctrl+O reached the open command.
    window->SetOpenDialogRunner([&](QFileDialog&) {
        ++dialogs;
        return QString();
    });
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(dialogs, 1);

    // F5 reads the file again: a session written meanwhile appears.
    std::vector<LogRow> grown = test::FourSessions();
    // The new session is dated 07/02, later than every day in the good file, so after F5 it
    // becomes the first top-level row. That row is how the reload is detected.
    grown.push_back(LogRow{"07/02/2025 09:00:00", "Application Start", "E"});
    ASSERT_TRUE(QFile::remove(FGoodFile));
    WriteLogFile(FGoodFile, grown);
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_EQ(TopLevelTexts(*window).value(0), QStringLiteral("Fri 07 Feb"));

    // Ctrl+C on the tree copies the selected event: date, type, title, detail.
    ExpandAll(*window);
    // The path is top-level row, then session row, then event row. With the grown file the days
    // run Fri 07, Thu 06, Wed 05, Mon 03, so row 3 is Monday.
    Click(*window, At(*window, {3, 0, 2}));  // Mon 03 Feb / A / "Low disk"
    // Clearing first ensures the text checked below was put there by this Ctrl+C and not left over
    // from earlier.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(Frame(*window).vstTree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("04/02/2025 00:10:00\tWarn\tLow disk\ndisk 90% full"));
    // Copying a session row gives a header line, then one tab-separated line each for its start
    // and its finish. B has no finish event, so that last line ends empty after the tab.
    Click(*window, At(*window, {3, 1}));  // session B, no finish
    QTest::keyClick(Frame(*window).vstTree, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("Session\t\tNo session end date\nSession Start\t03/02/2025 10:00:00\nSession Finish\t"));

    // The quit shortcut closes the window, which the visibility check then sees.
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(window->isVisible());
}

void Drop(QWidget& target, const QStringList& paths)
{
    // Sends a drag-enter and a drop carrying file URLs straight to the target at its centre. The
    // enter must be accepted, since a real drag delivers no drop otherwise. The short wait lets
    // queued work finish before the caller checks.
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime.setUrls(urls);
    const QPoint at = target.rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
    QTest::qWait(50);
}

TEST_F(ViewerWindowTest, DroppedFilesOpenAsFromTheOpenCommand)
{
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    // Dropping the good file loads its three days and makes it the current file, as File > Open
    // would.
    Drop(*window, {FGoodFile});
    EXPECT_EQ(TopLevelTexts(*window).size(), 3);
    EXPECT_EQ(window->CurrentFile(), FGoodFile);

    // Not a log: the same report as File > Open gives, naming the file.
    const QString notes = FDir.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("just some notes\n");
    }
    Drop(*window, {notes});
    ASSERT_EQ(FReports.size(), 1u);
    // The report's origin is tagged "Drop" and its summary carries the dropped path. The tree is
    // left with no rows.
    EXPECT_EQ(FReports[0].Where, "Drop");
    EXPECT_NE(FReports[0].Summary.find(notes.toStdString()), std::string::npos) << FReports[0].Summary;
    EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 0);

    // Text that is not a file is not taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Plain text carries no URLs, so the drag-enter is refused before any drop could happen.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(ViewerWindowTest, WindowColumnsDetailWidthAndRecentFilesAreRememberedForTheNextRun)
{
    // The first window lives in the inner block and is closed there. The second window, started
    // afterwards, must therefore get every value from what the first one stored.
    const QString second = FDir.filePath(QStringLiteral("second.zeqlog"));
    WriteLogFile(second, {LogRow{"10/02/2025 08:00:00", "Application Start", "X"}});
    {
        auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
        window->resize(900, 640);
        QHeaderView* header = Frame(*window).vstTree->header();
        header->resizeSection(0, 150);
        // moveSection takes logical column 2 to visual position 0. The later visualIndex(2) check
        // expects that order to come back.
        header->moveSection(2, 0);  // Message first
        OpenThroughDialog(*window, FGoodFile);
        // Opening two files in turn puts the later one first in the recent list: {second, good}.
        OpenThroughDialog(*window, second);
        ExpandAll(*window);
        // At's last argument picks column 2, the Message column, which is now shown leftmost.
        // Clicking an event row opens the detail area.
        Click(*window, At(*window, {0, 0}, 2));  // the Message column is first now
        ASSERT_TRUE(Frame(*window).DetailAreaVisible());
        QSplitter* splitter = Frame(*window).splitter;
        // Gives the right-hand pane 330 pixels. Processing events next lets the splitter apply the
        // sizes before the window closes.
        splitter->setSizes({splitter->width() - 330, 330});
        QCoreApplication::processEvents();
        window->close();
    }
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    // The restored window size must equal the size set before closing.
    EXPECT_EQ(window->size(), QSize(900, 640));
    QHeaderView* header = Frame(*window).vstTree->header();
    EXPECT_EQ(header->sectionSize(0), 150);
    EXPECT_EQ(header->visualIndex(2), 0);
    EXPECT_EQ(window->RecentFiles(), (QStringList{second, FGoodFile}));

    // The detail area comes back at the width it was given.
    OpenThroughDialog(*window, FGoodFile);
    ExpandAll(*window);
    Click(*window, At(*window, {0, 0}, 2));
    // The restored detail width may differ by up to two pixels either way.
    EXPECT_NEAR(Frame(*window).pnlRight->width(), 330, 2);

    // The File menu lists them, newest first, and opens them.
    const QList<QAction*> items = window->mnuRecentFiles->actions();
    ASSERT_GE(items.size(), 2);
    // Only the end of each item's text is compared, so anything the menu puts before the path does
    // not matter. On failure the streamed text shows the whole item.
    EXPECT_TRUE(items[0]->text().endsWith(FGoodFile)) << items[0]->text().toStdString();
    EXPECT_TRUE(items[1]->text().endsWith(second));
    // Triggering the older entry opens second.zeqlog. Its single start on 10/02 gives the one day
    // "Mon 10 Feb".
    items[1]->trigger();
    EXPECT_EQ(window->CurrentFile(), second);
    EXPECT_EQ(TopLevelTexts(*window), QStringList{QStringLiteral("Mon 10 Feb")});
}

TEST_F(ViewerWindowTest, RecentFilesKeepEightNewestFirstWithoutRepeats)
{
    QStringList files;
    // WithRecent returns a new list with the path at the front. Adding 1 to 9 in turn leaves 9
    // first, and 1 is dropped when the ninth path would make the list exceed eight.
    for (int i = 1; i <= 9; ++i)
        files = TViewerSettings::WithRecent(files, QStringLiteral("/logs/%1.zeqlog").arg(i));
    EXPECT_EQ(files.size(), 8);
    EXPECT_EQ(files.first(), QStringLiteral("/logs/9.zeqlog"));
    EXPECT_FALSE(files.contains(QStringLiteral("/logs/1.zeqlog")));
    // Adding a path already in the list moves it to the front without a duplicate, so the size
    // stays eight.
    files = TViewerSettings::WithRecent(files, QStringLiteral("/logs/5.zeqlog"));
    EXPECT_EQ(files.first(), QStringLiteral("/logs/5.zeqlog"));
    EXPECT_EQ(files.count(QStringLiteral("/logs/5.zeqlog")), 1);
    EXPECT_EQ(files.size(), 8);

    // The list must come back unchanged from the stored settings.
    TViewerSettings::SaveRecentFiles(files);
    EXPECT_EQ(TViewerSettings::RecentFiles(), files);
}

TEST_F(ViewerWindowTest, AMissingRecentFileIsDroppedFromTheListWithAStatusMessage)
{
    const QString gone = FDir.filePath(QStringLiteral("gone.zeqlog"));
    // gone.zeqlog is never created. It is saved first, so it becomes the first menu item.
    TViewerSettings::SaveRecentFiles({gone, FGoodFile});
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    window->mnuRecentFiles->actions()[0]->trigger();
    // A missing recent file raises no error report. The status bar names it instead, and both the
    // window's list and the stored settings lose it.
    EXPECT_TRUE(FReports.empty());
    EXPECT_TRUE(window->statusBar()->currentMessage().contains(gone));
    EXPECT_EQ(window->RecentFiles(), QStringList{FGoodFile});
    EXPECT_EQ(TViewerSettings::RecentFiles(), QStringList{FGoodFile});
}

TEST_F(ViewerWindowTest, TheFirstOpenDialogStartsInTheFamilysLogFolders)
{
    // Only the Designer's Logs folder exists at first, so the dialog opens there. Once the
    // viewer's own Logs folder also exists, a new window's dialog starts in their common parent,
    // appdata/ZEQ, and its sidebar lists both folders.
    const QString appData = FDir.filePath(QStringLiteral("appdata"));
    const QString designerLogs = appData + QStringLiteral("/ZEQ/ZEQ Designer/Logs");
    const QString viewerLogs = appData + QStringLiteral("/ZEQ/zeq-event-log-viewer/Logs");
    ASSERT_TRUE(QDir().mkpath(designerLogs));
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});

    QString directory;
    QList<QUrl> sidebar;
    window->SetOpenDialogRunner([&](QFileDialog& dialog) {
        // The runner records the folder and sidebar the dialog was given, then returns an empty
        // string so nothing is opened.
        directory = dialog.directory().absolutePath();
        sidebar = dialog.sidebarUrls();
        return QString();
    });
    window->actOpen->trigger();
    EXPECT_EQ(directory, designerLogs);  // the only program with logs
    EXPECT_TRUE(sidebar.contains(QUrl::fromLocalFile(designerLogs)));

    ASSERT_TRUE(QDir().mkpath(viewerLogs));
    // A fresh window is used because the test is about the first dialog a window shows.
    auto second = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    second->SetOpenDialogRunner([&](QFileDialog& dialog) {
        directory = dialog.directory().absolutePath();
        sidebar = dialog.sidebarUrls();
        return QString();
    });
    second->actOpen->trigger();
    EXPECT_EQ(directory, appData + QStringLiteral("/ZEQ"));
    EXPECT_TRUE(sidebar.contains(QUrl::fromLocalFile(designerLogs)));
    EXPECT_TRUE(sidebar.contains(QUrl::fromLocalFile(viewerLogs)));
}

// A read that lasts until it is cancelled, counting rows as it goes.
TframeZeqEventLogViewer::TSessionsReader EndlessRead()
{
    // The session list is left untouched. Every 5 ms the reader reports 1000 more rows until
    // cancelled, then ends by throwing EReadCancelled.
    return [](TLogSessionList&, TReadControl& control) {
        while (!control.Cancelled()) {
            control.AddRowsRead(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        throw EReadCancelled(QStringLiteral("cancelled"));
    };
}

TEST_F(ViewerWindowTest, ALongReadShowsProgressKeepsTheWindowLiveAndEscapeCancelsIt)
{
    auto window = StartWithGoodFile();
    Activate(*window);
    TframeZeqEventLogViewer& frame = Frame(*window);
    bool progressShown = false;
    bool stillPainting = false;
    QString statusText;
    // ReadSessions below blocks until the read ends, so this timer firing at 800 ms proves the
    // event loop runs during the read. The timer records the progress bar and status, repaints,
    // checks the read is still going, then presses Escape to cancel.
    QTimer::singleShot(800, window.get(), [&] {
        progressShown = window->prgRead->isVisible();
        statusText = window->lblStatusFile->text();
        // The event loop runs: a repaint goes through while the read goes on.
        frame.vstTree->viewport()->repaint();
        stillPainting = frame.Reading();
        QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    // A cancelled read makes ReadSessions return false, and afterwards the progress bar is hidden
    // again.
    EXPECT_FALSE(frame.ReadSessions(EndlessRead()));
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(stillPainting);
    // The status text counts the rows read so far during the read, so it mentions events.
    EXPECT_TRUE(statusText.contains(QStringLiteral("events"))) << statusText.toStdString();
    EXPECT_FALSE(window->prgRead->isVisible());
    // The tree keeps what it showed.
    EXPECT_EQ(TopLevelTexts(*window).size(), 3);
    // Cancelling is not reported as a failure.
    EXPECT_TRUE(FReports.empty());
}

TEST_F(ViewerWindowTest, ClosingTheWindowDuringAReadCancelsItAndThenCloses)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    bool closedAtOnce = true;
    // close() returns whether the window closed. During the read it is refused, the read is
    // cancelled, and ReadSessions returns false with reading over.
    QTimer::singleShot(100, window.get(), [&] {
        closedAtOnce = window->close();
    });
    EXPECT_FALSE(frame.ReadSessions(EndlessRead()));
    EXPECT_FALSE(closedAtOnce);  // not while the read still held the window
    EXPECT_FALSE(frame.Reading());
}

// Exports of the tree as the window shows it.
class TreeExportTest : public ViewerWindowTest {
protected:
    // Points the export dialog at a file in the temporary folder, runs the export command and
    // returns the bytes written. The file name's extension picks the format: ".csv" or ".JSON" in
    // these tests.
    QByteArray Export(TfrmZeqEventLogViewer& window, const QString& name)
    {
        const QString file = FDir.filePath(name);
        window.SetExportDialogRunner([file](QFileDialog&) { return file; });
        window.actExport->trigger();
        QFile result(file);
        EXPECT_TRUE(result.open(QIODevice::ReadOnly)) << name.toStdString();
        return result.readAll();
    }
};

TEST_F(TreeExportTest, CsvHoldsEveryEventInTreeOrderQuotedWhereNeeded)
{
    const QString odd = FDir.filePath(QStringLiteral("odd.zeqlog"));
    // The titles and details contain a comma, double quotes, a line feed and a carriage return, so
    // each character that needs CSV quoting is tested.
    WriteLogFile(odd, {LogRow{"03/02/2025 10:00:00", "Application Start", "A", "Version 1.0.1.0"},
                       LogRow{"03/02/2025 10:05:00", "Saved, not sent", "A", "said \"no\"\nthen left", 2},
                       LogRow{"03/02/2025 10:06:00", "Line", "A", "line\nfeed"},
                       LogRow{"03/02/2025 10:07:00", "Return", "A", "carriage\rreturn"}});
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer"), odd});
    const QByteArray csv = Export(*window, QStringLiteral("out.csv"));
    EXPECT_EQ(QString::fromUtf8(csv),
              QStringLiteral("Day,Session,Event date,Event Type,Message,Detail\r\n"
                             "Mon 03 Feb,A,03/02/2025 10:07:00,Inf,Return,\"carriage\rreturn\"\r\n"
                             "Mon 03 Feb,A,03/02/2025 10:06:00,Inf,Line,\"line\nfeed\"\r\n"
                             "Mon 03 Feb,A,03/02/2025 10:05:00,Err,\"Saved, not sent\",\"said \"\"no\"\"\nthen left\"\r\n"
                             "Mon 03 Feb,A,03/02/2025 10:00:00,Inf,Application Start,Version 1.0.1.0\r\n"));
}

TEST_F(TreeExportTest, ExportRightAfterTypingInTheFilterBarHoldsTheFilteredRows)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    // Opens the filter bar so that its text field receives the typed keys.
    frame.OpenFilterBar();
    // No event loop turn between the last key and the command.
    QTest::keyClicks(frame.pnlFilter->edtText, QStringLiteral("unhandled"));
    // The export must already reflect the typed text. Only Wed 05 Feb's Unhandled event, whose
    // title matches "unhandled" regardless of case, is written.
    const QString csv = QString::fromUtf8(Export(*window, QStringLiteral("typed.csv")));
    EXPECT_EQ(csv, QStringLiteral("Day,Session,Event date,Event Type,Message,Detail\r\n"
                                  "Wed 05 Feb,C,05/02/2025 08:30:00,Except,Unhandled,Access violation\r\n"));
}

TEST_F(TreeExportTest, JsonNestsDaysSessionsAndEvents)
{
    auto window = StartWithGoodFile();
    // The upper-case ".JSON" extension still gives JSON. The top level is an array of days, newest
    // first, so index 2 is Monday among the good file's three days.
    const auto json = nlohmann::json::parse(Export(*window, QStringLiteral("out.JSON")).toStdString());
    ASSERT_EQ(json.size(), 3u);
    EXPECT_EQ(json[0]["day"], "Thu 06 Feb");
    const auto& monday = json[2];
    EXPECT_EQ(monday["day"], "Mon 03 Feb");
    ASSERT_EQ(monday["sessions"].size(), 2u);
    const auto& a = monday["sessions"][0];
    EXPECT_EQ(a["session"], "A");
    EXPECT_EQ(a["start"], "03/02/2025 23:59:00");
    EXPECT_EQ(a["finish"], "04/02/2025 00:30:00");
    ASSERT_EQ(a["events"].size(), 4u);
    // Events come in the same order as the tree, where Low disk is also A's third event. Each
    // event is an object with date, type, title and detail.
    EXPECT_EQ(a["events"][2], (nlohmann::json{{"date", "04/02/2025 00:10:00"}, {"type", "Warn"},
                                              {"title", "Low disk"}, {"detail", "disk 90% full"}}));
    // A session without a finish event gets an empty finish string.
    EXPECT_EQ(monday["sessions"][1]["finish"], "");
}

TEST_F(TreeExportTest, AnExportThatCannotBeWrittenSaysSoAndLeavesNoFile)
{
    auto window = StartWithGoodFile();
    // The folder in this path does not exist, so writing fails. The user gets one message naming
    // the target, no file is made and no error report is raised.
    const QString target = FDir.filePath(QStringLiteral("no-such-folder/out.csv"));
    window->SetExportDialogRunner([target](QFileDialog&) { return target; });
    window->actExport->trigger();
    ASSERT_EQ(FMessages.Messages().size(), 1);
    EXPECT_TRUE(FMessages.Messages()[0].contains(target)) << FMessages.Messages()[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(FReports.empty());
}

}  // namespace
}  // namespace zeq

namespace zeq {
namespace {

// Builds a bare event with a title, date and type. The type defaults to information.
std::unique_ptr<TLogEvent> Event(const char* title, TDateTime date, TZEQ_EventLogType type = eltInformation)
{
    auto event = std::make_unique<TLogEvent>();
    event->SetTitle(QString::fromLatin1(title));
    event->SetEventDate(date);
    event->SetZEQ_EventLogType(type);
    return event;
}

TEST(LogTotalsTest, FollowStepsAdjustTheCountsAndRefileASessionWhoseStartArrives)
{
    // The dates add fractions of a day to Monday, so 0.5 is noon and 1.2 falls on Tuesday.
    const TDateTime monday = EncodeDate(2025, 2, 3);
    TLogSessionList sessions;
    sessions.push_back(std::make_unique<TLogSession>());
    sessions[0]->AddEvent(Event("Application Start", monday + 0.5));
    sessions[0]->AddEvent(Event("Save failed", monday + 0.6, eltError));
    sessions.push_back(std::make_unique<TLogSession>());  // began last month: no start
    sessions[1]->AddEvent(Event("Working", monday + 0.7));
    TLogTotals totals;
    // Count walks the whole list. At this point the second session has no start event.
    totals.Count(sessions);
    EXPECT_EQ(totals.Days(), 2);  // Mon 03 Feb and the day of sessions without a start
    EXPECT_EQ(totals.Sessions(), 2);
    EXPECT_EQ(totals.Events(), 3);
    EXPECT_EQ(totals.Errors(), 1);

    // A step: the second session's start arrives (it moves to Monday), an
    // exception is added to it, and a new session starts on Tuesday.
    TSessionChanges changes;
    // This start is dated before the session's first event, which files the session under Monday.
    sessions[1]->AddEvent(Event("Application Start", monday + 0.1));
    sessions[1]->AddEvent(Event("Crash", monday + 0.8, eltException));
    sessions.push_back(std::make_unique<TLogSession>());
    sessions[2]->AddEvent(Event("Application Start", monday + 1.2));
    // The changes name the two touched sessions, and the event list names the three events just
    // appended: two to the second session and one to the third. Add takes only this description.
    changes.Sessions = {TSessionChange{sessions[1].get(), false, {0, 1}, true, false},
                        TSessionChange{sessions[2].get(), true, {0}, true, false}};
    changes.Events = {TAppendedEvent{sessions[1].get(), sessions[1]->FEvents[1].get(), {}},
                      TAppendedEvent{sessions[1].get(), sessions[1]->FEvents[2].get(), {}},
                      TAppendedEvent{sessions[2].get(), sessions[2]->FEvents[0].get(), {}}};
    // Add updates the earlier totals from these changes alone, without walking the sessions again.
    totals.Add(changes);

    TLogTotals recounted;
    recounted.Count(sessions);
    // The updated totals and a fresh count must agree: 2 days, 3 sessions, 2 + 3 + 1 = 6 events,
    // one error and one exception.
    for (const TLogTotals* t : {&totals, &recounted}) {
        EXPECT_EQ(t->Days(), 2);  // Monday and Tuesday; no day without a start any more
        EXPECT_EQ(t->Sessions(), 3);
        EXPECT_EQ(t->Events(), 6);
        EXPECT_EQ(t->Errors(), 1);
        EXPECT_EQ(t->Exceptions(), 1);
    }
}

}  // namespace
}  // namespace zeq
