// Speed of the list, the reminders, the CSV export and the checklist report at scale, each figure
// set against its limit measured in the same run. Run: build/bench/bench_task_list
// (bench/README.md says what each counter means).
#include "bench_db.h"
#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_csv.h"
#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_dialogs.h"
#include "tasks_report_layout.h"
#include "tasks_report_paint.h"
#include "tasks_report_rows.h"
#include "tasks_settings.h"
#include "tasks_statements.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <tuple>

namespace {
using bench::Today;

QString DayText(const QDate &day)
{
    return DateToDbText(day);
}

// The sqlite3 shell's own time for a statement on the file (median of five runs, rows formatted
// and thrown away), the reference every database figure is measured against.
double ShellSeconds(const QString &path, const QString &statement, const QString &mode = QStringLiteral("list"))
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        QProcess shell;
        shell.start(QStringLiteral("sqlite3"), {path});
        shell.write(QStringLiteral(".mode %1\n.separator ;\n.timer on\n.output /dev/null\n%2;\n")
                        .arg(mode, statement).toUtf8());
        shell.closeWriteChannel();
        shell.waitForFinished(-1);
        const auto match = QRegularExpression(QStringLiteral("Run Time: real ([0-9.]+)"))
                               .match(QString::fromUtf8(shell.readAllStandardOutput()));
        if (!match.hasMatch())
            return 0;
        runs.push_back(match.captured(1).toDouble());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

QString ListStatementForShell()
{
    QString text = tasks::sql::SelectListedTasks;
    text.replace(QStringLiteral(":tomorrow"), QLatin1Char('\'') + DayText(Today.addDays(1)) + QLatin1Char('\''));
    text.replace(QStringLiteral(":today"), QLatin1Char('\'') + DayText(Today) + QLatin1Char('\''));
    return text;
}

// A data folder of its own, pointing the program's database at `dbFile`; or a folder made before,
// for a start on a file as it lies on the disk.
struct Program
{
    QTemporaryDir temp;
    QString folder;
    explicit Program(int open, int history, int remindBefore = 0) : folder(temp.path())
    {
        Prepare();
        bench::MakeDatabase(DbPath(), open, history, remindBefore);
    }
    explicit Program(const QString &existing) : folder(existing) { Prepare(); }
    void Prepare()
    {
        qputenv("APPDATA", folder.toLocal8Bit());
        ResetEnvVarsTable();
        freeDB();
        freeSettings(true);
        getSettings();
        qor::SetFixedNow(QDateTime(Today, QTime(12, 0)));
    }
    ~Program()
    {
        qor::ClearFixedNow();
        freeDB();
        freeSettings(true);
    }
    QString DbPath() const { return PathFromSetting(tasks::DefaultDatabaseFile()); }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Times each iteration itself, so the median can be set against the limit.
template <typename F>
double TimedLoop(benchmark::State &state, F &&work)
{
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        seconds.push_back(std::chrono::duration<double>(end - start).count());
        state.SetIterationTime(seconds.back());
    }
    return Median(seconds);
}

// Reload (statement plus model rebuild) against 1.5 times the shell's time for the same statement.
void BM_ReloadTasks(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    TfrmTaskList form;
    const double reload = TimedLoop(state, [&] { form.ReloadTasks(nullptr); });
    // The statement alone in this process, every row stepped and nothing read: what is left of the
    // reload is the rebuild, whose cost per row shows whether our part is linear.
    std::vector<double> alone;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ForEachListedTask(getDB(), Today, [](const TtasksRowView &) {}, {});
        alone.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double statement = Median(alone);
    const double shell = ShellSeconds(program.DbPath(), ListStatementForShell());
    if (shell <= 0)
        return state.SkipWithError("no time from the sqlite3 shell");
    state.counters["rows"] = form.TaskCount();
    state.counters["reload_ms"] = reload * 1e3;
    state.counters["shell_ms"] = shell * 1e3;
    // History: the limit is a fixed 30 ms; otherwise 1.5 times the shell.
    const double limit = state.range(1) > 0 ? 0.030 : 1.5 * shell;
    state.counters["limit_ms"] = limit * 1e3;
    state.counters["ratio_to_limit"] = reload / limit;
    state.counters["us_per_row"] = reload * 1e6 / std::max(1, form.TaskCount());
    state.counters["statement_ms"] = statement * 1e3;
    state.counters["rebuild_us_per_row"] = (reload - statement) * 1e6 / std::max(1, form.TaskCount());
}
BENCHMARK(BM_ReloadTasks)
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100000, 0})
    ->Args({1800, 98200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

// One keystroke in the window's search field with 100,000 loaded tasks, against 16 ms: the list's
// search and the view hiding and showing the rows it tells of. Typing a word and a number, deleting
// them again, a letter no task holds, an accented word.
void BM_SearchKeystrokeInTheWindow(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0);
    TfrmTaskList form;
    form.show();
    QStringList texts;
    const QString typed = QStringLiteral("number 4217");
    for (int i = 1; i <= typed.size(); ++i)
        texts << typed.left(i);
    for (int i = typed.size() - 1; i >= 0; --i)
        texts << typed.left(i);
    texts << QStringLiteral("z") << QString() << QStringLiteral("caf\u00e9") << QString();
    size_t next = 0;
    std::vector<double> each(texts.size());
    const double keystroke = TimedLoop(state, [&] {
        const auto start = std::chrono::steady_clock::now();
        form.Search(texts[next % texts.size()]);
        QCoreApplication::processEvents(); // the view's own layout of what it hides
        each[next++ % texts.size()] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.counters["rows"] = form.TaskCount();
    state.counters["keystroke_ms"] = keystroke * 1e3;
    state.counters["slowest_ms"] = *std::max_element(each.begin(), each.end()) * 1e3;
    state.counters["ratio_to_limit"] = keystroke / 0.016;
}
BENCHMARK(BM_SearchKeystrokeInTheWindow)->Arg(100000)->Iterations(52)->UseManualTime()->Unit(benchmark::kMillisecond);

// A click on a tag tab with 100,000 loaded tasks, against the same 16 ms: the tab shows and hides
// rows as the search does. Round the tabs: all, then each of the generator's three tags.
void BM_TagTabInTheWindow(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0);
    TfrmTaskList form;
    form.show();
    auto *tabs = form.findChild<QTabBar *>(QStringLiteral("tabsGroups"));
    if (!tabs || tabs->count() < 2)
        return state.SkipWithError("no tag tabs");
    int next = 0;
    std::vector<double> each;
    const double click = TimedLoop(state, [&] {
        const auto start = std::chrono::steady_clock::now();
        tabs->setCurrentIndex(++next % tabs->count());
        QCoreApplication::processEvents();
        each.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    });
    state.counters["rows"] = form.TaskCount();
    state.counters["tabs"] = tabs->count();
    state.counters["tab_ms"] = click * 1e3;
    state.counters["slowest_ms"] = *std::max_element(each.begin(), each.end()) * 1e3;
    state.counters["ratio_to_limit"] = click / 0.016;
}
BENCHMARK(BM_TagTabInTheWindow)->Arg(100000)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

// Hears no beep and sees no reminder; anything else goes to the person.
class TQuietUser : public tasks::dialogs::ItasksUser
{
public:
    QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override
    {
        return tasks::dialogs::Person().Ask(parent, icon, title, text, buttons, defaultButton);
    }
    QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return tasks::dialogs::Person().SaveFileName(parent, caption, folder, filter);
    }
    QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        return tasks::dialogs::Person().OpenFileName(parent, caption, folder, filter);
    }
    int Exec(QDialog *dialog) override { return tasks::dialogs::Person().Exec(dialog); }
    void Error(QWidget *parent, const QString &message) override { tasks::dialogs::Person().Error(parent, message); }
    void Beep() override {}
    void Remind(QSystemTrayIcon *, const QString &, const QString &, int, const std::function<void()> &,
                const tasks::dialogs::TtasksReminderActions &) override {}
};

