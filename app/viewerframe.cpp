/*
 * Builds the viewer frame: the filter bar on top, and below it a horizontal splitter with the
 * event tree on the left and a detail area on the right. Any change of the tree's selection
 * (mouse, keyboard or GoTo) runs vstTreeClick. For a selected session it shows the start and
 * finish dates, for an event its detail text, and for a day nothing, with the area hidden. The
 * document's signals drive the rest. A model reset first records the selected session or event,
 * and once a filter is shown FilterApplied selects that row again. FDetailWidth keeps the panel's
 * width while it is hidden, so that reopening restores it.
 */
#include "app/viewerframe.h"

#include "app/colouredtreemodel.h"
#include "app/filterbar.h"
#include "app/selectionpalette.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>

namespace zeq {

namespace {

// The panel's starting width and its smallest remembered width; a kept width below 60 is raised to
// 60.
constexpr int kDetailWidth = 259;
constexpr int kMinDetailWidth = 60;
constexpr int kSessionDetailHeight = 96;
constexpr int kLabelIndent = 15;

QLabel* AddCaption(QLayout* layout, QWidget* parent, const QString& text)
{
    auto* caption = new QLabel(text, parent);
    QFont font(QStringLiteral("Tahoma"), 8);
    font.setBold(true);
    caption->setFont(font);
    layout->addWidget(caption);
    return caption;
}

// Value labels are indented under their captions and can be selected with the mouse for copying.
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

// The base scrollTo may also scroll sideways to reach the cell. Restoring the horizontal position
// keeps only the vertical move, so the wide message column does not shift the tree to the side.
void TEventTreeView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    const int horizontal = horizontalScrollBar()->value();
    QTreeView::scrollTo(index, hint);
    horizontalScrollBar()->setValue(horizontal);
}

void TEventTreeView::mousePressEvent(QMouseEvent* event)
{
    // A left click on empty space below the rows clears the selection and the current index; the
    // release then finds no selection, and the detail area stays hidden.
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
    // treeClicked is emitted only for a left press followed by a left release, after the base
    // class has updated the selection, so the handler sees the new selection.
    if (event->button() == Qt::LeftButton && FLeftPressed) {
        FLeftPressed = false;
        emit treeClicked();
    }
}

// Without a given document the frame creates its own, parented to itself and with a colouring tree
// model; either way FModel is that document's tree.
TframeZeqEventLogViewer::TframeZeqEventLogViewer(QWidget* parent, TLogDocument* document)
    : QWidget(parent), FDocument(document ? document : new TLogDocument(this, new TColouredEventTreeModel)),
      FModel(FDocument->Tree()), FDetailWidth(kDetailWidth)
{
    setObjectName(QStringLiteral("frameZeqEventLogViewer1"));
    resize(640, 480);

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
    // Header clicks are off and sorting is disabled, so rows stay in the model's own order.
    header->setSectionsClickable(false);
    header->resizeSection(TEventTreeModel::ColEventDate, 180);
    header->resizeSection(TEventTreeModel::ColEventType, 80);
    // The last section does not stretch and the message column is 1000 wide, so long messages are
    // reached by scrolling sideways per pixel.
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
    // The frame was just resized to 640 wide, so the tree starts at 640 - 259 = 381 until the
    // first real layout.
    splitter->setSizes({width() - kDetailWidth, kDetailWidth});
    // Handle 1 lies between the tree and the panel. It is hidden and shown with the panel, so no
    // bar remains while the detail area is closed.
    spltRight = splitter->handle(1);
    spltRight->setObjectName(QStringLiteral("spltRight"));

    pnlFilter = new TFilterBar(this);
    pnlFilter->hide();
    pnlFilter->Observe(FDocument);
    connect(pnlFilter, &TFilterBar::closed, vstTree, [this] { vstTree->setFocus(); });
    connect(pnlFilter, &TFilterBar::findNext, this, &TframeZeqEventLogViewer::FindNext);
    // A filter resets the tree: the selected row is noted first, to be found again.
    connect(FModel, &QAbstractItemModel::modelAboutToBeReset, this, &TframeZeqEventLogViewer::RememberSelection);
    connect(FDocument, &TLogDocument::filterShown, this, &TframeZeqEventLogViewer::FilterApplied);
    connect(FDocument, &TLogDocument::sessionsAboutToBeReplaced, this, &TframeZeqEventLogViewer::SessionsReplacing);
    connect(FDocument, &TLogDocument::sessionsChanged, this, &TframeZeqEventLogViewer::SessionsChanged);
    // The hourglass for as long as a read runs.
    connect(FDocument, &TLogDocument::readStarted, this, [] { QGuiApplication::setOverrideCursor(Qt::WaitCursor); });
    connect(FDocument, &TLogDocument::readFinished, this, [] { QGuiApplication::restoreOverrideCursor(); });
    connect(FDocument, &TLogDocument::readProgress, this, &TframeZeqEventLogViewer::readProgress);
    connect(FDocument, &TLogDocument::readFinished, this, &TframeZeqEventLogViewer::readFinished);
    connect(FDocument, &TLogDocument::followMessage, this, &TframeZeqEventLogViewer::followMessage);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pnlFilter);
    layout->addWidget(splitter, 1);

