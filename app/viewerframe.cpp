#include "app/viewerframe.h"

#include "app/colouredtreemodel.h"
#include "app/filterbar.h"
#include "app/model/eventsessionreader.h"
#include "app/model/logfollower.h"
#include "app/selectionpalette.h"

#include "platform/thread.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemWatcher>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>
#include <set>
#include <thread>

namespace zeq {

namespace {

constexpr int kDetailWidth = 259;
constexpr int kMinDetailWidth = 60;
constexpr int kSessionDetailHeight = 96;
constexpr int kLabelIndent = 15;

// The hourglass for as long as a read runs.
class TBusyCursor {
public:
    TBusyCursor()
    {
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            FActive = true;
        }
    }
    ~TBusyCursor()
    {
        if (FActive)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;

private:
    bool FActive = false;
};

constexpr int kProgressDelayMs = 500;
constexpr int kFollowPollMs = 1000;
// Writers touch a file several times per event; one poll after they settle.
constexpr int kWatchSettleMs = 50;
constexpr int kProgressIntervalMs = 100;

class TSessionsReadThread : public TThread {
public:
    TSessionsReadThread(const TframeZeqEventLogViewer::TSessionsReader& read, TReadControl& control)
        : FRead(read), FControl(control)
    {
    }
    ~TSessionsReadThread() override { TerminateAndWait(); }

    TLogSessionList Sessions;

protected:
    void Execute() override { FRead(Sessions, FControl); }

private:
    const TframeZeqEventLogViewer::TSessionsReader& FRead;
    TReadControl& FControl;
};

QLabel* AddCaption(QLayout* layout, QWidget* parent, const QString& text)
{
    auto* caption = new QLabel(text, parent);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    caption->setFont(font);
    layout->addWidget(caption);
    return caption;
}

QLabel* AddValue(QLayout* layout, QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setContentsMargins(kLabelIndent, 0, 0, 0);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);
    return label;
}

}  // namespace

void TEventTreeView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int horizontal = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(horizontal);
}

void TEventTreeView::mousePressEvent(QMouseEvent* event)
{
    FLeftPressed = event->button() == Qt::LeftButton;
    if (FLeftPressed && !indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
        setCurrentIndex({});
    }
    QTreeView::mousePressEvent(event);
}

void TEventTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    QTreeView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && FLeftPressed) {
        FLeftPressed = false;
        emit treeClicked();
    }
}

