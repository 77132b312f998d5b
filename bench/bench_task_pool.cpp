// Storing a task pool: the pool's own path (one transaction, statements through the database
// layer, logged failures) next to the plainest batched insert of the same rows, and the pool's
// statements each committed on its own. Run: build/bench/bench_task_pool
#include "bench_db.h"
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {
// Builds `lines` lines joined by newlines with none after the last, so splitting on '\n' gives
// back exactly `lines` entries; for 3 it gives "  Task number 0\t", "  Task number 1\t" and "
// Task number 2\t", each with two leading spaces and a trailing tab.
QString PoolText(int lines)
{
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << QStringLiteral("  Task number %1\t").arg(i);
    return text.join(QLatin1Char('\n'));
}

// Every stored task is linked to both of these ids, so each pool line writes one task row and two
// link rows.
const QStringList TwoTags{QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("BBBBBBBBBBBBBBBB")};

// Runs untimed between iterations, so that each iteration inserts into empty tasks and tags_tasks
// tables rather than into what earlier ones left.
void Empty()
{
    getDB().ExecSQL(QStringLiteral("delete from tasks"));
    getDB().ExecSQL(QStringLiteral("delete from tags_tasks"));
}

void BM_StoreTaskPool(benchmark::State &state)
{
    bench::DataFolder folder;
    const QString text = PoolText(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        StoreTaskPool(getDB(), text, TwoTags);
        state.PauseTiming();
        Empty();
        state.ResumeTiming();
    }
    // Counting one item per line makes the reported rate tasks per second, comparable across the
    // three benchmarks.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StoreTaskPool)->Arg(10000)->Unit(benchmark::kMillisecond);

// The floor: one prepared statement per table, bound and run in one transaction, nothing else.
void BM_PlainBatchedInsert(benchmark::State &state)
{
    bench::DataFolder folder;
    const QStringList lines = PoolText(static_cast<int>(state.range(0))).split(QLatin1Char('\n'));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_plain"));
        // A file of its own under the folder's temporary directory, with the same schema
        // statements, so this floor never touches the program's database.
        db.setDatabaseName(folder.Temp.filePath(QStringLiteral("plain.db")));
        db.open();
        for (const char *statement : SchemaStatements)
            QSqlQuery(db).exec(QString::fromLatin1(statement));
        for (auto _ : state) {
            db.transaction();
            QSqlQuery task(db), link(db);
            // Prepared once per iteration and then only rebound per line, which is what keeps this
            // the plainest path.
            task.prepare(tasks::sql::InsertTask);
            link.prepare(tasks::sql::InsertTaskTag);
            for (const QString &line : lines) {
                const QString id = NewId();
                task.bindValue(QStringLiteral(":taskid"), id);
                task.bindValue(QStringLiteral(":summary"), TrimControls(line));
                // A QVariant typed as a string but holding no value binds SQL NULL, so note and
                // due are left empty as in a pool.
                task.bindValue(QStringLiteral(":note"), QVariant(QMetaType::fromType<QString>()));
                task.bindValue(QStringLiteral(":duedt"), QVariant(QMetaType::fromType<QString>()));
                task.exec();
                for (const QString &tag : TwoTags) {
                    link.bindValue(QStringLiteral(":taskid"), id);
                    link.bindValue(QStringLiteral(":tagid"), tag);
                    link.exec();
                }
            }
            db.commit();
            state.PauseTiming();
            QSqlQuery(db).exec(QStringLiteral("delete from tasks"));
            QSqlQuery(db).exec(QStringLiteral("delete from tags_tasks"));
            state.ResumeTiming();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_plain"));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlainBatchedInsert)->Arg(10000)->Unit(benchmark::kMillisecond);

// Why the pool is one transaction: every statement committed on its own syncs the file each time.
void BM_PoolStatementByStatement(benchmark::State &state)
{
    bench::DataFolder folder;
    const QStringList lines = PoolText(static_cast<int>(state.range(0))).split(QLatin1Char('\n'));
    for (auto _ : state) {
        TtasksParams params;
        for (const QString &line : lines) {
            const QString id = NewId();
            // Clearing here drops the previous line's tagid before the task insert; the tag
            // statements then run with taskid, summary and the current tagid all set.
            params.ClearParams();
            params.SetParam(QStringLiteral("taskid"), id);
            params.SetParam(QStringLiteral("summary"), TrimControls(line));
            getDB().Write(tasks::sql::InsertTask, params);
            for (const QString &tag : TwoTags) {
                params.SetParam(QStringLiteral("tagid"), tag);
                getDB().Write(tasks::sql::InsertTaskTag, params);
            }
        }
        state.PauseTiming();
        Empty();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// At 100 lines rather than 10,000; compare its items-per-second rate, not its time, with the
// batched figures.
BENCHMARK(BM_PoolStatementByStatement)->Arg(100)->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
