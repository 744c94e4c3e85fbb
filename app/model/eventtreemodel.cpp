/*
 * Presents log sessions as a three-level Qt tree of days, sessions and events, showing only the
 * events that the current filter lets through. A filter change builds a whole new Layout of nodes,
 * either on the calling thread (SetFilter) or on a worker (RequestFilter). A worker's result is
 * swapped in on the model's thread, and the old tree is then freed, large ones on a separate
 * thread. ApplyChanges instead edits the installed tree in place, with Qt's insert, move and
 * remove signals, when sessions gain events or are added. Every change to the tree first waits for
 * or cancels a running filter job, because the worker reads the sessions and the old tree's nodes.
 */
#include "app/model/eventtreemodel.h"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <cmath>
#include <thread>

namespace zeq {

namespace {
// internalId of an index: 0 for day rows; for session rows the address of
// their day node; for event rows the address of their session node with the
// low bit set. Nodes are allocated one by one and kept until a rebuild, so
// the addresses hold for as long as the indexes do, inserts included.
constexpr quintptr kEventTag = 1;

// Narrows with no range check; row and event counts are assumed to fit an int.
int Int(std::size_t value)
{
    return static_cast<int>(value);
}

// The events of a session that a matcher lets through, as tree records.
// A superseded filter stops within one event: a match may take milliseconds.
void MatchEvents(const TEventMatcher& matcher, const TLogSession& session, TLogEvent* const* candidates,
                 std::size_t candidateCount, std::vector<TLogEvent*>& out, TTitleMatchCache& titles,
                 const std::atomic<bool>* cancel)
{
    // A session the matcher rejects contributes no events, whatever its events are.
    if (!matcher.MatchesSession(session))
        return;
    auto cancelled = [cancel] { return cancel && cancel->load(std::memory_order_relaxed); };
    // With candidates, only those events are tested, in their given order. This is the narrowing
    // path, where the previous tree's shown events are re-checked instead of the whole session.
    if (candidates) {
        for (std::size_t i = 0; i < candidateCount && !cancelled(); ++i)
            if (matcher.MatchesEvent(*candidates[i], &titles))
                out.push_back(candidates[i]);
        return;
    }
    for (const auto& event : session.FEvents)
        if (cancelled())
            return;
        else if (matcher.MatchesEvent(*event, &titles))
            out.push_back(event.get());
}

bool IsErrorOrException(const TLogEvent& event)
{
    return event.ZEQ_EventLogType() == eltError || event.ZEQ_EventLogType() == eltException;
}

}  // namespace

// A node with both pointers set counts as a session; a day node has neither.
TNodeKind NodeKind(const TLogNodeData& node)
{
    if (node.LogSession)
        return TNodeKind::Session;
    if (node.LogEvent)
        return TNodeKind::Event;
    return TNodeKind::Day;
}

// Starts with an empty filter and no sessions, so the tree is empty until BuildEventTree.
TEventTreeModel::TEventTreeModel(QObject* parent, const TFormatSettings& settings)
    : QAbstractItemModel(parent), FSettings(settings), FMatcher(std::make_unique<TEventMatcher>(TEventFilter{}))
{
}

// Cancels and joins any running job so the worker cannot outlive the model it points to.
TEventTreeModel::~TEventTreeModel()
{
    DropJob();
}

// Finds the day whose DayDate equals aDay by linear search, or appends a new empty day and returns
// its row. Days therefore keep the order in which their first session was met.
int TEventTreeModel::DayNodeIn(DayList& days, TDateTime aDay)
{
    for (std::size_t row = 0; row < days.size(); ++row) {
        const TLogNodeData& d = days[row]->Data;
        if (!d.LogSession && !d.LogEvent && d.DayDate == aDay)
            return Int(row);
    }
    auto day = std::make_unique<DayNode>();
    day->Data.DayDate = aDay;
    day->Row = Int(days.size());
    days.push_back(std::move(day));
    return Int(days.size() - 1);
}

int TEventTreeModel::GetDayNode(TDateTime aDay)
{
    return DayNodeIn(FDays, aDay);
}

// One asynchronous filter run. The worker writes Result and Completed, and the model's thread
// reads them only after joining Worker; the matching loops poll Cancel.
struct TEventTreeModel::FilterJob {
    std::unique_ptr<TEventMatcher> Matcher;
    std::atomic<bool> Cancel{false};
    bool Completed = false;
    Layout Result;
    std::thread Worker;
};

// `sessions` is kept by address, not copied, so it must outlive the model's use of it until Clear.
// A running filter job is finished first so that its result cannot be installed over this fresh
// tree.
void TEventTreeModel::BuildEventTree(const TLogSessionList& sessions)
{
    WaitForFilter();
    beginResetModel();
    FSessions = &sessions;
    Rebuild(false);
    endResetModel();
}

// Cancels any job rather than waiting for it. With the session pointer reset, a later SetFilter
// only stores the matcher.
void TEventTreeModel::Clear()
{
    DropJob();
    beginResetModel();
    FSessions = nullptr;
    FDays.clear();
    FSessionNodes.clear();
    FSessionNodesComplete = false;
    FCounts = {};
    endResetModel();
}

const TEventFilter& TEventTreeModel::Filter() const
{
    return FMatcher->Filter();
}

// Synchronous counterpart of RequestFilter. Any pending job is cancelled first, even when the
// filter turns out to be unchanged.
void TEventTreeModel::SetFilter(const TEventFilter& filter)
{
    DropJob();
    // An invalid matcher is rebuilt even for an equal filter.
    if (filter == FMatcher->Filter() && FMatcher->IsValid())
        return;
    // Decided against the old matcher before it is replaced. When the new filter only narrows it,
    // Rebuild re-checks just the events the current tree shows.
    const bool narrowing = FSessions && FMatcher->IsNarrowedBy(filter);
    auto matcher = std::make_unique<TEventMatcher>(filter);
    beginResetModel();
    FMatcher = std::move(matcher);
    if (FSessions)
        Rebuild(narrowing);
    endResetModel();
}

// Starts matching `filter` on a worker thread and returns at once. The tree stays as it is until
// FinishJob installs the result and emits filterApplied; calling again cancels and joins the
// previous job first.
void TEventTreeModel::RequestFilter(const TEventFilter& filter)
{
    DropJob();
    // With no sessions there is nothing to match, so the filter is set and the signal sent at
    // once.
    if (!FSessions) {
        SetFilter(filter);
        emit filterApplied();
        return;
    }
    auto job = std::make_shared<FilterJob>();
    job->Matcher = std::make_unique<TEventMatcher>(filter);
    // The old tree's index goes to the worker only when it is complete, so SessionNodes() will not
    // rebuild that map while the worker reads it. Otherwise every event is matched afresh.
    const SessionIndex* previous = FMatcher->IsNarrowedBy(filter) && FSessionNodesComplete ? &FSessionNodes : nullptr;
    const TLogSessionList* sessions = FSessions;
    // The worker holds a raw pointer. The job stays alive in FJob until DropJob or FinishJob, and
    // both join the worker before releasing it.
    FilterJob* raw = job.get();
    FJob = job;
    job->Worker = std::thread([this, raw, sessions, previous] {
        raw->Completed = ComputeLayout(*sessions, *raw->Matcher, previous, &raw->Cancel, raw->Result);
        if (raw->Completed)
            // Queued to this model's thread; dropped with the model.
            QMetaObject::invokeMethod(this, [this, raw] {
                // A job that was dropped or replaced before this queued call ran is no longer in
                // FJob and is ignored.
                if (FJob.get() == raw)
                    FinishJob(FJob);
            }, Qt::QueuedConnection);
    });
}

void TEventTreeModel::WaitForFilter()
{
    // Blocks until the running job ends and installs its result if it completed, before the caller
    // changes the tree.
    if (FJob)
        FinishJob(FJob);
}

void TEventTreeModel::FinishJob(const std::shared_ptr<FilterJob>& job)
{
    // `job` may be a reference to FJob itself, which is reset below; this copy keeps the job alive
    // through the rest of the call.
    std::shared_ptr<FilterJob> keep = job;
    if (keep->Worker.joinable())
        keep->Worker.join();
    FJob.reset();
    // A cancelled job leaves the tree and the matcher as they were.
    if (!keep->Completed)
        return;
    beginResetModel();
    FMatcher = std::move(keep->Matcher);
    // Install swaps, so afterwards keep->Result holds the tree that was displayed until now.
    Install(keep->Result);
    endResetModel();
    // The previous filter's tree, now in the job's place.
    DisposeOf(std::move(keep->Result));
    emit filterApplied();
}

void TEventTreeModel::DropJob()
{
    if (!FJob)
        return;
    // Raising Cancel first lets the worker stop within an event, instead of finishing the whole
    // match before the join returns.
    FJob->Cancel.store(true);
    if (FJob->Worker.joinable())
        FJob->Worker.join();
    // A superseded result may be a large tree.
    DisposeOf(std::move(FJob->Result));
    FJob.reset();
}

void TEventTreeModel::Install(Layout& layout)
{
    // Swapping rather than assigning hands the old tree back in `layout`, so the caller decides
    // where it is freed.
    std::swap(FDays, layout.Days);
    std::swap(FSessionNodes, layout.SessionNodes);
    std::swap(FSessionNodesComplete, layout.SessionNodesComplete);
    std::swap(FCounts, layout.Counts);
}

void TEventTreeModel::DisposeOf(Layout&& old)
{
    // Nodes only point into the sessions, so any thread may free them; a
    // large tree's take tens of milliseconds that the window should not wait.
    constexpr std::int64_t kFreedHere = 20000;
    // Example: a tree of 500 sessions and 15000 events is freed here, and one with 30000 events
    // goes to FDisposer. Assigning a new jthread to FDisposer first joins the previous one, so
    // disposals never overlap, and the model's destructor waits for the last one.
    if (old.Counts.Sessions + old.Counts.Events < kFreedHere) {
        old = Layout();
        return;
    }
    FDisposer = std::jthread([old = std::move(old)]() mutable { old = Layout(); });
}

// Adds `sign` to the total and to the event's type slot; types beyond ByType's range go to
// OtherTypes.
void TEventTreeModel::CountEvent(const TLogEvent& event, int sign)
{
    FCounts.Events += sign;
    const auto type = static_cast<std::size_t>(event.ZEQ_EventLogType());
    if (type < FCounts.ByType.size())
        FCounts.ByType[type] += sign;
    else
        FCounts.OtherTypes += sign;
}

// Runs with no cancel flag, so ComputeLayout always completes here; callers bracket it with a
// model reset.
void TEventTreeModel::Rebuild(bool narrowing)
{
    Layout layout;
    // The old nodes serve as candidates only when their index is complete. A tree built with an
    // empty filter is complete only after SessionNodes() has filled it, so narrowing from it
    // usually matches every event.
    ComputeLayout(*FSessions, *FMatcher, narrowing && FSessionNodesComplete ? &FSessionNodes : nullptr, nullptr,
                  layout);
    Install(layout);
}

// Builds a complete tree for `sessions` under `matcher` into `out`. It returns false, leaving
// `out` untouched, when cancelled during matching. With previousNodes, a session missing from that
// index is skipped, and the others re-test only the events their old node shows. Days and sessions
// come out in list order.
bool TEventTreeModel::ComputeLayout(const TLogSessionList& sessions, const TEventMatcher& matcher,
                                    const SessionIndex* previousNodes, const std::atomic<bool>* cancel, Layout& out)
{
    const bool all = matcher.Filter().IsEmpty();
    auto cancelled = [&] { return cancel && cancel->load(std::memory_order_relaxed); };

    // Which events each session keeps; the matching is spread over threads.
    std::vector<std::vector<TLogEvent*>> kept(all ? 0 : sessions.size());
    // previous[i] is the old node of sessions[i], looked up once up front so that the workers only
    // read plain vectors.
    std::vector<const SessionNode*> previous(previousNodes ? sessions.size() : 0, nullptr);
    if (previousNodes)
        for (std::size_t i = 0; i < sessions.size(); ++i)
            if (SessionNode* const* found = previousNodes->find(sessions[i].get()))
                previous[i] = *found;
    auto work = [&](std::size_t first, std::size_t last) {
        // One title cache per range, so threads never share one.
        TTitleMatchCache titles;
        for (std::size_t i = first; i < last && !cancelled(); ++i) {
            const TLogSession& session = *sessions[i];
            if (previousNodes) {
                if (previous[i])
                    MatchEvents(matcher, session, previous[i]->Events.data(), previous[i]->Events.size(), kept[i],
                                titles, cancel);
            } else {
                MatchEvents(matcher, session, nullptr, 0, kept[i], titles, cancel);
            }
        }
    };
    std::size_t totalEvents = 0;
    for (const auto& session : sessions)
        totalEvents += session->FEvents.size();
    // Example: 60000 events on a machine reporting 16 cores give 8 threads. Fewer than 20000
    // events, or a reported count of 0, run on this thread alone.
    const std::size_t threads =
        all || totalEvents < 20000 ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    if (all) {
        // Every event shows: the nodes take them straight, below.
    } else if (threads == 1) {
        work(0, sessions.size());
    } else {
        // Ranges of sessions with about the same number of events each.
        std::vector<std::thread> pool;
        std::size_t first = 0;
        std::size_t counted = 0;
        // share is just above an even split. Each range but the last therefore holds more than
        // total/threads events, so there are at most `threads` ranges. Example: 60000 events over
        // 4 threads give share 15001; with sessions of 10000 events each, every range takes two
        // sessions and three threads run.
        const std::size_t share = totalEvents / threads + 1;
        for (std::size_t i = 0; i < sessions.size(); ++i) {
            counted += sessions[i]->FEvents.size();
            // The last session always closes a range, so every session is covered even when the
            // tail is smaller than share.
            if (counted >= share || i + 1 == sessions.size()) {
                pool.emplace_back(work, first, i + 1);
                first = i + 1;
                counted = 0;
            }
        }
        for (std::thread& t : pool)
            t.join();
    }
    // Cancellation is not checked again after this; from here the layout is always built and true
    // returned.
    if (cancelled())
        return false;

    TMatchCounts& counts = out.Counts;
    std::size_t shown = sessions.size();
    if (!all)
        shown = static_cast<std::size_t>(std::count_if(kept.begin(), kept.end(), [](const auto& k) { return !k.empty(); }));
    // With everything shown the index is left to SessionNodes().
    out.SessionNodesComplete = !all;
    if (!all)
        out.SessionNodes.reserve(shown);
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        // Asks the index to prefetch the entry of the session sixteen places ahead, before
        // try_emplace reaches it.
        if (!all && i + kAhead < sessions.size())
            out.SessionNodes.prefetch(sessions[i + kAhead].get());
        const TLogSession* session = sessions[i].get();
        if (!all && kept[i].empty())
            continue;
        // Sessions are filed under the integral part of FSessionStart. A day's row is fixed when
        // its first session is met.
        const int dayRow = DayNodeIn(out.Days, std::trunc(session->FSessionStart));
        DayNode& day = *out.Days[static_cast<std::size_t>(dayRow)];
        auto node = std::make_unique<SessionNode>();
        node->Session = const_cast<TLogSession*>(session);
        node->Day = &day;
        node->Row = Int(day.Sessions.size());
        // A day is flagged from the session's own error and exception counters, even when the
        // filter hides those events.
        if (session->FExceptionCount > 0 || session->FErrorCount > 0)
            day.Data.HasErrors = true;
        if (all) {
            node->Events.resize(session->FEvents.size());
            for (std::size_t e = 0; e < session->FEvents.size(); ++e)
                node->Events[e] = session->FEvents[e].get();
        } else {
            node->Events.assign(kept[i].begin(), kept[i].end());
            // Frees the session's matched list as soon as it is copied, so the two copies are not
            // both kept for the whole run.
            kept[i] = {};
        }
        for (const TLogEvent* e : node->Events) {
            const auto type = static_cast<std::size_t>(e->ZEQ_EventLogType());
            if (type < counts.ByType.size())
                ++counts.ByType[type];
            else
                ++counts.OtherTypes;
        }
        counts.Events += static_cast<std::int64_t>(node->Events.size());
        ++counts.Sessions;
        if (!all)
            out.SessionNodes.try_emplace(session, node.get());
        day.Sessions.push_back(std::move(node));
    }
    counts.Undecided = matcher.UndecidedEvents();
    return true;
}

