/*
 * Drives the viewer's main window through the window fixture: starts it with argument lists, opens
 * files through a dialog runner that returns a path in place of the modal dialog, clicks and
 * presses keys in the tree, and checks what the tree, the detail panes, the menus and the painted
 * rows show. Failed reads are caught in FReports and message boxes in FMessages, so tests can
 * require that a read was reported exactly once or not at all. At takes a path of rows from the
 * top: with days and events newest first, {2, 0, 1} is Mon 03 Feb, its session A, and that
 * session's "Save failed" event.
 */
#include "app/mainwindow.h"
#include "app/selectionpalette.h"
#include "app/viewerframe.h"
#include "windowfixture.h"
#include "platform/crashreporter.h"
#include "platform/dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <memory>

namespace zeq {
namespace {

using test::LogRow;
using test::WriteLogFile;

// Each argument list names no usable log: no file at all, a path that does not exist, and a folder
// without log files.
TEST_F(ViewerWindowTest, StartsEmptyWithoutAUsableFileArgumentAndSaysNothing)
{
    ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("empty")));
    const std::vector<std::pair<const char*, QStringList>> cases = {
        {"no argument", {QStringLiteral("zeq-event-log-viewer")}},
        {"missing file", {QStringLiteral("zeq-event-log-viewer"), FDir.filePath(QStringLiteral("none.zeqlog"))}},
        {"a folder without log files", {QStringLiteral("zeq-event-log-viewer"), FDir.filePath(QStringLiteral("empty"))}},
    };
    for (const auto& [name, arguments] : cases) {
        SCOPED_TRACE(name);
        auto window = StartWindow(arguments);
        // A short wait lets queued events run, so anything posted during start would show up
        // before the checks.
        QTest::qWait(20);
        EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 0);
        EXPECT_FALSE(Frame(*window).DetailAreaVisible());
        EXPECT_TRUE(window->isVisible());
    }
    // Unusable start arguments raise neither a report nor a message box.
    EXPECT_TRUE(FReports.empty());
    EXPECT_TRUE(FMessages.Messages().isEmpty());
}

// The days come newest first, so Thu 06 Feb is at the top; none is expanded and nothing is
// selected.
TEST_F(ViewerWindowTest, StartsShowingTheDaysOfTheFileNamedFirstAllCollapsed)
{
    auto window = StartWithGoodFile();
    EXPECT_EQ(TopLevelTexts(*window),
              (QStringList{QStringLiteral("Thu 06 Feb"), QStringLiteral("Wed 05 Feb"), QStringLiteral("Mon 03 Feb")}));
    QTreeView* tree = Frame(*window).vstTree;
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(tree->isExpanded(At(*window, {row})));
    EXPECT_FALSE(tree->selectionModel()->hasSelection());
    EXPECT_FALSE(Frame(*window).DetailAreaVisible());
    EXPECT_TRUE(FReports.empty());
}

