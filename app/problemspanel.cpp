/*
 * Builds the Problems panel: a summary label above a table that shows a TProblemTableModel through
 * a sorting proxy. Document signals only mark the panel stale and, while it is visible, start a
 * zero-interval single-shot timer. showEvent starts that timer for changes made while hidden.
 * Refresh recounts with the requested filter minus any chosen problem, then refills the model, the
 * machines column and the label. View rows are mapped back through the proxy before problemChosen
 * is emitted. AddProblemsDock wires that signal to the frame and returns the dock's toggle action.
 */
#include "app/problemspanel.h"

#include "app/model/logdocument.h"
#include "app/viewerframe.h"

#include <QAction>
#include <QDockWidget>
#include <QHeaderView>
#include <QMainWindow>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

namespace zeq {

// The model and proxy are parented to the panel, so Qt deletes them with it.
TProblemsPanel::TProblemsPanel(TLogDocument* document, QWidget* parent)
    : QWidget(parent), FDocument(document), FModel(new TProblemTableModel(this)), FSorted(new QSortFilterProxyModel(this))
{
    setObjectName(QStringLiteral("pnlProblems"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblProblemsSummary"));
    lblSummary->setContentsMargins(4, 2, 4, 0);
    layout->addWidget(lblSummary);

    FSorted->setSourceModel(FModel);
    // The proxy sorts by the model's SortRole values, not by the displayed text.
    FSorted->setSortRole(TProblemTableModel::SortRole);
    tblProblems = new QTableView(this);
    tblProblems->setObjectName(QStringLiteral("tblProblems"));
    tblProblems->setModel(FSorted);
    tblProblems->setSortingEnabled(true);
    // The table opens with the problems that have the most events first.
    tblProblems->sortByColumn(TProblemTableModel::ColEvents, Qt::DescendingOrder);
    tblProblems->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblProblems->setSelectionMode(QAbstractItemView::SingleSelection);
    tblProblems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblProblems->setWordWrap(false);
    tblProblems->verticalHeader()->hide();
    // One line of text plus 6 pixels per row.
    tblProblems->verticalHeader()->setDefaultSectionSize(tblProblems->fontMetrics().height() + 6);
    // The signature takes the room left; numbers, type, versions and times
    // are as wide as they need (a log has a few hundred problems at most).
    QHeaderView* header = tblProblems->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The title column stays user-resizable, starting at 200 pixels.
    header->setSectionResizeMode(TProblemTableModel::ColTitle, QHeaderView::Interactive);
    header->setSectionResizeMode(TProblemTableModel::ColSignature, QHeaderView::Stretch);
    header->resizeSection(TProblemTableModel::ColTitle, 200);
    // Hidden until a report says machines are known.
    tblProblems->setColumnHidden(TProblemTableModel::ColMachines, true);
    layout->addWidget(tblProblems);

    // Double click and activation both pass a view row; ShowProblemEvents maps it to the model.
    connect(tblProblems, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowProblemEvents(index.row()); });
    connect(tblProblems, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { ShowProblemEvents(index.row()); });

    // Counting waits for the event loop, so that a burst of changes counts once,
    // and for the panel to be seen.
    FRefresh.setSingleShot(true);
    // Interval 0 fires once control returns to the event loop.
    FRefresh.setInterval(0);
    connect(&FRefresh, &QTimer::timeout, this, &TProblemsPanel::Refresh);
    connect(FDocument, &TLogDocument::sessionsChanged, this, &TProblemsPanel::RefreshSoon);
    connect(FDocument, &TLogDocument::filterRequested, this, &TProblemsPanel::RefreshSoon);
}

// Restarting the running single-shot timer folds repeated calls into one Refresh; while hidden
// only the flag is set.
void TProblemsPanel::RefreshSoon()
{
    FStale = true;
    if (isVisible())
        FRefresh.start();
}

void TProblemsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Changes that arrived while hidden are counted now, and only once the panel can be seen.
    if (FStale)
        FRefresh.start();
}

void TProblemsPanel::Refresh()
{
    // Stopping a pending timeout keeps a direct call from being followed by a second, identical
    // count.
    FRefresh.stop();
    FStale = false;
    // The filter asked for, but not the problem a double click chose: the
    // panel keeps listing every problem meanwhile.
    TEventFilter filter = FDocument->RequestedFilter();
    filter.Problem.reset();
    const TEventMatcher matcher(filter);
    // Problems are gathered over every session the matcher lets through.
    const TProblemReport report = CollectProblems(FDocument->Sessions(), &matcher);
    FModel->SetReport(report);
    // A current row, so that Return works at once from the keyboard.
    if (FModel->rowCount() > 0)
        tblProblems->setCurrentIndex(FSorted->index(0, TProblemTableModel::ColTitle));
    tblProblems->setColumnHidden(TProblemTableModel::ColMachines, !FModel->MachinesKnown());
    std::int64_t events = 0;
    // Sums every problem's events for the label: rows of 10, 4 and 1 events give "3 problems, 15
    // events".
    for (int row = 0; row < FModel->rowCount(); ++row)
        events += FModel->Problem(row).Events;
    lblSummary->setText(FModel->rowCount() == 0
                            ? QStringLiteral("No errors or exceptions")
                            : QStringLiteral("%1 problems, %2 events").arg(FModel->rowCount()).arg(events));
}

const TProblem& TProblemsPanel::ProblemAt(int viewRow) const
{
    // View row to proxy index to source row; the caller keeps viewRow in range.
    return FModel->Problem(FSorted->mapToSource(FSorted->index(viewRow, 0)).row());
}

void TProblemsPanel::ShowProblemEvents(int viewRow)
{
    // Rows outside the view, such as -1 from an invalid index, ask for nothing.
    if (viewRow < 0 || viewRow >= FSorted->rowCount())
        return;
    emit problemChosen(ProblemAt(viewRow).Key);
}

QAction* AddProblemsDock(QMainWindow* window, TLogDocument* document, TframeZeqEventLogViewer* frame)
{
    // The dock is parented to the window and the panel to the dock, so both live as long as the
    // window.
    auto* dock = new QDockWidget(QStringLiteral("Problems"), window);
    dock->setObjectName(QStringLiteral("dckProblems"));
    auto* panel = new TProblemsPanel(document, dock);
    QObject::connect(panel, &TProblemsPanel::problemChosen, frame, &TframeZeqEventLogViewer::ShowProblemEvents);
    dock->setWidget(panel);
    window->addDockWidget(Qt::BottomDockWidgetArea, dock);
    // Hidden at first: FStale starts true, so nothing is counted until the dock is first shown.
    dock->hide();
    QAction* toggle = dock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actProblems"));
    toggle->setText(QStringLiteral("&Problems"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // Without this, the shortcut would only work while the action sat in an open menu.
    window->addAction(toggle);  // the shortcut works with the menu closed
    // Shown from the keyboard, the table takes the keys: arrows, Return to filter.
    QObject::connect(toggle, &QAction::triggered, panel, [panel](bool shown) {
        // triggered carries true only when the action shows the dock.
        if (shown)
            panel->tblProblems->setFocus(Qt::ShortcutFocusReason);
    });
    return toggle;
}

}  // namespace zeq
