// Times counting the timeline of a month of 1,000,000 events: over the
// sessions, over what the tree shows (all of it, and errors only), and over
// a month of 1,000,000 one-event sessions. The goal is one pass well under
// 100 ms.
//   bench/timeline_bench [--benchmark_repetitions=3]
// The months are made in memory: the file reader is not what is timed here.
#include "app/model/eventtreemodel.h"
#include "app/model/timelinebuckets.h"

#include <benchmark/benchmark.h>
#include <random>

using namespace zeq;

namespace {

constexpr int kEvents = 1000000;
constexpr int kDays = 30;

// Sessions of `perSession` events in time order over a month, about one in
// fifty a warning and one in two hundred an error or exception.
TLogSessionList MakeMonth(int perSession)
{
    TLogSessionList sessions;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> type(0, 199);
    const QString title = QStringLiteral("Saved");
    const TDateTime first = EncodeDate(2025, 1, 1);
    const double step = static_cast<double>(kDays) / kEvents;
    for (int i = 0; i < kEvents; ++i) {
        if (i % perSession == 0)
            sessions.push_back(std::make_unique<TLogSession>());
        auto event = std::make_unique<TLogEvent>();
        event->SetEventDate(first + i * step);
        event->SetTitle(title);
        const int roll = type(random);
        event->SetZEQ_EventLogType(roll == 0   ? eltException
                                   : roll == 1 ? eltError
                                   : roll < 6  ? eltWarning
                                               : eltInformation);
        sessions.back()->AddEvent(std::move(event));
    }
    return sessions;
}

struct Month {
    TLogSessionList Sessions;
    TEventTreeModel Tree{nullptr, TFormatSettings::UnitedKingdom()};
    explicit Month(int perSession) : Sessions(MakeMonth(perSession)) { Tree.BuildEventTree(Sessions); }
};

Month& Sessions100()
{
    static Month month(100);
    return month;
}

Month& OneEventSessions()
{
    static Month month(1);
    return month;
}

void Report(benchmark::State& state, const TTimeline& timeline)
{
    std::int64_t events = 0;
    for (const std::int64_t count : timeline.Totals)
        events += count;
    state.counters["events"] = static_cast<double>(events);
    state.counters["buckets"] = static_cast<double>(timeline.Buckets.size());
}

void BM_Sessions(benchmark::State& state)
{
    Month& month = Sessions100();
    TTimeline timeline;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline = CountTimeline(month.Sessions));
    Report(state, timeline);
}

void BM_ShownTree(benchmark::State& state)
{
    Month& month = Sessions100();
    month.Tree.SetFilter({});
    TTimeline timeline;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline = CountShownTimeline(month.Tree));
    Report(state, timeline);
}

void BM_ShownTreeErrorsOnly(benchmark::State& state)
{
    Month& month = Sessions100();
    TEventFilter errors;
    errors.Types = std::set<TZEQ_EventLogType>{eltError, eltException};
    month.Tree.SetFilter(errors);
    TTimeline timeline;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline = CountShownTimeline(month.Tree));
    Report(state, timeline);
    month.Tree.SetFilter({});
}

void BM_ShownTreeOneEventSessions(benchmark::State& state)
{
    Month& month = OneEventSessions();
    TTimeline timeline;
    for (auto _ : state)
        benchmark::DoNotOptimize(timeline = CountShownTimeline(month.Tree));
    Report(state, timeline);
}

}  // namespace

BENCHMARK(BM_Sessions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTreeErrorsOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShownTreeOneEventSessions)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