TEST_F(ViewerWindowTest, WindowMenuCommandsAndTreeAreSetUpAsDesigned)
{
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    EXPECT_EQ(window->windowTitle(), QStringLiteral("ZEQ Event Log Viewer"));
    // The central widget's size is checked as exact pixels, so any change to the layout's margins
    // shows here.
    EXPECT_EQ(window->centralWidget()->size(), QSize(666, 437));
    EXPECT_EQ(window->font().family(), QStringLiteral("Segoe UI"));
    EXPECT_EQ(window->font().pointSize(), 9);
    // Shown without an SVG plugin or an installed icon theme.
    EXPECT_FALSE(window->windowIcon().pixmap(48, 48).isNull());

    QStringList menus;
    for (QAction* menu : window->menuBar()->actions())
        menus << menu->text();
    // The designed menus first and last; the viewer's own between.
    EXPECT_EQ(menus.value(0), QStringLiteral("&File"));
    EXPECT_EQ(menus.value(menus.size() - 1), QStringLiteral("Help"));
    // The designed items keep their order, Exit last after a separator; the
    // viewer's own commands come between Open and Product Check.
    const QList<QAction*> fileItems = window->menuBar()->actions()[0]->menu()->actions();
    // At least Open, Product Check, the separator and Exit must be in the File menu for the checks
    // below.
    ASSERT_GE(fileItems.size(), 4);
    EXPECT_EQ(fileItems[0], window->actOpen);
    EXPECT_LT(fileItems.indexOf(window->actOpen), fileItems.indexOf(window->actProductCheck));
    EXPECT_TRUE(fileItems[fileItems.size() - 2]->isSeparator());
    EXPECT_EQ(fileItems.last()->text(), QStringLiteral("&Exit"));
    // The Help menu holds About alone.
    EXPECT_EQ(window->menuBar()->actions().last()->menu()->actions(), QList<QAction*>{window->actHelpAbout});
    EXPECT_EQ(window->actOpen->text(), QStringLiteral("&Open"));
    EXPECT_EQ(window->actOpen->toolTip(), QStringLiteral("Open"));
    EXPECT_EQ(window->actProductCheck->text(), QStringLiteral("Product Check"));
    EXPECT_EQ(window->actHelpAbout->text(), QStringLiteral("About"));
    // The category property groups each action under File or Help.
    EXPECT_EQ(window->actOpen->property("category").toString(), QStringLiteral("File"));
    EXPECT_EQ(window->actProductCheck->property("category").toString(), QStringLiteral("File"));
    EXPECT_EQ(window->actHelpAbout->property("category").toString(), QStringLiteral("Help"));

    QTreeView* tree = Frame(*window).vstTree;
    QHeaderView* header = tree->header();
    EXPECT_FALSE(header->isHidden());
    const QStringList captions = {QStringLiteral("Event date"), QStringLiteral("Event Type"), QStringLiteral("Message")};
    // Widths in pixels for Event date, Event Type and Message; all three sections stay resizable
    // and movable, and sorting is off so rows keep the model's order.
    const int widths[] = {180, 80, 1000};
    for (int column = 0; column < 3; ++column) {
        EXPECT_EQ(tree->model()->headerData(column, Qt::Horizontal).toString(), captions[column]);
        EXPECT_EQ(header->sectionSize(column), widths[column]);
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Interactive);
    }
    EXPECT_TRUE(header->sectionsMovable());
    EXPECT_FALSE(tree->isSortingEnabled());
    EXPECT_EQ(tree->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_TRUE(Frame(*window).memEventDetails->isReadOnly());
}

TEST_F(ViewerWindowTest, ExitClosesTheWindow)
{
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    // Exit is the last item of the first menu; triggering it hides the window.
    QAction* exit = window->menuBar()->actions()[0]->menu()->actions().last();
    exit->trigger();
    EXPECT_FALSE(window->isVisible());
}

// With two items on one letter, Alt+F and the letter only moves between
// them; Alt+F, E must not be able to reach Exit in place of Export.
TEST_F(ViewerWindowTest, EachMenuGivesEveryLetterToOneItemOnly)
{
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    for (QAction* menu : window->menuBar()->actions()) {
        SCOPED_TRACE(menu->text().toStdString());
        QMap<QChar, QString> owners;
        for (QAction* item : menu->menu()->actions()) {
            const QString text = item->text();
            // Only the first '&' marks a letter; a text without one, or ending in '&', marks
            // nothing and is skipped.
            const qsizetype at = text.indexOf(QLatin1Char('&'));
            if (at < 0 || at + 1 >= text.size())
                continue;
            // Letters are compared in lower case, since a mnemonic matches its letter either way.
            const QChar letter = text.at(at + 1).toLower();
            EXPECT_FALSE(owners.contains(letter))
                << "both " << owners.value(letter).toStdString() << " and " << text.toStdString();
            owners.insert(letter, text);
        }
    }
    // Export takes "p", leaving "E" to Exit.
    EXPECT_EQ(window->actExport->text(), QStringLiteral("Ex&port..."));
}

TEST_F(ViewerWindowTest, OpenReadsTheChosenFileAndCancelLeavesTheTreeAsItWas)
{
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer")});
    QString filter;
    QString suffix;
    // The runner gets the dialog as the window set it up, records its filter and default suffix,
    // and returns the chosen path.
    window->SetOpenDialogRunner([&](QFileDialog& dialog) {
        filter = dialog.nameFilters().join(QLatin1Char(';'));
        suffix = dialog.defaultSuffix();
        return FGoodFile;
    });
    window->actOpen->trigger();
    EXPECT_EQ(filter, QStringLiteral("ZEQ log files (*.zeqlog)"));
    EXPECT_EQ(suffix, QStringLiteral("zeqlog"));
    EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 3);

    ExpandAll(*window);
    Click(*window, At(*window, {0, 0, 1}));
    ASSERT_TRUE(Frame(*window).DetailAreaVisible());
    // An empty path is what a cancelled dialog gives: the tree, its expansion and the shown detail
    // must stay as they were.
    window->SetOpenDialogRunner([](QFileDialog&) { return QString(); });
    window->actOpen->trigger();
    EXPECT_EQ(TopLevelTexts(*window).size(), 3);
    EXPECT_TRUE(Frame(*window).vstTree->isExpanded(At(*window, {0})));
    EXPECT_TRUE(Frame(*window).DetailAreaVisible());
    EXPECT_TRUE(FReports.empty());
}

