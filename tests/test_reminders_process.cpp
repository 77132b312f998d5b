// Reminders of a real running program: frozen across a due time, closed while a task fell due,
// started again with a clock that went back. It shows them through a desktop notification service
// on a session bus of the test's own, which keeps what it was asked to show.
#include "notification_service.h"
#include "qor_commands.h"
#include "tasks_db.h"
#include "tasks_settings.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
class ProcessRemindersTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        QString why;
        if (!FService.Start(why))
            GTEST_SKIP() << why.toStdString();
    }

    // The program on this test's data folder, the notification service's bus and no tray; on the
    // X display `display` (with whatever tray it has) when one is given.
    void StartVrila(QProcess &process, const QString &display = QString())
    {
        freeDB(); // the program's own from here on
        freeSettings();
        QProcessEnvironment env = ProgramEnvironment();
        if (!display.isEmpty()) {
            env.insert(QStringLiteral("DISPLAY"), display);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        }
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(FService.Address()));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VRILA_EXE), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        // It answers on its channel once the window, the list and the first look back are done.
        ASSERT_TRUE(QTest::qWaitFor([] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 20000));
    }

    void EndVrila(QProcess &process)
    {
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0);
    }

    QStringList Shown() const
    {
        QStringList summaries;
        for (const TNotificationService::TCall &call : FService.Calls)
            summaries << call.Summary;
        return summaries;
    }

    // Waits on the clock of the wall, serving the bus meanwhile.
    static void WaitUntil(const QDateTime &moment)
    {
        while (QDateTime::currentDateTime() < moment)
            QTest::qWait(200);
    }

    TNotificationService FService;
};
} // namespace

// Stopped with SIGSTOP before the task fell due and continued more than 90 s later, past the
// minute of the described rule: the tick that comes on resume announces it.
TEST_F(ProcessRemindersTest, FrozenAcrossADueTimeAnnouncesOnResume)
{
    const QDateTime begin = QDateTime::currentDateTime();
    AddTask(QStringLiteral("frozen across"), begin.addSecs(15));
    QProcess vrila;
    StartVrila(vrila);
    const QDateTime ready = QDateTime::currentDateTime();
    ASSERT_LT(begin.secsTo(ready), 12) << "the program took too long to start for this test's times";
    ::kill(static_cast<pid_t>(vrila.processId()), SIGSTOP);
    WaitUntil(ready.addSecs(95));
    ::kill(static_cast<pid_t>(vrila.processId()), SIGCONT);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FService.Calls.isEmpty(); }, 20000)) << "nothing was announced after resume";
    QTest::qWait(1000);
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("frozen across")});
    EndVrila(vrila);
}

// A task that fell due while the program was closed is announced at the next start, and only
// there; a later start whose clock is behind the last run's announces nothing of that run again,
// not even by the described rule within its minute.
TEST_F(ProcessRemindersTest, RestartsAnnounceWhatFellDueOnceAndAClockSetBackNothingTwice)
{
    const QDateTime begin = QDateTime::currentDateTime();
    AddTask(QStringLiteral("while closed"), begin.addSecs(6));
    {
        QProcess vrila;
        StartVrila(vrila);
        EndVrila(vrila);
    }
    EXPECT_TRUE(ReadFile(DataPath(QStringLiteral("config.ini"))).contains("\n[reminders]\nwatched_until="));
    WaitUntil(begin.addSecs(8));
    {
        QProcess vrila;
        StartVrila(vrila);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !FService.Calls.isEmpty(); }, 10000)) << "the start did not announce it";
        EndVrila(vrila);
    }
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("while closed")});
    {
        QProcess vrila;
        StartVrila(vrila);
        QTest::qWait(3000);
        EndVrila(vrila);
    }
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("while closed")}) << "announced again by a second start";

    // The last run's clock was ten minutes ahead of this one: the task due in this run's first
    // tick is one that run announced.
    const QDateTime now = QDateTime::currentDateTime();
    getSettings().WriteStrings({{QStringLiteral("watched_until"), now.addSecs(600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}},
                               ReminderSection);
    getSettings().UpdateFile();
    AddTask(QStringLiteral("announced by the run ahead"), now.addSecs(62));
    QProcess vrila;
    StartVrila(vrila);
    WaitUntil(now.addSecs(75)); // the first tick, a minute after the start
    EndVrila(vrila);
    EXPECT_EQ(Shown(), QStringList{QStringLiteral("while closed")});
}

namespace {
// An X server of its own with trayer's tray on it, for a program that has a tray.
class TrayDesktop
{
public:
    ~TrayDesktop()
    {
        for (QProcess *process : {&FTaskbar, &FServer})
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
                process->waitForFinished(5000);
            }
    }
    // Empty when it runs; otherwise why not.
    QString Start()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
        if (xvfb.isEmpty() || trayer.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty())
            return QStringLiteral("Xvfb, trayer or xwininfo not installed (scripts/setup.sh test installs them)");
        FServer.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QByteArray number;
        while (!number.endsWith('\n') && FServer.waitForReadyRead(20000))
            number += FServer.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return QStringLiteral("Xvfb did not start");
        Display = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        FTaskbar.setProcessEnvironment(env);
        FTaskbar.start(trayer, {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--height"), QStringLiteral("30")});
        if (!QTest::qWaitFor([this] { return Tree().contains(QLatin1String("(\"panel\" \"trayer\")")); }, 20000))
            return QStringLiteral("trayer did not come up");
        return QString();
    }
    // Whether the tray holds the program's icon: a window of class "vrila" inside trayer's panel.
    bool TrayHoldsVrila() const
    {
        const QStringList lines = Tree().split(QLatin1Char('\n'));
        auto indent = [](const QString &line) { return line.size() - line.trimmed().size(); };
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains(QLatin1String("(\"panel\" \"trayer\")")))
                for (int j = i + 1; j < lines.size() && indent(lines[j]) > indent(lines[i]); ++j)
                    if (lines[j].contains(QLatin1String("(\"vrila\" \"vrila\")")))
                        return true;
        return false;
    }
    QString Display;

private:
    QString Tree() const
    {
        QProcess info;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), Display);
        info.setProcessEnvironment(env);
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
        info.waitForFinished(10000);
        return QString::fromLocal8Bit(info.readAllStandardOutput());
    }
    QProcess FServer, FTaskbar;
};
} // namespace

// With a tray on the desktop and a notification service on the session bus, the reminder goes to
// the service, which offers its buttons; the tray's balloon, which has none, is only for a desktop
// where no service answers.
TEST_F(ProcessRemindersTest, WithATrayTheNotificationServiceStillTakesTheReminder)
{
    TrayDesktop desktop;
    if (const QString why = desktop.Start(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    const QDateTime begin = QDateTime::currentDateTime();
    AddTask(QStringLiteral("with a tray"), begin.addSecs(70));
    QProcess vrila;
    StartVrila(vrila, desktop.Display);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.TrayHoldsVrila(); }, 20000)) << "the program has no icon in the tray";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !FService.Calls.isEmpty(); }, 100000)) << "the reminder did not reach the service";
    ASSERT_EQ(Shown(), QStringList{QStringLiteral("with a tray")});
    EXPECT_TRUE(FService.Calls.first().Actions.contains(QStringLiteral("done")));
    EndVrila(vrila);
}