    connect(vstTree, &TEventTreeView::treeClicked, this, &TframeZeqEventLogViewer::vstTreeClick);
    // The detail follows the selected row however it moved: mouse or keyboard.
    connect(vstTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TframeZeqEventLogViewer::vstTreeClick);
    // Nothing is selected yet, so the detail area starts hidden.
    HideDetailArea();
}

TframeZeqEventLogViewer::~TframeZeqEventLogViewer()
{
    // The view may outlive a document of the frame's own by a little while
    // the children go; it is not to paint from the tree then.
    vstTree->setModel(nullptr);
}

bool TframeZeqEventLogViewer::DetailAreaVisible() const
{
    // isVisibleTo(this) tells whether the widgets would show along with the frame, so the answer
    // holds even before the frame is on screen.
    return pnlRight->isVisibleTo(this) && spltRight->isVisibleTo(this);
}

int TframeZeqEventLogViewer::DetailWidth() const
{
    // The live width counts only while the panel is on screen; otherwise the remembered width is
    // returned.
    return DetailAreaVisible() && isVisible() ? pnlRight->width() : FDetailWidth;
}

void TframeZeqEventLogViewer::SetDetailWidth(int width)
{
    FDetailWidth = std::max(width, kMinDetailWidth);
}

void TframeZeqEventLogViewer::HideDetailArea()
{
    // The width is remembered only from a panel actually on screen, since a hidden panel's width
    // does not reflect what the user set.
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
        // The panel never takes more than half of the splitter. With total 600 and 259 kept, the
        // panel gets 259; with total 400 it gets 200, and the tree gets 400 - 200 minus the
        // handle.
        const int detail = std::min(FDetailWidth, std::max(total / 2, 1));
        splitter->setSizes({std::max(total - detail - splitter->handleWidth(), 1), detail});
    }
}

bool TframeZeqEventLogViewer::GetEventSessions(const QString& aLogFilename)
{
    return ReadPaths({aLogFilename});
}

void TframeZeqEventLogViewer::SessionsReplacing()
{
    // The detail area shows data of the old sessions, so it closes, and tree painting pauses until
    // SessionsChanged.
    HideDetailArea();
    vstTree->setUpdatesEnabled(false);
}

void TframeZeqEventLogViewer::SessionsChanged(TLogDocument::TSessionsChange change)
{
    // An appended follow only refreshes the session dates on show, which may have changed; any
    // other change re-enables the painting that SessionsReplacing turned off.
    if (change == TLogDocument::FollowAppended)
        ShowSelectedSessionDates();
    else
        vstTree->setUpdatesEnabled(true);
    emit logChanged();
}

void TframeZeqEventLogViewer::OpenFilterBar()
{
    // The range starts out as the log's first and last moments.
    TDateTime first = 0;
    TDateTime last = 0;
    if (FDocument->EventDateRange(first, last))
        pnlFilter->SetRangeBounds(first, last);
    pnlFilter->Open();
}

