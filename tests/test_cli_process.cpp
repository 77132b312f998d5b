// The command line as a person runs it: real `vrila` processes on this test's data folder, with no
// program running (they write the database themselves) and with one running (a window in this test,
// reached over the real channel, or a real program). A second start hands over to the running one.
#include "qor_commands.h"
#include "qor_platform.h"
#include "tasks_backups.h"
#include "qor_services.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_quick.h"
#include "tasks_cli_channel.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QDir>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabBar>
#include <QTreeView>

#include <algorithm>
#include <csignal>

namespace {

struct TRun
{
    int Status = -1;
    QString Out, Err;
};

class CliProcessTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        freeServices(); // nothing of this process listens unless a window of the test does
        getSettings();
    }
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = ProgramEnvironment();
        return env;
    }

    void TearDown() override
    {
        qor::platform::ReleaseInstanceLock();
        freeServices();
        UiTest::TearDown();
    }

    // Runs vrila to its end while this process's event loop serves the channel.
    TRun Vrila(const QStringList &arguments, int waitMs = 30000) { return Vrila(arguments, Environment(), waitMs); }
    TRun Vrila(const QStringList &arguments, const QProcessEnvironment &env, int waitMs = 30000)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(VRILA_EXE), arguments);
        if (!process.waitForStarted(10000)) {
            ADD_FAILURE() << "vrila did not start";
            return {};
        }
        if (finished.isEmpty() && !finished.wait(waitMs)) {
            ADD_FAILURE() << "vrila " << arguments.join(QLatin1Char(' ')).toStdString() << " runs on";
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    QString IdOf(const QString &summary) { return Value(QStringLiteral("select taskid from tasks where summary='%1'").arg(summary)); }

    // Two tasks whose ids start alike.
    void AddTwins()
    {
        Exec(QStringLiteral("insert into tasks (taskid, summary, createddt) values ('QQQQaaaaaaaaaaaa', 'First twin', "
                            "datetime('now')), ('QQQQbbbbbbbbbbbb', 'Second twin', datetime('now'))"));
    }

    static TtasksCliResult RunQuickCommand(const TtasksCliCommand &command) { return RunCliFromHere(command); }

    // A program's window in this process: it holds the instance lock as a program does.
    static void Show(TfrmTaskList &form)
    {
        ASSERT_EQ(qor::platform::TakeInstanceLock(InstanceLockPath(QStringLiteral("qor_vrila"))),
                  qor::platform::TqorInstanceLock::Taken);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    static bool Ticked(TfrmTaskList &form, const QString &summary)
    {
        return form.ListModel()->index(ListedRow(form, summary), colCheckbox).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
};

// Bad arguments: status 2, the reason on stderr, nothing on stdout and nothing written; with and
// without a running program, whose window stays as it was.
void ExpectRefused(const TRun &run, const char *reason)
{
    EXPECT_EQ(run.Status, 2) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QString::fromLatin1(reason))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

} // namespace

TEST_F(CliProcessTest, WithoutARunningProgramEachCommandWritesTheDatabaseItself)
{
    AddTag(QStringLiteral("Home"));
    AddTag(QStringLiteral("Work"));

    TRun run = Vrila({"add", "Buy milk", "--note", "2 litres", "--due", "2026-12-24 18:00", "--tag", "Home", "--tag", "work"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("2026-12-24 18:00  Buy milk"))) << run.Out.toStdString();
    const QString milk = IdOf(QStringLiteral("Buy milk"));
    ASSERT_FALSE(milk.isEmpty());
    EXPECT_EQ(Value(QStringLiteral("select note || '|' || duedt from tasks where taskid='%1'").arg(milk)),
              QStringLiteral("2 litres|2026-12-24 18:00:00"));
    EXPECT_EQ(Column(QStringLiteral("select t.title from tags_tasks l join tags t on t.tagid=l.tagid where l.taskid='%1' "
                                    "order by t.title").arg(milk)),
              QStringList({"Home", "Work"}));

    // An unknown tag never becomes a new one: the known ones are listed.
    run = Vrila({"add", "Dig", "--tag", "Garden"});
    ExpectRefused(run, "unknown tag 'Garden'; known tags: Home, Work");
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("1"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags")), QStringLiteral("2"));

    // What the window lists, a line each; --json has every column and the tag names.
    AddTask(QStringLiteral("Finished long ago"), QDateTime(), QDateTime::currentDateTime().addDays(-3));
    run = Vrila({"list"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, milk.left(8) + QStringLiteral("     2026-12-24 18:00  Buy milk\n"));
    run = Vrila({"list", "--all", "--tag", "home", "--json"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    const QJsonArray tasks = QJsonDocument::fromJson(run.Out.toUtf8()).array();
    ASSERT_EQ(tasks.size(), 1) << run.Out.toStdString();
    const QJsonObject task = tasks.first().toObject();
    EXPECT_EQ(task.value(QStringLiteral("taskid")).toString(), milk);
    EXPECT_EQ(task.value(QStringLiteral("duedt")).toString(), QStringLiteral("2026-12-24 18:00:00"));
    EXPECT_TRUE(task.value(QStringLiteral("finisheddt")).isNull());
    EXPECT_TRUE(task.contains(QStringLiteral("createddt")));
    EXPECT_EQ(task.value(QStringLiteral("tags")).toArray(), QJsonArray({"Home", "Work"}));
    run = Vrila({"list", "--all"});
    EXPECT_TRUE(run.Out.contains(QStringLiteral("  x  unplanned         Finished long ago"))) << run.Out.toStdString();

    // Done and undone by a prefix of four letters.
    run = Vrila({"done", milk.left(4)});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_NE(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(milk)), QStringLiteral("NULL"));
    EXPECT_TRUE(Vrila({"list"}).Out.startsWith(milk.left(8) + QStringLiteral("  x  ")));
    run = Vrila({"undone", milk});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(milk)), QStringLiteral("NULL"));

    // An ambiguous prefix lists the matches and changes nothing; a longer one is enough.
    AddTwins();
    run = Vrila({"done", "QQQQ"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("QQQQaaaa     unplanned         First twin"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains(QStringLiteral("Second twin"))) << run.Err.toStdString();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where finisheddt is not null")), QStringLiteral("1"));
    run = Vrila({"delete", "QQQQb"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks where taskid like 'QQQQ%'")), QStringList({"First twin"}));
    run = Vrila({"delete", "ZZZZ"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("ZZZZ")));

    // Bad arguments.
    const struct
    {
        QStringList arguments;
        const char *reason;
    } bad[] = {{{"add"}, "summary"},
               {{"add", "x", "--due", "soon"}, "'soon'"},
               {{"done", "QQQ"}, "at least 4"},
               {{"list", "--frobnicate"}, "unknown option '--frobnicate'"},
               {{"frobnicate"}, "Unknown argument 'frobnicate'"},
               {{"--frobnicate"}, "nknown option"}};
    for (const auto &c : bad) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        ExpectRefused(Vrila(c.arguments), c.reason);
    }
    // Each command's own help, even where its arguments would not do.
    for (const char *command : {"add", "list", "done", "undone", "delete", "quick"}) {
        run = Vrila({command, "--help"});
        EXPECT_EQ(run.Status, 0) << command;
        EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Usage: vrila %1").arg(QLatin1String(command)))) << run.Out.toStdString();
    }
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("3"));
}

// A write the database refuses (another program holds it) is status 2 with the reason.
TEST_F(CliProcessTest, AWriteTheDatabaseRefusesEndsWithTwoAndTheReason)
{
    AddTask(QStringLiteral("Already there"));
    freeDB();
    ForeignLock lock(DataPath(QStringLiteral("tasks.db")));
    ASSERT_TRUE(lock.Held()) << "the sqlite3 shell is needed to hold the lock";
    const TRun run = Vrila({"add", "Blocked"}, 90000);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("locked"))) << run.Err.toStdString();
    lock.Release();
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary='Blocked'")), QStringLiteral("0"));
}

// With the window running, every command goes to it: its list shows the change at once, without a
// reload, and the change is a step the window undoes.
TEST_F(CliProcessTest, WithTheWindowRunningEachCommandChangesItsListAtOnceAndCanBeUndone)
{
    AddTag(QStringLiteral("Home"));
    AddTwins();
    TfrmTaskList form;
    Show(form);
    ASSERT_EQ(ListedSummaries(form), QStringList({"First twin", "Second twin"}));

    TRun run = Vrila({"add", "From the shell", "--due", "2026-12-24", "--tag", "Home"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(ListedSummaries(form).contains(QStringLiteral("From the shell")));
    const QString id = IdOf(QStringLiteral("From the shell"));

    run = Vrila({"done", id.left(5)});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(Ticked(form, QStringLiteral("From the shell")));

    run = Vrila({"list"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_TRUE(run.Out.contains(id.left(8) + QStringLiteral("  x  2026-12-24        From the shell"))) << run.Out.toStdString();

    run = Vrila({"done", "QQQQ"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("First twin")) && run.Err.contains(QStringLiteral("Second twin")))
        << run.Err.toStdString();
    ExpectRefused(Vrila({"add", "Dig", "--tag", "Garden"}), "known tags: Home");
    ExpectRefused(Vrila({"done", "QQQ"}), "at least 4");

    run = Vrila({"delete", "QQQQa"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(ListedSummaries(form), QStringList({"Second twin", "From the shell"}));

    // Ctrl+Z in the window brings the deleted task back, then unticks the one finished from the shell.
    TaskTree(form)->setFocus();
    QTest::keyClick(TaskTree(form), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(ListedSummaries(form).contains(QStringLiteral("First twin")));
    QTest::keyClick(TaskTree(form), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(Ticked(form, QStringLiteral("From the shell")));
    EXPECT_EQ(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(id)), QStringLiteral("NULL"));

    // A tag made from the shell gets its tab at once, and the task carries it.
    run = Vrila({"add", "Weed the beds", "--new-tag", "Garden"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    QStringList tabs;
    for (int i = 0; i < GroupTabs(form)->count(); ++i)
        tabs << GroupTabs(form)->tabText(i);
    EXPECT_TRUE(tabs.contains(QStringLiteral("Garden"))) << tabs.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(ListedSummaries(form).contains(QStringLiteral("Weed the beds")));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

// A second start while the window sits hidden: it shows and raises that window and ends with 0.
TEST_F(CliProcessTest, ASecondStartShowsTheRunningWindowAndEnds)
{
    TfrmTaskList form;
    Show(form);
    form.hide(); // as when closed to the tray
    ASSERT_FALSE(form.isVisible());
    const TRun run = Vrila({});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System).size(), 1);
}

// Real programs: a second start ends with 0 and leaves the first the one server. A program killed
// outright leaves its socket behind: a command then writes the database itself, and the next
// start runs as before.
TEST_F(CliProcessTest, ASecondRealStartEndsAndAStaleSocketDoesNotStopTheNext)
{
    const QString channel = QStringLiteral("qor_vrila");
    QProcess first;
    first.setProcessEnvironment(Environment());
    first.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(channel).isEmpty(); }, 20000));

    TRun run = Vrila({});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_FALSE(sendApplicationGetVersion(channel).isEmpty());
    const QDir runtime(qEnvironmentVariable("XDG_RUNTIME_DIR"));
    EXPECT_EQ(runtime.entryList(QDir::System), QStringList({channel}));

    run = Vrila({"add", "Through the running one"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();

    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    first.waitForFinished(10000);
    ASSERT_TRUE(runtime.exists(channel)) << "the killed program's socket stays";

    run = Vrila({"add", "After the crash"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks order by summary")),
              QStringList({"After the crash", "Through the running one"}));

    QProcess next;
    next.setProcessEnvironment(Environment());
    next.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(next.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(channel).isEmpty(); }, 20000))
        << "the start after the crash runs";
    EXPECT_EQ(next.state(), QProcess::Running);
    EXPECT_TRUE(sendApplicationTerminate(channel));
    ASSERT_TRUE(next.waitForFinished(20000));
    EXPECT_EQ(next.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(next.exitCode(), 0);
}

// `vrila quick` with no program running, driven from the keyboard: Enter with no summary says so
// and stays, Escape closes without a task, and a typed summary, a due choice and a ticked tag are
// stored by Enter, which closes the window.
TEST_F(CliProcessTest, TheQuickWindowSavesOnEnterAndClosesOnEscape)
{
    AddTag(QStringLiteral("Home"));
    AddTag(QStringLiteral("Work"));
    const auto open = [](TfrmQuickTask &window) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    {
        TfrmQuickTask window({"Home", "Work"}, TtasksDueChoice::Unplanned, &RunQuickCommand);
        open(window);
        QTest::keyClick(window.edSummary, Qt::Key_Return);
        EXPECT_TRUE(window.isVisible());
        EXPECT_TRUE(window.lblMessage->isVisible());
        QTest::keyClicks(window.edSummary, QStringLiteral("Never saved"));
        QTest::keyClick(window.edSummary, Qt::Key_Escape);
        EXPECT_FALSE(window.isVisible());
        EXPECT_EQ(window.result(), QDialog::Rejected);
    }
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("0"));

    TfrmQuickTask window({"Home", "Work"}, TtasksDueChoice::Hour, &RunQuickCommand);
    open(window);
    EXPECT_EQ(window.cbDue->currentText(), QStringLiteral("In an hour"));
    QTest::keyClicks(window.edSummary, QStringLiteral("Water the plants"));
    QTest::keyClick(window.edSummary, Qt::Key_Tab); // to the due choice
    ASSERT_TRUE(window.cbDue->hasFocus());
    QTest::keyClick(window.cbDue, Qt::Key_Up);
    QTest::keyClick(window.cbDue, Qt::Key_Up);
    EXPECT_EQ(window.cbDue->currentText(), QStringLiteral("Unplanned"));
    QTest::keyClick(window.cbDue, Qt::Key_Tab); // to the tags
    ASSERT_TRUE(window.lstTags->hasFocus());
    QTest::keyClick(window.lstTags, Qt::Key_Down);
    QTest::keyClick(window.lstTags, Qt::Key_Space);
    QTest::keyClick(window.lstTags, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(Value(QStringLiteral("select summary || '|' || coalesce(duedt, 'unplanned') from tasks")),
              QStringLiteral("Water the plants|unplanned"));
    EXPECT_EQ(Column(QStringLiteral("select t.title from tags_tasks l join tags t on t.tagid=l.tagid")), QStringList({"Work"}));
}

namespace {
// What the bash completion offers for the words typed so far (the last one being completed).
QStringList Completions(const QProcessEnvironment &env, const QStringList &words)
{
    QString array;
    for (const QString &word : words)
        array += QLatin1Char('\'') + word + QStringLiteral("' ");
    QProcess bash;
    bash.setProcessEnvironment(env);
    bash.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                        QStringLiteral("source '%1/vrila/cli/shell/vrila.bash'; COMP_WORDS=(%2); "
                                                       "COMP_CWORD=%3; _vrila_complete; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                            .arg(QStringLiteral(VRILA_SOURCE_DIR), array)
                                            .arg(words.size() - 1)});
    EXPECT_TRUE(bash.waitForFinished(30000));
    EXPECT_EQ(bash.exitCode(), 0) << bash.readAllStandardError().toStdString();
    return QString::fromLocal8Bit(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

// The bash completion offers the commands, their options, the due choices and the ids the list
// shows (every task's for undone); the manual page is well formed and names every command.
TEST_F(CliProcessTest, TheCompletionOffersCommandsOptionsAndIdsAndTheManualNamesEveryCommand)
{
    const QString open = AddTask(QStringLiteral("Open one"));
    const QString finished = AddTask(QStringLiteral("Finished long ago"), QDateTime(), QDateTime::currentDateTime().addDays(-3));
    AddTag(QStringLiteral("Café"));
    AddTag(QStringLiteral("Two words"));
    const QProcessEnvironment env = Environment();
    const QString exe = QStringLiteral(VRILA_EXE);
    EXPECT_EQ(Completions(env, {exe, "d"}), QStringList({"done", "delete"}));
    EXPECT_EQ(Completions(env, {exe, "list", "--"}), QStringList({"--all", "--tag", "--json", "--help"}));
    EXPECT_EQ(Completions(env, {exe, "add", "x", "--due", "t"}), QStringList({"today", "tomorrow", "tue", "thu"}));
    EXPECT_EQ(Completions(env, {exe, "s"}), QStringList({"sync"}));
    EXPECT_EQ(Completions(env, {exe, "add", "x", "--tag", "C"}), QStringList({"Café"}));
    EXPECT_EQ(Completions(env, {exe, "list", "--tag", ""}), QStringList({"Café", "Two\\ words"}));
    EXPECT_EQ(Completions(env, {exe, "sync", "--"}), QStringList({"--account", "--user", "--help"}));
    EXPECT_EQ(Completions(env, {exe, "done", ""}), QStringList({open.left(8)}));
    EXPECT_EQ(Completions(env, {exe, "undone", finished.left(3)}), QStringList({finished.left(8)}));

    QProcess groff;
    groff.start(QStringLiteral("groff"), {"-man", "-Tutf8", "-ww", "-z", QStringLiteral(VRILA_SOURCE_DIR "/man/vrila.1")});
    if (!groff.waitForStarted(10000))
        GTEST_SKIP() << "groff is needed to check the manual page";
    ASSERT_TRUE(groff.waitForFinished(30000));
    EXPECT_EQ(groff.exitCode(), 0);
    EXPECT_EQ(groff.readAllStandardError(), QByteArray());
    const QString manual = QString::fromUtf8(ReadFile(QStringLiteral(VRILA_SOURCE_DIR "/man/vrila.1")));
    for (const char *word : {"add", "list", "tags", "done", "undone", "delete", "quick", "sync", "\\-\\-account", "\\-\\-user", "\\-\\-note", "\\-\\-due", "\\-\\-tag",
                             "\\-\\-new\\-tag", "\\-\\-create", "\\-\\-all", "\\-\\-json", "4hours", "today", "unplanned"})
        EXPECT_TRUE(manual.contains(QString::fromLatin1(word))) << word;
}

namespace {
std::unique_ptr<QProcess> StartVrila(const QProcessEnvironment &env, const QStringList &arguments = {})
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(env);
    process->start(QStringLiteral(VRILA_EXE), arguments);
    return process;
}

bool WaitForProgram()
{
    return QTest::qWaitFor([] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 30000);
}
} // namespace

// Starts at the same moment: one program runs, every other start hands over to it and ends with 0.
TEST_F(CliProcessTest, StartsAtTheSameMomentLeaveOneProgram)
{
    constexpr int Starts = 4;
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < Starts; ++i)
        starts.push_back(StartVrila(Environment()));
    for (const auto &start : starts)
        ASSERT_TRUE(start->waitForStarted(10000));
    const auto running = [&] {
        return std::count_if(starts.begin(), starts.end(), [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return running() <= 1; }, 60000)) << running() << " programs run";
    ASSERT_TRUE(WaitForProgram());
    QTest::qWait(500);
    ASSERT_EQ(running(), 1);
    for (const auto &start : starts) {
        if (start->state() != QProcess::NotRunning)
            continue;
        EXPECT_EQ(start->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start->exitCode(), 0) << start->readAllStandardError().toStdString();
    }
    EXPECT_EQ(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System), QStringList({"qor_vrila"}));
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    for (const auto &start : starts)
        EXPECT_TRUE(start->state() == QProcess::NotRunning || start->waitForFinished(20000));
}

// A start while the program cannot answer (frozen here) waits for it, and hands over once it can;
// one that never gets an answer says why and ends with 1. No second program runs meanwhile.
TEST_F(CliProcessTest, ASecondStartWaitsForABusyProgramAndSaysWhyWhenItNeverAnswers)
{
    const auto first = StartVrila(Environment());
    ASSERT_TRUE(first->waitForStarted(10000));
    ASSERT_TRUE(WaitForProgram());
    const auto pid = static_cast<pid_t>(first->processId());

    ::kill(pid, SIGSTOP);
    const auto second = StartVrila(Environment());
    ASSERT_TRUE(second->waitForStarted(10000));
    QTest::qWait(3000);
    EXPECT_EQ(second->state(), QProcess::Running) << "it waits for the busy one";
    ::kill(pid, SIGCONT);
    QSignalSpy ended(second.get(), &QProcess::finished);
    ASSERT_TRUE(second->state() == QProcess::NotRunning || ended.wait(20000));
    EXPECT_EQ(second->exitCode(), 0) << second->readAllStandardError().toStdString();

    ::kill(pid, SIGSTOP);
    const TRun run = Vrila({}, 60000);
    ::kill(pid, SIGCONT);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("(process %1) but did not answer").arg(pid))) << run.Err.toStdString();
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR")).entryList(QDir::System), QStringList({"qor_vrila"}));
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(first->waitForFinished(20000));
}

// Another profile (another data folder) in the same session: its commands are not the running
// program's to answer, so they work on its own database; its window does not start beside this one.
TEST_F(CliProcessTest, AnotherDataFolderKeepsItsCommandsToItself)
{
    AddTask(QStringLiteral("Of this profile"));
    TfrmTaskList form;
    Show(form);
    form.hide();
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    QProcessEnvironment env = Environment();
    env.insert(QStringLiteral("APPDATA"), other.path());
    env.insert(QStringLiteral("HOME"), other.path());

    TRun run = Vrila({"add", "Of the other profile"}, env);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_FALSE(ListedSummaries(form).contains(QStringLiteral("Of the other profile")));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("1"));
    run = Vrila({"list"}, env);
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Of the other profile"))) << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains(QStringLiteral("Of this profile"))) << run.Out.toStdString();

    run = Vrila({}, env);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QFileInfo(DataPath()).canonicalFilePath())) << run.Err.toStdString();
    EXPECT_FALSE(form.isVisible());

    // This profile's commands still go to its program.
    run = Vrila({"add", "Through the window"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(ListedSummaries(form).contains(QStringLiteral("Through the window")));
}

// A write to a program that cannot answer in time is sent again with the same request id: once the
// program answers, the task is there once and the command line says so.
TEST_F(CliProcessTest, AWriteSentAgainIsCarriedOutOnce)
{
    const auto program = StartVrila(Environment());
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(WaitForProgram());
    const auto pid = static_cast<pid_t>(program->processId());

    ::kill(pid, SIGSTOP);
    const auto add = StartVrila(Environment(), {"add", "Only once"});
    ASSERT_TRUE(add->waitForStarted(10000));
    QTest::qWait(CliAttemptWaitMs + 2500); // the first try has given up, the second waits
    ::kill(pid, SIGCONT);
    QSignalSpy ended(add.get(), &QProcess::finished);
    ASSERT_TRUE(add->state() == QProcess::NotRunning || ended.wait(CliHandOverWaitMs));
    EXPECT_EQ(add->exitCode(), 0) << add->readAllStandardError().toStdString();
    EXPECT_TRUE(add->readAllStandardOutput().contains("Only once"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary='Only once'")), QStringLiteral("1"));
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(program->waitForFinished(20000));
}

// A write with no program running makes the day's copy, as the window's first write of a day does.
TEST_F(CliProcessTest, AWriteWithNoProgramRunningMakesTheDaysCopy)
{
    AddTask(QStringLiteral("Already there"));
    freeDB();
    const QString copy = tasks::backups::DailyFile(DataPath(QStringLiteral("tasks.db")), QDate::currentDate());
    ASSERT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(Vrila({"list"}).Status, 0);
    EXPECT_FALSE(QFileInfo::exists(copy)) << "a read makes none";
    const TRun run = Vrila({"add", "From the shell"});
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(copy));
    const QList<tasks::backups::TtasksBackupInfo> copies = tasks::backups::List(DataPath(QStringLiteral("tasks.db")));
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().Tasks(), 2);
}
