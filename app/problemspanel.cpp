#include "app/problemspanel.h"

#include "app/filterbar.h"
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

TProblemsPanel::TProblemsPanel(TframeZeqEventLogViewer* frame, QWidget* parent)
    : QWidget(parent), FFrame(frame), FModel(new TProblemTableModel(this)), FSorted(new QSortFilterProxyModel(this))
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
    FSorted->setSortRole(TProblemTableModel::SortRole);
    tblProblems = new QTableView(this);
    tblProblems->setObjectName(QStringLiteral("tblProblems"));
    tblProblems->setModel(FSorted);
    tblProblems->setSortingEnabled(true);
    tblProblems->sortByColumn(TProblemTableModel::ColEvents, Qt::DescendingOrder);
    tblProblems->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblProblems->setSelectionMode(QAbstractItemView::SingleSelection);
    tblProblems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblProblems->setWordWrap(false);
    tblProblems->verticalHeader()->hide();
    tblProblems->horizontalHeader()->setStretchLastSection(true);
    tblProblems->setColumnHidden(TProblemTableModel::ColMachines, true);
    layout->addWidget(tblProblems);

    connect(tblProblems, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { ShowProblemEvents(index.row()); });
    connect(tblProblems, &QAbstractItemView::activated, this,
            [this](const QModelIndex& index) { ShowProblemEvents(index.row()); });

    // Counting waits for the event loop, so that a burst of changes counts once,
    // and for the panel to be seen.
    FRefresh.setSingleShot(true);
    FRefresh.setInterval(0);
    connect(&FRefresh, &QTimer::timeout, this, &TProblemsPanel::Refresh);
    connect(FFrame, &TframeZeqEventLogViewer::logChanged, this, &TProblemsPanel::RefreshSoon);
    connect(FFrame->pnlFilter, &TFilterBar::filterChanged, this, &TProblemsPanel::RefreshSoon);
    connect(FFrame->pnlFilter, &TFilterBar::closed, this, &TProblemsPanel::RefreshSoon);
}

void TProblemsPanel::RefreshSoon()
{
    FStale = true;
    if (isVisible())
        FRefresh.start();
}

void TProblemsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (FStale)
        FRefresh.start();
}

void TProblemsPanel::Refresh()
{
    FRefresh.stop();
    FStale = false;
    // The filter bar's settings, but not the problem a double click chose:
    // the panel keeps listing every problem meanwhile.
    TEventFilter filter = FFrame->pnlFilter->Filter();
    filter.Problem.reset();
    const TEventMatcher matcher(filter);
    const TProblemReport report = CollectProblems(FFrame->EventSessions(), &matcher);
    FModel->SetReport(report);
    tblProblems->setColumnHidden(TProblemTableModel::ColMachines, !FModel->MachinesKnown());
    std::int64_t events = 0;
    for (int row = 0; row < FModel->rowCount(); ++row)
        events += FModel->Problem(row).Events;
    lblSummary->setText(FModel->rowCount() == 0
                            ? QStringLiteral("No errors or exceptions")
                            : QStringLiteral("%1 problems, %2 events").arg(FModel->rowCount()).arg(events));
}

const TProblem& TProblemsPanel::ProblemAt(int viewRow) const
{
    return FModel->Problem(FSorted->mapToSource(FSorted->index(viewRow, 0)).row());
}

void TProblemsPanel::ShowProblemEvents(int viewRow)
{
    if (viewRow < 0 || viewRow >= FSorted->rowCount())
        return;
    const TProblemKey key = ProblemAt(viewRow).Key;
    if (!FFrame->pnlFilter->isVisible())
        FFrame->OpenFilterBar();
    FFrame->pnlFilter->SetProblem(key);
}

QAction* AddProblemsDock(QMainWindow* window, TframeZeqEventLogViewer* frame)
{
    auto* dock = new QDockWidget(QStringLiteral("Problems"), window);
    dock->setObjectName(QStringLiteral("dckProblems"));
    dock->setWidget(new TProblemsPanel(frame, dock));
    window->addDockWidget(Qt::BottomDockWidgetArea, dock);
    dock->hide();
    QAction* toggle = dock->toggleViewAction();
    toggle->setObjectName(QStringLiteral("actProblems"));
    toggle->setText(QStringLiteral("&Problems"));
    toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    window->addAction(toggle);  // the shortcut works with the menu closed
    return toggle;
}

}  // namespace zeq
