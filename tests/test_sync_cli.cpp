// `vrila sync` as a person runs it: real processes on this test's data folder, a real radicale on
// 127.0.0.1, the password typed on a real terminal (a pty) and kept in a real secret store
// (gnome-keyring on a private bus). No program runs, so each command does its work itself.
#include "qor_commands.h"
#include "radicale_server.h"
#include "secret_store.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "tasks_sync_account.h"
#include "test_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <atomic>

#include <csignal>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using namespace tasks::sync;

namespace {

const QString Password = QStringLiteral("Plum-7-tree");

struct TRun
{
    int Status = -1;
    QString Out, Err; // on a terminal both are in Out
};

class SyncCliTest : public DataFolderTest
{
protected:
    // The user's desktop: its secret store when the test has one, else a bus nobody listens on.
    QProcessEnvironment Environment(const PrivateSecretStore *store) const
    {
        QProcessEnvironment env = ProgramEnvironment();
        if (store)
            store->AddTo(env);
        else
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + AppData() + QStringLiteral("/no-bus"));
        return env;
    }

    // With stdin a pipe that is closed at once: no terminal.
    TRun Vrila(const QStringList &arguments, const PrivateSecretStore *store)
    {
        QProcess process;
        process.setProcessEnvironment(Environment(store));
        process.start(QStringLiteral(VRILA_EXE), arguments);
        process.closeWriteChannel();
        if (!process.waitForFinished(60000)) {
            ADD_FAILURE() << "vrila " << arguments.join(QLatin1Char(' ')).toStdString() << " runs on";
            process.kill();
            process.waitForFinished(5000);
            return {};
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
                QString::fromLocal8Bit(process.readAllStandardError())};
    }

    // On a terminal of its own; `typed` and Enter are typed once the password is asked for.
    TRun VrilaOnTerminal(const QStringList &arguments, const PrivateSecretStore *store, const QByteArray &typed)
    {
        std::vector<std::string> args{VRILA_EXE}, vars;
        for (const QString &argument : arguments)
            args.push_back(argument.toStdString());
        for (const QString &entry : Environment(store).toStringList())
            vars.push_back(entry.toStdString());
        std::vector<char *> argv, envp;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        for (std::string &var : vars)
            envp.push_back(var.data());
        envp.push_back(nullptr);

        int terminal = -1;
        const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
        if (pid == 0) {
            execve(VRILA_EXE, argv.data(), envp.data());
            _exit(127);
        }
        if (pid < 0) {
            ADD_FAILURE() << "no terminal";
            return {};
        }
        QByteArray shown;
        bool asked = false;
        QDeadlineTimer deadline(60000);
        while (!deadline.hasExpired()) {
            pollfd wait{terminal, POLLIN, 0};
            if (poll(&wait, 1, 200) <= 0)
                continue;
            char buffer[512];
            const ssize_t got = read(terminal, buffer, sizeof buffer);
            if (got <= 0)
                break; // the program ended: the terminal is gone
            shown.append(buffer, got);
            if (!asked && shown.contains("Password for")) {
                asked = true;
                const QByteArray line = typed + '\n';
                EXPECT_EQ(write(terminal, line.constData(), size_t(line.size())), line.size());
            }
        }
        close(terminal);
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromLocal8Bit(shown), QString()};
    }

    QString Config() { return QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini")))); }


    // The tasks the server keeps, as .ics files of the user's collections.
    static QStringList ServerTasks(const RadicaleServer &server)
    {
        QStringList files;
        QDirIterator it(server.StorageFolder(), {QStringLiteral("*.ics")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QString::fromUtf8(ReadFile(it.next()));
        return files;
    }
};

} // namespace

TEST_F(SyncCliTest, APasswordTypedOnTheTerminalGoesToTheSecretStoreAndTheSyncUsesIt)
{
    PrivateSecretStore *store = PrivateSecretStore::Shared();
    if (!store)
        GTEST_SKIP() << "no gnome-keyring here";
    RadicaleServer server(QStringLiteral("alice"), Password);
    if (!server.Start())
        GTEST_SKIP() << "radicale is not installed";
    AddTask(QStringLiteral("Buy milk"));

    TRun run = VrilaOnTerminal({"sync", "--account", server.Url(), "--user", "alice"}, store, Password.toUtf8());
    EXPECT_EQ(run.Status, 0) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Password for alice at %1: ").arg(server.Url()))) << run.Out.toStdString();
    EXPECT_FALSE(run.Out.contains(Password)) << "the password was shown: " << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("Sync account stored"))) << run.Out.toStdString();
    EXPECT_TRUE(Config().contains(QStringLiteral("[sync]\r\nserver=%1\r\nuser=alice\r\n").arg(server.Url())) ||
                Config().contains(QStringLiteral("[sync]\nserver=%1\nuser=alice\n").arg(server.Url())))
        << Config().toStdString();
    EXPECT_EQ(FilesHolding(Password), QStringList());

    TtasksSyncAccount account;
    account.Server = QUrl(server.Url());
    account.User = QStringLiteral("alice");
    const TtasksSecretAnswer kept = ReadSyncPassword(account);
    EXPECT_TRUE(kept.Ok) << kept.Error.toStdString();
    EXPECT_EQ(kept.Password, Password);

    run = Vrila({"sync"}, store);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Synced with /alice/"))) << run.Out.toStdString();
    EXPECT_EQ(run.Out.count(QLatin1Char('\n')), 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("1 up"))) << run.Out.toStdString();
    const QStringList onServer = ServerTasks(server);
    ASSERT_EQ(onServer.size(), 1);
    EXPECT_TRUE(onServer.first().contains(QStringLiteral("SUMMARY:Buy milk"))) << onServer.first().toStdString();

    // The store's password no longer the server's: the sync fails with the reason.
    ASSERT_EQ(StoreSyncPassword(account, QStringLiteral("not it")), QString());
    run = Vrila({"sync"}, store);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("refused the user name or password"))) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

