// The updater as it runs for a user: a real updater process beside its own update.ini, a real
// vrila, a web service and package download on 127.0.0.1, packages signed with a key made here.
#include "qor_commands.h"
#include "qor_package_sign.h"
#include "qor_signature.h"
#include "test_support_ui.h"
#include "upd_download.h"
#include "upd_run.h"
#include "upd_window.h"
#include "update_server.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <unistd.h>

namespace {

// The version the fake service offers in most tests. The verification cases sign for it, and the
// updater's log must show it after "=>".
const QString Offered = QStringLiteral("1.1.0.0");
// Serve answers only a GET for exactly this path. PackageUrl joins it to the server's host, so any
// other path, such as a redirection target, gets 404.
const QString PackagePath = QStringLiteral("/pkg/vrila-1.1.0.0.run");

// A package that shows whether it was ever started.
QByteArray MarkerPackage(const QString &folder)
{
    // When run, the script creates a "started" file in folder. The tests check that file to prove
    // a rejected or refused package was never executed.
    return "#!/bin/sh\ntouch '" + QDir(folder).filePath(QStringLiteral("started")).toUtf8() + "'\nexit 0\n";
}

// Signing works on a file, so the bytes are written into a temporary folder, signed in place and
// read back before the folder is removed. If signing fails, the test is marked failed and the
// unsigned bytes are returned.
QByteArray Signed(QByteArray package, const QByteArray &secret, const QString &version)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.run"));
    WriteFile(file, package);
    QString error;
    EXPECT_TRUE(qor::sign::SignPackageFile(file, secret, version, error)) << error.toStdString();
    return ReadFile(file);
}

// Lists only plain files ending in .run directly inside folder. An empty list after a run shows
// that any downloaded package was deleted.
QStringList PackagesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.run")}, QDir::Files);
}

