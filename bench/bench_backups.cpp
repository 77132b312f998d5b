// The copies of the task database and its check at start, each against its limit in the same run:
// - BM_BackupAgainstShell: a copy of a 100,000-task database (steps, check of the copy, rename)
//   against 2 x the sqlite3 shell's `.backup` of the same file;
// - BM_EventLoopDuringBackup: the longest pause of the window's event loop while the copy runs,
//   with one write of the window in the middle of it, against 50 ms;
// - BM_StartUpCheck: `PRAGMA quick_check` at 10,000 tasks against 5 % of the start-up to the
//   list's first paint (the start-up measured with the check in it, as the program runs it).
// Run: build/bench/bench_backups --benchmark_counters_tabular=true (needs sqlite3)
#include "bench_db.h"
#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

namespace {
const QDate Today(2026, 5, 4);

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double ShellSeconds(const QStringList &arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), arguments);
    shell.waitForFinished(-1);
    return timer.nsecsElapsed() / 1e9;
}

// A data folder of its own whose database holds `tasks` tasks.
struct Program
{
    QTemporaryDir temp;
    explicit Program(int tasks)
    {
        qputenv("APPDATA", temp.path().toLocal8Bit());
        ResetEnvVarsTable();
        freeBackups();
        freeDB();
        freeSettings(true);
        getSettings();
        if (tasks > 0)
            // A third of them finished on earlier days, as the other benches shape a list.
            bench::MakeDatabase(DbPath(), tasks - tasks / 3, tasks / 3);
        qor::SetFixedNow(QDateTime(Today, QTime(12, 0)));
    }
    ~Program()
    {
        qor::ClearFixedNow();
        freeBackups();
        freeDB();
        freeSettings(true);
    }
    QString DbPath() const { return PathFromSetting(tasks::DefaultDatabaseFile()); }
};

