// The sync as the program runs it: on its own thread, after local changes, from the tray's "Sync now",
// into the window's list, and for `vrila sync` handed over to a running program; against a private
// radicale on 127.0.0.1.
#include "qor_commands.h"
#include "qor_services.h"
#include "radicale_server.h"
#include "tasks_cli_channel.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_sync_page.h"
#include "tasks_sync_runner.h"
#include "test_support_ui.h"

#include <QAction>
#include <QDir>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QToolButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTcpServer>
#include <QTest>
#include <QTreeView>
#include <atomic>

using namespace tasks::sync;

namespace {

class SyncRunnerTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        freeServices();
        getSettings();
    }
    void TearDown() override
    {
        freeServices();
        UiTest::TearDown();
    }

    // A server without a login (the secret store is not needed), and the task list made on it by a
    // first sync of another database: the account the program stores names it.
    bool StartOpenServer()
    {
        FServer.WithoutLogin();
        if (!FServer.Start())
            return false;
        TtasksDB other;
        other.SetFile(DataPath(QStringLiteral("other.db")));
        other.Connect();
        TtasksTaskFields task;
        task.Id = NewId();
        task.Summary = QStringLiteral("From the laptop");
        StoreTask(other, task, true);
        const TtasksSyncResult made = RunSyncOnce(DataPath(QStringLiteral("other.db")), {QUrl(FServer.Url()), FServer.User(), {}}, {});
        EXPECT_TRUE(made.Ok) << made.Error.toStdString();
        FCollection = made.Collection;
        return made.Ok;
    }
    TtasksSyncAccount OpenAccount() const { return {QUrl(FServer.Url()), QString(), FCollection}; }
    QStringList ServerFiles() const
    {
        QStringList files;
        QDirIterator it(FServer.StorageFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(QFileInfo(it.next()).fileName());
        files.sort();
        return files;
    }
    static QString ToolTip(TfrmTaskList &form) { return Find<QSystemTrayIcon>(form, "tray")->toolTip(); }
    // "Sync now" as the person chooses it: the tray menu opens and the item is clicked.
    static void ChooseSyncNow(TfrmTaskList &form)
    {
        auto *menu = Find<QMenu>(form, "tray_popup");
        menu->popup(QPoint(0, 0));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        QAction *item = Find<QAction>(*menu, "itTraySyncNow");
        ASSERT_TRUE(item->isEnabled());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        EXPECT_FALSE(menu->isVisible());
    }

    RadicaleServer FServer;
    QString FCollection;
};

// A port nothing listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// A write to the database, by whoever, leads to a sync a moment later without anyone asking; a
// request while a sync runs makes exactly one more, never two at once.
TEST_F(SyncRunnerTest, ALocalChangeSyncsByItselfAndRequestsDuringARunMakeOneMore)
{
    if (!StartOpenServer())
        GTEST_SKIP() << "radicale cannot be started here";
    AddTask(QStringLiteral("Before"));
    const QString file = getDB().FilePath();
    QSemaphore gate;
    std::atomic_bool gated{false};
    std::atomic_int inside{0}, most{0};
    TtasksSyncRunnerOptions options;
    options.StartMs = options.PeriodMs = 3600 * 1000;
    options.AfterChangeMs = 200;
    options.PollMs = 50;
    options.Account = [&]() -> std::optional<TtasksSyncAccount> {
        most = std::max(most.load(), ++inside);
        if (gated)
            gate.acquire();
        --inside;
        return OpenAccount();
    };
    TtasksSyncRunner runner(file, options);
    QSignalSpy ended(&runner, &TtasksSyncRunner::SyncEnded);
    runner.SyncNow();
    ASSERT_TRUE(ended.wait(20000));
    ASSERT_TRUE(ended.last().first().value<TtasksSyncResult>().Ok) << runner.Status().toStdString();
    EXPECT_TRUE(runner.Status().startsWith(QStringLiteral("Synced at "))) << runner.Status().toStdString();
    EXPECT_EQ(ServerFiles().size(), 2);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("2"));
    QTest::qWait(600);
    EXPECT_EQ(ended.size(), 1) << "the sync's own writes (a download) are no local change";

    // Written straight to the file, as the command line alone or a second window would.
    AddTask(QStringLiteral("Written here"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 2; }, 20000)) << "no sync followed the change";
    EXPECT_EQ(ServerFiles().size(), 3);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from sync_changes")), QStringLiteral("0"));
    QTest::qWait(600);
    EXPECT_EQ(ended.size(), 2);

    // One run held at its start; two requests meanwhile make one more run after it.
    gated = true;
    runner.SyncNow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return inside == 1; }, 5000));
    runner.SyncNow();
    runner.SyncNow();
    gated = false;
    gate.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.size() == 4; }, 20000)) << ended.size();
    QTest::qWait(700);
    EXPECT_EQ(ended.size(), 4);
    EXPECT_EQ(most, 1) << "two syncs ran at once";
}