// Linear search over the days; the index is in column 0.
QModelIndex TEventTreeModel::IndexOfDay(TDateTime day) const
{
    for (const auto& node : FDays)
        if (node->Data.DayDate == day)
            return createIndex(node->Row, 0, quintptr(0));
    return {};
}

// Rebuilds the node's data from its index: the day's stored data for id 0, or else the event or
// session pointer found through the parent node named by the id and the index's row. Returns
// nothing for an invalid index or one from another model.
std::optional<TLogNodeData> TEventTreeModel::NodeData(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return std::nullopt;
    const quintptr id = index.internalId();
    const auto row = static_cast<std::size_t>(index.row());
    if (id == 0)
        return FDays[row]->Data;
    TLogNodeData node;
    if (id & kEventTag)
        node.LogEvent = reinterpret_cast<const SessionNode*>(id & ~kEventTag)->Events[row];
    else
        node.LogSession = reinterpret_cast<const DayNode*>(id)->Sessions[row]->Session;
    return node;
}

// Builds the session-to-node map from the tree when it is not marked complete, then returns it.
// ApplyChanges adds new nodes to it and Install swaps in a job's map. The const method changes
// this shared map, so it must not run while a filter worker reads the map.
const TEventTreeModel::SessionIndex& TEventTreeModel::SessionNodes() const
{
    if (!FSessionNodesComplete) {
        std::size_t count = 0;
        for (const auto& day : FDays)
            count += day->Sessions.size();
        FSessionNodes.clear();
        FSessionNodes.reserve(count);
        for (const auto& day : FDays)
            for (const auto& session : day->Sessions)
                FSessionNodes.try_emplace(session->Session, session.get());
        FSessionNodesComplete = true;
    }
    return FSessionNodes;
}