// The one-minute reminder tick of the window over 100,000 loaded tasks, against 5 ms. The tasks
// due in the first tick are announced (to a quiet user) and then done with; the later ticks are the idle case.
void BM_CheckRemindersTick(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0);
    TQuietUser quiet;
    tasks::dialogs::SetUser(&quiet);
    TfrmTaskList form;
    const double tick = TimedLoop(state, [&] { form.CheckReminders(); });
    tasks::dialogs::SetUser(nullptr);
    state.counters["rows"] = form.TaskCount();
    state.counters["tick_ms"] = tick * 1e3;
    state.counters["ratio_to_limit"] = tick / 0.005;
}
BENCHMARK(BM_CheckRemindersTick)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same tick when each one finds five minutes gone by unwatched (a suspend, a frozen process):
// every loaded task is also looked at for the time missed. Against the same 5 ms.
void BM_CheckRemindersTickAfterAGap(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0);
    TQuietUser quiet;
    tasks::dialogs::SetUser(&quiet);
    TfrmTaskList form;
    QDateTime now(Today, QTime(12, 0));
    const double tick = TimedLoop(state, [&] {
        now = now.addSecs(300);
        qor::SetFixedNow(now);
        form.CheckReminders();
    });
    tasks::dialogs::SetUser(nullptr);
    state.counters["rows"] = form.TaskCount();
    state.counters["tick_ms"] = tick * 1e3;
    state.counters["ratio_to_limit"] = tick / 0.005;
}
// Fifty ticks of five minutes stay within the day, so no tick reads the list for a new day.
BENCHMARK(BM_CheckRemindersTickAfterAGap)->Arg(100000)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

