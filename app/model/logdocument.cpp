/*
 * Reads the log on a worker thread while a nested event loop keeps events flowing, then swaps the
 * result into the sessions and lays the tree out again. Following runs on two paths: a watcher
 * change restarts a short single-shot timer, and a one-second timer polls anyway; both call
 * PollFollower, which merges new rows into the sessions and tree. FReadControl is non-null only
 * while RunRead runs, and that is what Reading() and the polls test. FFollower is set only by a
 * read through Read that ended without failure while following was on. The filter calls pass
 * straight to the tree model.
 */
#include "app/model/logdocument.h"

#include "app/model/logfilelist.h"
#include "app/model/logfollower.h"
#include "platform/thread.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace zeq {

namespace {

constexpr int kProgressDelayMs = 500;
constexpr int kProgressIntervalMs = 100;
constexpr int kFollowPollMs = 1000;
// Writers touch a file several times per event; one poll after they settle.
constexpr int kWatchSettleMs = 50;

// Fills its own Sessions list by calling the reader with the shared control; it holds both by
// reference, so it must not outlive the RunRead call that makes it on its stack.
class TSessionsReadThread : public TThread {
public:
    TSessionsReadThread(const TLogDocument::TSessionsReader& read, TReadControl& control) : FRead(read), FControl(control)
    {
    }
    ~TSessionsReadThread() override { TerminateAndWait(); }

    TLogSessionList Sessions;

protected:
    void Execute() override { FRead(Sessions, FControl); }

private:
    const TLogDocument::TSessionsReader& FRead;
    TReadControl& FControl;
};

}  // namespace

// setParent makes the document own the tree even when the caller made it, and the tree's
// filterApplied is passed on as filterShown.
TLogDocument::TLogDocument(QObject* parent, TEventTreeModel* tree)
    : QObject(parent), FTree(tree ? tree : new TEventTreeModel(this))
{
    FTree->setParent(this);
    connect(FTree, &TEventTreeModel::filterApplied, this, &TLogDocument::filterShown);
}

TLogDocument::~TLogDocument()
{
    FFollower.reset();
    // The tree points into the sessions, which go before the children do.
    delete FTree;
    FTree = nullptr;
}

bool TLogDocument::Read(const QStringList& paths)
{
    if (Reading())
        return false;
    // A follower of its own, so that a cancelled read leaves the one that
    // follows the shown sessions as it was.
    auto follower = std::make_unique<TLogFollower>(paths);
    TLogFollower* reader = follower.get();
    // The raw pointer stays valid: the follower it points to is moved into RunRead's parameter and
    // lives until RunRead returns or hands it to FFollower.
    return RunRead([reader](TLogSessionList& sessions, TReadControl& control) { reader->ReadAll(sessions, &control); },
                   std::move(follower), paths);
}

bool TLogDocument::ReadWith(const TSessionsReader& read)
{
    return RunRead(read, nullptr, {});
}

bool TLogDocument::RunRead(const TSessionsReader& read, std::unique_ptr<TLogFollower> follower, const QStringList& paths)
{
    if (Reading())
        return false;
    // The control lives on this stack and FReadControl points to it only until the loop ends, so
    // CancelRead, reached from events the nested loop handles, always finds a live control or
    // none.
    TReadControl control;
    FReadControl = &control;
    emit readStarted();
    TSessionsReadThread thread(read, control);

    QEventLoop loop;
    bool ended = false;
    // `ended` records a thread that finished before exec was entered, whose quit would otherwise
    // be lost and leave the loop waiting.
    thread.SetOnTerminate([&] {
        ended = true;
        loop.quit();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer progress;
    progress.setInterval(kProgressIntervalMs);
    // Ticks come every 100 ms, but nothing is emitted before 500 ms: a read of 300 ms reports no
    // progress, and a longer one first reports at about the fifth tick.
    connect(&progress, &QTimer::timeout, this, [&] {
        if (elapsed.elapsed() >= kProgressDelayMs)
            emit readProgress(control.RowsRead());
    });
    progress.start();
    thread.Start();
    if (!ended)
        loop.exec();
    // Waits until the worker has really ended before its Sessions and exception are read.
    thread.WaitFor();
    progress.stop();
    FReadControl = nullptr;
    emit readFinished();

    const std::exception_ptr failure = thread.FatalException();
    bool cancelled = control.Cancelled();
    // A failure that is EReadCancelled counts as a cancel; any other failure is kept so that
    // Replace raises it after putting in what was read.
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const EReadCancelled&) {
            cancelled = true;
        } catch (...) {
        }
    }
    // After a cancel, the sessions, paths and follower stay as they were, and the new follower is
    // freed with its unique_ptr.
    if (cancelled)
        return false;
    FPaths = paths;
    // Not following, the document holds no file open between reads.
    FFollower = failure || !FFollowing ? nullptr : std::move(follower);
    // A fresh follower starts clean, so no "following again" message is sent for trouble the old
    // one had.
    FFollowTroubled = false;
    WatchFollowedPaths();
    // The old list is freed with the thread object, off the caller's path.
    Replace(thread.Sessions, failure);
    return true;
}

