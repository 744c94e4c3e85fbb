// The Problems panel in the window: shown from the View menu, sorted, filtering
// the tree on a double click through the filter bar, following the bar and
// the followed files.
#include "app/filterbar.h"
#include "app/problemspanel.h"
#include "treedump.h"
#include "windowfixture.h"

#include <QDockWidget>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QToolButton>

namespace zeq {
namespace {

using test::LogRow;

QStringList Column(const QTableView& table, int column)
{
    QStringList texts;
    for (int row = 0; row < table.model()->rowCount(); ++row)
        texts << table.model()->index(row, column).data().toString();
    return texts;
}

void DoubleClickRow(QTableView& table, int row)
{
    const QRect cell = table.visualRect(table.model()->index(row, TProblemTableModel::ColTitle));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_F(ViewerWindowTest, ProblemsPanelListsSortsAndFiltersTheTreeToAProblem)
{
    // Two more "Save failed" with other numbers: one problem of three events in two sessions.
    test::WriteLogFile(FGoodFile, {LogRow{"05/02/2025 08:40:00", "Save failed", "C", "", 2},
                                   LogRow{"06/02/2025 12:10:00", "Save failed", "D", "", 2}});
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);

    QAction* show = window->findChild<QAction*>(QStringLiteral("actProblems"));
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(show->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
    QMenu* view = nullptr;
    for (QAction* menu : window->menuBar()->actions())
        if (menu->text() == QStringLiteral("&View"))
            view = menu->menu();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->actions().contains(show));
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("dckProblems"));
    ASSERT_NE(dock, nullptr);
    EXPECT_FALSE(dock->isVisible());
    show->trigger();
    ASSERT_TRUE(dock->isVisible());
    auto* panel = dock->findChild<TProblemsPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tblProblems->model()->rowCount() == 2; }));
    QTableView& table = *panel->tblProblems;

    EXPECT_EQ(Column(table, TProblemTableModel::ColTitle), (QStringList{"Save failed", "Unhandled"}));
    EXPECT_EQ(Column(table, TProblemTableModel::ColEvents), (QStringList{"3", "1"}));
    EXPECT_EQ(Column(table, TProblemTableModel::ColSessions), (QStringList{"3", "1"}));
    EXPECT_EQ(Column(table, TProblemTableModel::ColVersions),
              (QStringList{"good ? (2), good 1.0.1.0 (1)", "good ? (1)"}));
    EXPECT_TRUE(table.isColumnHidden(TProblemTableModel::ColMachines));
    // Sorting by a column orders by its value; events go 1 before 3 ascending.
    table.sortByColumn(TProblemTableModel::ColEvents, Qt::AscendingOrder);
    EXPECT_EQ(Column(table, TProblemTableModel::ColTitle), (QStringList{"Unhandled", "Save failed"}));

    // A double click shows that problem's events only, through the filter bar.
    DoubleClickRow(table, 1);
    frame.WaitForFilter();
    EXPECT_TRUE(frame.pnlFilter->isVisible());
    EXPECT_TRUE(frame.pnlFilter->btnProblem->isVisible());
    EXPECT_EQ(test::DumpTree(*frame.Model()),
              "Thu 06 Feb/D/Save failed;Wed 05 Feb/C/Save failed;Mon 03 Feb/A/Save failed;");
    // The panel still lists every problem meanwhile.
    QCoreApplication::processEvents();
    EXPECT_EQ(table.model()->rowCount(), 2);

    // Escape undoes it.
    QTest::keyClick(frame.pnlFilter->edtText, Qt::Key_Escape);
    frame.WaitForFilter();
    EXPECT_FALSE(frame.pnlFilter->isVisible());
    EXPECT_EQ(frame.Model()->rowCount(), 3);
    EXPECT_NE(test::DumpTree(*frame.Model()).find("Low disk"), std::string::npos);
    EXPECT_TRUE(FReports.empty());
}

TEST_F(ViewerWindowTest, ProblemsPanelFollowsTheFilterBarAndTheFollowedFile)
{
    auto window = StartWithGoodFile();
    TframeZeqEventLogViewer& frame = Frame(*window);
    window->findChild<QAction*>(QStringLiteral("actProblems"))->trigger();
    auto* panel = window->findChild<TProblemsPanel*>();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tblProblems->model()->rowCount() == 2; }));

    // Errors switched off in the bar: only the exception is left.
    frame.OpenFilterBar();
    frame.pnlFilter->btnTypes[eltError]->setChecked(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tblProblems->model()->rowCount() == 1; }));
    EXPECT_EQ(panel->ProblemAt(0).Key.Title, QStringLiteral("Unhandled"));
    // Text typed in the bar narrows it as well.
    frame.pnlFilter->btnTypes[eltError]->setChecked(true);
    frame.pnlFilter->edtText->setText(QStringLiteral("save"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return panel->tblProblems->model()->rowCount() == 1 &&
               panel->ProblemAt(0).Key.Title == QStringLiteral("Save failed");
    }));
    QTest::keyClick(frame.pnlFilter->edtText, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->tblProblems->model()->rowCount() == 2; }));

    // Rows appended to the followed file are counted as they come.
    test::WriteLogFile(FGoodFile, {LogRow{"06/02/2025 12:40:00", "Unhandled", "D", "Access violation", 3}});
    frame.PollFollower();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->ProblemAt(0).Events == 2; }));
    EXPECT_EQ(panel->ProblemAt(0).Key.Title, QStringLiteral("Unhandled"));
    EXPECT_EQ(panel->ProblemAt(0).Sessions, 2);
    EXPECT_TRUE(FReports.empty());
}

}  // namespace
}  // namespace zeq