TEST_F(ViewerWindowTest, EveryRebuildCollapsesClearsTheSelectionAndHidesTheDetail)
{
    auto window = StartWithGoodFile();
    ExpandAll(*window);
    Click(*window, At(*window, {0, 0, 1}));
    ASSERT_TRUE(Frame(*window).DetailAreaVisible());

    // Reopening even the same file rebuilds the tree, which collapses every day, clears the
    // selection and hides the detail.
    OpenThroughDialog(*window, FGoodFile);
    EXPECT_EQ(TopLevelTexts(*window).size(), 3);
    EXPECT_FALSE(Frame(*window).vstTree->isExpanded(At(*window, {0})));
    EXPECT_FALSE(Frame(*window).vstTree->selectionModel()->hasSelection());
    EXPECT_FALSE(Frame(*window).DetailAreaVisible());
}

TEST_F(ViewerWindowTest, ClickingAnEventShowsItsDetailAlone)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    ExpandAll(*window);

    // Mon 03 Feb / session A / "Low disk"
    Click(*window, At(*window, {2, 0, 2}));
    EXPECT_TRUE(frame.DetailAreaVisible());
    EXPECT_TRUE(frame.memEventDetails->isVisibleTo(&frame));
    EXPECT_FALSE(frame.pnlSessionDetail->isVisibleTo(&frame));
    EXPECT_EQ(frame.memEventDetails->toPlainText(), QStringLiteral("disk 90% full"));
    EXPECT_NEAR(frame.pnlRight->width(), 259, 2);

    // "Save failed" has an empty detail.
    Click(*window, At(*window, {2, 0, 1}));
    EXPECT_TRUE(frame.DetailAreaVisible());
    EXPECT_EQ(frame.memEventDetails->toPlainText(), QString());
}

// Starts at "Low disk", the oldest event of session A; since events run newest first, Up moves to
// later times.
TEST_F(ViewerWindowTest, TheDetailFollowsTheRowTheKeyboardMovesTo)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    ExpandAll(*window);
    Click(*window, At(*window, {2, 0, 2}));  // Mon 03 Feb / A / "Low disk"
    ASSERT_EQ(frame.memEventDetails->toPlainText(), QStringLiteral("disk 90% full"));

    enum class Shows { Event, Session, Nothing };
    struct Step {
        Qt::Key Key;
        QString Current;  // column 0 of the row moved to
        Shows What;
        QString Text;     // event detail, or session start
    };
    // Up reaches "Save failed" then "Application Finish", both with empty detail, then session A
    // and the day, which shows nothing; Down returns to the session; End goes to the last row of
    // the fully expanded tree, B's start at 10:00; Up then reaches "Odd".
    const std::vector<Step> steps = {
        {Qt::Key_Up, QStringLiteral("04/02/2025 00:20:00"), Shows::Event, QString()},
        {Qt::Key_Up, QStringLiteral("04/02/2025 00:30:00"), Shows::Event, QString()},
        {Qt::Key_Up, QStringLiteral("Session"), Shows::Session, QStringLiteral("03/02/2025 23:59:00")},
        {Qt::Key_Up, QStringLiteral("Mon 03 Feb"), Shows::Nothing, QString()},
        {Qt::Key_Down, QStringLiteral("Session"), Shows::Session, QStringLiteral("03/02/2025 23:59:00")},
        {Qt::Key_End, QStringLiteral("03/02/2025 10:00:00"), Shows::Event, QStringLiteral("Version 1.0.1.0")},
        {Qt::Key_Up, QStringLiteral("03/02/2025 10:05:00"), Shows::Event, QStringLiteral("type seven")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.Current.toStdString());
        QTest::keyClick(frame.vstTree, step.Key);
        // Column 0 of the current row is compared, as the user sees it, so a move to the wrong row
        // stops the steps.
        ASSERT_EQ(frame.vstTree->currentIndex().siblingAtColumn(0).data().toString(), step.Current);
        EXPECT_EQ(frame.DetailAreaVisible(), step.What != Shows::Nothing);
        EXPECT_EQ(frame.memEventDetails->isVisibleTo(&frame), step.What == Shows::Event);
        EXPECT_EQ(frame.pnlSessionDetail->isVisibleTo(&frame), step.What == Shows::Session);
        if (step.What == Shows::Event) {
            EXPECT_EQ(frame.memEventDetails->toPlainText(), step.Text);
        } else if (step.What == Shows::Session) {
            EXPECT_EQ(frame.lblSessionStart->text(), step.Text);
        }
    }
}

