#pragma once
// The viewer frame: the event tree of one log file on the left, the detail
// of the clicked event or session on the right.
#include "app/model/eventtreemodel.h"
#include "app/model/logdocument.h"
#include "app/model/logsession.h"
#include "app/model/logtotals.h"
#include "app/model/readcontrol.h"

#include <QTreeView>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QSplitter;
class QSplitterHandle;

namespace zeq {

class TFilterBar;
struct TProblemKey;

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

// Shows a log document: its tree, the detail of the selected row, and the
// filter bar over them. Reading, following and filtering belong to the
// document; the frame's calls for them forward there.
class TframeZeqEventLogViewer : public QWidget {
    Q_OBJECT
public:
    // Shows `document`, or a document of its own when none is given.
    explicit TframeZeqEventLogViewer(QWidget* parent = nullptr, TLogDocument* document = nullptr);
    ~TframeZeqEventLogViewer() override;

    TLogDocument* Document() const { return FDocument; }

    // Replaces the content with the named file's sessions and rebuilds the
    // tree. Raises the reader's errors; the tree is then empty. Returns false
    // when the read was cancelled: the tree then keeps what it showed.
    bool GetEventSessions(const QString& aLogFilename);
    // The same for several files and folders read as one log; these are
    // then followed (when following is on) until the next read.
    bool ReadPaths(const QStringList& paths) { return FDocument->Read(paths); }
    void BuildEventTree() { FDocument->RebuildTree(); }

    // A read with any reader, on a worker thread, the window staying live.
    using TSessionsReader = TLogDocument::TSessionsReader;
    bool ReadSessions(const TSessionsReader& read) { return FDocument->ReadWith(read); }
    bool Reading() const { return FDocument->Reading(); }
    void CancelRead() { FDocument->CancelRead(); }

    // Width of the detail area when shown: the last width the user gave it.
    int DetailWidth() const;
    void SetDetailWidth(int width);

    void SetFollowing(bool on) { FDocument->SetFollowing(on); }
    bool Following() const { return FDocument->Following(); }
    void PollFollower() { FDocument->PollFollower(); }

    // Shows the filter bar, its range set to the log's first and last events.
    void OpenFilterBar();
    // Shows only the events of one problem, through the filter bar.
    void ShowProblemEvents(const TProblemKey& problem);
    const TLogTotals& Totals() const { return FDocument->Totals(); }
    // Asks the document for the filter bar's filter. The tree keeps showing
    // the previous filter until the new one is ready, then keeps the
    // selected row when it still shows.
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

    const TLogSessionList& EventSessions() const { return FDocument->Sessions(); }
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
    // The document's, passed on for observers of the frame.
    void readProgress(qint64 rowsRead);
    void readFinished();
    // The sessions changed: a read or a follow step.
    void logChanged();
    void followMessage(const QString& text, bool trouble);

private slots:
    void vstTreeClick();

private:
    void RememberSelection();
    void FilterApplied();
    void SessionsReplacing();
    void SessionsChanged(TLogDocument::TSessionsChange change);
    void HideDetailArea();
    // The start and finish of the selected session, when the area shows them.
    void ShowSelectedSessionDates();
    // Sizes the area as a fresh right-aligned panel when it was hidden before.
    void ShowDetailArea(bool wasHidden);
    void GoTo(const QModelIndex& index);

    TLogDocument* FDocument;
    TEventTreeModel* FModel;
    // The row selected when the tree last reset, found again once a filter shows.
    const TLogSession* FKeptSession = nullptr;
    const TLogEvent* FKeptEvent = nullptr;
    int FDetailWidth;
};

}  // namespace zeq