// The program reads the secret store from its window (the Sync page) while its sync thread reads it too.
TEST_F(SyncCliTest, TheSecretStoreIsReadFromTwoThreadsAtOnce)
{
    PrivateSecretStore *store = PrivateSecretStore::Shared();
    if (!store)
        GTEST_SKIP() << "no gnome-keyring here";
    TtasksSyncAccount account;
    account.Server = QUrl(QStringLiteral("http://127.0.0.1:1/"));
    account.User = QStringLiteral("two-threads");
    // The sync thread is the first to use the store (as at a program's start), then works on for a while
    // without looking at its events (a long write); the window's reads must not wait for it.
    std::atomic<bool> stored{false}, mainDone{false}, waitedForMain{false};
    QString storeError;
    TtasksSecretAnswer threadAnswer;
    QThread *reader = QThread::create([&] {
        storeError = StoreSyncPassword(account, Password);
        stored = true;
        QDeadlineTimer busy(20000);
        while (!mainDone && !busy.hasExpired())
            QThread::msleep(5);
        waitedForMain = !mainDone;
        QCoreApplication::processEvents();
        threadAnswer = ReadSyncPassword(account);
    });
    reader->start();
    QDeadlineTimer deadline(60000);
    while (!stored && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_TRUE(stored.load());
    int mainRight = 0;
    for (int i = 0; i < 3; ++i) {
        const TtasksSecretAnswer answer = ReadSyncPassword(account);
        if (answer.Ok && answer.Password == Password)
            ++mainRight;
    }
    mainDone = true;
    while (!reader->wait(10) && !deadline.hasExpired())
        QCoreApplication::processEvents();
    ASSERT_TRUE(reader->isFinished()) << "the reading thread hangs";
    delete reader;
    EXPECT_EQ(storeError, QString());
    EXPECT_FALSE(waitedForMain.load()) << "the window's reads waited until the other thread looked at its events";
    EXPECT_EQ(mainRight, 3);
    EXPECT_TRUE(threadAnswer.Ok) << threadAnswer.Error.toStdString();
    EXPECT_EQ(threadAnswer.Password, Password);
    EXPECT_EQ(ForgetSyncPassword(account), QString());
}

TEST_F(SyncCliTest, APasswordIsAskedOnlyOnATerminalAndAWrongOneStoresNothing)
{
    PrivateSecretStore *store = PrivateSecretStore::Shared();
    if (!store)
        GTEST_SKIP() << "no gnome-keyring here";
    RadicaleServer server(QStringLiteral("alice"), Password);
    if (!server.Start())
        GTEST_SKIP() << "radicale is not installed";
    ASSERT_FALSE(Config().contains(QStringLiteral("[sync]")));

    TRun run = VrilaOnTerminal({"sync", "--account", server.Url(), "--user", "alice"}, store, "Plum-7-three");
    EXPECT_EQ(run.Status, 1) << run.Out.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("refused the user name or password; nothing was stored"))) << run.Out.toStdString();
    EXPECT_FALSE(Config().contains(QStringLiteral("[sync]")));

    run = Vrila({"sync", "--account", server.Url(), "--user", "alice"}, store);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("can be typed only on a terminal"))) << run.Err.toStdString();
    EXPECT_FALSE(Config().contains(QStringLiteral("[sync]")));

    // Without a user the server's login cannot be met.
    run = Vrila({"sync", "--account", server.Url()}, store);
    EXPECT_EQ(run.Status, 2);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("give the user's name with --user"))) << run.Err.toStdString();
    EXPECT_FALSE(Config().contains(QStringLiteral("[sync]")));
}