TframeZeqEventLogViewer::TframeZeqEventLogViewer(QWidget* parent) : QWidget(parent), FDetailWidth(kDetailWidth)
{
    setObjectName(QStringLiteral("frameZeqEventLogViewer1"));
    resize(640, 480);
    FModel = new TColouredEventTreeModel(this);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);

    vstTree = new TEventTreeView(splitter);
    vstTree->setObjectName(QStringLiteral("vstTree"));
    vstTree->setModel(FModel);
    vstTree->setUniformRowHeights(true);
    vstTree->setIndentation(16);
    vstTree->setSortingEnabled(false);
    vstTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstTree->setSelectionMode(QAbstractItemView::SingleSelection);
    vstTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    vstTree->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    vstTree->setItemDelegate(new TKeepColourDelegate(vstTree));
    vstTree->setPalette(LegibleSelectionPalette(vstTree->palette(), {ColourOfNumber(kColorRed), ColourOfNumber(kColorOlive)}));
    QHeaderView* header = vstTree->header();
    header->setVisible(true);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(false);
    header->setSectionsClickable(false);
    header->resizeSection(TEventTreeModel::ColEventDate, 180);
    header->resizeSection(TEventTreeModel::ColEventType, 80);
    header->resizeSection(TEventTreeModel::ColMessage, 1000);

    pnlRight = new QWidget(splitter);
    pnlRight->setObjectName(QStringLiteral("pnlRight"));
    auto* rightLayout = new QVBoxLayout(pnlRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);

    pnlSessionDetail = new QWidget(pnlRight);
    pnlSessionDetail->setObjectName(QStringLiteral("pnlSessionDetail"));
    pnlSessionDetail->setFixedHeight(kSessionDetailHeight);
    auto* sessionLayout = new QVBoxLayout(pnlSessionDetail);
    sessionLayout->setContentsMargins(4, 4, 4, 4);
    AddCaption(sessionLayout, pnlSessionDetail, QStringLiteral("Session Start"));
    lblSessionStart = AddValue(sessionLayout, pnlSessionDetail, QStringLiteral("lblSessionStart"));
    AddCaption(sessionLayout, pnlSessionDetail, QStringLiteral("Session Finish"));
    lblSessionFinish = AddValue(sessionLayout, pnlSessionDetail, QStringLiteral("lblSessionFinish"));
    sessionLayout->addStretch(1);
    // At the top also when the text box below is hidden.
    rightLayout->addWidget(pnlSessionDetail, 0, Qt::AlignTop);

    memEventDetails = new QPlainTextEdit(pnlRight);
    memEventDetails->setObjectName(QStringLiteral("memEventDetails"));
    memEventDetails->setReadOnly(true);
    rightLayout->addWidget(memEventDetails, 1);

    splitter->addWidget(vstTree);
    splitter->addWidget(pnlRight);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setSizes({width() - kDetailWidth, kDetailWidth});
    spltRight = splitter->handle(1);
    spltRight->setObjectName(QStringLiteral("spltRight"));

    pnlFilter = new TFilterBar(this);
    pnlFilter->hide();
    connect(pnlFilter, &TFilterBar::filterChanged, this, &TframeZeqEventLogViewer::ApplyFilter);
    connect(pnlFilter, &TFilterBar::closed, this, [this] {
        ApplyFilter();
        vstTree->setFocus();
    });
    connect(pnlFilter, &TFilterBar::findNext, this, &TframeZeqEventLogViewer::FindNext);
    // A filter resets the tree: the selected row is noted first, to be found again.
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, &TframeZeqEventLogViewer::RememberSelection);
    connect(FModel, &TEventTreeModel::filterApplied, this, &TframeZeqEventLogViewer::FilterApplied);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlFilter);
    layout->addWidget(splitter, 1);

    FWatcher = new QFileSystemWatcher(this);
    FFollowTimer = new QTimer(this);
    FFollowTimer->setInterval(kFollowPollMs);
    FWatchDelay = new QTimer(this);
    FWatchDelay->setSingleShot(true);
    FWatchDelay->setInterval(kWatchSettleMs);
    connect(FFollowTimer, &QTimer::timeout, this, &TframeZeqEventLogViewer::PollFollower);
    connect(FWatchDelay, &QTimer::timeout, this, &TframeZeqEventLogViewer::PollFollower);
    connect(FWatcher, &QFileSystemWatcher::fileChanged, FWatchDelay, qOverload<>(&QTimer::start));
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, FWatchDelay, qOverload<>(&QTimer::start));

    connect(vstTree, &TEventTreeView::treeClicked, this, &TframeZeqEventLogViewer::vstTreeClick);
    // The detail follows the selected row however it moved: mouse or keyboard.
    connect(vstTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TframeZeqEventLogViewer::vstTreeClick);
    HideDetailArea();
}

TframeZeqEventLogViewer::~TframeZeqEventLogViewer()
{
    FFollower.reset();
    // The view and model go with the widget tree, after this body; detach
    // them now so that nothing can reach the sessions freed below.
    FModel->Clear();
}

bool TframeZeqEventLogViewer::DetailAreaVisible() const
{
    return pnlRight->isVisibleTo(this) && spltRight->isVisibleTo(this);
}

int TframeZeqEventLogViewer::DetailWidth() const
{
    return DetailAreaVisible() && isVisible() ? pnlRight->width() : FDetailWidth;
}

void TframeZeqEventLogViewer::SetDetailWidth(int width)
{
    FDetailWidth = std::max(width, kMinDetailWidth);
}

void TframeZeqEventLogViewer::HideDetailArea()
{
    if (DetailAreaVisible() && isVisible())
        FDetailWidth = std::max(pnlRight->width(), kMinDetailWidth);
    pnlRight->hide();
    spltRight->hide();
}

void TframeZeqEventLogViewer::ShowDetailArea(bool wasHidden)
{
    pnlRight->show();
    // The splitter would follow on its next layout pass; the handle is part
    // of the area, so it changes with it.
    spltRight->show();
    if (wasHidden) {
        // Keep the tree's width for the tree, as a right-aligned panel does.
        const int total = splitter->width();
        const int detail = std::min(FDetailWidth, std::max(total / 2, 1));
        splitter->setSizes({std::max(total - detail - splitter->handleWidth(), 1), detail});
    }
}

bool TframeZeqEventLogViewer::GetEventSessions(const QString& aLogFilename)
{
    return ReadPaths({aLogFilename});
}

bool TframeZeqEventLogViewer::ReadPaths(const QStringList& paths)
{
    if (Reading())
        return false;
    // A follower of its own, so that a cancelled read leaves the one that
    // follows the shown sessions as it was.
    auto follower = std::make_unique<TLogFollower>(paths);
    bool read = false;
    try {
        read = ReadSessions([&follower](TLogSessionList& sessions, TReadControl& control) {
            follower->ReadAll(sessions, &control);
        });
    } catch (...) {
        FFollower.reset();
        WatchFollowedPaths();
        throw;
    }
    if (read) {
        // Not following, the frame holds no file open between reads.
        FFollower = FFollowing ? std::move(follower) : nullptr;
        FFollowTroubled = false;
        WatchFollowedPaths();
    }
    return read;
}