void TframeZeqEventLogViewer::ShowProblemEvents(const TProblemKey& problem)
{
    // A closed bar is opened first, so its range bounds come from the log before the problem is
    // set.
    if (!pnlFilter->isVisible())
        OpenFilterBar();
    pnlFilter->SetProblem(problem);
}

void TframeZeqEventLogViewer::ApplyFilter()
{
    pnlFilter->Apply();
}

void TframeZeqEventLogViewer::WaitForFilter()
{
    // Typing still held back by the bar is handed over first, and then the document waits for its
    // filter, so the rows searched match what the bar shows.
    pnlFilter->FlushTyping();
    FDocument->WaitForFilter();
}

void TframeZeqEventLogViewer::RememberSelection()
{
    FKeptSession = nullptr;
    FKeptEvent = nullptr;
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    // Only the first selected row counts; the view allows a single selection.
    const std::optional<TLogNodeData> node = selected.isEmpty() ? std::nullopt : FModel->NodeData(selected.first());
    if (node && NodeKind(*node) == TNodeKind::Session)
        FKeptSession = node->LogSession;
    // A selected event also keeps its session, because the event is looked up again within that
    // session.
    if (node && NodeKind(*node) == TNodeKind::Event) {
        FKeptEvent = node->LogEvent;
        FKeptSession = FModel->NodeData(selected.first().parent())->LogSession;
    }
}

void TframeZeqEventLogViewer::FilterApplied()
{
    HideDetailArea();
    // An event is looked for first, then a session. A selected day is not kept, so after a filter
    // it is not selected again.
    const QModelIndex again = FKeptEvent     ? FModel->IndexOfEvent(FKeptSession, FKeptEvent)
                              : FKeptSession ? FModel->IndexOfSession(FKeptSession)
                                             : QModelIndex();
    if (again.isValid())
        GoTo(again);
}

void TframeZeqEventLogViewer::GoTo(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    // Each collapsed ancestor is expanded, so that the row can be shown before it is selected and
    // scrolled to.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        vstTree->expand(parent);
    // Changing the selection emits selectionChanged, which fills the detail area for the row.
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

QString TframeZeqEventLogViewer::SelectionAsText() const
{
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    const std::optional<TLogNodeData> node = selected.isEmpty() ? std::nullopt : FModel->NodeData(selected.first());
    if (!node)
        return {};
    QStringList cells;
    for (int column = 0; column < TEventTreeModel::ColumnCount; ++column)
        cells << FModel->CellText(*node, column);
    // Trailing empty cells are dropped so the line does not end in tabs, while empty cells inside
    // keep their tabs: cells a, "", c, "" give a, tab, tab, c.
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

void TframeZeqEventLogViewer::ShowSelectedSessionDates()
{
    // Dates are refreshed only while the session panel is the one shown in the detail area.
    if (!pnlSessionDetail->isVisibleTo(pnlRight))
        return;
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    const std::optional<TLogNodeData> node = selected.isEmpty() ? std::nullopt : FModel->NodeData(selected.first());
    if (!node || NodeKind(*node) != TNodeKind::Session)
        return;
    lblSessionStart->setText(FModel->SessionDateText(node->LogSession->FSessionStart));
    lblSessionFinish->setText(FModel->SessionDateText(node->LogSession->FSessionEnd));
}

void TframeZeqEventLogViewer::vstTreeClick()
{
    // Whether the area was hidden is noted before HideDetailArea hides it. Only an area shown
    // again here gets its splitter sizes set by ShowDetailArea; one that was already open keeps
    // its width.
    const bool wasHidden = !DetailAreaVisible();
    HideDetailArea();
    const QModelIndexList selected = vstTree->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const std::optional<TLogNodeData> node = FModel->NodeData(selected.first());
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
    // A day has no detail, so the area stays hidden.
    case TNodeKind::Day:
        break;
    }
}

}  // namespace zeq