TEST_F(SyncCliTest, BadArgumentsAndAMissingAccountExitWithTwoAndStoreNothing)
{
    struct TCase
    {
        QStringList Arguments;
        const char *Reason;
    };
    const TCase cases[] = {
        {{"sync"}, "no sync account is set up"},
        {{"sync", "--account", "http://example.com/dav/"}, "must start with https://"},
        {{"sync", "--account", "http://192.168.1.20:5232/"}, "must start with https://"},
        {{"sync", "--account", "ftp://127.0.0.1/"}, "must start with https://"},
        {{"sync", "--account", "https://"}, "not a valid address"},
        {{"sync", "--account"}, "--account needs a value"},
        {{"sync", "--user", "bob"}, "--user needs --account"},
        {{"sync", "now"}, "unexpected argument 'now'"},
    };
    ASSERT_FALSE(Config().contains(QStringLiteral("[sync]")));
    for (const TCase &c : cases) {
        const TRun run = Vrila(c.Arguments, nullptr);
        const std::string what = c.Arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(run.Status, 2) << what;
        EXPECT_TRUE(run.Err.contains(QLatin1String(c.Reason))) << what << ": " << run.Err.toStdString();
        EXPECT_TRUE(run.Out.isEmpty()) << what << ": " << run.Out.toStdString();
        EXPECT_FALSE(Config().contains(QStringLiteral("[sync]"))) << what;
    }
}

TEST_F(SyncCliTest, AServerThatAsksForNoPasswordNeedsNoSecretStore)
{
    RadicaleServer server(QStringLiteral("alice"), QString());
    server.WithoutLogin();
    if (!server.Start())
        GTEST_SKIP() << "radicale is not installed";
    AddTask(QStringLiteral("Water the plants"));

    // No terminal and no secret store: neither is needed.
    TRun run = Vrila({"sync", "--account", server.Url(), "--user", "alice"}, nullptr);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(Config().contains(QStringLiteral("needs_password=0"))) << Config().toStdString();
    run = Vrila({"sync"}, nullptr);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.startsWith(QStringLiteral("Synced with"))) << run.Out.toStdString();
    const QStringList onServer = ServerTasks(server);
    ASSERT_EQ(onServer.size(), 1);
    EXPECT_TRUE(onServer.first().contains(QStringLiteral("SUMMARY:Water the plants")));

    // The server gone: the reason, and status 1.
    server.Kill();
    run = Vrila({"sync"}, nullptr);
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(run.Err.contains(QStringLiteral("cannot be reached"))) << run.Err.toStdString();
}

// Syncs handed to the running program that wait on a server that never answers, more of them than
// the machine has cores, hold up none of its other commands.
TEST_F(SyncCliTest, SyncsWaitingOnASilentServerHoldUpNoOtherCommand)
{
    QTcpServer silent; // the kernel takes the connections; nobody ever answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    getSettings();
    TtasksSyncAccount account;
    account.Server = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()));
    account.User = QStringLiteral("alice");
    ASSERT_EQ(ReplaceSyncAccount(account, std::nullopt, false), QString());
    freeDB();

    QProcess program;
    program.setProcessEnvironment(Environment(nullptr));
    program.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 30000));

    std::vector<std::unique_ptr<QProcess>> syncs;
    for (int i = 0; i < std::max(2, QThread::idealThreadCount()) + 1; ++i) {
        syncs.push_back(std::make_unique<QProcess>());
        syncs.back()->setProcessEnvironment(Environment(nullptr));
        syncs.back()->start(QStringLiteral(VRILA_EXE), {QStringLiteral("sync")});
        ASSERT_TRUE(syncs.back()->waitForStarted(10000));
    }
    QTest::qWait(2000);
    for (const auto &sync : syncs)
        EXPECT_EQ(sync->state(), QProcess::Running) << "it waits for the server";

    // Held up, the command would get no answer and end with 2.
    TRun run = Vrila({"add", "While syncs wait"}, nullptr);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    run = Vrila({"list"}, nullptr);
    EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
    EXPECT_TRUE(run.Out.contains(QStringLiteral("While syncs wait"))) << run.Out.toStdString();

    // Ctrl+C at the waiting ones; the program ends as asked all the same.
    for (const auto &sync : syncs) {
        ::kill(static_cast<pid_t>(sync->processId()), SIGINT);
        sync->waitForFinished(10000);
    }
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(program.waitForFinished(30000));
    EXPECT_EQ(program.exitCode(), 0);
}