void TframeZeqEventLogViewer::SetFollowing(bool on)
{
    FFollowing = on;
    if (!on)
        FFollower.reset();
    WatchFollowedPaths();
    if (on)
        PollFollower();
}

void TframeZeqEventLogViewer::WatchFollowedPaths()
{
    const bool active = FFollowing && FFollower;
    if (!active) {
        FFollowTimer->stop();
        if (!FWatcher->files().isEmpty())
            FWatcher->removePaths(FWatcher->files());
        if (!FWatcher->directories().isEmpty())
            FWatcher->removePaths(FWatcher->directories());
        return;
    }
    if (!FFollowTimer->isActive())
        FFollowTimer->start();
    QStringList missing;
    const QStringList watched = FWatcher->files() + FWatcher->directories();
    for (const QString& path : FFollower->WatchPaths())
        if (!watched.contains(path) && QFileInfo::exists(path))
            missing << path;
    if (!missing.isEmpty())
        FWatcher->addPaths(missing);
}

void TframeZeqEventLogViewer::PollFollower()
{
    if (!FFollowing || !FFollower || Reading())
        return;
    // The poll changes the sessions a filter under way is reading.
    FModel->WaitForFilter();
    const TFollowResult result = FFollower->Poll(FEventSessions);
    switch (result.What) {
    case TFollowResult::Unchanged:
        break;
    case TFollowResult::Appended:
        FModel->ApplyChanges(result.Changes);
        FTotals.Add(result.Changes);
        ShowSelectedSessionDates();
        break;
    case TFollowResult::Reloaded:
        BuildEventTree();
        break;
    }
    // A file replaced by a writer is a new file to the watcher.
    WatchFollowedPaths();
    if (!FFollower->Problems().empty()) {
        QStringList messages;
        for (const TFollowProblem& problem : FFollower->Problems())
            messages << problem.Message;
        FFollowTroubled = true;
        emit followMessage(messages.join(QLatin1Char(' ')), true);
    } else if (FFollowTroubled) {
        FFollowTroubled = false;
        emit followMessage(QStringLiteral("Following again: the log is readable."), false);
    }
    if (result.What != TFollowResult::Unchanged) {
        pnlFilter->ShowCounts(FModel->MatchCounts(), QString());
        emit logChanged();
    }
}

void TframeZeqEventLogViewer::OpenFilterBar()
{
    // The range starts out as the log's first and last moments.
    TDateTime first = 0;
    TDateTime last = 0;
    bool any = false;
    for (const auto& session : FEventSessions)
        for (const auto& event : session->FEvents) {
            const TDateTime date = event->EventDate();
            first = any ? std::min(first, date) : date;
            last = any ? std::max(last, date) : date;
            any = true;
        }
    if (any)
        pnlFilter->SetRangeBounds(first, last);
    pnlFilter->Open();
}

void TframeZeqEventLogViewer::ApplyFilter()
{
    FModel->RequestFilter(pnlFilter->Filter());
    if (FModel->FilterPending())
        pnlFilter->ShowFiltering();
}

void TframeZeqEventLogViewer::WaitForFilter()
{
    pnlFilter->FlushTyping();
    FModel->WaitForFilter();
}

void TframeZeqEventLogViewer::RememberSelection()
{
    FKeptSession = nullptr;
    FKeptEvent = nullptr;
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    const TLogNodeData* node = selected.isEmpty() ? nullptr : FModel->NodeData(selected.first());
    if (node && NodeKind(*node) == TNodeKind::Session)
        FKeptSession = node->LogSession;
    if (node && NodeKind(*node) == TNodeKind::Event) {
        FKeptEvent = node->LogEvent;
        FKeptSession = FModel->NodeData(selected.first().parent())->LogSession;
    }
}

void TframeZeqEventLogViewer::FilterApplied()
{
    HideDetailArea();
    const QModelIndex again = FKeptEvent     ? FModel->IndexOfEvent(FKeptSession, FKeptEvent)
                              : FKeptSession ? FModel->IndexOfSession(FKeptSession)
                                             : QModelIndex();
    if (again.isValid())
        GoTo(again);
    pnlFilter->ShowCounts(FModel->MatchCounts(), FModel->Matcher().IsValid() ? QString() : FModel->Matcher().ErrorText());
}

void TframeZeqEventLogViewer::GoTo(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        vstTree->expand(parent);
    vstTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vstTree->scrollTo(index);
}

void TframeZeqEventLogViewer::FindNext(bool backward)
{
    // Return in the filter text means the matches of what was just typed.
    WaitForFilter();
    GoTo(FModel->NextMatch(vstTree->currentIndex(), backward));
}