// Returns an invalid index for negative rows, unknown columns, rows past the end and any child of
// an event. A child's id is its parent node's address, found from the parent index's row.
QModelIndex TEventTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column >= ColumnCount)
        return {};
    if (!parent.isValid())
        return static_cast<std::size_t>(row) < FDays.size() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    const quintptr id = parent.internalId();
    if (id & kEventTag)
        return {};  // events have no children
    if (id == 0) {
        const DayNode& day = *FDays[static_cast<std::size_t>(parent.row())];
        if (static_cast<std::size_t>(row) >= day.Sessions.size())
            return {};
        return createIndex(row, column, reinterpret_cast<quintptr>(&day));
    }
    const SessionNode& session = *reinterpret_cast<const DayNode*>(id)->Sessions[static_cast<std::size_t>(parent.row())];
    if (static_cast<std::size_t>(row) >= session.Events.size())
        return {};
    return createIndex(row, column, reinterpret_cast<quintptr>(&session) | kEventTag);
}

// Parents are rebuilt from the node addresses in the id. An event's parent is its SessionNode and
// a session's is its DayNode, both in column 0.
QModelIndex TEventTreeModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    const quintptr id = child.internalId();
    if (id == 0)
        return {};
    if (id & kEventTag) {
        const auto* session = reinterpret_cast<const SessionNode*>(id & ~kEventTag);
        return createIndex(session->Row, 0, reinterpret_cast<quintptr>(session->Day));
    }
    const auto* day = reinterpret_cast<const DayNode*>(id);
    return createIndex(day->Row, 0, quintptr(0));
}

int TEventTreeModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return static_cast<int>(FDays.size());
    // Only column 0 carries children, matching parent(), which always answers in column 0.
    if (parent.column() != 0)
        return 0;
    const quintptr id = parent.internalId();
    if (id & kEventTag)
        return 0;
    if (id == 0)
        return Int(FDays[static_cast<std::size_t>(parent.row())]->Sessions.size());
    return Int(reinterpret_cast<const DayNode*>(id)->Sessions[static_cast<std::size_t>(parent.row())]->Events.size());
}

int TEventTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

// NoSessionDate shows as an empty cell instead of a formatted date.
QString TEventTreeModel::SessionDateText(TDateTime value) const
{
    return value == NoSessionDate ? QString() : DateTimeToStr(value, FSettings);
}

QString TEventTreeModel::CellText(const TLogNodeData& node, int column) const
{
    switch (NodeKind(node)) {
    case TNodeKind::Day:
        return column == ColEventDate ? FormatDateTime(u"ddd dd mmm", node.DayDate, FSettings) : QString();
    case TNodeKind::Session: {
        if (column == ColEventDate)
            return QStringLiteral("Session");
        if (column != ColMessage)
            return {};
        // The message column of a session reports which of its start and end dates are missing;
        // with both known it stays empty.
        const bool noStart = node.LogSession->FSessionStart == NoSessionDate;
        const bool noEnd = node.LogSession->FSessionEnd == NoSessionDate;
        if (noStart && noEnd)
            return QStringLiteral("No session start or end dates");
        if (noEnd)
            return QStringLiteral("No session end date");
        if (noStart)
            return QStringLiteral("No session start date");
        return {};
    }
    case TNodeKind::Event:
        switch (column) {
        case ColEventDate:
            return DateTimeToStr(node.LogEvent->EventDate(), FSettings);
        case ColEventType:
            switch (node.LogEvent->ZEQ_EventLogType()) {
            case eltInformation: return QStringLiteral("Inf");
            case eltWarning: return QStringLiteral("Warn");
            case eltError: return QStringLiteral("Err");
            case eltException: return QStringLiteral("Except");
            default: return {};
            }
        case ColMessage:
            return node.LogEvent->Title();
        default:
            return {};
        }
    }
    return {};
}