// The minute's tick over 100,000 loaded tasks of which 10,000 carry reminders ahead of their due
// time, the clock going on a minute a tick, so the offsets whose minute comes are announced (to a
// quiet user) as they would be in a day's use. Against the same 5 ms.
void BM_CheckRemindersTickWithOffsets(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0, static_cast<int>(state.range(1)));
    TQuietUser quiet;
    tasks::dialogs::SetUser(&quiet);
    TfrmTaskList form;
    QDateTime now(Today, QTime(8, 0));
    const double tick = TimedLoop(state, [&] {
        now = now.addSecs(60);
        qor::SetFixedNow(now);
        form.CheckReminders();
    });
    tasks::dialogs::SetUser(nullptr);
    state.counters["rows"] = form.TaskCount();
    state.counters["tick_ms"] = tick * 1e3;
    state.counters["ratio_to_limit"] = tick / 0.005;
}
// Six hundred ticks of a minute stay within the day.
BENCHMARK(BM_CheckRemindersTickWithOffsets)->Args({100000, 10000})->Iterations(600)->UseManualTime()->Unit(benchmark::kMillisecond);

// CSV export of every task against 1.5 times the shell's CSV output of the same statement.
void BM_ExportTasksToCSV(benchmark::State &state)
{
    Program program(static_cast<int>(state.range(0)), 0);
    const QString file = program.temp.filePath(QStringLiteral("tasks.csv"));
    getDB().Connect();
    // With a progress report, as the tray's export runs it.
    const double exportTime = TimedLoop(state, [&] { ExportTasksToCSV(file, [](int done, int) { benchmark::DoNotOptimize(done); }); });
    const double shell = ShellSeconds(program.DbPath(), QString::fromLatin1(CSVExportStatement), QStringLiteral("csv"));
    if (shell <= 0)
        return state.SkipWithError("no time from the sqlite3 shell");
    state.counters["export_ms"] = exportTime * 1e3;
    state.counters["shell_csv_ms"] = shell * 1e3;
    state.counters["ratio_to_limit"] = exportTime / (1.5 * shell);
}
BENCHMARK(BM_ExportTasksToCSV)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Checklist of 1,000 selected tasks, rows to PDF, against 2 s.
void BM_ChecklistPDF(benchmark::State &state)
{
    QHash<QString, std::shared_ptr<TtasksTask>> tasks;
    QStringList ids;
    for (int i = 0; i < state.range(0); ++i) {
        auto task = std::make_shared<TtasksTask>();
        task->Id = NewId();
        task->Summary = QStringLiteral("Task number %1 of the checklist").arg(i);
        task->Note = i % 3 ? QString() : QStringLiteral("A note\nover two lines");
        task->Due = QDateTime(Today, QTime(9, 0)).addSecs(i * 600);
        tasks.insert(task->Id, task);
        ids << task->Id;
    }
    const double seconds = TimedLoop(state, [&] {
        TtasksSelectedTasksSource source(
            ids, [&](const QString &id) { return tasks.value(id).get(); },
            [](const QString &) { return QStringLiteral("Work, Home"); });
        const TtasksReportLayout layout = LayoutChecklist(ReadReportRows(source), QDateTime(Today, QTime(12, 0)));
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        WriteChecklistPDF(layout, out);
        benchmark::DoNotOptimize(out.size());
    });
    state.counters["pdf_ms"] = seconds * 1e3;
    state.counters["ratio_to_limit"] = seconds / 2.0;
}
BENCHMARK(BM_ChecklistPDF)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// From creating the window to its list's first paint, as start-up does it, on the data folder.
double StartUpSeconds(const QString &folder)
{
    Program program(folder);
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
    return timer.nsecsElapsed() / 1e9;
}