void TLogDocument::ReadHere(const QStringList& files, TReadControl* control,
                            const std::function<void(TLogSessionList&)>& readWith)
{
    // The follower is dropped before reading. A cancel leaves the sessions as they were but
    // following stays off. There is no Reading() guard here, and FReadControl stays null.
    FFollower.reset();
    WatchFollowedPaths();
    emit readStarted();
    TLogSessionList read;
    std::exception_ptr failure;
    try {
        if (readWith)
            readWith(read);
        else
            GetEventSessions(files, read, control);
    } catch (const EReadCancelled&) {
        emit readFinished();
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    emit readFinished();
    FPaths = files;
    Replace(read, failure);
}

// The old sessions end up in `read` through the swap and are freed by the caller.
void TLogDocument::Replace(TLogSessionList& read, std::exception_ptr failure)
{
    emit sessionsAboutToBeReplaced();
    FTree->Clear();
    FSessions.swap(read);
    // On failure the tree stays cleared, and the totals are counted from the partial sessions when
    // counting is on. sessionsChanged goes out before the rethrow so that views see that state.
    if (failure) {
        FTotals = TLogTotals();
        if (FCountTotals)
            FTotals.Count(FSessions);
        emit sessionsChanged(SessionsRead, nullptr);
        std::rethrow_exception(failure);
    }
    BuildTree();
    emit sessionsChanged(SessionsRead, nullptr);
}

void TLogDocument::RebuildTree()
{
    emit sessionsAboutToBeReplaced();
    BuildTree();
    emit sessionsChanged(SessionsRead, nullptr);
}

void TLogDocument::BuildTree()
{
    if (FCountTotals) {
        // The totals are counted beside the tree's layout: both only read
        // the sessions, and a month of sessions takes a while.
        std::jthread totals([this] { FTotals.Count(FSessions); });
        FTree->BuildEventTree(FSessions);
    } else {
        // Reset, so that totals of earlier sessions are not shown for these.
        FTotals = TLogTotals();
        FTree->BuildEventTree(FSessions);
    }
}

void TLogDocument::CancelRead()
{
    if (FReadControl)
        FReadControl->Cancel();
}

bool TLogDocument::EventDateRange(TDateTime& first, TDateTime& last) const
{
    bool any = false;
    for (const auto& session : FSessions)
        for (const auto& event : session->FEvents) {
            const TDateTime date = event->EventDate();
            // `any` makes the first event assign both dates, whatever the caller's values were.
            // Without any event both are left untouched and the result is false.
            first = any ? std::min(first, date) : date;
            last = any ? std::max(last, date) : date;
            any = true;
        }
    return any;
}

void TLogDocument::SetFollowing(bool on)
{
    FFollowing = on;
    // A follower dropped here is not made again: turned back on, WatchFollowedPaths stops
    // everything and PollFollower returns at once until the next Read.
    if (!on)
        FFollower.reset();
    WatchFollowedPaths();
    if (on)
        PollFollower();
}

void TLogDocument::WatchFollowedPaths()
{
    const bool active = FFollowing && FFollower;
    // Inactive, the timers stop and every watched path is removed, but the watcher and timers are
    // kept for later.
    if (!active) {
        if (FFollowTimer)
            FFollowTimer->stop();
        if (FWatcher && !FWatcher->files().isEmpty())
            FWatcher->removePaths(FWatcher->files());
        if (FWatcher && !FWatcher->directories().isEmpty())
            FWatcher->removePaths(FWatcher->directories());
        return;
    }
    if (!FWatcher) {
        // Made on first use: a program that never follows needs no watcher.
        FWatcher = new QFileSystemWatcher(this);
        FFollowTimer = new QTimer(this);
        FFollowTimer->setInterval(kFollowPollMs);
        FWatchDelay = new QTimer(this);
        FWatchDelay->setSingleShot(true);
        FWatchDelay->setInterval(kWatchSettleMs);
        connect(FFollowTimer, &QTimer::timeout, this, &TLogDocument::PollFollower);
        connect(FWatchDelay, &QTimer::timeout, this, &TLogDocument::PollFollower);
        // start() restarts a running single-shot timer, so a burst of changes less than 50 ms
        // apart gives one poll.
        connect(FWatcher, &QFileSystemWatcher::fileChanged, FWatchDelay, qOverload<>(&QTimer::start));
        connect(FWatcher, &QFileSystemWatcher::directoryChanged, FWatchDelay, qOverload<>(&QTimer::start));
    }
    if (!FFollowTimer->isActive())
        FFollowTimer->start();
    // Only paths that exist now and are not yet watched are added. A path that is missing is tried
    // again by the call each poll makes.
    QStringList missing;
    const QStringList watched = FWatcher->files() + FWatcher->directories();
    for (const QString& path : FFollower->WatchPaths())
        if (!watched.contains(path) && QFileInfo::exists(path))
            missing << path;
    if (!missing.isEmpty())
        FWatcher->addPaths(missing);
}

void TLogDocument::PollFollower()
{
    if (!FFollowing || !FFollower || Reading())
        return;
    // The poll changes the sessions a filter under way is reading.
    FTree->WaitForFilter();
    // Poll changes FSessions in place. Appended patches the tree and adds to the totals; Reloaded
    // lays the tree out from scratch. Unchanged emits no sessionsChanged but still rewatches and
    // reports.
    const TFollowResult result = FFollower->Poll(FSessions);
    switch (result.What) {
    case TFollowResult::Unchanged:
        break;
    case TFollowResult::Appended:
        FTree->ApplyChanges(result.Changes);
        if (FCountTotals)
            FTotals.Add(result.Changes);
        break;
    case TFollowResult::Reloaded:
        emit sessionsAboutToBeReplaced();
        BuildTree();
        break;
    }
    // A file replaced by a writer is a new file to the watcher.
    WatchFollowedPaths();
    // Trouble is told first: observers of the change see the state it left.
    ReportFollowProblems();
    if (result.What == TFollowResult::Appended)
        emit sessionsChanged(FollowAppended, &result.Changes);
    else if (result.What == TFollowResult::Reloaded)
        emit sessionsChanged(FollowReloaded, nullptr);
}

void TLogDocument::ReportFollowProblems()
{
    if (!FFollower)
        return;
    // While problems last, each poll emits them again, joined with spaces, as trouble. When they
    // clear, one recovery message is sent and the flag is reset.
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
}

void TLogDocument::RequestFilter(const TEventFilter& filter)
{
    FRequestedFilter = filter;
    FTree->RequestFilter(filter);
    emit filterRequested();
}

void TLogDocument::SetFilter(const TEventFilter& filter)
{
    FRequestedFilter = filter;
    FTree->SetFilter(filter);
    emit filterRequested();
    // The tree matched before returning, so filterShown can follow at once.
    emit filterShown();
}

void TLogDocument::WaitForFilter()
{
    FTree->WaitForFilter();
}

bool TLogDocument::FilterPending() const
{
    return FTree->FilterPending();
}

const TEventFilter& TLogDocument::ShownFilter() const
{
    return FTree->Filter();
}

const TMatchCounts& TLogDocument::MatchCounts() const
{
    return FTree->MatchCounts();
}

QString TLogDocument::FilterError() const
{
    // Empty while the expression compiles.
    return FTree->Matcher().IsValid() ? QString() : FTree->Matcher().ErrorText();
}

}  // namespace zeq
