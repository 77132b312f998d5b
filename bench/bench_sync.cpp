// The sync with a CalDAV server (a private radicale on 127.0.0.1), with 10,000 tasks:
// - BM_FirstSync: the first sync of an empty database with a task list of 10,000 (backup, every
//   task down), once. The server's list is written straight into radicale's folder: radicale's
//   own PUT checks the whole collection for a clash of UIDs, so uploading 10,000 one by one costs
//   it minutes per thousand once the list is large;
// - BM_FirstSyncUpload: the first sync of a database of 200 tasks with an empty task list (every
//   task up, one PUT each), for the upload's rate;
// - BM_SyncOneLocalChange: one task changed here, then a sync (target: under 300 ms, so the cost
//   follows the changes, not the list);
// - BM_SyncOneServerChange: one task changed on the server by another client, then a sync;
// - BM_SyncNothingChanged: a sync with no change on either side.
// Run: build/bench/bench_sync --benchmark_counters_tabular=true (needs radicale)
#include "bench_db.h"
#include "radicale_server.h"
#include "tasks_sync.h"
#include "tasks_sync_caldav.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sqlite3.h>

using namespace tasks::sync;

namespace {
// VRILA_BENCH_SYNC_TASKS sets another size.
const int Tasks = qEnvironmentVariableIsSet("VRILA_BENCH_SYNC_TASKS") ? qEnvironmentVariableIntValue("VRILA_BENCH_SYNC_TASKS")
                                                                       : 10000;

struct TSetup
{
    RadicaleServer Server;
    QTemporaryDir Dir;
    QString Database;
    TtasksSyncAccount Account;
    TtasksSyncCredentials Credentials;
    bool Ready = false;
    double FirstSyncSeconds = 0;
    TtasksSyncResult FirstResult;
};

void WriteFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

TSetup &Setup()
{
    static TSetup setup;
    static bool tried = false;
    if (tried)
        return setup;
    tried = true;
    if (!setup.Server.Start())
        return setup;
    setup.Database = setup.Dir.filePath("tasks.db");
    bench::MakeDatabase(setup.Database, 0, 0);
    const QString folder = setup.Server.StorageFolder() + QStringLiteral("/vrila");
    QDir().mkpath(folder);
    WriteFile(folder + QStringLiteral("/.Radicale.props"),
              R"({"C:supported-calendar-component-set": "VTODO", "D:displayname": "Vrila", "tag": "VCALENDAR"})");
    for (int i = 0; i < Tasks; ++i) {
        TtasksSyncTask task;
        task.Summary = QStringLiteral("Task number %1 of the server's list").arg(i);
        if (i % 4 != 0)
            task.Due = QDateTime(QDate(2026, 5, 1).addDays(i % 90), QTime((i % 24), (i % 4) * 15));
        if (i % 10 == 0)
            task.Finished = QDateTime(QDate(2026, 4, 1).addDays(i % 30), QTime(12, 0));
        if (i % 3 == 0)
            task.Tags = {QStringLiteral("home")};
        const QString uid = QStringLiteral("server-task-%1").arg(i);
        WriteFile(folder + '/' + uid + QStringLiteral(".ics"), TaskToIcs(task, uid));
    }
    setup.Account = {QUrl(setup.Server.Url()), setup.Server.User(), QString()};
    setup.Credentials = {setup.Server.Password()};
    QElapsedTimer timer;
    timer.start();
    setup.FirstResult = RunSyncOnce(setup.Database, setup.Account, setup.Credentials);
    setup.FirstSyncSeconds = timer.nsecsElapsed() / 1e9;
    setup.Ready = setup.FirstResult.Ok;
    if (!setup.Ready)
        fprintf(stderr, "after %.1f s: %s\n%s\n", setup.FirstSyncSeconds, qPrintable(setup.FirstResult.Error),
                qPrintable(setup.Server.Log()));
    return setup;
}

void Exec(const QString &database, const QString &sql)
{
    sqlite3 *db = nullptr;
    sqlite3_open(database.toUtf8().constData(), &db);
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_FirstSync(benchmark::State &state)
{
    TSetup &setup = Setup();
    if (!setup.Ready) {
        state.SkipWithError(setup.FirstResult.Error.isEmpty() ? "radicale cannot be started"
                                                              : setup.FirstResult.Error.toUtf8().constData());
        return;
    }
    for (auto _ : state)
        state.SetIterationTime(setup.FirstSyncSeconds);
    state.counters["tasks"] = setup.FirstResult.Downloaded;
}
BENCHMARK(BM_FirstSync)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_FirstSyncUpload(benchmark::State &state)
{
    TSetup &setup = Setup();
    if (!setup.Ready) {
        state.SkipWithError("no server");
        return;
    }
    TtasksSyncResult result;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString database = setup.Dir.filePath(QStringLiteral("upload%1.db").arg(++round));
        bench::MakeDatabase(database, 200, 0);
        TtasksSyncAccount account = setup.Account;
        account.Collection = QStringLiteral("/%1/upload%2/").arg(setup.Server.User()).arg(round);
        TtasksCalDavClient(account.Server, account.User, setup.Credentials.Password)
            .MakeTaskList(QStringLiteral("/%1/").arg(setup.Server.User()), QStringLiteral("upload%1").arg(round),
                          QStringLiteral("Upload"));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        result = RunSyncOnce(database, account, setup.Credentials);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!result.Ok) {
            state.SkipWithError(result.Error.toUtf8().constData());
            return;
        }
    }
    state.counters["tasks"] = result.Uploaded;
}
BENCHMARK(BM_FirstSyncUpload)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void RunSyncs(benchmark::State &state, const std::function<void(int round)> &change)
{
    TSetup &setup = Setup();
    if (!setup.Ready) {
        state.SkipWithError("no first sync");
        return;
    }
    int round = 0;
    TtasksSyncResult result;
    for (auto _ : state) {
        change(++round);
        QElapsedTimer timer;
        timer.start();
        result = RunSyncOnce(setup.Database, setup.Account, setup.Credentials);
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!result.Ok) {
            state.SkipWithError(result.Error.toUtf8().constData());
            return;
        }
    }
    state.counters["moved"] = result.Uploaded + result.Downloaded;
}

void BM_SyncOneLocalChange(benchmark::State &state)
{
    RunSyncs(state, [&](int round) {
        Exec(Setup().Database, QStringLiteral("update tasks set summary='changed here %1' where taskid=(select taskid "
                                              "from tasks order by taskid limit 1 offset %2)")
                                   .arg(round)
                                   .arg(Tasks / 2));
    });
}
BENCHMARK(BM_SyncOneLocalChange)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SyncOneServerChange(benchmark::State &state)
{
    TSetup &setup = Setup();
    RunSyncs(state, [&](int round) {
        // Another client stores a new version of one task.
        TtasksCalDavClient other(setup.Account.Server, setup.Account.User, setup.Credentials.Password);
        const QString href = setup.FirstResult.Collection + QStringLiteral("server%1.ics").arg(round % 2);
        const TtasksHttpAnswer old = other.Get(href);
        TtasksSyncTask task;
        task.Summary = QStringLiteral("changed there %1").arg(round);
        other.Put(href, TaskToIcs(task, QStringLiteral("server%1").arg(round % 2)),
                  old.Status == 200 ? QString::fromUtf8(old.Etag) : QString());
    });
}
BENCHMARK(BM_SyncOneServerChange)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_SyncNothingChanged(benchmark::State &state)
{
    RunSyncs(state, [](int) {});
}
BENCHMARK(BM_SyncNothingChanged)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