void TframeZeqEventLogViewer::NextErrorOrException(bool backward)
{
    WaitForFilter();
    GoTo(FModel->NextErrorOrException(vstTree->currentIndex(), backward));
}

bool TframeZeqEventLogViewer::ReadSessions(const TSessionsReader& read)
{
    if (Reading())
        return false;
    TBusyCursor busy;
    TReadControl control;
    FReadControl = &control;
    TSessionsReadThread thread(read, control);

    QEventLoop loop;
    bool ended = false;
    thread.SetOnTerminate([&] {
        ended = true;
        loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer progress;
    progress.setInterval(kProgressIntervalMs);
    connect(&progress, &QTimer::timeout, this, [&] {
        if (elapsed.elapsed() >= kProgressDelayMs)
            emit readProgress(control.RowsRead());
    });
    progress.start();
    thread.Start();
    if (!ended)
        loop.exec();
    thread.WaitFor();
    progress.stop();
    FReadControl = nullptr;
    emit readFinished();

    const std::exception_ptr failure = thread.FatalException();
    bool cancelled = control.Cancelled();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const EReadCancelled&) {
            cancelled = true;
        } catch (...) {
        }
    }
    if (cancelled)
        return false;
    // The tree lets go of the old sessions before they go; the old list is
    // freed with the thread object.
    HideDetailArea();
    FModel->Clear();
    FEventSessions.swap(thread.Sessions);
    if (failure) {
        FTotals.Count(FEventSessions);
        std::rethrow_exception(failure);
    }
    BuildEventTree();
    return true;
}

void TframeZeqEventLogViewer::CancelRead()
{
    if (FReadControl)
        FReadControl->Cancel();
}

QString TframeZeqEventLogViewer::SelectionAsText() const
{
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    const TLogNodeData* node = selected.isEmpty() ? nullptr : FModel->NodeData(selected.first());
    if (!node)
        return {};
    QStringList cells;
    for (int column = 0; column < TEventTreeModel::ColumnCount; ++column)
        cells << FModel->CellText(*node, column);
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    QString text = cells.join(QLatin1Char('\t'));
    switch (NodeKind(*node)) {
    case TNodeKind::Event:
        if (!node->LogEvent->Detail().isEmpty())
            text += QLatin1Char('\n') + node->LogEvent->Detail();
        break;
    case TNodeKind::Session:
        text += QStringLiteral("\nSession Start\t%1\nSession Finish\t%2")
                    .arg(FModel->SessionDateText(node->LogSession->FSessionStart),
                         FModel->SessionDateText(node->LogSession->FSessionEnd));
        break;
    case TNodeKind::Day:
        break;
    }
    return text;
}

void TframeZeqEventLogViewer::BuildEventTree()
{
    HideDetailArea();
    {
        // The status bar's totals are counted beside the tree's layout: both
        // only read the sessions, and a month of sessions takes a while.
        std::jthread totals([this] { FTotals.Count(FEventSessions); });
        vstTree->setUpdatesEnabled(false);
        FModel->BuildEventTree(FEventSessions);
        vstTree->setUpdatesEnabled(true);
    }
    emit logChanged();
    pnlFilter->ShowCounts(FModel->MatchCounts(), FModel->Matcher().IsValid() ? QString() : FModel->Matcher().ErrorText());
}

void TframeZeqEventLogViewer::ShowSelectedSessionDates()
{
    if (!pnlSessionDetail->isVisibleTo(pnlRight))
        return;
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    const TLogNodeData* node = selected.isEmpty() ? nullptr : FModel->NodeData(selected.first());
    if (!node || NodeKind(*node) != TNodeKind::Session)
        return;
    lblSessionStart->setText(FModel->SessionDateText(node->LogSession->FSessionStart));
    lblSessionFinish->setText(FModel->SessionDateText(node->LogSession->FSessionEnd));
}

void TframeZeqEventLogViewer::vstTreeClick()
{
    const bool wasHidden = !DetailAreaVisible();
    HideDetailArea();
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const TLogNodeData* node = FModel->NodeData(selected.first());
    if (!node)
        return;
    switch (NodeKind(*node)) {
    case TNodeKind::Event:
        memEventDetails->setPlainText(node->LogEvent->Detail());
        memEventDetails->show();
        pnlSessionDetail->hide();
        ShowDetailArea(wasHidden);
        break;
    case TNodeKind::Session:
        memEventDetails->hide();
        pnlSessionDetail->show();
        ShowSelectedSessionDates();
        ShowDetailArea(wasHidden);
        break;
    case TNodeKind::Day:
        break;
    }
}

}  // namespace zeq
