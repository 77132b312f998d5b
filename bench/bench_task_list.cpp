// How long the list takes to rebuild from the database, and the due-date arithmetic behind
// every save. Run: build/bench/bench_task_list
#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_settings.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
void SeedTasks(int count)
{
    auto &db = getDB();
    db.StartTransaction();
    auto query = db.NewQuery();
    for (int i = 0; i < count; ++i) {
        query->ClearParams();
        query->SetParam(QStringLiteral("taskid"), NewId());
        query->SetParam(QStringLiteral("summary"), QStringLiteral("Task number %1").arg(i));
        query->SetDateTimeParam(QStringLiteral("duedt"), i % 3 ? qor::Now().addSecs(i * 60) : QDateTime());
        db.RunQuery(QStringLiteral("insert into tasks (taskid, summary, createddt, duedt) values (:taskid, :summary, "
                                   "datetime('now'), :duedt)"),
                    query.get());
    }
    db.Commit();
}

void BM_ReloadTasks(benchmark::State &state)
{
    QTemporaryDir temp;
    qputenv("APPDATA", temp.path().toLocal8Bit());
    ResetEnvVarsTable();
    freeDB();
    freeSettings(true);
    getSettings();
    SeedTasks(static_cast<int>(state.range(0)));
    TfrmTaskList form;
    for (auto _ : state)
        form.ReloadTasks(nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    freeDB();
    freeSettings(true);
}
BENCHMARK(BM_ReloadTasks)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_DueDateFromNow(benchmark::State &state)
{
    const QDateTime now(QDate(2026, 5, 1), QTime(21, 30));
    const TtasksNightRule rule;
    for (auto _ : state)
        benchmark::DoNotOptimize(DueDateFromNow(4, now, rule));
}
BENCHMARK(BM_DueDateFromNow);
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
