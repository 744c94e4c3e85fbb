// Times the two live goals of the viewer's model on a 1,000,000-event month:
// filtering (what a keystroke in the filter bar costs the model) and taking in
// one appended event while following (poll, merge and tree update).
//   bench/viewermodel_bench [--benchmark_repetitions=3]
// Filters are spread over threads: the CPU column adds up every thread's time
// (wall time on this shared machine says more about the other load).
// The month is made once with the sample generator as
// bench-data/viewermodel_1000000.zeqlog under the working folder (or the file
// named by ZEQ_BENCH_LOG).
#include "app/model/eventtreemodel.h"
#include "app/model/logfollower.h"
#include "logstore/logfileformat.h"
#include "tools/samplelog/samplelog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>
#include <cstdlib>

using namespace zeq;

namespace {

constexpr std::int64_t kEvents = 1000000;

QString SampleMonth()
{
    if (const char* named = std::getenv("ZEQ_BENCH_LOG"))
        return QString::fromLocal8Bit(named);
    QDir().mkpath(QStringLiteral("bench-data"));
    const QString path = QDir().absoluteFilePath(QStringLiteral("bench-data/viewermodel_%1.zeqlog").arg(kEvents));
    if (!QFileInfo::exists(path)) {
        SampleLogOptions options;
        options.Events = kEvents;
        options.Seed = 7;
        MakeSampleLog(path, options);
    }
    return path;
}

// One read of the month, shared by the filter benchmarks.
struct Month {
    TLogSessionList Sessions;
    TEventTreeModel Model{nullptr, TFormatSettings::UnitedKingdom()};
    Month()
    {
        TLogFollower reader({SampleMonth()});
        reader.ReadAll(Sessions);
        Model.BuildEventTree(Sessions);
    }
};

Month& SharedMonth()
{
    static Month month;
    return month;
}

// Filter from scratch each time: the first keystroke, or one that widens.
void Filter(benchmark::State& state, TEventFilter filter)
{
    Month& month = SharedMonth();
    for (auto _ : state) {
        month.Model.SetFilter(filter);
        state.PauseTiming();
        state.counters["matches"] = static_cast<double>(month.Model.MatchCounts().Events);
        month.Model.SetFilter({});
        state.ResumeTiming();
    }
}

// One more character typed on a filter already set.
void TypeOn(benchmark::State& state, TEventFilter first, TEventFilter then)
{
    Month& month = SharedMonth();
    for (auto _ : state) {
        state.PauseTiming();
        month.Model.SetFilter(first);
        state.ResumeTiming();
        month.Model.SetFilter(then);
        state.counters["matches"] = static_cast<double>(month.Model.MatchCounts().Events);
    }
    month.Model.SetFilter({});
}

void ClearFilter(benchmark::State& state)
{
    Month& month = SharedMonth();
    for (auto _ : state) {
        state.PauseTiming();
        month.Model.SetFilter({.Text = QStringLiteral("x")});
        state.ResumeTiming();
        month.Model.SetFilter({});
    }
}

BENCHMARK_CAPTURE(Filter, text_in_title_or_detail, TEventFilter{.Text = QStringLiteral("warn")})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Filter, one_letter, TEventFilter{.Text = QStringLiteral("e")})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Filter, errors_and_exceptions,
                  TEventFilter{.Types = std::set<TZEQ_EventLogType>{eltError, eltException}})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Filter, regular_expression,
                  TEventFilter{.Text = QStringLiteral("fail(ed|ure)"), .RegularExpression = true})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(TypeOn, second_letter, TEventFilter{.Text = QStringLiteral("e")},
                  TEventFilter{.Text = QStringLiteral("er")})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(ClearFilter)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// One event appended by another connection, then one poll that reads it,
// merges it into the sessions and inserts its row into the tree.
void FollowOneAppendedEvent(benchmark::State& state)
{
    const QString month = SampleMonth();
    const QString copy = QFileInfo(month).absolutePath() + QStringLiteral("/viewermodel_follow.zeqlog");
    QFile::remove(copy);
    QFile::copy(month, copy);
    TLogSessionList sessions;
    TEventTreeModel model(nullptr, TFormatSettings::UnitedKingdom());
    TLogFollower follower({copy});
    follower.ReadAll(sessions);
    model.BuildEventTree(sessions);
    const std::string guid = sessions.front()->SessionGUID().toStdString();

    SQLite::Database writer(copy.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Statement insert(writer, kInsertLogSql);
    int second = 0;
    for (auto _ : state) {
        state.PauseTiming();
        insert.bind(":Title", "Saved");
        insert.bind(":Detail", "C:/Assessments/plan.zeq");
        insert.bind(":EventTime", QStringLiteral("31/03/2025 23:%1:%2")
                                      .arg(59 - second / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(second % 60, 2, 10, QLatin1Char('0'))
                                      .toStdString());
        insert.bind(":EventType", 0);
        insert.bind(":SessionGuid", guid);
        insert.exec();
        insert.reset();
        ++second;
        state.ResumeTiming();
        const TFollowResult result = follower.Poll(sessions);
        model.ApplyChanges(result.Changes);
        if (result.What != TFollowResult::Appended)
            state.SkipWithError("the appended event was not read");
    }
    QFile::remove(copy);
}
BENCHMARK(FollowOneAppendedEvent)->Unit(benchmark::kMillisecond);

// A poll when nothing was written: what following costs while idle.
void FollowIdlePoll(benchmark::State& state)
{
    TLogSessionList sessions;
    TLogFollower follower({SampleMonth()});
    follower.ReadAll(sessions);
    for (auto _ : state)
        benchmark::DoNotOptimize(follower.Poll(sessions).What);
}
BENCHMARK(FollowIdlePoll)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
