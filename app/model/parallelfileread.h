#pragma once
// Reads several log files at once, each into its own session list, and joins
// the lists as one reader going through the files in order would have built
// them. Internal to the model library.
#include "app/model/logsession.h"

#include <cstddef>
#include <functional>

namespace zeq {

// Calls `readOne(i, list)` for each i below `count`, on up to as many threads
// as there are cores, each into an empty list of its own; then appends the
// lists to `merged` in the order of i, joining sessions with the same GUID
// (the earlier session keeps its place and takes the later one's events, as
// TLogSession::AddEvent would have taken them). When a call raises, the
// lists before it and its own partial list are joined, files after it are
// not (or no longer) read, and its exception is raised again.
void ReadFilesInParallel(std::size_t count, const std::function<void(std::size_t, TLogSessionList&)>& readOne,
                         TLogSessionList& merged);

// The number of threads ReadFilesInParallel uses for `count` files.
std::size_t ParallelFileReaders(std::size_t count);

}  // namespace zeq