// Colour numbers for ColorNumberRole: red for error and exception types and for sessions and days
// with errors, olive for warnings. nullopt means no colour.
std::optional<int> TEventTreeModel::CellColor(const TLogNodeData& node, int column) const
{
    switch (NodeKind(node)) {
    case TNodeKind::Session:
        if (column == ColEventDate && (node.LogSession->FExceptionCount > 0 || node.LogSession->FErrorCount > 0))
            return kColorRed;
        break;
    case TNodeKind::Event:
        if (column == ColEventType) {
            const TZEQ_EventLogType type = node.LogEvent->ZEQ_EventLogType();
            if (type == eltError || type == eltException)
                return kColorRed;
            if (type == eltWarning)
                return kColorOlive;
        }
        break;
    case TNodeKind::Day:
        if (column == ColEventDate && node.HasErrors)
            return kColorRed;
        break;
    }
    return std::nullopt;
}

QVariant TEventTreeModel::data(const QModelIndex& index, int role) const
{
    const std::optional<TLogNodeData> node = NodeData(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return CellText(*node, index.column());
    case ColorNumberRole: {
        const std::optional<int> color = CellColor(*node, index.column());
        // A missing colour becomes an invalid QVariant.
        return color ? QVariant(*color) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TEventTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case ColEventDate: return QStringLiteral("Event date");
    case ColEventType: return QStringLiteral("Event Type");
    case ColMessage: return QStringLiteral("Message");
    default: return {};
    }
}

Qt::ItemFlags TEventTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only event rows are declared as leaves; days and sessions may gain children through
    // ApplyChanges.
    if (NodeKind(*NodeData(index)) == TNodeKind::Event)
        f |= Qt::ItemNeverHasChildren;
    return f;
}

}  // namespace zeq

