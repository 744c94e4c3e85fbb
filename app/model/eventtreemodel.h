#pragma once
// The three-level tree of a read log file: one node per day on which a
// session started, its sessions below it, their events below them. Nodes keep
// only their record; texts and colours are computed when a cell asks.
#include "app/model/compactvector.h"
#include "app/model/eventfilter.h"
#include "app/model/logsession.h"
#include "app/model/pointermap.h"
#include "app/model/sessionchanges.h"
#include "logstore/objectpool.h"
#include "platform/datetime.h"

#include <QAbstractItemModel>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace zeq {

struct TLogNodeData {
    TDateTime DayDate = 0;  // day nodes: the day; others 0
    bool HasErrors = false; // day nodes: a session under it has errors or exceptions
    TLogSession* LogSession = nullptr;  // session nodes
    TLogEvent* LogEvent = nullptr;      // event nodes
};

enum class TNodeKind { Day, Session, Event };
TNodeKind NodeKind(const TLogNodeData& node);

// How many events and sessions the tree shows (all of them when no filter is set).
struct TMatchCounts {
    std::int64_t Events = 0;
    std::int64_t Sessions = 0;
    // Events by type: information, warning, error, exception; then any other value.
    std::array<std::int64_t, 4> ByType{};
    std::int64_t OtherTypes = 0;
    // Events a regular expression could not decide (left out of the tree).
    std::int64_t Undecided = 0;
    bool operator==(const TMatchCounts&) const = default;
};

// Colour numbers: bytes red, green, blue from the lowest.
inline constexpr int kColorRed = 255;
inline constexpr int kColorOlive = 32896;

class TEventTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role {
        // The colour number of a cell, or no value for the normal colour.
        ColorNumberRole = Qt::UserRole + 1,
    };
    enum Column { ColEventDate = 0, ColEventType = 1, ColMessage = 2, ColumnCount = 3 };

    explicit TEventTreeModel(QObject* parent = nullptr, const TFormatSettings& settings = ProcessFormatSettings());
    ~TEventTreeModel() override;

    // Replaces every node with the tree of `sessions` (as far as the filter
    // lets them through), which must outlive the tree (or the next Clear or
    // BuildEventTree).
    void BuildEventTree(const TLogSessionList& sessions);
    void Clear();

    // Shows only the matching events, with their sessions and days (a reset
    // of the model). Typing on (the same filter with more text) looks only at
    // the current matches. The work is spread over the processor's cores and
    // ends before this returns. A regular expression that does not compile
    // shows nothing; Matcher().ErrorText() says why.
    void SetFilter(const TEventFilter& filter);
    const TEventFilter& Filter() const;
    const TEventMatcher& Matcher() const { return *FMatcher; }
    // Counts of what the tree shows now.
    const TMatchCounts& MatchCounts() const { return FCounts; }

    // The same as SetFilter, but the matching runs on a worker thread and
    // this returns at once: the tree goes on showing the previous filter
    // until the new one is ready, then resets once and emits filterApplied()
    // (delivered by this model's thread's event loop). A newer request, or
    // SetFilter, supersedes one still running. The sessions must not change
    // while a request runs: call WaitForFilter() before polling a follower
    // (ApplyChanges and BuildEventTree wait themselves, but the poll has
    // changed the sessions by then).
    void RequestFilter(const TEventFilter& filter);
    bool FilterPending() const { return FJob != nullptr; }
    // Blocks until the pending request, if any, is shown (emits filterApplied()).
    void WaitForFilter();

    // The next (or previous) event row in tree order after `from` (any row,
    // or invalid for "before the first"/"after the last"), wrapping round at
    // the ends when `wrap`; invalid when the tree has no event rows. For F3
    // and Shift+F3: with a filter set every event row is a match.
    QModelIndex NextMatch(const QModelIndex& from, bool backward = false, bool wrap = true) const;
    // The same, but only events of type error or exception.
    QModelIndex NextErrorOrException(const QModelIndex& from, bool backward = false, bool wrap = true) const;

    // Adds what an incremental read merged into the sessions given to
    // BuildEventTree: rows are inserted (and start/finish texts and colours
    // updated) with the usual signals, so views keep expansion, selection and
    // scroll position. Events the filter rejects stay out.
    void ApplyChanges(const TSessionChanges& changes);

    // Index of a node (column 0), for views: invalid when the filter hides it.
    QModelIndex IndexOfSession(const TLogSession* session) const;
    QModelIndex IndexOfEvent(const TLogSession* session, const TLogEvent* event) const;

    // Calls `visit` with each event the tree shows, in tree order.
    template <class Visit>
    void ForEachShownEvent(Visit&& visit) const
    {
        for (const auto& day : FDays)
            for (const auto& session : day->Sessions)
                for (const TLogEvent* event : session->Events)
                    visit(*event);
    }
    // The day node of a day (its date part), or invalid when none shows.
    QModelIndex IndexOfDay(TDateTime day) const;

    // The record of a row; none for an invalid index or another model's.
    std::optional<TLogNodeData> NodeData(const QModelIndex& index) const;
    QString CellText(const TLogNodeData& node, int column) const;
    std::optional<int> CellColor(const TLogNodeData& node, int column) const;
    // What the session-detail labels show: empty for a date no event set.
    QString SessionDateText(TDateTime value) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // The tree now shows the filter last asked for with RequestFilter.
    void filterApplied();