// The window's say before each sync: a database being checked, copied or restored puts the sync off
// until it is done; one the program does not write to (damaged, read-only) is not synced.
TEST_F(SyncRunnerTest, ADatabaseTheProgramHoldsIsNotWrittenBySync)
{
    if (!StartOpenServer())
        GTEST_SKIP() << "radicale cannot be started here";
    AddTask(QStringLiteral("Held back"));
    TtasksSyncHold hold;
    hold.Wait = true;
    TtasksSyncRunnerOptions options;
    options.StartMs = options.PeriodMs = 3600 * 1000;
    options.Account = [&] { return std::optional<TtasksSyncAccount>(OpenAccount()); };
    options.Hold = [&] { return hold; };
    TtasksSyncRunner runner(getDB().FilePath(), options);
    QSignalSpy ended(&runner, &TtasksSyncRunner::SyncEnded);
    runner.SyncNow();
    EXPECT_FALSE(ended.wait(2500)) << "synced while the database was busy";
    EXPECT_EQ(ServerFiles().size(), 1);
    hold.Wait = false;
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_TRUE(ended.last().first().value<TtasksSyncResult>().Ok) << runner.Status().toStdString();
    EXPECT_EQ(ServerFiles().size(), 2);

    hold.Refused = QStringLiteral("opened read-only for this run");
    AddTask(QStringLiteral("Not sent"));
    runner.SyncNow();
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(ended.last().first().value<TtasksSyncResult>().Ok);
    EXPECT_TRUE(runner.Status().endsWith(QStringLiteral(": opened read-only for this run"))) << runner.Status().toStdString();
    EXPECT_EQ(ServerFiles().size(), 2);
}

// An unreachable server: a status line in the tray's tooltip (the rest of it kept) and for the
// settings page, no box; without an account "Sync now" says why nothing happens.
TEST_F(SyncRunnerTest, AFailingServerGivesAStatusLineAndNoBox)
{
    TfrmTaskList form;
    form.show();
    const QString before = ToolTip(form);
    ASSERT_FALSE(before.isEmpty());

    ChooseSyncNow(form);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.SyncRunner()->Status().isEmpty(); }, 10000));
    EXPECT_EQ(form.SyncRunner()->Status(), NoAccountText);
    EXPECT_EQ(ToolTip(form), before + QLatin1Char('\n') + NoAccountText);

    StoreSyncAccount({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())), QString(), QStringLiteral("/x/")});
    QSignalSpy status(form.SyncRunner(), &TtasksSyncRunner::StatusChanged);
    ChooseSyncNow(form);
    ASSERT_TRUE(status.wait(30000));
    const QString line = form.SyncRunner()->Status();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Sync failed at ")) && line.contains(QStringLiteral("cannot be reached")))
        << line.toStdString();
    EXPECT_EQ(ToolTip(form), before + QLatin1Char('\n') + line);

    // A database the window does not write to is not synced either.
    getDB().SetReadOnly(QStringLiteral("opened read-only for this run"));
    ChooseSyncNow(form);
    ASSERT_TRUE(status.wait(30000));
    EXPECT_TRUE(form.SyncRunner()->Status().endsWith(QStringLiteral(": opened read-only for this run")))
        << form.SyncRunner()->Status().toStdString();
    getDB().SetReadOnly(QString());
    EXPECT_TRUE(FUser.Shown.isEmpty()) << FUser.Shown.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

// A sync that brings tasks in shows them in the window's list at once, with the selection kept.
TEST_F(SyncRunnerTest, ASyncThatDownloadsReloadsTheListKeepingTheSelection)
{
    if (!StartOpenServer())
        GTEST_SKIP() << "radicale cannot be started here";
    AddTask(QStringLiteral("Already here"));
    AddTask(QStringLiteral("Also here"));
    StoreSyncAccount(OpenAccount());
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // A search hides the row above the one chosen, so the view's rows are not the list's.
    QTest::keyClick(&form, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(Find<QLineEdit>(form, "edSearch"), QStringLiteral("also"));
    ASSERT_EQ(ListedSummaries(form), QStringList{QStringLiteral("Also here")});
    ClickRow(form, QStringLiteral("Also here"));
    const QString selected = Value(QStringLiteral("select taskid from tasks where summary='Also here'"));
    ASSERT_EQ(form.SelectedIds(), QStringList{selected});

    QSignalSpy ended(form.SyncRunner(), &TtasksSyncRunner::SyncEnded);
    ChooseSyncNow(form);
    ASSERT_TRUE(ended.wait(30000));
    ASSERT_TRUE(ended.last().first().value<TtasksSyncResult>().Ok) << form.SyncRunner()->Status().toStdString();
    EXPECT_TRUE(ListedSummaries(form, true).contains(QStringLiteral("From the laptop")))
        << ListedSummaries(form, true).join('|').toStdString();
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("Also here")}) << "the search holds after the reload";
    EXPECT_EQ(form.SelectedIds(), QStringList{selected});
    const QModelIndexList rows = TaskTree(form)->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().siblingAtColumn(colSummary).data().toString(), QStringLiteral("Also here"));
    EXPECT_EQ(TaskTree(form)->currentIndex().row(), rows.first().row());
    EXPECT_EQ(ServerFiles().size(), 3);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

