/*
 * Turns files and folders into one ordered list of log files without duplicates, and reads several
 * of them into one session list. ExpandLogPaths orders files by the month that LogFileMonth reads
 * from each name. GetEventSessions hands one file at a time to ReadFilesInParallel, and each call
 * opens its own connection and appends to the list it is given. OrderSessionsByLatestEvent then
 * sorts the combined sessions.
 */
#include "app/model/logfilelist.h"

#include "app/model/eventsessionreader.h"
#include "app/model/logfileopen.h"
#include "app/model/logrowreader.h"
#include "app/model/parallelfileread.h"
#include "logstore/logfileformat.h"
#include "platform/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace zeq {

int LogFileMonth(const QString& fileName)
{
    static const QRegularExpression kMonth(QStringLiteral("_(\\d{4})(\\d{2})$"));
    // completeBaseName drops only the last suffix: "Exe_202502.zeqlog" gives 2025 * 100 + 2 =
    // 202502. "Exe_2025021" has seven digits after the underscore, so it does not match and gives
    // 0, and month 13 gives 0 too.
    const QRegularExpressionMatch m = kMonth.match(QFileInfo(fileName).completeBaseName());
    if (!m.hasMatch())
        return 0;
    const int month = m.captured(2).toInt();
    if (month < 1 || month > 12)
        return 0;
    return m.captured(1).toInt() * 100 + month;
}

QStringList ExpandLogPaths(const QStringList& paths)
{
    QStringList files;
    QSet<QString> seen;
    auto add = [&](const QFileInfo& info) {
        // Two spellings of one file, such as a symlink and its target, are added once, and the
        // spelling met first is kept.
        const QString canonical = info.canonicalFilePath();
        if (!seen.contains(canonical)) {
            seen.insert(canonical);
            files << info.filePath();
        }
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) {
            const QDir dir(path);
            // Inside a folder, unreadable files are left out without an error, while a file named
            // directly is kept and fails later when opened.
            const QFileInfoList entries = dir.entryInfoList({QStringLiteral("*.") + kLogFileExtension},
                                                            QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
            for (const QFileInfo& entry : entries)
                add(entry);
        } else if (info.exists()) {
            add(info);
        } else {
            throw EInOutError(QStringLiteral("%1: no such file or folder").arg(path));
        }
    }
    // Newest month first so that a session's events stay newest first across
    // files; files without a month in their name last.
    std::stable_sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        const int ma = LogFileMonth(a);
        const int mb = LogFileMonth(b);
        if (ma != mb)
            return ma > mb;
        return QFileInfo(a).fileName() < QFileInfo(b).fileName();
    });
    return files;
}

void GetEventSessions(const QStringList& aLogFilenames, TLogSessionList& sessions, TReadControl* control)
{
    if (aLogFilenames.size() == 1) {
        GetEventSessions(aLogFilenames.front(), sessions, control);
        return;
    }
    sessions.clear();
    ReadFilesInParallel(
        static_cast<std::size_t>(aLogFilenames.size()),
        [&](std::size_t i, TLogSessionList& list) {
            const QString& file = aLogFilenames[static_cast<qsizetype>(i)];
            std::unique_ptr<SQLite::Database> db = OpenLogFileForReading(file, control);
            TSessionAppender sink(list);
            sink.StartFile(file);
            ReadWholeLogFile(file, *db, sink, control);
        },
        sessions);
    OrderSessionsByLatestEvent(sessions);
}

void OrderSessionsByLatestEvent(TLogSessionList& sessions)
{
    // Files of several programs interleave in time: order the sessions by
    // their latest event, as one file's reading order does.
    std::vector<std::pair<TDateTime, std::size_t>> keys;
    keys.reserve(sessions.size());
    // Each key is worked out once per session, not in every comparison. The stable sort keeps the
    // merged order among sessions whose latest dates are equal.
    for (std::size_t i = 0; i < sessions.size(); ++i) {
        TDateTime latest = NoSessionDate;
        for (const auto& event : sessions[i]->FEvents)
            latest = std::max(latest, event->EventDate());
        keys.emplace_back(latest, i);
    }
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    TLogSessionList sorted;
    sorted.reserve(sessions.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(sessions[key.second]));
    sessions = std::move(sorted);
}

}  // namespace zeq