private:
    struct DayNode;
    // Nodes live on the heap so that their addresses, which indexes carry,
    // stay put while rows are inserted around them. A month of one-event
    // sessions is a million session nodes: they come from a pool of their
    // size, and one event is held in the node itself. Rows below a session
    // are its events, so an event row needs no more than the event.
    struct SessionNode : TPooled<SessionNode> {
        TLogSession* Session = nullptr;
        DayNode* Day = nullptr;
        int Row = 0;
        TCompactVector<TLogEvent*> Events;
    };
    struct DayNode {
        TLogNodeData Data;
        int Row = 0;
        std::vector<std::unique_ptr<SessionNode>> Sessions;
    };

    using DayList = std::vector<std::unique_ptr<DayNode>>;
    using SessionIndex = TPointerMap<TLogSession, SessionNode*>;
    struct Layout {
        DayList Days;
        // Every shown session's node, or empty (see SessionNodes()).
        SessionIndex SessionNodes;
        bool SessionNodesComplete = false;
        TMatchCounts Counts;
    };
    struct FilterJob;

    // Row of the day node for aDay, created as the last top-level node when missing.
    int GetDayNode(TDateTime aDay);
    static int DayNodeIn(DayList& days, TDateTime aDay);
    // Lays out the nodes of `sessions` that the matcher lets through; with
    // `previous` (a complete index), only the events it shows are looked at. Reads nothing of
    // the model, so it may run on another thread; false when cancelled.
    static bool ComputeLayout(const TLogSessionList& sessions, const TEventMatcher& matcher,
                              const SessionIndex* previous, const std::atomic<bool>* cancel, Layout& out);
    void Rebuild(bool narrowing);
    // Puts `layout` in place; `layout` then holds what was shown before.
    void Install(Layout& layout);
    void DisposeOf(Layout&& old);
    void FinishJob(const std::shared_ptr<FilterJob>& job);
    void DropJob();
    void CountEvent(const TLogEvent& event, int sign);
    // Session to node, built here when the layout left it out. Not while a
    // filter job may read it: the job is given only a complete index.
    const SessionIndex& SessionNodes() const;
    QModelIndex Step(const QModelIndex& from, bool backward, bool wrap, bool errorsOnly) const;

    const TFormatSettings& FSettings;
    const TLogSessionList* FSessions = nullptr;
    std::unique_ptr<TEventMatcher> FMatcher;
    TMatchCounts FCounts;
    std::vector<std::unique_ptr<DayNode>> FDays;
    // With everything shown, a month of one-event sessions would put a
    // million entries here that opening never needs: the layout then leaves
    // it empty and SessionNodes() fills it on first use.
    mutable SessionIndex FSessionNodes;
    mutable bool FSessionNodesComplete = false;
    std::shared_ptr<FilterJob> FJob;
    // Frees a replaced tree; joined before the next one and with the model.
    std::jthread FDisposer;
};

}  // namespace zeq