// Each test gets a fresh key pair and a copy of the updater in FInstall. Beside it sits an
// update.ini naming FServer and the public key. The server's answers come from the F*Answer
// fields, read at each request, so a test steers the updater only by setting those fields before
// RunUpdater.
class UpdaterTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        // Init must succeed before any key is made; ASSERT stops SetUp otherwise.
        ASSERT_TRUE(qor::sign::Init());
        FKeys = qor::sign::MakeKeyPair();
        // A copy of the updater in a folder of the test: its update.ini is the test's, found
        // the way an installed one is found, beside the program.
        FUpdater = FInstall.filePath(QStringLiteral("updater"));
        // A copy is used so that the update.ini found beside the program is the one WriteIni
        // writes into FInstall.
        ASSERT_TRUE(QFile::copy(QStringLiteral(UPDATER_EXE), FUpdater));
        WriteIni(FServer.Host(), qor::sign::EncodeKey(FKeys.publicKey));
        // The lambda captures this, so each request is answered from whatever the test has put in
        // the fields at that moment.
        FServer.Answer = [this](const THttpRequest &request) { return Serve(request); };
    }

    void TearDown() override
    {
        // Any vrila or updater still running after a failed test is killed and waited for, up to 5
        // s, so it cannot outlive the fixture.
        for (QProcess *process : {&FVrila, &FRun})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        DataFolderTest::TearDown();
    }

    // Rewrites the whole file. An empty key yields "publisher_key=" with nothing after it, which
    // the "no publisher key installed" case relies on.
    void WriteIni(const QString &host, const QString &key)
    {
        WriteFile(FInstall.filePath(QStringLiteral("update.ini")),
                  "[main]\nupdate_host=" + host.toUtf8() + "\npublisher_key=" + key.toUtf8() + "\n");
    }

    THttpAnswer Serve(const THttpRequest &request)
    {
        if (request.operation == QLatin1String("qor_application_run"))
            return {200, SoapReturn(request.operation, QStringLiteral("OK"))};
        if (request.operation == QLatin1String("qor_application_getupdate"))
            return {200, FRawUpdateAnswer.isEmpty() ? SoapReturn(request.operation, FUpdateAnswer) : FRawUpdateAnswer};
        if (request.method == "GET" && request.path == PackagePath.toUtf8())
            return FPackageAnswer;
        return {404, QByteArray()};
    }

    QString PackageUrl() const { return QStringLiteral("http://") + FServer.Host() + PackagePath; }

    QProcessEnvironment Environment() const
    {
        // Child processes start from this environment. Offscreen needs no display, and HOME and
        // XDG_CONFIG_HOME point into the test's AppData folder.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), AppData());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), AppData());
        env.remove(QStringLiteral("APPDATA"));
        // The C locale's stamps: "d MMM yyyy HH:mm:ss".
        env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
        // LC_ALL and LC_TIME take precedence over LANG, so both are removed. Otherwise they could
        // change the stamp format that the end-to-end test parses with QLocale::c().
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_TIME"));
        // Not "elevated through pkexec": the channel is the one of the test's own runtime folder.
        env.remove(QStringLiteral("PKEXEC_UID"));
        env.remove(QStringLiteral("SUDO_UID"));
        return env;
    }

    // Starts the real program and waits up to 20 s until it answers a version request on its
    // channel. Its stderr is shown if it never does. Tests call this before RunUpdater when the
    // updater must find the program running.
    void StartVrila()
    {
        FVrila.setProcessEnvironment(Environment());
        FVrila.start(QStringLiteral(VRILA_EXE), QStringList());
        ASSERT_TRUE(FVrila.waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([this] { return !VrilaVersion().isEmpty(); }, 20000))
            << FVrila.readAllStandardError().toStdString();
    }

    // Empty when nothing answers as qor_vrila. StartVrila waits for this to become non-empty.
    static QString VrilaVersion() { return sendApplicationGetVersion(QStringLiteral("qor_vrila")); }

    // True only for a normal exit with code 0. A process still running is waited on for up to 20
    // s, and a timeout gives false.
    static bool Ended(QProcess &process)
    {
        if (process.state() != QProcess::NotRunning) {
            QSignalSpy finished(&process, &QProcess::finished);
            if (!finished.wait(20000))
                return false;
        }
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    // Runs the updater until its log shows aLastLine, then ends it as its own channel allows
    // (status 0 checked). Returns the messages of the log, each line's form checked.
    QStringList RunUpdater(const QStringList &arguments, const QString &aLastLine)
    {
        FOut.clear();
        FRun.setProcessEnvironment(Environment());
        FRun.setProcessChannelMode(QProcess::SeparateChannels);
        FRun.start(FUpdater, arguments);
        EXPECT_TRUE(FRun.waitForStarted(10000));
        // The tab before and the newline after make only a whole message equal to aLastLine stop
        // the wait. For example, "done" matches "\tdone\n" but not a message that merely begins
        // with "done".
        const QByteArray last = '\t' + aLastLine.toUtf8() + '\n';
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                FOut += FRun.readAllStandardOutput();
                return FOut.contains(last) || FRun.state() == QProcess::NotRunning;
            },
            30000))
            << FOut.constData();
        EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_updater")));
        EXPECT_TRUE(Ended(FRun)) << FRun.readAllStandardError().toStdString();
        // Picks up what was written between the last poll and the exit, so those lines are checked
        // too.
        FOut += FRun.readAllStandardOutput();
        // One or more characters other than "]" or tab inside brackets form the stamp, then a tab,
        // then the message.
        static const QRegularExpression form(QStringLiteral("^\\[([^\\]\\t]+)\\]\\t(.*)$"));
        QStringList messages;
        FStamps.clear();
        for (const QString &line : QString::fromUtf8(FOut).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto match = form.match(line);
            EXPECT_TRUE(match.hasMatch()) << line.toStdString();
            // A line that does not match still adds two empty captures, so FStamps[i] always
            // belongs to messages[i].
            FStamps << match.captured(1);
            messages << match.captured(2);
        }
        return messages;
    }

    // The first three lines of any run that has an appid. The host comes from update.ini, so the
    // "service down" case writes its own list with the dead host.
    QStringList Start() const
    {
        return {QStringLiteral("getting version of qor_vrila"),
                QStringLiteral("initializing communication with %1 servers").arg(FServer.Host()),
                QStringLiteral("getting version information from server")};
    }

    QTemporaryDir FInstall;
    QString FUpdater;
    qor::sign::TqorKeyPair FKeys;
    TUpdateServer FServer;
    QString FUpdateAnswer;
    QByteArray FRawUpdateAnswer; // the whole SOAP answer, when set
    // Starts at 404, so a test that never sets a package answer makes any package GET fail.
    THttpAnswer FPackageAnswer{404, QByteArray()};
    QProcess FVrila;
    QProcess FRun;
    QByteArray FOut;
    QStringList FStamps;
};

