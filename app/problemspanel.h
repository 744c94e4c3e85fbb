#pragma once
// The Problems panel: the errors and exceptions of what is open, grouped into
// problems, as a sortable table. It follows the log (reads and follow steps)
// and the filter bar's settings other than a chosen problem; a double click
// filters the tree to that problem's events through the filter bar.
#include "app/model/problemtablemodel.h"

#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QMainWindow;
class QSortFilterProxyModel;
class QTableView;

namespace zeq {

class TframeZeqEventLogViewer;

class TProblemsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TProblemsPanel(TframeZeqEventLogViewer* frame, QWidget* parent = nullptr);

    // Counts again now rather than at the next turn of the event loop.
    void Refresh();
    // The problem shown in a row of the view (after sorting).
    const TProblem& ProblemAt(int viewRow) const;
    // Filters the tree to the problem in a row of the view, as a double click does.
    void ShowProblemEvents(int viewRow);

    TProblemTableModel* Model() const { return FModel; }
    QTableView* tblProblems = nullptr;
    QLabel* lblSummary = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshSoon();

    TframeZeqEventLogViewer* FFrame;
    TProblemTableModel* FModel;
    QSortFilterProxyModel* FSorted;
    QTimer FRefresh;
    bool FStale = true;
};

// Puts the panel in a dock at the bottom of `window` (dckProblems), hidden at
// first, and returns the action that shows and hides it ("&Problems", Ctrl+P,
// actProblems), for the View menu.
QAction* AddProblemsDock(QMainWindow* window, TframeZeqEventLogViewer* frame);

}  // namespace zeq
