#include "test_support.h"

#include <QFileInfo>
#include <QProcess>
#include "qor_commands.h"
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {
struct ProgramRun
{
    int exitCode;
    QString out, err;
};

QProcessEnvironment WithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

// A user who never ran the program: own home, no settings folder yet, offscreen.
QProcessEnvironment FreshAccount(const QString &home, const QString &config)
{
    QProcessEnvironment env = WithoutDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.remove(QStringLiteral("APPDATA"));
    return env;
}

ProgramRun RunVrila(const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(WithoutDisplay()); // answering these needs no window system
    process.start(QStringLiteral(VRILA_EXE), arguments);
    EXPECT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << arguments.join(QLatin1Char(' ')).toStdString();
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}
} // namespace

TEST(Program, EveryListedOptionAnswersWithoutADisplay)
{
    const ProgramRun version = RunVrila({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out.trimmed(), QStringLiteral("vrila " VRILA_PROJECT_VERSION));

    const ProgramRun help = RunVrila({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("Usage: vrila"))) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));

    // Whatever the help lists must work too, and never start the window.
    static const QRegularExpression optionName(QStringLiteral("(--?[A-Za-z?][A-Za-z-]*)"));
    QStringList listed;
    for (const QString &line : help.out.split(QLatin1Char('\n'))) {
        if (!line.trimmed().startsWith(QLatin1Char('-')))
            continue;
        for (auto it = optionName.globalMatch(line.trimmed().section(QStringLiteral("  "), 0, 0)); it.hasNext();)
            listed << it.next().captured(1);
    }
    EXPECT_TRUE(listed.contains(QStringLiteral("--help-all"))) << listed.join(QLatin1Char(' ')).toStdString();
    for (const QString &option : listed) {
        const ProgramRun run = RunVrila({option});
        EXPECT_EQ(run.exitCode, 0) << option.toStdString() << ": " << run.err.toStdString();
        EXPECT_FALSE(run.out.isEmpty()) << option.toStdString();
    }

    for (const QString &unknown : {QStringLiteral("--frobnicate"), QStringLiteral("stray")}) {
        const ProgramRun run = RunVrila({unknown});
        EXPECT_NE(run.exitCode, 0) << unknown.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("nknown"))) << run.err.toStdString();
    }
}

// A real start on a fresh account: the built-in defaults reach the file, and an end asked for by
// the system runs the same way as "Exit" (geometry stored, status 0, no crash on the way out).
TEST(Program, FirstStartWritesTheDefaultsAndEndsCleanly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QProcessEnvironment env = FreshAccount(home.path(), config);
    const QString ini = config + QStringLiteral("/VRILA/config.ini");

    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    // The task list is loaded once the database file is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(config + QStringLiteral("/VRILA/tasks.db")); }, 20000));
    EXPECT_EQ(ReadFile(ini), DefaultSettingsText);
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    const QString stored = QString::fromUtf8(ReadFile(ini));
    for (const char *key : {"window_left=", "window_top=", "window_width=", "window_height=", "edittask_height="})
        EXPECT_TRUE(stored.contains(QLatin1String(key))) << key << "\n" << stored.toStdString();
}

// The command channel as the updater uses it: a real program answers its version and ends on
// terminate the way "Exit" ends it, while its window is shown and close_minimizes is on.
TEST(Program, AnswersItsVersionAndEndsOnTerminateOverTheChannel)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QProcessEnvironment env = FreshAccount(home.path(), config);

    EXPECT_FALSE(sendApplicationTerminate(QStringLiteral("qor_vrila"))) << "nothing listens yet";

    QProcess process;
    process.setProcessEnvironment(env); // the same runtime folder as this test: the channel meets there
    process.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 20000));
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), QStringLiteral(VRILA_PROJECT_VERSION));

    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    const QString stored = QString::fromUtf8(ReadFile(config + QStringLiteral("/VRILA/config.ini")));
    EXPECT_TRUE(stored.contains(QStringLiteral("close_minimizes=1"))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("window_width="))) << stored.toStdString();
}

// A settings file grown to half a million sections (by a tool gone wrong, say) still starts the
// program, which answers a request to end in good time and leaves every section as it was.
TEST(Program, ASettingsFileOfManySectionsStartsAndEndsOnRequest)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    const QString ini = config + QStringLiteral("/VRILA/config.ini");
    QByteArray sections;
    for (int i = 0; i < 500000; ++i)
        sections += "[s" + QByteArray::number(i) + "]\n";
    WriteFile(ini, "[main]\nclose_minimizes=1\n" + sections);

    QProcess process;
    process.setProcessEnvironment(FreshAccount(home.path(), config));
    process.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 60000))
        << "the start never got as far as the channel";
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    const bool ended = process.waitForFinished(15000);
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
    }
    ASSERT_TRUE(ended) << "SIGTERM not answered within 15 s";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
    const QByteArray stored = ReadFile(ini);
    EXPECT_TRUE(stored.startsWith("[main]\nclose_minimizes=1\n")) << stored.left(200).toStdString();
    EXPECT_TRUE(stored.contains("\n" + sections)) << "the sections did not stay as they were";
    EXPECT_TRUE(stored.contains("\nwindow_width=")) << "the window's place was not stored";
}

