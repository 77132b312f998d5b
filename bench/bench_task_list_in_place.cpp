// The loaded list changed in place after each write, at 100,000 listed tasks, against 100 ms each:
// a save (edit and new), a tick, a move of several tasks, a delete and a tag filter, each with its
// write; and a keystroke in the search field. The full reload is timed alongside for comparison. Run: build/bench/bench_task_list_in_place
#include "bench_db.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
using bench::TagIds;
using bench::Today;

// Its database made once for every benchmark of the run; goes before the application object.
std::unique_ptr<bench::DataFolder> folder;

bench::DataFolder &Folder()
{
    if (!folder)
        folder = std::make_unique<bench::DataFolder>(100000, 100000);
    return *folder;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Times each iteration itself (`prepare` untimed), so the median can be set against the limit.
template <typename P, typename F>
void TimedLoop(benchmark::State &state, const TtasksTaskList &list, P &&prepare, F &&work, double limit = 0.100)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(seconds.back());
    }
    state.counters["rows"] = list.Count();
    state.counters["ms"] = Median(seconds) * 1e3;
    state.counters["ratio_to_limit"] = Median(seconds) / limit;
}

struct Loaded
{
    TtasksTaskList list;
    QRandomGenerator random{7};
    Loaded()
    {
        Folder();
        list.Reload(getDB(), Today, QString());
    }
    int AnyRow() { return static_cast<int>(random.bounded(list.Count())); }
    QDateTime AnyDue() { return QDateTime(Today.addDays(static_cast<int>(random.bounded(90)) - 30), QTime(9, 0)); }
};

void BM_Reload(benchmark::State &state)
{
    Loaded loaded;
    TimedLoop(state, loaded.list, [] {}, [&] { loaded.list.Reload(getDB(), Today, QString()); }, 1.0);
}
BENCHMARK(BM_Reload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// An edited task given a new due time and tags: stored, read again, moved to its place.
void BM_SaveEdited(benchmark::State &state)
{
    Loaded loaded;
    TtasksTaskFields fields;
    TimedLoop(
        state, loaded.list,
        [&] {
            const TtasksTask &task = loaded.list.TaskAt(loaded.AnyRow());
            fields = {task.Id, QStringLiteral("Edited"), QStringLiteral("a note"), loaded.AnyDue(), {TagIds[0]}};
        },
        [&] { loaded.list.SaveTask(getDB(), fields, false); });
}
BENCHMARK(BM_SaveEdited)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SaveNew(benchmark::State &state)
{
    Loaded loaded;
    TtasksTaskFields fields;
    TimedLoop(
        state, loaded.list, [&] { fields = {NewId(), QStringLiteral("New"), QString(), loaded.AnyDue(), {TagIds[1]}}; },
        [&] { loaded.list.SaveTask(getDB(), fields, true); });
}
BENCHMARK(BM_SaveNew)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// Ticks and unticks in turn: the row goes down among today's finished and back among the open.
void BM_TickUntick(benchmark::State &state)
{
    Loaded loaded;
    QString id;
    QDateTime finished;
    TimedLoop(
        state, loaded.list,
        [&] {
            if (finished.isNull()) {
                const TtasksTask &task = loaded.list.TaskAt(loaded.AnyRow());
                id = task.Id;
                finished = task.Done() ? QDateTime() : QDateTime(Today, QTime(12, 0));
            } else {
                finished = QDateTime();
            }
        },
        [&] { loaded.list.SetFinished(getDB(), id, finished); });
}
BENCHMARK(BM_TickUntick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// One keystroke in the search field: typing a word and a number into it letter by letter, then
// deleting them again, against 16 ms a keystroke. Tag names come through the tag lookup each time.
void BM_SearchKeystroke(benchmark::State &state)
{
    Loaded loaded;
    QStringList texts;
    const QString typed = QStringLiteral("number 4217");
    for (int i = 1; i <= typed.size(); ++i)
        texts << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i)
        texts << typed.left(i);
    // A letter no task holds: every row's summary, note and tag names are looked at.
    texts << QStringLiteral("z") << QString() << QStringLiteral("caf\u00e9") << QString();
    const auto tagNames = [](const QString &ids) { return QString(ids).replace(QLatin1Char(','), QLatin1Char(' ')); };
    size_t next = 0;
    TimedLoop(
        state, loaded.list, [] {}, [&] { loaded.list.SetSearch(texts[next++ % texts.size()], tagNames); }, 0.016);
}
BENCHMARK(BM_SearchKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

// Several selected tasks moved to one due time; also every listed task at once.
void BM_MoveDueDates(benchmark::State &state)
{
    Loaded loaded;
    QStringList ids;
    TimedLoop(
        state, loaded.list,
        [&] {
            ids.clear();
            for (int i = 0; i < state.range(0) && i < loaded.list.Count(); ++i)
                ids << loaded.list.TaskAt(state.range(0) >= loaded.list.Count() ? i : loaded.AnyRow()).Id.ToString();
        },
        [&] { loaded.list.MoveDueDates(getDB(), ids, loaded.AnyDue()); },
        state.range(0) >= 100000 ? 1.0 : 0.100);
}
BENCHMARK(BM_MoveDueDates)->Arg(10)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_MoveDueDates)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The write of a move alone, without the list: what the move above adds to it is the change in place.
void BM_MoveWriteAlone(benchmark::State &state)
{
    Loaded loaded;
    QStringList ids;
    TimedLoop(
        state, loaded.list,
        [&] {
            ids.clear();
            for (int i = 0; i < state.range(0) && i < loaded.list.Count(); ++i)
                ids << loaded.list.TaskAt(state.range(0) >= loaded.list.Count() ? i : loaded.AnyRow()).Id.ToString();
        },
        [&] { StoreDueDates(getDB(), ids, loaded.AnyDue()); }, state.range(0) >= 100000 ? 1.0 : 0.100);
}
BENCHMARK(BM_MoveWriteAlone)->Arg(10)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_MoveWriteAlone)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Delete(benchmark::State &state)
{
    Loaded loaded;
    QString id;
    TimedLoop(
        state, loaded.list, [&] { id = loaded.list.TaskAt(loaded.AnyRow()).Id; },
        [&] { loaded.list.DeleteTask(getDB(), id); });
}
BENCHMARK(BM_Delete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A tab chosen: a tag, all, another tag in turn.
void BM_TagFilter(benchmark::State &state)
{
    Loaded loaded;
    int next = 0;
    const QStringList filters{TagIds[0], QString(), TagIds[2]};
    TimedLoop(
        state, loaded.list, [] {}, [&] { loaded.list.SetFilter(filters[next++ % filters.size()]); });
}
BENCHMARK(BM_TagFilter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    folder.reset();
    return 0;
}
