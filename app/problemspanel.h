#pragma once
// The Problems panel: the errors and exceptions of what is open, grouped into
// problems, as a sortable table. It observes the open log document (reads,
// follow steps, the filter asked for, other than a chosen problem); a double
// click asks for that problem's events (problemChosen).
#include "app/model/problemtablemodel.h"

#include <QTimer>
#include <QWidget>

class QAction;
class QLabel;
class QMainWindow;
class QSortFilterProxyModel;
class QTableView;

namespace zeq {

class TLogDocument;
class TframeZeqEventLogViewer;

class TProblemsPanel : public QWidget {
    Q_OBJECT
public:
    explicit TProblemsPanel(TLogDocument* document, QWidget* parent = nullptr);

    // Counts again now rather than at the next turn of the event loop.
    void Refresh();
    // Whether a change awaits the next Refresh (done once the panel shows).
    bool Stale() const { return FStale; }
    // The problem shown in a row of the view (after sorting).
    const TProblem& ProblemAt(int viewRow) const;
    // Asks for the events of the problem in a row of the view, as a double click does.
    void ShowProblemEvents(int viewRow);

    TProblemTableModel* Model() const { return FModel; }
    QTableView* tblProblems = nullptr;
    QLabel* lblSummary = nullptr;

signals:
    void problemChosen(const zeq::TProblemKey& problem);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void RefreshSoon();

    TLogDocument* FDocument;
    TProblemTableModel* FModel;
    QSortFilterProxyModel* FSorted;
    QTimer FRefresh;
    bool FStale = true;
};

// Puts a panel of `document` in a dock at the bottom of `window`
// (dckProblems), hidden at first, its chosen problems shown by `frame`, and
// returns the action that shows and hides it ("&Problems", Ctrl+P,
// actProblems), for the View menu.
QAction* AddProblemsDock(QMainWindow* window, TLogDocument* document, TframeZeqEventLogViewer* frame);

}  // namespace zeq
