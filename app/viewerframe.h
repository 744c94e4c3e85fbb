#pragma once
// The viewer frame: the event tree of one log file on the left, the detail
// of the clicked event or session on the right.
#include "app/logtotals.h"
#include "app/model/eventtreemodel.h"
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"

#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class QTimer;

class QFileSystemWatcher;
class QLabel;
class QPlainTextEdit;
class QSplitter;
class QSplitterHandle;

namespace zeq {

class TFilterBar;
class TLogFollower;

// A tree view whose click also counts on empty space, where it clears the
// selection, and only for the left button.
class TEventTreeView : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

    // Vertical only: the Message column is wider than the view, and following
    // the current cell sideways would hide the date of every clicked row.
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    void treeClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool FLeftPressed = false;
};

class TframeZeqEventLogViewer : public QWidget {
    Q_OBJECT
public:
    explicit TframeZeqEventLogViewer(QWidget* parent = nullptr);
    ~TframeZeqEventLogViewer() override;

    // Replaces the content with the named file's sessions and rebuilds the
    // tree. Raises the reader's errors; the tree is then empty. Returns false
    // when the read was cancelled: the tree then keeps what it showed.
    bool GetEventSessions(const QString& aLogFilename);
    // The same for several files and folders read as one log; these are
    // then followed (when following is on) until the next read.
    bool ReadPaths(const QStringList& paths);
    void BuildEventTree();

    // Runs `read` on a worker thread into a fresh session list and swaps it
    // in when it ends, keeping the window responsive meanwhile (events are
    // processed; a read that lasts signals its progress). Returns as the
    // plain call would; false when cancelled. Not re-entered while it runs.
    using TSessionsReader = std::function<void(TLogSessionList&, TReadControl&)>;
    bool ReadSessions(const TSessionsReader& read);
    bool Reading() const { return FReadControl != nullptr; }
    // Asks a running read to stop; it ends soon after.
    void CancelRead();

    // Width of the detail area when shown: the last width the user gave it.
    int DetailWidth() const;
    void SetDetailWidth(int width);

    // Following: new rows of the files read last are merged in as they come.
    // Turned off, the files are let go; following again starts with a new read.
    void SetFollowing(bool on);
    bool Following() const { return FFollowing; }
    // Reads what was appended since the last read or poll; the watcher and
    // the timer call it, tests may too.
    void PollFollower();

    // Shows the filter bar, its range set to the log's first and last events.
    void OpenFilterBar();
    // Counts of the whole log, whatever the filter shows.
    const TLogTotals& Totals() const { return FTotals; }
    // Asks for the filter bar's filter: matched on a worker thread, so typing
    // never waits for a month of events. The tree keeps showing the previous
    // filter until the new one is ready, then keeps the selected row when it
    // still shows.
    void ApplyFilter();
    // Blocks until a filter asked for is shown (commands that act on the tree
    // as the user last asked for it).
    void WaitForFilter();
    // Moves to the next or previous match (every event row the filter lets
    // through), or error or exception, expanding its day and session.
    void FindNext(bool backward);
    void NextErrorOrException(bool backward);

    // The selected row as text: an event's date, type and title, then its detail.
    QString SelectionAsText() const;

    const TLogSessionList& EventSessions() const { return FEventSessions; }
    TEventTreeModel* Model() const { return FModel; }
    // Whether the detail area would be seen with the frame.
    bool DetailAreaVisible() const;

    TFilterBar* pnlFilter = nullptr;
    TEventTreeView* vstTree = nullptr;
    QSplitter* splitter = nullptr;
    QSplitterHandle* spltRight = nullptr;
    QWidget* pnlRight = nullptr;
    QWidget* pnlSessionDetail = nullptr;
    QLabel* lblSessionStart = nullptr;
    QLabel* lblSessionFinish = nullptr;
    QPlainTextEdit* memEventDetails = nullptr;

signals:
    // A read has run for half a second, and then every tenth of a second.
    void readProgress(qint64 rowsRead);
    void readFinished();
    // The sessions changed: a read or a follow step.
    void logChanged();
    // A followed file went missing, became unreadable or locked (`trouble`),
    // or came back.
    void followMessage(const QString& text, bool trouble);

private slots:
    void vstTreeClick();

private:
    void RememberSelection();
    void FilterApplied();
    void HideDetailArea();
    // The start and finish of the selected session, when the area shows them.
    void ShowSelectedSessionDates();
    // Sizes the area as a fresh right-aligned panel when it was hidden before.
    void ShowDetailArea(bool wasHidden);

    // Declared before the model: the model points into the sessions, so it
    // must go first.
    TLogSessionList FEventSessions;
    TEventTreeModel* FModel = nullptr;
    void GoTo(const QModelIndex& index);
    void WatchFollowedPaths();

    TReadControl* FReadControl = nullptr;
    // The row selected when the tree last reset, found again once a filter shows.
    const TLogSession* FKeptSession = nullptr;
    const TLogEvent* FKeptEvent = nullptr;
    TLogTotals FTotals;
    int FDetailWidth;
    std::unique_ptr<TLogFollower> FFollower;
    bool FFollowing = true;
    bool FFollowTroubled = false;
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FFollowTimer = nullptr;
    QTimer* FWatchDelay = nullptr;
};

}  // namespace zeq