namespace zeq {

// On first use after a show-all layout, this builds the index. Returns an invalid index when the
// session has no node, as when the filter hides all its events.
QModelIndex TEventTreeModel::IndexOfSession(const TLogSession* session) const
{
    SessionNode* const* found = SessionNodes().find(session);
    if (!found)
        return {};
    return createIndex((*found)->Row, 0, reinterpret_cast<quintptr>((*found)->Day));
}

// Linear search of the session's shown events. Returns an invalid index when either the session or
// the event is not shown.
QModelIndex TEventTreeModel::IndexOfEvent(const TLogSession* session, const TLogEvent* event) const
{
    SessionNode* const* found = SessionNodes().find(session);
    if (!found)
        return {};
    const auto& events = (*found)->Events;
    for (std::size_t row = 0; row < events.size(); ++row)
        if (events[row] == event)
            return createIndex(Int(row), 0, reinterpret_cast<quintptr>(*found) | kEventTag);
    return {};
}

QModelIndex TEventTreeModel::NextMatch(const QModelIndex& from, bool backward, bool wrap) const
{
    return Step(from, backward, wrap, false);
}

QModelIndex TEventTreeModel::NextErrorOrException(const QModelIndex& from, bool backward, bool wrap) const
{
    return Step(from, backward, wrap, true);
}

// Finds the next (or previous) event row after `from` in tree order, taking only errors and
// exceptions when errorsOnly. An invalid `from` starts at the first event, or at the last when
// backward. With wrap, a second pass covers the whole tree from the other end, so a lone match is
// returned even when it is `from` itself.
QModelIndex TEventTreeModel::Step(const QModelIndex& from, bool backward, bool wrap, bool errorsOnly) const
{
    // A position between rows in tree order: day d, session s, event e. The
    // walk starts just after (or before) `from` and visits event rows only.
    const long days = static_cast<long>(FDays.size());
    auto sessionsOf = [&](long d) { return static_cast<long>(FDays[static_cast<std::size_t>(d)]->Sessions.size()); };
    auto eventsOf = [&](long d, long s) {
        return static_cast<long>(FDays[static_cast<std::size_t>(d)]->Sessions[static_cast<std::size_t>(s)]->Events.size());
    };
    constexpr long kLast = -2;  // "the last one" before it is resolved
    long d = backward ? days - 1 : 0;
    // A backward walk starts at the last day, with its session and event resolved once that day's
    // sizes are known.
    long s = backward ? kLast : 0;
    long e = backward ? kLast : 0;
    const std::optional<TLogNodeData> node = NodeData(from);
    if (node) {
        // Column 0 is used so that `from` in any column gives the same position.
        const QModelIndex f = from.siblingAtColumn(0);
        switch (NodeKind(*node)) {
        case TNodeKind::Day:
            d = f.row();
            // From a day row, a forward walk starts at its first event. A backward walk, with s =
            // -1, skips the day's sessions and goes on to the previous day's last event.
            s = backward ? -1 : 0;
            e = 0;
            break;
        case TNodeKind::Session:
            d = f.parent().row();
            s = f.row();
            // From a session row, e = -1 sends a backward walk to the previous session's last
            // event; a forward walk starts at the session's own first event.
            e = backward ? -1 : 0;
            break;
        case TNodeKind::Event:
            d = f.parent().parent().row();
            s = f.parent().row();
            // One step past the event. This may be one beyond either end, and the loops then move
            // on to the neighbouring session.
            e = f.row() + (backward ? -1 : 1);
            break;
        }
    }
    // Returns the session node holding the event when it qualifies, for building the event's
    // index, or else nullptr.
    auto accept = [&](long dd, long ss, long ee) -> const SessionNode* {
        const SessionNode* session = FDays[static_cast<std::size_t>(dd)]->Sessions[static_cast<std::size_t>(ss)].get();
        if (errorsOnly && !IsErrorOrException(*session->Events[static_cast<std::size_t>(ee)]))
            return nullptr;
        return session;
    };
    for (int round = 0; round < (wrap ? 2 : 1); ++round) {
        if (!backward) {
            for (; d < days; ++d, s = 0, e = 0)
                for (; s < sessionsOf(d); ++s, e = 0)
                    for (; e < eventsOf(d, s); ++e)
                        if (const SessionNode* session = accept(d, s, e))
                            return createIndex(Int(static_cast<std::size_t>(e)), 0,
                                               reinterpret_cast<quintptr>(session) | kEventTag);
            // After a round without a match, the next round starts at the very first event.
            d = 0, s = 0, e = 0;
        } else {
            // s and e reset to kLast on each new day or session, so they resolve to that one's
            // last row.
            for (; d >= 0; s = kLast, e = kLast) {
                if (s == kLast)
                    s = sessionsOf(d) - 1;
                for (; s >= 0; --s, e = kLast) {
                    if (e == kLast)
                        e = eventsOf(d, s) - 1;
                    for (; e >= 0; --e)
                        if (const SessionNode* session = accept(d, s, e))
                            return createIndex(Int(static_cast<std::size_t>(e)), 0,
                                               reinterpret_cast<quintptr>(session) | kEventTag);
                }
                // Decrementing here, before the reset, ends the round at day 0 without reading
                // FDays[-1].
                if (--d < 0)
                    break;
            }
            d = days - 1, s = kLast, e = kLast;
        }
    }
    return {};
}

// Brings the installed tree up to date after sessions in the list changed. It inserts new events
// and adds or moves sessions with row signals instead of a model reset. Changed sessions are
// handled in list order, and the days are reordered at the end.
void TEventTreeModel::ApplyChanges(const TSessionChanges& changes)
{
    WaitForFilter();
    // Without a session list there is no tree to edit, and the changes are ignored.
    if (!FSessions)
        return;
    const bool all = FMatcher->Filter().IsEmpty();
    // The list's order, which a fresh tree follows: sessions in list order
    // within their day, days in the order of their first session.
    const std::function<bool(const TLogSession*, const TLogSession*)> before =
        changes.SessionBefore ? changes.SessionBefore : [](const TLogSession* a, const TLogSession* b) {
            // Default order: the session whose first event is later goes first, and sessions
            // without events go last. Example: first events at 10:00 and 09:00 put the 10:00
            // session first.
            return !a->FEvents.empty() &&
                   (b->FEvents.empty() || a->FEvents.front()->EventDate() > b->FEvents.front()->EventDate());
        };
    // Rows are stored in the nodes, so each insert, erase or move must renumber the list it
    // touched before indexes are made from it.
    auto renumber = [](auto& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            list[i]->Row = Int(i);
    };
    auto dayIndex = [this](const DayNode* day) { return createIndex(day->Row, 0, quintptr(0)); };
    // Returns the day node for dayDate, appending it with an insert signal when it is missing.
    auto dayFor = [&](TDateTime dayDate) -> DayNode* {
        for (const auto& d : FDays)
            if (d->Data.DayDate == dayDate)
                return d.get();
        // Last for now; the days are put in order at the end.
        const int at = Int(FDays.size());
        beginInsertRows({}, at, at);
        auto day = std::make_unique<DayNode>();
        day->Data.DayDate = dayDate;
        day->Row = at;
        FDays.push_back(std::move(day));
        endInsertRows();
        return FDays.back().get();
    };
    // Recomputes a day's error flag from its remaining sessions, for when a session with errors
    // may have left it.
    auto refreshDayErrors = [&](DayNode* day) {
        bool errors = false;
        for (const auto& s : day->Sessions)
            errors = errors || s->Session->FErrorCount > 0 || s->Session->FExceptionCount > 0;
        if (errors != day->Data.HasErrors) {
            day->Data.HasErrors = errors;
            emit dataChanged(dayIndex(day), dayIndex(day).siblingAtColumn(ColumnCount - 1));
        }
    };

    // Changed sessions are placed in list order; those not placed yet may
    // stand anywhere and are skipped when looking for a place.
    std::vector<const TSessionChange*> order;
    for (const TSessionChange& change : changes.Sessions)
        order.push_back(&change);
    // stable_sort keeps changes that `before` cannot tell apart in their given order.
    std::stable_sort(order.begin(), order.end(),
                     [&](const TSessionChange* a, const TSessionChange* b) { return before(a->Session, b->Session); });
    // Changed sessions not yet handled. rowIn ignores their nodes, because their rows may not yet
    // follow the list order.
    std::unordered_set<const TLogSession*> unplaced;
    for (const TSessionChange* change : order)
        unplaced.insert(change->Session);
    // The row of `day` before which `session` goes.
    auto rowIn = [&](const DayNode& day, const TLogSession* session) {
        std::vector<int> placed;
        for (const auto& other : day.Sessions)
            if (!unplaced.contains(other->Session))
                placed.push_back(other->Row);
        // Binary search over the placed rows, which follow the list order, for the first placed
        // session that `session` goes before. Example: placed sessions with first events at 12:00,
        // 11:00 and 09:00 in rows 0, 2 and 3 give row 3 for a 10:00 session.
        const auto at = std::upper_bound(placed.begin(), placed.end(), session, [&](const TLogSession* s, int row) {
            return before(s, day.Sessions[static_cast<std::size_t>(row)]->Session);
        });
        // When the session goes after every placed session, it goes at the end of the day.
        return at == placed.end() ? Int(day.Sessions.size()) : *at;
    };

    for (const TSessionChange* changePointer : order) {
        const TSessionChange& change = *changePointer;
        TLogSession* session = change.Session;
        // SessionNodes() also makes the index complete, so the try_emplace below keeps it current.
        SessionNode* const* found = SessionNodes().find(session);
        SessionNode* node = found ? *found : nullptr;
        const TDateTime dayDate = std::trunc(session->FSessionStart);

        // The added events that the filter lets through, with the row each
        // goes to in the node's event list.
        std::vector<std::pair<std::size_t, TLogEvent*>> inserts;
        // AddedRows are positions in session->FEvents and must ascend, since only the last one
        // bounds the walk and they are consumed in order. Nothing is inserted when the session
        // itself does not match.
        if (!change.AddedRows.empty() && FMatcher->MatchesSession(*session)) {
            const std::size_t lastAdded = change.AddedRows.back();
            std::size_t nextAdded = 0;
            std::size_t shown = 0;  // node rows passed so far
            // Counts how many already-shown events come before each added one, and that count is
            // the node row the event goes to. Example: a node showing events 0 and 2, with
            // AddedRows {1, 3} both matching, yields the inserts (1, e1) and (2, e3).
            for (std::size_t i = 0; i <= lastAdded && i < session->FEvents.size(); ++i) {
                const TLogEvent* event = session->FEvents[i].get();
                if (nextAdded < change.AddedRows.size() && change.AddedRows[nextAdded] == i) {
                    ++nextAdded;
                    if (all || FMatcher->MatchesEvent(*event))
                        inserts.emplace_back(shown, const_cast<TLogEvent*>(event));
                } else if (node && shown < node->Events.size() && node->Events[shown] == event) {
                    ++shown;
                }
            }
        }

        if (!node) {
            unplaced.erase(session);
            // With an empty filter, a changed session gets a node even when none of its events
            // were added.
            if (!all && inserts.empty())
                continue;  // still nothing to show of it
            DayNode& day = *dayFor(dayDate);
            const int row = rowIn(day, session);
            beginInsertRows(dayIndex(&day), row, row);
            auto fresh = std::make_unique<SessionNode>();
            fresh->Session = session;
            fresh->Day = &day;
            // A new node holds only the added events that matched.
            for (auto& insert : inserts) {
                fresh->Events.push_back(insert.second);
                CountEvent(*insert.second, 1);
            }
            FSessionNodes.try_emplace(session, fresh.get());
            day.Sessions.insert(day.Sessions.begin() + row, std::move(fresh));
            renumber(day.Sessions);
            ++FCounts.Sessions;
            endInsertRows();
            // Read back from the day because `fresh` was moved into it.
            node = day.Sessions[static_cast<std::size_t>(row)].get();
        } else {
            // To the day its start files it under, where the list puts it there.
            DayNode* oldDay = node->Day;
            DayNode* newDay = dayFor(dayDate);
            const int from = node->Row;
            const int to = rowIn(*newDay, session);
            // Erased only after rowIn, so the node's own old row is not among the placed rows it
            // is measured against.
            unplaced.erase(session);
            // Within one day, a destination of its own row or the next one means no move, and
            // beginMoveRows rejects those destinations.
            if (newDay != oldDay || (to != from && to != from + 1)) {
                beginMoveRows(dayIndex(oldDay), from, from, dayIndex(newDay), to);
                std::unique_ptr<SessionNode> moving = std::move(oldDay->Sessions[static_cast<std::size_t>(from)]);
                oldDay->Sessions.erase(oldDay->Sessions.begin() + from);
                // The erase above shifts later rows up by one. Example: moving from row 1 to row 4
                // in one day inserts at 3, which still lands before the session that was in row 4.
                const int at = newDay == oldDay && to > from ? to - 1 : to;
                moving->Day = newDay;
                newDay->Sessions.insert(newDay->Sessions.begin() + at, std::move(moving));
                renumber(oldDay->Sessions);
                renumber(newDay->Sessions);
                endMoveRows();
                if (oldDay != newDay) {
                    if (oldDay->Sessions.empty()) {
                        beginRemoveRows({}, oldDay->Row, oldDay->Row);
                        // The moved SessionNode keeps its address, so FSessionNodes and existing
                        // indexes to it stay valid; the erased day holds no sessions.
                        FDays.erase(FDays.begin() + oldDay->Row);
                        renumber(FDays);
                        endRemoveRows();
                    } else {
                        refreshDayErrors(oldDay);
                    }
                }
            }

            // Built after any move, so the parent's row and day are current for the event inserts.
            const QModelIndex parent = createIndex(node->Row, 0, reinterpret_cast<quintptr>(node->Day));
            // Runs of events going to the same place are inserted as one block.
            std::size_t offset = 0;
            for (std::size_t i = 0; i < inserts.size();) {
                std::size_t j = i;
                while (j < inserts.size() && inserts[j].first == inserts[i].first)
                    ++j;
                // offset counts the events already inserted ahead, since each insert's row was
                // measured against the node before any insert. Example: the inserts (1, e1) and
                // (2, e3) go to rows 1 and 3.
                const int row = Int(inserts[i].first + offset);
                beginInsertRows(parent, row, row + Int(j - i) - 1);
                std::vector<TLogEvent*> block;
                for (std::size_t k = i; k < j; ++k) {
                    block.push_back(inserts[k].second);
                    CountEvent(*inserts[k].second, 1);
                }
                node->Events.insert(node->Events.begin() + row, block.begin(), block.end());
                endInsertRows();
                offset += j - i;
                i = j;
            }
        }

        // Start, finish and counters show in the session's and the day's cells.
        const QModelIndex sessionIndex = createIndex(node->Row, 0, reinterpret_cast<quintptr>(node->Day));
        emit dataChanged(sessionIndex, sessionIndex.siblingAtColumn(ColumnCount - 1));
        const bool errors = session->FErrorCount > 0 || session->FExceptionCount > 0;
        // The flag is only raised here; refreshDayErrors lowers it when a session leaves a day.
        if (errors && !node->Day->Data.HasErrors) {
            node->Day->Data.HasErrors = true;
            emit dataChanged(dayIndex(node->Day), dayIndex(node->Day).siblingAtColumn(ColumnCount - 1));
        }
    }

    // Days in the order of their first session; a day node's first session
    // may have changed, or a day be new.
    std::vector<DayNode*> wanted;
    for (const auto& day : FDays)
        wanted.push_back(day.get());
    // Days without sessions sort last, and the stable sort keeps days with equal first sessions in
    // their order.
    std::stable_sort(wanted.begin(), wanted.end(), [&](const DayNode* a, const DayNode* b) {
        if (a->Sessions.empty() || b->Sessions.empty())
            return !a->Sessions.empty() && b->Sessions.empty();
        return before(a->Sessions.front()->Session, b->Sessions.front()->Session);
    });
    // Rows before i are already in place, so wanted[i] sits at a row after i and the move target
    // is always valid.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (FDays[i].get() == wanted[i])
            continue;
        const int from = wanted[i]->Row;
        beginMoveRows({}, from, from, {}, Int(i));
        std::unique_ptr<DayNode> moving = std::move(FDays[static_cast<std::size_t>(from)]);
        FDays.erase(FDays.begin() + from);
        FDays.insert(FDays.begin() + static_cast<std::ptrdiff_t>(i), std::move(moving));
        renumber(FDays);
        endMoveRows();
    }
    FCounts.Undecided = FMatcher->UndecidedEvents();
}

}  // namespace zeq