// Pixels of the cell that are clearly of `colour` (antialiased edges aside).
int PixelsNear(const QImage& image, const QRect& cell, const QColor& colour)
{
    // Counts pixels whose red, green and blue each lie within 39 of the colour's; against pure
    // red, (230, 20, 30) counts and (200, 0, 0) does not, being 55 off in red, so edges blended
    // into the highlight drop out.
    int count = 0;
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) < 40 && std::abs(pixel.green() - colour.green()) < 40 &&
                std::abs(pixel.blue() - colour.blue()) < 40)
                ++count;
        }
    return count;
}

TEST_F(ViewerWindowTest, ASelectedRowKeepsItsTypeColourLegibleOnTheHighlight)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    ExpandAll(*window);
    struct Case {
        const char* Name;
        std::vector<int> Rows;
        QColor Colour;
    };
    const std::vector<Case> cases = {
        {"error", {2, 0, 1}, QColor(255, 0, 0)},
        {"warning", {2, 0, 2}, QColor(128, 128, 0)},
        {"exception", {1, 0, 1}, QColor(255, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Click(*window, At(*window, c.Rows));
        // Focus on the tree so the row is painted with the active selection's highlight.
        frame.vstTree->setFocus();
        ASSERT_EQ(frame.vstTree->selectionModel()->selectedRows().value(0), At(*window, c.Rows));
        const QImage image = frame.vstTree->viewport()->grab().toImage();
        // The type column's cell, shrunk by one pixel on each side to keep grid lines and the next
        // cell out.
        const QRect cell = frame.vstTree->visualRect(At(*window, c.Rows, 1)).adjusted(1, 1, -1, -1);
        // The highlight: the colour of the cell's first pixel, left of the text.
        const QColor background = image.pixelColor(cell.right(), cell.center().y());
        EXPECT_NE(background, frame.vstTree->palette().color(QPalette::Base)) << "the row is drawn as selected";
        EXPECT_GT(PixelsNear(image, cell, c.Colour), 3);
        // At least four pixels of the type colour must be drawn over the highlight, with a
        // contrast ratio of at least 3 between them.
        EXPECT_GE(ContrastRatio(c.Colour, background), 3.0);
    }
}

TEST_F(ViewerWindowTest, ClickingASessionShowsItsStartAndFinish)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    ExpandAll(*window);

    struct Case {
        const char* Name;
        QModelIndex Session;
        QString Start;
        QString Finish;
    };
    const std::vector<Case> cases = {
        {"started 23:59, finished the next day", At(*window, {2, 0}), QStringLiteral("03/02/2025 23:59:00"),
         QStringLiteral("04/02/2025 00:30:00")},
        {"no finish", At(*window, {2, 1}), QStringLiteral("03/02/2025 10:00:00"), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Click(*window, At(*window, {0, 0, 0}));  // an event first, so the switch is seen
        Click(*window, c.Session);
        EXPECT_TRUE(frame.DetailAreaVisible());
        EXPECT_TRUE(frame.pnlSessionDetail->isVisibleTo(&frame));
        EXPECT_FALSE(frame.memEventDetails->isVisibleTo(&frame));
        // Activating the layout brings the geometry up to date before y and height are read: the
        // session panel sits at the top, 96 pixels high.
        frame.pnlRight->layout()->activate();
        EXPECT_EQ(frame.pnlSessionDetail->y(), 0);
        EXPECT_EQ(frame.pnlSessionDetail->height(), 96);
        EXPECT_EQ(frame.lblSessionStart->text(), c.Start);
        // Session B has no finish, so its finish label stays empty.
        EXPECT_EQ(frame.lblSessionFinish->text(), c.Finish);
    }
}

TEST_F(ViewerWindowTest, ClickingADayOrEmptySpaceHidesTheDetail)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);

    frame.vstTree->expand(At(*window, {0}));
    frame.vstTree->expand(At(*window, {0, 0}));
    Click(*window, At(*window, {0, 0, 0}));
    ASSERT_TRUE(frame.DetailAreaVisible());
    // A day row stays selected after the click, but shows no detail.
    Click(*window, At(*window, {1}));
    EXPECT_FALSE(frame.DetailAreaVisible());
    EXPECT_EQ(frame.vstTree->selectionModel()->selectedRows().value(0), At(*window, {1}));

    Click(*window, At(*window, {0, 0}));
    ASSERT_TRUE(frame.DetailAreaVisible());
    // Day {2} is the last visible row, since only day {0} is expanded; 30 pixels below it no row
    // is hit.
    const QRect lastRow = frame.vstTree->visualRect(At(*window, {2}));
    const QPoint below(10, lastRow.bottom() + 30);
    ASSERT_FALSE(frame.vstTree->indexAt(below).isValid());
    QTest::mouseClick(frame.vstTree->viewport(), Qt::LeftButton, {}, below);
    // A click on empty space clears the selection and hides the detail.
    EXPECT_FALSE(frame.DetailAreaVisible());
    EXPECT_FALSE(frame.vstTree->selectionModel()->hasSelection());
}