// The system (a logout, kill) or the updater asks the program to end while a box of the start-up
// waits for the user: it ends then and there with 0, as from the main loop, and the stored place stays.
// A draft kept at the last end that was being offered stays for the next start.
TEST(Program, EndsWhenAskedWhileABoxOfTheStartUpWaits)
{
    struct Case
    {
        const char *box;
        bool lockedDatabase; // else an unknown theme
        bool overChannel;    // else SIGTERM
        bool draft = false;  // the offer of a kept draft instead
    };
    const Case cases[] = {{"unknown theme, SIGTERM", false, false},
                          {"unknown theme, terminate command", false, true},
                          {"locked database, SIGTERM", true, false},
                          {"locked database, terminate command", true, true},
                          {"kept draft, SIGTERM", false, false, true},
                          {"kept draft, terminate command", false, true, true}};
    const QByteArray draft = R"({"creating": true, "summary": "half typed", "note": "kept", "tagids": []})";
    const QByteArray place = "window_left=100\nwindow_top=80\nwindow_width=600\nwindow_height=650\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.box);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString config = home.path() + QStringLiteral("/config");
        const QString ini = config + QStringLiteral("/VRILA/config.ini");
        WriteFile(ini, "[main]\n" + QByteArray(c.lockedDatabase || c.draft ? "" : "theme=No Such Style\n") + place);
        const QString draftFile = config + QStringLiteral("/VRILA/draft.json");
        if (c.draft)
            WriteFile(draftFile, draft);
        std::unique_ptr<ForeignLock> lock;
        if (c.lockedDatabase) {
            lock = std::make_unique<ForeignLock>(config + QStringLiteral("/VRILA/tasks.db"));
            ASSERT_TRUE(lock->Held()) << "the sqlite3 shell is needed to hold the lock (scripts/setup.sh test installs it)";
        }

        QProcess process;
        process.setProcessEnvironment(FreshAccount(home.path(), config));
        process.start(QStringLiteral(VRILA_EXE), QStringList());
        ASSERT_TRUE(process.waitForStarted(10000));
        // The channel answers once the program listens for the end of the session as well.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sendApplicationGetVersion(QStringLiteral("qor_vrila")).isEmpty(); }, 20000));
        if (c.overChannel)
            EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
        else
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        if (!process.waitForFinished(20000)) {
            ADD_FAILURE() << "vrila runs on after it was asked to end";
            continue;
        }
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(ReadFile(ini).contains(place)) << ReadFile(ini).toStdString();
        if (c.draft) {
            EXPECT_EQ(ReadFile(draftFile), draft);
        }
    }
}

// A server that answers the sync without end, slowly enough to stay under the size cap for a
// while: SIGTERM ends the program at once all the same, as "Exit" does.
TEST(Program, EndsOnSigtermWhileASyncReadsAnEndlessAnswer)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    bool streaming = false;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&streaming, socket] {
                socket->readAll();
                if (socket->property("answered").toBool())
                    return;
                socket->setProperty("answered", true);
                streaming = true;
                socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nTransfer-Encoding: chunked\r\n\r\n");
                const QByteArray open = "<multistatus xmlns=\"DAV:\">";
                socket->write(QByteArray::number(open.size(), 16) + "\r\n" + open + "\r\n");
                QByteArray responses;
                for (int i = 0; i < 20; ++i)
                    responses += "<response><href>/alice/tasks/x" + QByteArray::number(i) +
                                 ".ics</href><propstat><prop><getetag>\"1\"</getetag></prop>"
                                 "<status>HTTP/1.1 200 OK</status></propstat></response>";
                const QByteArray chunk = QByteArray::number(responses.size(), 16) + "\r\n" + responses + "\r\n";
                auto *timer = new QTimer(socket);
                QObject::connect(timer, &QTimer::timeout, socket, [socket, chunk, timer] {
                    if (socket->state() != QAbstractSocket::ConnectedState) {
                        timer->stop();
                        return;
                    }
                    if (socket->bytesToWrite() < 1024 * 1024)
                        socket->write(chunk);
                });
                timer->start(5);
            });
        }
    });

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString config = home.path() + QStringLiteral("/config");
    WriteFile(config + QStringLiteral("/VRILA/config.ini"),
              DefaultSettingsText + "\n[sync]\nserver=http://127.0.0.1:" + QByteArray::number(server.serverPort()) +
                  "/\ncollection=/alice/tasks/\n");
    QProcess process;
    process.setProcessEnvironment(FreshAccount(home.path(), config));
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(VRILA_EXE), QStringList());
    ASSERT_TRUE(process.waitForStarted(10000));
    // The first sync comes a few seconds after the start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return streaming; }, 40000)) << "the program did not sync";
    QTest::qWait(1500);
    ASSERT_EQ(process.state(), QProcess::Running) << process.readAllStandardError().toStdString();
    QElapsedTimer took;
    took.start();
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(finished.wait(20000)) << "SIGTERM did not end the program";
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0);
}
