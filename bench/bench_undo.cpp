// Undo: the heap a step holds, by kind of step, and the time to take back a task pool of 10,000
// lines (the database part, and the list brought up to date after it). Run: build/bench/bench_undo
#include "bench_db.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "tasks_undo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {
const QDate Day(2026, 5, 4);

const QStringList TwoTags{QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("BBBBBBBBBBBBBBBB")};

QString PoolText(int lines)
{
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("Task number %1 of the pool").arg(i);
    return text.join(QLatin1Char('\n'));
}

size_t HeapInUse()
{
    return mallinfo2().uordblks;
}

// Open tasks that a step touches, each with a tag and a note.
QStringList Seed(int count)
{
    QStringList ids;
    getDB().InTransaction([&] {
        TtasksParams params;
        for (int i = 0; i < count; ++i) {
            ids << NewId();
            TtasksTaskFields fields{ids.last(), QStringLiteral("Seeded task %1").arg(i), QStringLiteral("a note of some words"),
                                    QDateTime(Day, QTime(9 + i % 10, 0)), {TwoTags[i % 2]}};
            StoreTask(getDB(), fields, true);
        }
    });
    return ids;
}

// The heap one step holds once recorded, as the allocator counts it: the steps are taken once to
// warm SQLite's cache and prepare the statements, taken back, then taken again and measured.
void BM_UndoStepMemory(benchmark::State &state)
{
    bench::DataFolder folder;
    const QStringList ids = Seed(2000);
    const auto kind = static_cast<TtasksStepKind>(state.range(0));
    constexpr int Steps = 400;
    TtasksDB &db = getDB();
    auto take = [&](TtasksUndoHistory &history, int i) {
        const QString id = ids[(i * 7) % ids.size()];
        switch (kind) {
        case TtasksStepKind::Finish:
            return history.RecordTasks(db, kind, {id}, [&] {
                StoreFinished(db, id, i % 2 ? QDateTime() : QDateTime(Day, QTime(12, i % 60)));
                return QStringList();
            });
        case TtasksStepKind::Save:
            return history.RecordTasks(db, kind, {id}, [&] {
                StoreTask(db, {id, QStringLiteral("Edited %1").arg(i), QStringLiteral("a note of some words"),
                               QDateTime(Day, QTime(10, i % 60)), {TwoTags[0]}},
                          false);
                return QStringList();
            });
        case TtasksStepKind::Move: {
            const QStringList moved = ids.mid((i * 10) % 1990, 10);
            return history.RecordTasks(db, kind, moved, [&] {
                StoreDueDates(db, moved, QDateTime(Day, QTime(11, i % 60)));
                return QStringList();
            });
        }
        default:
            return history.RecordTasks(db, kind, {ids[i]}, [&] {
                DeleteTaskById(db, ids[i]);
                return QStringList();
            });
        }
    };
    double perStep = 0, kept = 0;
    for (auto _ : state) {
        {
            TtasksUndoHistory warm;
            for (int i = 0; i < Steps; ++i)
                take(warm, i);
            while (warm.CanUndo())
                warm.Undo(db);
        }
        TtasksUndoHistory history;
        malloc_trim(0);
        const size_t before = HeapInUse();
        for (int i = 0; i < Steps; ++i)
            take(history, i);
        perStep = double(HeapInUse() - before) / Steps;
        kept = double(history.Bytes()) / Steps;
        while (history.CanUndo())
            history.Undo(db);
    }
    state.counters["heap_bytes_per_step"] = perStep;
    state.counters["counted_bytes_per_step"] = kept;
    state.SetLabel(kind == TtasksStepKind::Finish ? "tick"
                   : kind == TtasksStepKind::Save ? "save of an edit with a tag"
                   : kind == TtasksStepKind::Move ? "move of ten"
                                                  : "delete of one");
}
BENCHMARK(BM_UndoStepMemory)
    ->Arg(int(TtasksStepKind::Finish))
    ->Arg(int(TtasksStepKind::Save))
    ->Arg(int(TtasksStepKind::Move))
    ->Arg(int(TtasksStepKind::Delete))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A pool of 10,000 lines with two tags, among 10,000 other open tasks: its undo (one transaction
// that checks and deletes every row and link) and the list read again after it.
void BM_UndoPool(benchmark::State &state)
{
    bench::DataFolder folder;
    Seed(10000);
    const QString text = PoolText(static_cast<int>(state.range(0)));
    TtasksTaskList list;
    TtasksUndoHistory history;
    list.Reload(getDB(), Day, QString());
    double undoMs = 0, listMs = 0, redoMs = 0, heap = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        const size_t before = HeapInUse();
        history.RecordTasks(getDB(), TtasksStepKind::Pool, {}, [&] { return StoreTaskPool(getDB(), text, TwoTags); });
        heap = double(HeapInUse() - before);
        list.Reload(getDB(), Day, QString());
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        const TtasksUndoOutcome outcome = history.Undo(getDB());
        undoMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        list.Reread(getDB(), outcome.TaskIds);
        listMs = double(clock.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        clock.restart();
        history.Redo(getDB());
        redoMs = double(clock.nsecsElapsed()) / 1e6;
        history.Undo(getDB());
        history.Clear();
        state.ResumeTiming();
    }
    state.counters["undo_ms"] = undoMs;
    state.counters["list_ms"] = listMs;
    state.counters["redo_ms"] = redoMs;
    state.counters["step_heap_bytes_per_line"] = heap / double(state.range(0));
}
BENCHMARK(BM_UndoPool)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
