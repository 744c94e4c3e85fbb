#pragma once
// Follows log files while programs append to them: reads only the rows added
// since the last read and merges them into a session list.
//
// Each followed file keeps one SQLite connection open between polls, used for
// "PRAGMA data_version" (which changes when another connection commits), so
// an idle poll costs a stat and one pragma. The connection holds no
// transaction between polls, so in rollback-journal mode it takes no lock and
// never stands in the writer's way; its short busy time-out means a poll that
// meets a writer's lock gives up at once (state Locked) and tries again at the
// next poll instead of blocking the caller.
//
// No Qt event loop or thread is involved: the caller polls (the viewer from a
// timer and a QFileSystemWatcher on WatchPaths(), zeqlog from a loop).
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"
#include "app/model/sessionchanges.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zeq {

enum class TFollowState {
    Following,   // every file was read up to its end at the last poll
    Missing,     // a file was deleted or renamed away
    Unreadable,  // a file is no longer a log we can read (not a database, no Logs table, a bad row)
    Locked,      // a writer held a file locked; tried again at the next poll
};

struct TFollowProblem {
    QString FileName;
    TFollowState State = TFollowState::Following;
    QString Message;  // one sentence naming the file and the cause
};

struct TFollowResult {
    enum Kind {
        Unchanged,  // nothing new (or nothing readable)
        Appended,   // Changes lists what was merged into the sessions
        Reloaded,   // a file was replaced or truncated (or came back): sessions were read again from scratch
    };
    Kind What = Unchanged;
    TSessionChanges Changes;
};

class TLogFollower {
public:
    // `paths`: files and folders as given to ExpandLogPaths. Folders are
    // expanded again at every poll, so a new month's file is picked up.
    explicit TLogFollower(QStringList paths);
    ~TLogFollower();
    TLogFollower(const TLogFollower&) = delete;
    TLogFollower& operator=(const TLogFollower&) = delete;

    // Reads everything, as GetEventSessions over the expanded paths, and
    // remembers where each file ended. Raises as GetEventSessions does.
    void ReadAll(TLogSessionList& sessions, TReadControl* control = nullptr);
    // The same, but no row is read: `sessions` is left empty and only rows
    // appended from now on reach it, for callers that show just those
    // (zeqlog follow). A file replaced or truncated later is taken up from
    // its end again; a new file in a followed folder is read from its first row.
    void StartAtEnd(TLogSessionList& sessions, TReadControl* control = nullptr);

    // Reads what was appended since the last read (or ReadAll) and merges it
    // into `sessions`, which must be the list ReadAll filled. Never raises for
    // a file that went away or became unreadable: the sessions keep what they
    // had and Problems() says what happened; following resumes when the file
    // is readable again (with a full re-read when it was replaced or truncated).
    TFollowResult Poll(TLogSessionList& sessions);

    // The state after the last ReadAll or Poll: Following when Problems() is empty.
    TFollowState State() const;
    const std::vector<TFollowProblem>& Problems() const { return FProblems; }

    // The files followed now, and what a file-system watcher should watch
    // (the files and the folders given) to learn of changes early.
    QStringList Files() const;
    QStringList WatchPaths() const;

private:
    struct FileState;
    class FreshReadOrder;
    void Start(TLogSessionList& sessions, TReadControl* control);
    FileState* FileByNumber(std::uint16_t number) const;

    QStringList FPaths;
    std::vector<std::unique_ptr<FileState>> FFiles;
    std::vector<TFollowProblem> FProblems;
    bool FFromEnd = false;
    // The sessions of the caller's list by GUID text, kept between polls.
    std::unordered_map<std::string, TLogSession*> FByGuid;
    // Numbers the events carry for the file they came from (TLogEvent::RowFile).
    std::uint16_t FNextFileNumber = 1;
    // Orders by the file's own texts, as a fresh read does; the last poll's
    // lives on for its TSessionChanges::SessionBefore.
    std::unique_ptr<FreshReadOrder> FOrder;
};

}  // namespace zeq