// `vrila sync` typed while a real program runs: it syncs on its own thread and answers when done,
// 0 with a summary; with the server gone, 1 with the reason.
TEST_F(SyncRunnerTest, VrilaSyncThroughARunningProgram)
{
    if (!StartOpenServer())
        GTEST_SKIP() << "radicale cannot be started here";
    const QString id = AddTask(QStringLiteral("Sent by the program"));
    StoreSyncAccount(OpenAccount());
    freeDB(); // the program's file, not this test's connection

    QProcessEnvironment env = ProgramEnvironment();
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString channel = QString::fromLatin1(VRILA_CHANNEL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(channel).isEmpty(); }, 20000));

    // The command line as typed; a program that did not answer it itself would say "nothing to do" (2).
    struct TRun
    {
        int Status = -1;
        QString Out, Err;
    };
    const auto vrilaSync = [&env] {
        QProcess cli;
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(VRILA_EXE), {QStringLiteral("sync")});
        TRun run;
        if (!cli.waitForFinished(60000) || cli.exitStatus() != QProcess::NormalExit)
            return run;
        run.Status = cli.exitCode();
        run.Out = QString::fromUtf8(cli.readAllStandardOutput());
        run.Err = QString::fromUtf8(cli.readAllStandardError());
        return run;
    };
    TRun result = vrilaSync();
    EXPECT_EQ(result.Status, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.startsWith(QStringLiteral("Synced with ") + FCollection + QStringLiteral(": ")))
        << result.Out.toStdString();
    EXPECT_TRUE(ServerFiles().contains(id + QStringLiteral(".ics"))) << ServerFiles().join(' ').toStdString();

    FServer.Kill();
    result = vrilaSync();
    EXPECT_EQ(result.Status, 1);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("cannot be reached"))) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.isEmpty());

    EXPECT_TRUE(sendApplicationTerminate(channel));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// The settings' Sync page is the program's: it shows the runner's last outcome, follows the next one
// while open, and its "Sync now" asks this runner.
TEST_F(SyncRunnerTest, TheSyncPageShowsTheProgramsOutcomeAndAsksItsRunner)
{
    StoreSyncAccount({QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(ClosedPort())), QString(), QStringLiteral("/x/")});
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QSignalSpy status(form.SyncRunner(), &TtasksSyncRunner::StatusChanged);
    ChooseSyncNow(form);
    ASSERT_TRUE(status.wait(30000));
    const QString first = form.SyncRunner()->Status();
    ASSERT_TRUE(first.startsWith(QStringLiteral("Sync failed at "))) << first.toStdString();

    bool opened = false;
    QString shown, followed;
    FUser.SetNextDialogHandler([&](QDialog *settings) {
        settings->show();
        QApplication::setActiveWindow(settings);
        EXPECT_TRUE(QTest::qWaitForWindowActive(settings));
        FUser.SetNextDialogHandler([&](QDialog *page) {
            opened = qobject_cast<TfrmSyncPage *>(page) != nullptr;
            page->show();
            QApplication::setActiveWindow(page);
            EXPECT_TRUE(QTest::qWaitForWindowActive(page));
            auto *label = Find<QLabel>(*page, "lblSyncStatus");
            shown = label->text();
            // The account gone meanwhile (the command line): the next outcome reads differently.
            StoreSyncAccount({});
            QSignalSpy ended(form.SyncRunner(), &TtasksSyncRunner::SyncEnded);
            QTest::mouseClick(Find<QPushButton>(*page, "btnSyncNow"), Qt::LeftButton);
            EXPECT_TRUE(ended.wait(30000));
            followed = label->text();
            QTest::keyClick(page, Qt::Key_Escape);
            return page->result();
        });
        QTest::mouseClick(Find<QPushButton>(*settings, "btnSync"), Qt::LeftButton);
        QTest::keyClick(settings, Qt::Key_Escape);
        return settings->result();
    });
    QTest::mouseClick(Find<QToolButton>(form, "btnSettings"), Qt::LeftButton);
    ASSERT_TRUE(opened);
    EXPECT_EQ(shown, first);
    EXPECT_EQ(followed, NoAccountText);
    EXPECT_TRUE(FUser.Shown.isEmpty()) << FUser.Shown.join(QLatin1Char('\n')).toStdString();
}