TEST_F(UpdaterTest, NewVersionIsFetchedCheckedStartedAndDeletedWhileTheProgramQuits)
{
    // Only root starts the package "elevated" without a consent prompt.
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting the package elevated needs a consent prompt here";
    // The maker's way: an install tree made into a signed package by the script.
    QTemporaryDir maker;
    const QString tree = maker.filePath(QStringLiteral("tree"));
    WriteFile(tree + QStringLiteral("/NEWS"), "Vrila 1.1.0.0\n");
    WriteFile(tree + QStringLiteral("/share/readme.txt"), "new readme\n");
    WriteFile(tree + QStringLiteral("/update.ini"), "[main]\nupdate_host=elsewhere.example\n");
    const QString secret = maker.filePath(QStringLiteral("test.secret"));
    // The secret key is written as encoded text into a file, for the script to use.
    WriteFile(secret, qor::sign::EncodeKey(FKeys.secretKey).toLatin1());
    QProcess script;
    QProcessEnvironment scriptEnv = QProcessEnvironment::systemEnvironment();
    // The script is handed the signing program's path in VRILA_SIGN.
    scriptEnv.insert(QStringLiteral("VRILA_SIGN"), QStringLiteral(VRILA_SIGN_EXE));
    script.setProcessEnvironment(scriptEnv);
    const QString package = maker.filePath(QStringLiteral("vrila-1.1.0.0.run"));
    // The script's arguments in order: install tree, offered version, secret key file and output
    // package.
    script.start(QStringLiteral("bash"), {QStringLiteral(VRILA_SOURCE_DIR "/scripts/make_update_package.sh"), tree,
                                          Offered, secret, package});
    ASSERT_TRUE(script.waitForFinished(30000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().toStdString();
    const QByteArray iniBefore = ReadFile(FInstall.filePath(QStringLiteral("update.ini")));

    // With vrila running, the updater sees the build's own version and must make the program quit
    // before the package runs.
    StartVrila();
    FUpdateAnswer = QStringLiteral("OK;%1;%2").arg(Offered, PackageUrl());
    // The package answer carries the script's output bytes unchanged.
    FPackageAnswer = {200, ReadFile(package), {{"Content-Type", "application/octet-stream"}}};

    // The package is on disk only between the download and its deletion: catch it there.
    QString seen;
    QFileDevice::Permissions seenPermissions;
    FRun.setProcessEnvironment(Environment());
    // The connection is made before RunUpdater, and qWaitFor processes events there, so this runs
    // at each burst of updater output. It records the first .run file found in FInstall and its
    // permissions, since the file exists only for a short while.
    QObject::connect(&FRun, &QProcess::readyReadStandardOutput, &FRun, [&] {
        if (seen.isEmpty() && !PackagesIn(FInstall.path()).isEmpty()) {
            seen = PackagesIn(FInstall.path()).first();
            seenPermissions = QFile::permissions(FInstall.filePath(seen));
        }
    });
    const QStringList log = RunUpdater({QStringLiteral("appid=qor_vrila")}, QStringLiteral("done"));

    // "terminating" comes before "unpacking", and "deleting" comes after it.
    const QStringList expected = Start() + QStringList{
                                               QStringLiteral("new version available " VRILA_PROJECT_VERSION " => 1.1.0.0"),
                                               QStringLiteral("downloading new version"),
                                               QStringLiteral("terminating qor_vrila"),
                                               QStringLiteral("unpacking update package"),
                                               QStringLiteral("deleting update package"),
                                               QStringLiteral("done"),
                                           };
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(Ended(FVrila)) << "vrila did not quit with status 0";
    // The pauses let the program quit before the package starts, and the package unpack.
    const int terminating = log.indexOf(QStringLiteral("terminating qor_vrila"));
    ASSERT_GE(terminating, 0);
    const QString stamp = QStringLiteral("d MMM yyyy HH:mm:ss");
    // Index i compares stamp i with stamp i+1: first "terminating" to "unpacking", then
    // "unpacking" to "deleting". A missing stamp becomes an empty string, parses invalid and fails
    // the ASSERT.
    for (int i : {terminating, terminating + 1}) {
        const QDateTime from = QLocale::c().toDateTime(FStamps.value(i), stamp);
        const QDateTime to = QLocale::c().toDateTime(FStamps.value(i + 1), stamp);
        ASSERT_TRUE(from.isValid() && to.isValid()) << FStamps.join(QLatin1Char('|')).toStdString();
        // Stamps have whole seconds, so a gap of at least 1, such as ...:05 to ...:06, shows a
        // pause between the two steps.
        EXPECT_GE(from.secsTo(to), 1) << log.value(i).toStdString();
    }

    // The saved package is named with 16 letters from A–Y or a–y plus ".run", not with the name in
    // the URL.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Ya-y]{16}\\.run$")).match(seen).hasMatch()) << seen.toStdString();
    // The current-user bits are masked away, and what remains must be exactly owner read, write
    // and execute. That means no group or other access.
    EXPECT_EQ(seenPermissions & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(PackagesIn(FInstall.path()), QStringList());
    // NEWS is polled for up to 10 s rather than read once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(FInstall.filePath(QStringLiteral("NEWS"))) == "Vrila 1.1.0.0\n"; }, 10000));
    EXPECT_EQ(ReadFile(FInstall.filePath(QStringLiteral("share/readme.txt"))), "new readme\n");
    // The tree's update.ini is not installed; the file stays byte for byte as before the run.
    EXPECT_EQ(ReadFile(FInstall.filePath(QStringLiteral("update.ini"))), iniBefore);

    QStringList asked;
    for (const THttpRequest &request : FServer.Requests)
        asked << QString::fromUtf8(request.method + ' ' + request.path) + QLatin1Char(' ') + request.operation + QLatin1Char(' ')
                     + QStringList(request.params.values()).join(QLatin1Char(','));
    EXPECT_EQ(asked, (QStringList{
                         QStringLiteral("POST /scripts/qor_services.php qor_application_run xsd:string|qor_updater"),
                         QStringLiteral("POST /scripts/qor_services.php qor_application_getupdate "
                                        "xsd:string|qor_vrila,xsd:string|" VRILA_PROJECT_VERSION),
                         QStringLiteral("GET ") + PackagePath + QStringLiteral("  "),
                     }));
}

TEST_F(UpdaterTest, EachFailureEndsTheRunWithItsLine)
{
    // The program to update is not running: its version is empty and the updater's own is asked.
    struct Case
    {
        const char *name;
        QStringList arguments;
        std::function<void()> arrange;
        QStringList log;
    };
    // The "service down" case writes this host into update.ini.
    const QString dead = DeadHost();
    const QStringList appid{QStringLiteral("appid=qor_vrila")};
    const QString url = PackageUrl();
    // Returns an arrange step that sets only FUpdateAnswer. FPackageAnswer is not reset between
    // cases, so it keeps whatever an earlier case left.
    const auto answer = [this](const QString &text) { return [this, text] { FUpdateAnswer = text; }; };
    const QString newer = QStringLiteral("new version available  => 1.1.0.0");
    // Cases run in order, and FUpdateAnswer and FPackageAnswer carry over. Each case that needs a
    // package answer sets its own.
    const Case cases[] = {
        {"no appid", {}, [] {}, {QStringLiteral("appid parameter not defined")}},
        {"up to date", appid, answer(QStringLiteral("OK;" VRILA_PROJECT_VERSION ";") + url),
         Start() << QStringLiteral("application is up to date!")},
        {"other status", appid, answer(QStringLiteral("ok;1.1.0.0;") + url),
         Start() << QStringLiteral("error connecting update servers! Please try again later!")},
        {"empty answer", appid, answer(QString()), Start() << QStringLiteral("unexpected error!")},
        {"service down", appid, [&] { WriteIni(dead, qor::sign::EncodeKey(FKeys.publicKey)); },
         {QStringLiteral("getting version of qor_vrila"),
          QStringLiteral("initializing communication with %1 servers").arg(dead),
          QStringLiteral("getting version information from server"), QStringLiteral("error connecting update server")}},
        {"no package address", appid, answer(QStringLiteral("OK;1.1.0.0;")),
         Start() << newer << QStringLiteral("updateurl is not defined")},
        {"package missing", appid,
         [&] {
             FUpdateAnswer = QStringLiteral("OK;1.1.0.0;") + url;
             FPackageAnswer = {404, QByteArray()};
         },
         Start() << newer << QStringLiteral("downloading new version")
                 << QStringLiteral("error downloading update; ResultCode = 404")},
        {"redirection", appid,
         [&] {
             FUpdateAnswer = QStringLiteral("OK;1.1.0.0;") + url;
             FPackageAnswer = {302, QByteArray(), {{"Location", "http://" + FServer.Host().toUtf8() + "/elsewhere.run"}}};
         },
         Start() << newer << QStringLiteral("downloading new version")
                 << QStringLiteral("error downloading update; ResultCode = 302")},
        {"redirection without a length, then the connection closed", appid,
         [&] {
             FUpdateAnswer = QStringLiteral("OK;1.1.0.0;") + url;
             FPackageAnswer = {0, {}, {}, [this](QTcpSocket *socket) {
                                   socket->write("HTTP/1.1 301 Moved\r\nLocation: http://" + FServer.Host().toUtf8()
                                                 + "/elsewhere.run\r\nConnection: close\r\n\r\n");
                                   socket->disconnectFromHost();
                               }};
         },
         Start() << newer << QStringLiteral("downloading new version")
                 << QStringLiteral("error downloading update; ResultCode = 301")},
        {"an answer nested 100,000 deep", appid, [&] { FRawUpdateAnswer = DeepSoapAnswer(100000); },
         Start() << QStringLiteral("error connecting update server")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the normal update.ini, an empty request record and no raw answer.
        // The "service down" case rewrites the ini after this.
        WriteIni(FServer.Host(), qor::sign::EncodeKey(FKeys.publicKey));
        FServer.Requests.clear();
        FRawUpdateAnswer.clear();
        c.arrange();
        // The last expected line is the one RunUpdater waits for.
        EXPECT_EQ(RunUpdater(c.arguments, c.log.last()), c.log);
        EXPECT_EQ(PackagesIn(FInstall.path()), QStringList());
        int gets = 0;
        for (const THttpRequest &request : FServer.Requests) {
            // No redirection target may be requested, and at most one GET may go out per run. A
            // retried or followed request would break one of these.
            EXPECT_NE(request.path, "/elsewhere.run") << "a redirection was followed";
            gets += request.method == "GET";
        }
        EXPECT_LE(gets, 1) << "the package was asked for more than once";
    }
}

// Each case serves the marker package changed in one way. The updater must reject it with the
// case's reason, leave no .run file, never start the marker, and leave vrila running at the same
// version.
TEST_F(UpdaterTest, PackageThatFailsVerificationIsDeletedNeverStartedAndTheProgramRunsOn)
{
    struct Case
    {
        const char *name;
        std::function<QByteArray(const QByteArray &package)> make;
        bool withKey;
        const char *reason;
    };
    const qor::sign::TqorKeyPair other = qor::sign::MakeKeyPair();
    const Case cases[] = {
        {"not signed", [](const QByteArray &p) { return p; }, true, "the package is not signed"},
        {"signed by someone else", [&](const QByteArray &p) { return Signed(p, other.secretKey, Offered); }, true,
         "the signature is not valid for the configured publisher"},
        {"changed after signing",
         [&](const QByteArray &p) {
             QByteArray signedPackage = Signed(p, FKeys.secretKey, Offered);
             // Flips the lowest bit of byte 12, within the script text, after signing.
             signedPackage[12] = signedPackage[12] ^ 0x01;
             return signedPackage;
         },
         true, "the signature is not valid for the configured publisher"},
        {"version read across a moved boundary",
         [&](const QByteArray &p) {
             QByteArray signedPackage = Signed(p, FKeys.secretKey, Offered);
             // The version's length field, one longer: the last package byte would join the version.
             signedPackage[signedPackage.size() - 64 - 8 - 1] = signedPackage[signedPackage.size() - 64 - 8 - 1] + 1;
             return signedPackage;
         },
         true, "the signature is not valid for the configured publisher"},
        {"signed for an older version", [&](const QByteArray &p) { return Signed(p, FKeys.secretKey, "1.0.5.0"); },
         true, "the package is signed for another version than the one offered"},
        {"no publisher key installed", [&](const QByteArray &p) { return Signed(p, FKeys.secretKey, Offered); }, false,
         "no publisher is configured in update.ini"},
    };
    StartVrila();
    // Read once and compared after each case, so a vrila that quit or was replaced would show.
    const QString version = VrilaVersion();
    FUpdateAnswer = QStringLiteral("OK;%1;%2").arg(Offered, PackageUrl());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty key makes the ini carry no publisher.
        WriteIni(FServer.Host(), c.withKey ? qor::sign::EncodeKey(FKeys.publicKey) : QString());
        FPackageAnswer = {200, c.make(MarkerPackage(FInstall.path()))};
        EXPECT_EQ(RunUpdater({QStringLiteral("appid=qor_vrila")}, QStringLiteral("update package failed verification: ") + QLatin1String(c.reason)),
                  Start() << QStringLiteral("new version available %1 => 1.1.0.0").arg(version)
                          << QStringLiteral("downloading new version")
                          << QStringLiteral("update package failed verification: ") + QLatin1String(c.reason));
        EXPECT_EQ(PackagesIn(FInstall.path()), QStringList());
        EXPECT_FALSE(QFileInfo::exists(FInstall.filePath(QStringLiteral("started"))));
        EXPECT_EQ(FVrila.state(), QProcess::Running);
        EXPECT_EQ(VrilaVersion(), version);
    }
    // A well signed one for the offered version passes the same check.
    WriteIni(FServer.Host(), qor::sign::EncodeKey(FKeys.publicKey));
    // Verifying a well-signed package with the same call, version and folder shows that the keys
    // and setup are sound. Each rejection above therefore comes from its own change.
    WriteFile(FInstall.filePath(QStringLiteral("good.bin")), Signed(MarkerPackage(FInstall.path()), FKeys.secretKey, Offered));
    EXPECT_EQ(qor::platform::VerifyUpdatePackage(FInstall.filePath(QStringLiteral("good.bin")), Offered, FInstall.path()),
              qor::platform::TqorPackageCheck::Valid);
}

// The program answers the channel but does not end when told to: nothing is installed over it.
TEST_F(UpdaterTest, ProgramThatDoesNotEndIsNotUpdatedOver)
{
    QStringList commands;
    QMutex lock;
    TqorChannelServer stubborn;
    ASSERT_TRUE(stubborn.Start(QStringLiteral("qor_vrila"), [&](const TqorMessage &request, TqorMessage &response) {
        {
            // Commands are recorded under lock, and the list is read at the end under the same
            // lock.
            QMutexLocker locked(&lock);
            commands << request.Text(QStringLiteral("Command"));
        }
        response.SetText(QStringLiteral("Result"), QStringLiteral("ok"));
        response.SetBytes(QStringLiteral("Data"), ListToText({QStringLiteral("version=1.0.0.0")}));
    }));
    FUpdateAnswer = QStringLiteral("OK;%1;%2").arg(Offered, PackageUrl());
    FPackageAnswer = {200, Signed(MarkerPackage(FInstall.path()), FKeys.secretKey, Offered)};
    // The run must stop with this line. No package may be left and the marker must never start.
    const QString refused = QStringLiteral("cannot confirm that qor_vrila has ended; the update is not installed");
    EXPECT_EQ(RunUpdater({QStringLiteral("appid=qor_vrila")}, refused),
              Start() << QStringLiteral("new version available 1.0.0.0 => 1.1.0.0") << QStringLiteral("downloading new version")
                      << QStringLiteral("terminating qor_vrila") << refused);
    EXPECT_EQ(PackagesIn(FInstall.path()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(FInstall.filePath(QStringLiteral("started"))));
    QMutexLocker locked(&lock);
    EXPECT_TRUE(commands.contains(QStringLiteral("qor_command_terminate"))) << commands.join(QLatin1Char(',')).toStdString();
}

// The pauses of the run are lower bounds. A coarse timer may fire up to 5 % early, depending on
// where in the second it starts, so each is started at such a point.
TEST(UpdaterPause, LastsAtLeastItsTime)
{
    // Each pause starts 60 ms or 560 ms into a second of the timers' clock.
    for (int phase : {60, 560}) {
        SCOPED_TRACE(phase);
        // The timers' clock, in milliseconds within its second.
        const auto at = [] { return QDeadlineTimer::current(Qt::PreciseTimer).deadline() % 1000; };
        // Spins in 200 µs sleeps until the clock is within 20 ms after phase. For 560, that is
        // from 560 up to 579.
        while (at() < phase || at() >= phase + 20)
            QThread::usleep(200);
        QElapsedTimer waited;
        waited.start();
        EXPECT_TRUE(WaitAtLeast(UPD_PAUSE_MS));
        // The cast to qint64 keeps UPD_PAUSE_MS × 1,000,000 from overflowing int.
        EXPECT_GE(waited.nsecsElapsed(), qint64(UPD_PAUSE_MS) * 1000000);
    }
}

class DownloadTest : public DataFolderTest
{
protected:
    // One DownloadOnce against FServer, with user agent "test", a 1 MiB body limit unless given
    // and 5000 ms of silence. Every call expects left to stay false.
    int Get(const QString &path, QByteArray &body, qint64 maxBody = 1 << 20)
    {
        TupdDownloadOptions options;
        options.userAgent = "test";
        options.maxBody = maxBody;
        options.silenceMs = 5000;
        bool left = false;
        const int code = DownloadOnce(QUrl(QStringLiteral("http://") + FServer.Host() + path), options, body, left);
        EXPECT_FALSE(left);
        return code;
    }

    // Writes aBytes as the whole answer and hangs up.
    static THttpAnswer Raw(const QByteArray &aBytes)
    {
        // Code 0 with a writer means the server sends aBytes exactly as given and closes. This
        // allows malformed or cut-off answers.
        return {0, {}, {}, [aBytes](QTcpSocket *socket) {
                    socket->write(aBytes);
                    socket->disconnectFromHost();
                }};
    }

    TUpdateServer FServer;
};

TEST_F(DownloadTest, OneGetGivesTheCodeAndOnlyAWholeBody)
{
    const QByteArray package(3000, 'p');
    struct Case
    {
        const char *name;
        THttpAnswer answer;
        int code;
        QByteArray body;
        qint64 maxBody = 1 << 20;
    };
    // Only a whole body is returned, with 200. A short body, a chunked one, one over maxBody,
    // non-HTTP text or silence all give 500. The "larger" case sends 3000 bytes against a 2000
    // limit.
    const Case cases[] = {
        {"with its length", {200, package}, 200, package},
        {"to the end of the connection", Raw("HTTP/1.1 200 OK\r\n\r\n" + package), 200, package},
        {"cut short of its length", Raw("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + package), 500, {}},
        {"chunked, which a 1.0 request never asks for", Raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"), 500, {}},
        {"larger than a package may be", {200, package}, 500, {}, 2000},
        {"not found", {404, "missing"}, 404, {}},
        {"no HTTP at all", Raw("hello\r\n\r\n"), 500, {}},
        {"hung up without a word", Raw(QByteArray()), 500, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // c is captured by reference, which holds while this iteration runs.
        FServer.Answer = [&c](const THttpRequest &) { return c.answer; };
        // Prefilled so that an expected empty body proves DownloadOnce cleared it rather than
        // leaving it untouched.
        QByteArray body = "left over";
        EXPECT_EQ(Get(QStringLiteral("/p.run"), body, c.maxBody), c.code);
        EXPECT_EQ(body, c.body);
    }
    // The last request shows what each Get sends: the path, a Host header equal to the server's
    // host and the given user agent.
    ASSERT_FALSE(FServer.Requests.isEmpty());
    EXPECT_EQ(FServer.Requests.last().method, "GET");
    EXPECT_EQ(FServer.Requests.last().path, "/p.run");
    EXPECT_EQ(FServer.Requests.last().headers.value("host"), FServer.Host().toUtf8());
    EXPECT_EQ(FServer.Requests.last().headers.value("user-agent"), "test");

    QByteArray body;
    bool left = false;
    for (const QString &url : {QStringLiteral("http://") + DeadHost() + QStringLiteral("/p.run"), QStringLiteral("file:///etc/passwd")}) {
        SCOPED_TRACE(url.toStdString());
        // A host that does not answer and a file: URL both give UPD_NO_RESPONSE.
        EXPECT_EQ(DownloadOnce(QUrl(url), {"test", 1 << 20, 5000}, body, left), UPD_NO_RESPONSE);
    }
}

// An HTTP layer that retries on its own sends the GET again when a redirection without a length
// ends with the connection: now and then, so many runs make it show.
TEST_F(DownloadTest, ARedirectionThatClosesIsAskedForOnce)
{
    FServer.Answer = [](const THttpRequest &) {
        // A redirection with no length that closes the connection. Its Location is never requested
        // here.
        return Raw("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/x\r\nConnection: close\r\n\r\n");
    };
    constexpr int Runs = 40;
    // 40 runs, because a retry shows only now and then. Each run must see 302.
    for (int run = 0; run < Runs; ++run) {
        QByteArray body;
        EXPECT_EQ(Get(QStringLiteral("/p.run"), body), 302);
    }
    // A retry goes out, and is answered, before the reply it belongs to ends.
    EXPECT_EQ(FServer.Requests.size(), Runs);
}

// The window itself, in this process: started without an appid it logs one line and lets go.
TEST_F(UpdaterTest, WindowWithoutAppIdShowsTheOneLineAndCloses)
{
    {
        // The window is built in this process with an empty appid. The inner block destroys it
        // before the fixture's TearDown.
        TfrmMain window{QString()};
        EXPECT_EQ(window.windowTitle(), QStringLiteral("QOR Updater"));
        // Fixed title and size, 489 × 330.
        EXPECT_EQ(window.size(), QSize(489, 330));
        auto *memLog = Find<QPlainTextEdit>(window, "memLog");
        auto *btnClose = Find<QPushButton>(window, "btnClose");
        EXPECT_EQ(btnClose->text(), QStringLiteral("Close"));
        // The log must have an accessible name.
        EXPECT_FALSE(memLog->accessibleName().isEmpty());
        window.show();
        // QTRY_VERIFY polls until the log has text and the close button is enabled.
        QTRY_VERIFY(!memLog->toPlainText().isEmpty());
        QTRY_VERIFY(btnClose->isEnabled());
        const QStringList lines = memLog->toPlainText().split(QLatin1Char('\n'));
        // Exactly one log line, in the stamped form, saying the appid is missing.
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\[[^\\]]+\\]\\tappid parameter not defined$")).match(lines.first()).hasMatch())
            << lines.first().toStdString();
        QTest::mouseClick(btnClose, Qt::LeftButton);
        // Clicking Close hides the window at once.
        EXPECT_FALSE(window.isVisible());
    }
}

} // namespace
