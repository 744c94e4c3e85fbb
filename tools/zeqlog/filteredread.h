#pragma once
// Reading the sessions that a filter keeps without reading every event: SQL
// picks the candidate rows, the matcher decides, and a lean scan of the
// matching sessions' rows gives what the tree shows of a whole session.
#include "app/model/eventfilter.h"
#include "app/model/logsession.h"
#include "app/model/readcontrol.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>

namespace zeq {

// Fills `sessions` as GetEventSessions(files) does, in the same order, but
// with only the sessions in which `matcher` keeps an event. Each holds only
// those events, in their order; its start, finish and counts of errors and
// exceptions are those of the whole session. With `wholeSessions` each must
// hold every event of its session, which only a filter on the session alone
// allows here.
// Returns false, leaving `sessions` empty, when the filter cannot narrow the
// reading (or lets through so many of the first file's first rows that
// reading every event costs less), or a file holds what the whole read must report (a value it cannot
// read, an order it does not sort by): the caller then reads every event.
// Events that `matcher` could not decide are counted in it.
struct TFilteredReadLimits {
    // What the tree needs of whole sessions is kept for every session while
    // the candidates are read, so that one scan does; past this many sessions
    // it is dropped and a second scan keeps it of the matching ones.
    std::size_t MostSessionsSummarised = 100'000;
    // When more than this share of the first file's first rows are
    // candidates, most sessions match and reading every event costs less.
    double MostCandidateShare = 0.25;
    // The scan costs the most: a file is cut into parts of at least this
    // many rows, which threads take one after another, so that a thread
    // slowed by other work on the machine takes fewer.
    std::int64_t LeastRowsPerPart = 100'000;
    // How many threads scan at most; 0 for as many as there are cores (up to 4).
    std::size_t MostThreads = 0;
};
bool ReadFilteredSessions(const QStringList& files, const TEventMatcher& matcher, bool wholeSessions,
                          TLogSessionList& sessions, TReadControl* control = nullptr,
                          const TFilteredReadLimits& limits = {});

}  // namespace zeq
