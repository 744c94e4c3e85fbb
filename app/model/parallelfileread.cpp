#include "app/model/parallelfileread.h"

#include "app/model/guidindex.h"
#include "platform/heaptuning.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <string_view>
#include <thread>
#include <vector>

namespace zeq {

namespace {

// A log read is mostly CPU (decoding rows, sorting, building events); more
// threads than cores only add memory held by files in flight.
constexpr std::size_t kMostReaders = 4;

// Whether the reader kept every GUID as the file had it: two GUIDs it told
// apart may otherwise have become one text when made valid UTF-8.
bool AllGuidsAscii(const TLogSessionList& list)
{
    return std::all_of(list.begin(), list.end(), [](const auto& session) { return session->SessionGuidIsAscii(); });
}

// The GUID index is built only when a second list comes: one file's list,
// its GUIDs already distinct, is taken as it is (a month of one-event
// sessions would otherwise be hashed a second time).
class TSessionJoiner {
public:
    explicit TSessionJoiner(TLogSessionList& merged) : FMerged(merged) {}

    void Append(TLogSessionList&& list)
    {
        if (list.empty())
            return;
        if (FMerged.empty() && !FIndexed && AllGuidsAscii(list)) {
            FMerged = std::move(list);
            list = TLogSessionList();
            return;
        }
        if (!FIndexed) {
            for (const auto& session : FMerged) {
                const std::string_view guid = session->SessionGuidView(FBuffer);
                if (!FByGuid.Find(guid))
                    FByGuid.Insert(guid, session.get());
            }
            FIndexed = true;
        }
        FMerged.reserve(FMerged.size() + list.size());
        FByGuid.Reserve(list.size());
        for (auto& session : list) {
            const std::string_view guid = session->SessionGuidView(FBuffer);
            if (TLogSession* earlier = FByGuid.Find(guid)) {
                for (auto& event : session->FEvents)
                    earlier->AddEvent(std::move(event));
                continue;
            }
            FByGuid.Insert(guid, session.get());
            FMerged.push_back(std::move(session));
        }
        list.clear();
        list.shrink_to_fit();
    }

private:
    TLogSessionList& FMerged;
    TGuidIndex FByGuid;
    TSessionGuid::TChars FBuffer;
    bool FIndexed = false;
};

}  // namespace

std::size_t ParallelFileReaders(std::size_t count)
{
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::min({count, cores, kMostReaders});
}

void ReadFilesInParallel(std::size_t count, const std::function<void(std::size_t, TLogSessionList&)>& readOne,
                         TLogSessionList& merged)
{
    std::vector<TLogSessionList> lists(count);
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    // The first file that failed: files after it are not needed.
    std::atomic<std::size_t> firstFailure{std::numeric_limits<std::size_t>::max()};
    auto work = [&] {
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || i > firstFailure.load())
                return;
            try {
                readOne(i, lists[i]);
            } catch (...) {
                failures[i] = std::current_exception();
                std::size_t seen = firstFailure.load();
                while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
                }
            }
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (std::size_t t = 1; t < ParallelFileReaders(count); ++t)
            helpers.emplace_back(work);
        work();
    }
    // The readers' working memory (rows waiting for the sort, GUIDs) is
    // free by now, in heaps that the tree's nodes would not reuse.
    ReleaseFreeHeapMemory();
    TSessionJoiner joiner(merged);
    for (std::size_t i = 0; i < count; ++i) {
        joiner.Append(std::move(lists[i]));
        if (failures[i])
            std::rethrow_exception(failures[i]);
    }
}

}  // namespace zeq