void BM_BackupAgainstShell(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)));
    const QString db = program.DbPath();
    const QString ours = program.temp.filePath(QStringLiteral("ours.db"));
    const QString theirs = program.temp.filePath(QStringLiteral("theirs.db"));
    std::vector<double> mine, shell, start;
    const std::atomic_bool noStop{false};
    for (auto _ : state) {
        QFile::remove(ours);
        QElapsedTimer timer;
        timer.start();
        const tasks::backups::TtasksCopyResult copied = tasks::backups::CopyInSteps(db, ours, noStop);
        mine.push_back(timer.nsecsElapsed() / 1e9);
        state.SetIterationTime(mine.back());
        if (!copied.Ok)
            state.SkipWithError(qPrintable(copied.Error));
        QFile::remove(theirs);
        shell.push_back(ShellSeconds({db, QStringLiteral(".backup '%1'").arg(theirs)}));
        // The shell's own start and end, taken out of its figure.
        start.push_back(ShellSeconds({db, QStringLiteral("select 1")}));
    }
    const double shellCopy = std::max(Median(shell) - Median(start), 1e-6);
    state.counters["tasks"] = static_cast<double>(state.range(0));
    state.counters["file_mb"] = QFileInfo(db).size() / 1048576.0;
    state.counters["copy_ms"] = Median(mine) * 1e3;
    state.counters["shell_ms"] = shellCopy * 1e3;
    state.counters["ratio_to_shell"] = Median(mine) / shellCopy;
    state.counters["ratio_to_limit"] = Median(mine) / (2 * shellCopy);
}
BENCHMARK(BM_BackupAgainstShell)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The copy as the program runs it, on its worker, while the event loop counts its own pauses
// (a precise 1 ms timer); one write of the window lands while the copy is under way.
void BM_EventLoopDuringBackup(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)));
    getBackups().SetDatabase(program.DbPath());
    std::vector<double> stalls, copies, writes;
    for (auto _ : state) {
        bool done = false, ok = false;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0, longest = 0;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        qint64 writeNs = 0;
        if (state.range(1))
            QTimer::singleShot(30, [&] {
            QElapsedTimer write;
            write.start();
            TtasksParams params;
            params.SetParam(QStringLiteral("summary"), QStringLiteral("changed while copying"));
            getDB().Write(QStringLiteral("update tasks set summary=:summary where taskid=(select min(taskid) from tasks)"),
                          params);
            writeNs = write.nsecsElapsed();
        });
        tick.start();
        getBackups().CopyBefore([&](const tasks::backups::TtasksCopyResult &result) {
            done = true;
            ok = result.Ok;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        if (!ok)
            state.SkipWithError("the copy failed");
        stalls.push_back(longest / 1e9);
        writes.push_back(writeNs / 1e9);
        copies.push_back(now / 1e9);
        state.SetIterationTime(copies.back());
    }
    // The same loop for as long with nothing copied: what the machine itself costs it.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, idle = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        idle = std::max(idle, now - last);
        last = now;
    });
    qint64 idleWriteNs = 0;
    if (state.range(1))
        QTimer::singleShot(30, [&] {
            QElapsedTimer write;
            write.start();
            TtasksParams params;
            params.SetParam(QStringLiteral("summary"), QStringLiteral("changed while idle"));
            getDB().Write(QStringLiteral("update tasks set summary=:summary where taskid=(select min(taskid) from tasks)"),
                          params);
            idleWriteNs = write.nsecsElapsed();
        });
    tick.start();
    while (clock.nsecsElapsed() < Median(copies) * 1e9)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    state.counters["idle_stall_ms"] = idle / 1e6;
    state.counters["idle_write_ms"] = idleWriteNs / 1e6;
    state.counters["copy_ms"] = Median(copies) * 1e3;
    state.counters["write_ms"] = *std::max_element(writes.begin(), writes.end()) * 1e3;
    state.counters["longest_stall_ms"] = *std::max_element(stalls.begin(), stalls.end()) * 1e3;
    state.counters["ratio_to_limit"] = *std::max_element(stalls.begin(), stalls.end()) / 0.050;
}
BENCHMARK(BM_EventLoopDuringBackup)->Args({100000, 0})->Args({100000, 1})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// From creating the window to its list's first paint, as start-up does it; the check runs on its
// own thread meanwhile.
double StartUpSeconds(int tasks)
{
    Program program(tasks);
    QElapsedTimer timer;
    timer.start();
    TfrmTaskList form;
    form.show();
    bool painted = false;
    struct PaintWatch : QObject
    {
        bool *painted;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Paint)
                *painted = true;
            return false;
        }
    } watch;
    watch.painted = &painted;
    form.findChild<QTreeView *>(QStringLiteral("treeTaskList"))->viewport()->installEventFilter(&watch);
    while (!painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double seconds = timer.nsecsElapsed() / 1e9;
    while (getBackups().Busy())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return seconds;
}

// The check alone against 5 % of the start-up. The program does not wait for it: it runs on a
// thread of its own and its outcome is taken once the window shows; only a write in the first
// moments would wait for it.
void BM_StartUpCheck(benchmark::State &state)
{
    const int tasks = static_cast<int>(state.range(0));
    std::vector<double> checks, startUps;
    for (auto _ : state) {
        startUps.push_back(StartUpSeconds(tasks));
        Program program(tasks);
        QElapsedTimer timer;
        timer.start();
        const tasks::backups::TtasksCheck check = tasks::backups::Check(program.DbPath());
        checks.push_back(timer.nsecsElapsed() / 1e9);
        if (check.State != tasks::backups::TtasksCheck::Ok)
            state.SkipWithError("the check failed");
        state.SetIterationTime(checks.back());
    }
    state.counters["check_ms"] = Median(checks) * 1e3;
    state.counters["start_up_ms"] = Median(startUps) * 1e3;
    state.counters["share_pct"] = Median(checks) / Median(startUps) * 100;
    state.counters["ratio_to_limit"] = Median(checks) / (0.05 * Median(startUps));
}
BENCHMARK(BM_StartUpCheck)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