TEST_F(ViewerWindowTest, CellTextsAndColoursAsTheViewShowsThem)
{
    auto window = StartWithGoodFile();
    // An empty QVariant is the model giving no foreground, so the view's own text colour is used.
    const QVariant normal;
    const QColor red(255, 0, 0);
    const QColor olive(128, 128, 0);
    struct Case {
        const char* Name;
        std::vector<int> Rows;
        int Column;
        QString Text;
        QVariant Colour;
    };
    // Days and sessions turn red only for an error or an exception; Thu 06 Feb, whose one event is
    // a warning, keeps the normal colour. Among an event's columns only the type is coloured, and
    // type 7 shows no type text.
    const std::vector<Case> cases = {
        {"day with only warnings", {0}, 0, QStringLiteral("Thu 06 Feb"), normal},
        {"day with an exception", {1}, 0, QStringLiteral("Wed 05 Feb"), red},
        {"day with an error", {2}, 0, QStringLiteral("Mon 03 Feb"), red},
        {"day, type column", {2}, 1, QString(), normal},
        {"session with only warnings", {0, 0}, 0, QStringLiteral("Session"), normal},
        {"session with both dates", {0, 0}, 2, QString(), normal},
        {"session with an exception", {1, 0}, 0, QStringLiteral("Session"), red},
        {"session with an error", {2, 0}, 0, QStringLiteral("Session"), red},
        {"session without finish", {2, 1}, 2, QStringLiteral("No session end date"), normal},
        {"session type column", {2, 0}, 1, QString(), normal},
        {"event date", {2, 0, 0}, 0, QStringLiteral("04/02/2025 00:30:00"), normal},
        {"information", {2, 0, 0}, 1, QStringLiteral("Inf"), normal},
        {"event title", {2, 0, 0}, 2, QStringLiteral("Application Finish"), normal},
        {"error", {2, 0, 1}, 1, QStringLiteral("Err"), red},
        {"error title keeps the normal colour", {2, 0, 1}, 2, QStringLiteral("Save failed"), normal},
        {"warning", {2, 0, 2}, 1, QStringLiteral("Warn"), olive},
        {"exception", {1, 0, 1}, 1, QStringLiteral("Except"), red},
        {"type 7", {2, 1, 0}, 1, QString(), normal},
        {"type 7 title", {2, 1, 0}, 2, QStringLiteral("Odd"), normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QModelIndex index = At(*window, c.Rows, c.Column);
        ASSERT_TRUE(index.isValid());
        EXPECT_EQ(index.data(Qt::DisplayRole).toString(), c.Text);
        EXPECT_EQ(index.data(Qt::ForegroundRole), c.Colour);
    }
}

bool HoldsOpen(const QString& path)
{
    // Each entry of /proc/self/fd is a link to what the process holds open; comparing canonical
    // paths makes different spellings of one file match.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System);
    for (const QFileInfo& fd : fds)
        if (fd.symLinkTarget() == target)
            return true;
    return false;
}

TEST_F(ViewerWindowTest, AFailedReadReachesTheCrashReporterAndLeavesAnEmptyUsableWindow)
{
    // Three unreadable files: a row whose date comes year first, 4096 bytes that are not an SQLite
    // database, and a database with no Logs table.
    const QString yearFirst = FDir.filePath(QStringLiteral("year-first.zeqlog"));
    WriteLogFile(yearFirst, {LogRow{"03/02/2025 10:00:00", "Application Start", "A"},
                             LogRow{"2025-02-03 10:30:00", "Application Finish", "A"}});
    const QString notADatabase = FDir.filePath(QStringLiteral("text.zeqlog"));
    {
        QFile file(notADatabase);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    const QString noLogsTable = FDir.filePath(QStringLiteral("empty.zeqlog"));
    SQLite::Database(noLogsTable.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("create table Other (x int)");

    auto window = StartWithGoodFile();
    // Following keeps a connection to the shown file (without a lock); off,
    // nothing may stay open between reads.
    window->actFollow->setChecked(false);
    TframeZeqEventLogViewer& frame = Frame(*window);
    for (const QString& bad : {yearFirst, notADatabase, noLogsTable}) {
        SCOPED_TRACE(bad.toStdString());
        FReports.clear();
        ExpandAll(*window);
        // An event's detail is shown before each bad open, so the checks below see it cleared.
        Click(*window, At(*window, {0, 0, 0}));
        ASSERT_TRUE(frame.DetailAreaVisible());

        OpenThroughDialog(*window, bad);
        ASSERT_EQ(FReports.size(), 1u);
        EXPECT_NE(FReports[0].Message.find(bad.toStdString()), std::string::npos) << FReports[0].Message;
        // The report names where it came from as the Open command.
        EXPECT_EQ(FReports[0].Where, "Open command");
        // One sentence naming the file and the cause leads the report.
        const std::string& summary = FReports[0].Summary;
        // rfind from position 0 checks that the summary starts with this sentence.
        EXPECT_EQ(summary.rfind("The log file " + bad.toStdString() + " could not be read: ", 0), 0u) << summary;
        // The summary must not repeat the reader's own "path: reason" form after naming the file.
        EXPECT_EQ(summary.find(": " + bad.toStdString()), std::string::npos) << summary;
        EXPECT_EQ(summary.find(FReports[0].ClassName), std::string::npos) << summary;
        // The lead-in takes 13 + 20 = 33 characters besides the path, so over path + 40 leaves at
        // least 8 characters of cause.
        EXPECT_GT(summary.size(), bad.size() + 40) << summary;
        EXPECT_EQ(frame.vstTree->model()->rowCount(), 0);
        EXPECT_FALSE(frame.DetailAreaVisible());
        EXPECT_FALSE(HoldsOpen(bad));
        // Painting the emptied tree must not reach the discarded sessions.
        frame.vstTree->viewport()->repaint();

        // Opening the good file again shows that the window is still usable after the failed read.
        OpenThroughDialog(*window, FGoodFile);
        EXPECT_EQ(TopLevelTexts(*window).size(), 3);
    }
    // After the loop the good file is not held open either.
    EXPECT_FALSE(HoldsOpen(FGoodFile));
    EXPECT_TRUE(FMessages.Messages().isEmpty());
}

TEST_F(ViewerWindowTest, AFileNamedAtStartThatCannotBeReadIsReportedNamingIt)
{
    const QString bad = FDir.filePath(QStringLiteral("bad.zeqlog"));
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a log");
    }
    // The file named at start is read during start-up, so its report is already there when
    // StartWindow returns.
    auto window = StartWindow({QStringLiteral("zeq-event-log-viewer"), bad});
    ASSERT_EQ(FReports.size(), 1u);
    EXPECT_NE(FReports[0].Message.find(bad.toStdString()), std::string::npos);
    EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 0);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(ViewerWindowTest, AHugeBadValueGivesAReportOfBoundedSize)
{
    // A million-character EventTime once went whole into the report dialog.
    const QString huge = FDir.filePath(QStringLiteral("huge.zeqlog"));
    // A million '9's, a NUL and "tail" make 1,000,005 characters, the length the message must
    // report.
    WriteLogFile(huge, {LogRow{std::string(1000000, '9') + '\0' + "tail", "T", "A"}});
    auto window = StartWithGoodFile();
    OpenThroughDialog(*window, huge);
    ASSERT_EQ(FReports.size(), 1u);
    const TCrashReport& report = FReports[0];
    EXPECT_NE(report.Message.find(huge.toStdString()), std::string::npos) << report.Message;
    EXPECT_NE(report.Message.find("(1000005 characters)"), std::string::npos) << report.Message;
    // The message stays under 400 characters beyond the path, and the report's whole text under 64
    // KiB.
    EXPECT_LT(report.Message.size(), 400u + huge.size());
    EXPECT_LT(report.Text().size(), 64u * 1024) << "the dialog's whole text";
    EXPECT_EQ(Frame(*window).vstTree->model()->rowCount(), 0);
}

}  // namespace
}  // namespace zeq
