#pragma once
// The open log: the paths it was read from, its sessions, the follower that
// merges in what writers append, the filter and the tree it shows, and the
// whole log's totals. Views observe it through its signals; none of them
// reads, follows or filters on its own. No widgets: zeqlog uses it too.
#include "app/model/eventfilter.h"
#include "app/model/eventtreemodel.h"
#include "app/model/logsession.h"
#include "app/model/logtotals.h"
#include "app/model/readcontrol.h"
#include "app/model/sessionchanges.h"
#include "platform/datetime.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTimer;

namespace zeq {

class TLogFollower;

class TLogDocument : public QObject {
    Q_OBJECT
public:
    // What a sessionsChanged() was.
    enum TSessionsChange {
        // A read replaced the sessions (or the tree was rebuilt from them).
        SessionsRead,
        // A follow step merged appended rows in; the changes say which.
        FollowAppended,
        // A follow step read a replaced or truncated file again: the
        // sessions are new, as after a read.
        FollowReloaded,
    };
    Q_ENUM(TSessionsChange)

    // `tree` lays out the sessions as the filter lets them through; the
    // document takes it over. Without one, a plain tree model is made.
    explicit TLogDocument(QObject* parent = nullptr, TEventTreeModel* tree = nullptr);
    ~TLogDocument() override;

    // Reads the files and folders as one log on a worker thread, the event
    // loop running meanwhile, and replaces the sessions when it ends; these
    // paths are then followed (when following is on) until the next read.
    // Raises the reader's errors: the sessions then hold what was read
    // before the failure and the tree is empty. Returns false when the read
    // was cancelled (the previous sessions stay) or another one runs.
    bool Read(const QStringList& paths);
    // The same with any reader filling a fresh list; nothing is followed.
    using TSessionsReader = std::function<void(TLogSessionList&, TReadControl&)>;
    bool ReadWith(const TSessionsReader& read);
    // For programs without an event loop: reads the log files on the calling
    // thread, without following them. Raises as Read does, and
    // EReadCancelled when `control` stopped it. `readWith`, when given, fills the
    // list in place of the whole read of `files` (a narrower read).
    void ReadHere(const QStringList& files, TReadControl* control = nullptr,
                  const std::function<void(TLogSessionList&)>& readWith = {});
    bool Reading() const { return FReadControl != nullptr; }
    // Asks a running read to stop; it ends soon after.
    void CancelRead();
    // The paths of the last read that ended, as given.
    const QStringList& Paths() const { return FPaths; }

    const TLogSessionList& Sessions() const { return FSessions; }
    // The tree of the sessions under the filter.
    TEventTreeModel* Tree() const { return FTree; }
    // Lays the tree out again from the sessions, as a read does at its end.
    void RebuildTree();
    // Counts of the whole log, whatever the filter shows.
    const TLogTotals& Totals() const { return FTotals; }
    // Off, reads count nothing (zeqlog has no status bar); on by default.
    void SetCountTotals(bool on) { FCountTotals = on; }
    // The first and last event dates of the log; false when it has no event.
    bool EventDateRange(TDateTime& first, TDateTime& last) const;

    // Following: new rows of the files read last are merged in as they come.
    // Turned off, the files are let go; following again starts with a new read.
    void SetFollowing(bool on);
    bool Following() const { return FFollowing; }
    // Reads what was appended since the last read or poll; the watcher and
    // the timer call it, tests may too.
    void PollFollower();

    // Matches `filter` on a worker thread: the tree goes on showing the
    // previous filter until this one is ready (filterShown()); a newer
    // request supersedes one still running.
    void RequestFilter(const TEventFilter& filter);
    // The same, matched before this returns.
    void SetFilter(const TEventFilter& filter);
    // Blocks until the filter asked for is shown.
    void WaitForFilter();
    bool FilterPending() const;
    // The filter last asked for, and the one the tree shows now.
    const TEventFilter& RequestedFilter() const { return FRequestedFilter; }
    const TEventFilter& ShownFilter() const;
    // What the tree shows, and why it shows nothing when the filter's
    // expression does not compile (empty otherwise).
    const TMatchCounts& MatchCounts() const;
    QString FilterError() const;

signals:
    void readStarted();
    // A read has run for half a second, and then every tenth of a second.
    void readProgress(qint64 rowsRead);
    // Emitted however the read ended, before the sessions change.
    void readFinished();
    // The sessions and the tree are about to be replaced (a read that was
    // not cancelled, a reload, a rebuild); views let go of what they point to.
    void sessionsAboutToBeReplaced();
    // The sessions changed and the tree and totals show it. `changes` lists
    // what a FollowAppended step merged in (null otherwise); it is valid
    // only during the call.
    void sessionsChanged(zeq::TLogDocument::TSessionsChange change, const zeq::TSessionChanges* changes);
    // A filter was asked for; filterShown() follows when the tree shows it.
    void filterRequested();
    void filterShown();
    // A followed file went missing, became unreadable or locked (`trouble`),
    // or came back.
    void followMessage(const QString& text, bool trouble);

private:
    bool RunRead(const TSessionsReader& read, std::unique_ptr<TLogFollower> follower, const QStringList& paths);
    // Puts `read` in place of the sessions and lays the tree out, or with
    // `failure` leaves it empty and raises that.
    void Replace(TLogSessionList& read, std::exception_ptr failure);
    void BuildTree();
    void WatchFollowedPaths();
    void ReportFollowProblems();

    // Declared before the tree: the tree points into the sessions.
    TLogSessionList FSessions;
    TEventTreeModel* FTree = nullptr;
    QStringList FPaths;
    TEventFilter FRequestedFilter;
    TLogTotals FTotals;
    bool FCountTotals = true;
    TReadControl* FReadControl = nullptr;
    std::unique_ptr<TLogFollower> FFollower;
    bool FFollowing = true;
    bool FFollowTroubled = false;
    QFileSystemWatcher* FWatcher = nullptr;
    QTimer* FFollowTimer = nullptr;
    QTimer* FWatchDelay = nullptr;
};

}  // namespace zeq