// Start-up with `open` open tasks and `history` finished earlier: its cost above the empty program,
// against 0.3 s with 10,000 open and 0.15 s with history. Empty and full start in turn.
void BM_StartUpToFirstPaint(benchmark::State &state)
{
    // Made once: a copy before each start would still be on its way to the disk while it is read.
    QTemporaryDir emptyFolder, fullFolder;
    for (auto [folder, open, history] : {std::tuple{&emptyFolder, 0, 0},
                                         {&fullFolder, static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}}) {
        QDir(folder->path()).mkpath(QStringLiteral("VRILA"));
        bench::MakeDatabase(folder->filePath(QStringLiteral("VRILA/tasks.db")), open, history);
    }
    std::vector<double> empty, full;
    for (auto _ : state) {
        empty.push_back(StartUpSeconds(emptyFolder.path()));
        full.push_back(StartUpSeconds(fullFolder.path()));
        state.SetIterationTime(full.back());
    }
    const double extra = Median(full) - Median(empty);
    const double limit = state.range(1) > 0 ? 0.15 : 0.3;
    state.counters["empty_ms"] = Median(empty) * 1e3;
    state.counters["full_ms"] = Median(full) * 1e3;
    state.counters["extra_ms"] = extra * 1e3;
    state.counters["limit_ms"] = limit * 1e3;
    state.counters["ratio_to_limit"] = extra / limit;
}
BENCHMARK(BM_StartUpToFirstPaint)
    ->Args({10000, 0})
    ->Args({1800, 98200})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Start-up with `range` tags (and 1,000 open tasks) against the same tasks with the generator's three
// tags: what the tag tabs cost. No limit of its own; the figure before the tabs were built at once
// is in bench/README.md.
void BM_StartUpWithManyTags(benchmark::State &state)
{
    QTemporaryDir fewFolder, manyFolder;
    for (QTemporaryDir *folder : {&fewFolder, &manyFolder}) {
        QDir(folder->path()).mkpath(QStringLiteral("VRILA"));
        bench::MakeDatabase(folder->filePath(QStringLiteral("VRILA/tasks.db")), 1000, 0);
    }
    {
        Program program(manyFolder.path());
        TtasksDB &db = getDB();
        db.InTransaction([&] {
            for (int i = 0; i < state.range(0); ++i)
                StoreTag(db, NewId(), QStringLiteral("Tag %1").arg(i, 5, 10, QLatin1Char('0')), 0, true);
        });
    }
    std::vector<double> few, many;
    for (auto _ : state) {
        few.push_back(StartUpSeconds(fewFolder.path()));
        many.push_back(StartUpSeconds(manyFolder.path()));
        state.SetIterationTime(many.back());
    }
    state.counters["few_tags_ms"] = Median(few) * 1e3;
    state.counters["many_tags_ms"] = Median(many) * 1e3;
    state.counters["extra_ms"] = (Median(many) - Median(few)) * 1e3;
}
BENCHMARK(BM_StartUpWithManyTags)->Arg(500)->Arg(4000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A repaint of the list holding one task whose summary is `range` bytes, against 50 ms. The style's
// eliding lays out all the text it is handed; the list hands it only what a row can show.
void BM_PaintHugeSummary(benchmark::State &state)
{
    Program program(10, 0);
    TtasksParams params;
    params.SetParam(QStringLiteral("summary"), QString(static_cast<qsizetype>(state.range(0)), QLatin1Char('m')));
    getDB().Write(QStringLiteral("update tasks set summary=:summary where taskid=(select min(taskid) from tasks)"), params);
    TfrmTaskList form;
    form.show();
    while (!form.windowHandle() || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QWidget *viewport = form.findChild<QTreeView *>(QStringLiteral("treeTaskList"))->viewport();
    const double seconds = TimedLoop(state, [&] { viewport->repaint(); });
    state.counters["summary_bytes"] = static_cast<double>(state.range(0));
    state.counters["repaint_ms"] = seconds * 1e3;
    state.counters["ratio_to_limit"] = seconds / 0.050;
}
BENCHMARK(BM_PaintHugeSummary)->Arg(1 << 20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Reading the stored date-time text into the list's value, the list load's step for each of a row's three
// date-times (no limit of its own: it shows whether the reader got slower).
void BM_ReadStoredDateTime(benchmark::State &state)
{
    const QByteArray texts[] = {"2026-05-04 09:30:15", "2020-01-01 00:00:00", "2026-12-31 23:59:59", "2026-05-04"};
    for (auto _ : state)
        for (const QByteArray &text : texts)
            benchmark::DoNotOptimize(TtasksDateTime::FromDbText(text).WallMsecs());
    state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ReadStoredDateTime);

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
