// Finishing a repeating task against finishing a plain one, each through the loaded list with the
// undo history recording, as the window ticks: the repeating tick also computes the next date,
// copies the task, its tags and rule, and puts the new row into the list. Limit: less than twice
// the plain tick. Run: build/bench/bench_repeat --benchmark_counters_tabular=true
#include "bench_db.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "tasks_undo.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
using bench::Today;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Plain and repeating ticks in turn, so both meet the same machine load; each on an open task of
// its own, the repeating one given its rule (untimed) just before.
void BM_FinishRepeatingAgainstPlain(benchmark::State &state)
{
    bench::DataFolder folder(10000, 100000);
    TtasksUndoHistory history;
    TtasksTaskList list;
    list.SetRecorder(&history);
    list.Reload(getDB(), Today, QString());
    QRandomGenerator random(11);
    auto anyOpen = [&] {
        for (;;) {
            const TtasksTask &task = list.TaskAt(static_cast<int>(random.bounded(list.Count())));
            if (!task.Done() && !task.Repeats)
                return task.Id.ToString();
        }
    };
    const QDateTime finished(Today, QTime(12, 0));
    std::vector<double> plain, repeating;
    for (auto _ : state) {
        const QString plainId = anyOpen();
        auto start = std::chrono::steady_clock::now();
        list.SetFinished(getDB(), plainId, finished);
        plain.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

        const QString repeatingId = anyOpen();
        StoreRepeatOf(getDB(), repeatingId,
                      TtasksRepeat{QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=50"), TtasksRepeatMode::Calendar});
        list.Reread(getDB(), repeatingId);
        start = std::chrono::steady_clock::now();
        const QString next = list.SetFinished(getDB(), repeatingId, finished);
        repeating.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (next.isEmpty())
            state.SkipWithError("the repeating tick made no next occurrence");
        state.SetIterationTime(repeating.back());
    }
    const double ratio = Median(repeating) / Median(plain);
    state.counters["rows"] = list.Count();
    state.counters["plain_ms"] = Median(plain) * 1e3;
    state.counters["repeating_ms"] = Median(repeating) * 1e3;
    state.counters["ratio"] = ratio;
    state.counters["ratio_to_limit"] = ratio / 2.0;
}
BENCHMARK(BM_FinishRepeatingAgainstPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
