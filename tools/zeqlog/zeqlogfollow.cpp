#include "tools/zeqlog/zeqlogfollow.h"

#include "app/model/logfollower.h"
#include "tools/zeqlog/eventrecords.h"
#include "tools/zeqlog/messagetext.h"
#include "tools/zeqlog/output.h"

#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

namespace zeq {

namespace {

// Each problem is told once when it appears, and once more when it is over.
class TProblemReporter {
public:
    explicit TProblemReporter(std::ostream& err) : FErr(err) {}

    void Report(const std::vector<TFollowProblem>& problems)
    {
        QStringList now;
        for (const TFollowProblem& p : problems) {
            now << p.Message;
            if (!FLast.contains(p.Message))
                FErr << "zeqlog: " << LowerFirst(p.Message.toStdString()) << "\n";
        }
        if (now.isEmpty() && !FLast.isEmpty())
            FErr << "zeqlog: following again\n";
        FErr.flush();
        FLast = now;
    }

private:
    std::ostream& FErr;
    QStringList FLast;
};

}  // namespace

int FollowEvents(const TZeqlogOptions& options, const TEventMatcher& matcher, std::ostream& out, std::ostream& err,
                 TReadControl* control)
{
    TReadControl never;
    TReadControl& stop = control ? *control : never;
    TLogFollower follower(options.Paths);
    TLogSessionList sessions;
    // Only what is appended from now on is printed: nothing before it is read.
    follower.StartAtEnd(sessions, &stop);
    // Told on standard error, which scripts keep apart: from here on every
    // appended event is printed.
    err << "zeqlog: following " << follower.Files().size() << " log file(s); Ctrl+C ends\n";
    TProblemReporter problems(err);
    problems.Report(follower.Problems());

    TOutputBuffer buffer(out);
    std::string guid;
    while (!stop.Cancelled()) {
        PauseUnlessCancelled(options.IntervalSeconds, stop);
        if (stop.Cancelled())
            break;
        const TFollowResult result = follower.Poll(sessions);
        problems.Report(follower.Problems());
        for (const TAppendedEvent& appended : result.Changes.Events) {
            if (!matcher.Matches(*appended.Session, *appended.Event))
                continue;
            const TLogEvent& event = *appended.Event;
            guid = appended.Session->SessionGuidUtf8().toStdString();
            const std::string file = QFileInfo(appended.FileName).absoluteFilePath().toStdString();
            const std::string program = ProgramOfLogFile(appended.FileName).toStdString();
            const QByteArray& detail = event.DetailUtf8();
            const std::string title = event.Title().toStdString();
            const TEventRecord record{event.EventDate(),
                                      event.ZEQ_EventLogType(),
                                      title,
                                      std::string_view(detail.constData(), static_cast<std::size_t>(detail.size())),
                                      guid,
                                      program,
                                      file};
            if (options.Json)
                AppendJsonRecord(buffer.Text(), record);
            else
                AppendTextRecord(buffer.Text(), record);
        }
        buffer.Flush();
        // Printed events are not needed again: only the sessions stay, so
        // that memory does not grow however long the files are followed.
        for (const TSessionChange& change : result.Changes.Sessions)
            change.Session->FEvents.clear();
    }
    return 0;
}

}  // namespace zeq
