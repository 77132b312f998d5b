// The loaded list changed in place after each write, at 100,000 listed tasks, against 100 ms each:
// a save (edit and new), a tick, a move of several tasks, a delete and a tag filter, each with its
// write. The full reload is timed alongside for comparison. Run: build/bench/bench_task_list_in_place
#include "qor_utils.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>

namespace {
const QDate Today(2026, 5, 4);
const QStringList TagIds{QStringLiteral("TagAaaaaaaaaaaaa"), QStringLiteral("TagBbbbbbbbbbbbb"),
                         QStringLiteral("TagCcccccccccccc")};

QString RandomId(QRandomGenerator &random)
{
    QString id;
    for (int i = 0; i < 16; ++i)
        id.append(QChar(65 + 32 * static_cast<int>(random.bounded(2)) + static_cast<int>(random.bounded(25))));
    return id;
}

QString Stored(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A database in the program's shape: `listed` open tasks (one in a hundred finished today) and
// `history` tasks finished on earlier days, all with random ids, so history lies among the open
// tasks in the key and in the file. Due times fall on whole quarters over three months (ties),
// a quarter of them unplanned; each task has 0 to 3 of three tags.
void MakeDatabase(const QString &path, int listed, int history)
{
    QFile::remove(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_seed"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        for (const char *statement : SchemaStatements)
            q.exec(QString::fromLatin1(statement));
        for (const char *statement : IndexStatements)
            q.exec(QString::fromLatin1(statement));
        db.transaction();
        q.exec(QStringLiteral("insert into tags (tagid, title, color, createddt) values ('TagAaaaaaaaaaaaa','Work',255,"
                              "'2020-01-01 00:00:00'), ('TagBbbbbbbbbbbbb','Home',65280,'2020-01-01 00:00:00'), "
                              "('TagCcccccccccccc','Errands',16711680,'2020-01-01 00:00:00')"));
        QSqlQuery task(db), link(db);
        task.prepare(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
                                    "values (?, ?, ?, ?, ?, ?)"));
        link.prepare(QStringLiteral("insert into tags_tasks (tagid, taskid) values (?, ?)"));
        QRandomGenerator random(20260504);
        const QDateTime start(Today.addDays(-30), QTime(0, 0));
        const QVariant null(QMetaType::fromType<QString>());
        for (int i = 0; i < listed + history; ++i) {
            const bool old = static_cast<int>(random.bounded(listed + history)) < history;
            const QString id = RandomId(random);
            task.bindValue(0, id);
            task.bindValue(1, QStringLiteral("Task number %1 of the list").arg(i));
            task.bindValue(2, i % 5 == 0 ? QVariant(QStringLiteral("a note of some length")) : null);
            task.bindValue(3, Stored(QDateTime(Today.addDays(-1500), QTime(0, 0)).addSecs(i * 600)));
            task.bindValue(4, random.bounded(4) == 0 ? null : QVariant(Stored(start.addSecs(900 * random.bounded(96 * 90)))));
            QVariant finished = null;
            if (old)
                finished = Stored(QDateTime(Today.addDays(-1 - random.bounded(1500)), QTime(random.bounded(24), 0)));
            else if (random.bounded(100) == 0)
                finished = Stored(QDateTime(Today, QTime(random.bounded(12), random.bounded(60))));
            task.bindValue(5, finished);
            if (!task.exec())
                qFatal("%s", qPrintable(task.lastError().text()));
            for (const QString &tag : TagIds) {
                if (random.bounded(2) == 0)
                    continue;
                link.bindValue(0, tag);
                link.bindValue(1, id);
                link.exec();
            }
        }
        db.commit();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_seed"));
}

// A data folder of its own, its database made once for every benchmark of the run.
struct DataFolder
{
    QTemporaryDir temp;
    DataFolder()
    {
        qputenv("APPDATA", temp.path().toLocal8Bit());
        ResetEnvVarsTable();
        freeDB();
        freeSettings(true);
        getSettings();
        MakeDatabase(PathFromSetting(tasks::DefaultDatabaseFile()), 100000, 100000);
    }
    ~DataFolder()
    {
        freeDB();
        freeSettings(true);
    }
};

std::unique_ptr<DataFolder> folder; // goes before the application object

DataFolder &Folder()
{
    if (!folder)
        folder = std::make_unique<DataFolder>();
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
