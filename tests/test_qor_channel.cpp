// The command channel over real local sockets, with a real receiving process.
#include "qor_channel.h"
#include "qor_services.h"
#include "qor_utils.h"
#include "test_support.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(ChannelMessage, ValuesSurviveAFrameAndEmptyOnesAreNotCarried)
{
    TqorMessage message;
    message.ID = NewId();
    message.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    message.SetBytes(QStringLiteral("Params"), QByteArray("a=1\r\n\0b", 8));
    message.SetText(QStringLiteral("Empty"), QString());
    message.SetBytes(QStringLiteral("NoBytes"), QByteArray());

    const auto back = TqorMessage::Decode(message.Encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ID, message.ID);
    EXPECT_EQ(back->Text(QStringLiteral("Command")), QStringLiteral("qor_command_getversion"));
    EXPECT_EQ(back->Bytes(QStringLiteral("Params")), QByteArray("a=1\r\n\0b", 8));
    EXPECT_FALSE(back->Carries(QStringLiteral("Empty")));
    EXPECT_FALSE(back->Carries(QStringLiteral("NoBytes")));
    EXPECT_EQ(back->Text(QStringLiteral("Missing")), QString());
}

TEST(ChannelMessage, MalformedPayloadsAreRefused)
{
    TqorMessage message;
    message.ID = QStringLiteral("ABCDEFGHIJKLMNOP");
    message.SetText(QStringLiteral("Command"), QStringLiteral("x"));
    const QByteArray good = message.Encode();
    QByteArray hugeLength = good;
    qToBigEndian<quint32>(0xFFFFFFF0u, hugeLength.data() + 4); // the ID's length
    QByteArray hugeCount = good;
    qToBigEndian<quint32>(0x7FFFFFFFu, hugeCount.data() + 4 + 4 + 16);
    QByteArray badKind = good;
    badKind[4 + 4 + 16 + 4] = 7;

    const std::pair<const char *, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"no magic", QByteArray("XXXX") + good.mid(4)},
        {"cut short", good.left(good.size() - 1)},
        {"trailing bytes", good + "!"},
        {"length past the end", hugeLength},
        {"count past the end", hugeCount},
        {"unknown kind", badKind},
    };
    for (const auto &[name, payload] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(TqorMessage::Decode(payload).has_value());
    }
    EXPECT_TRUE(TqorMessage::Decode(good).has_value());
}

TEST(ChannelListText, EntriesEndInCrLfAndAByteOrderMarkChoosesTheEncoding)
{
    EXPECT_EQ(ListToText({QStringLiteral("version=1.2.3.4")}), QByteArray("version=1.2.3.4\r\n"));
    EXPECT_EQ(ListToText({}), QByteArray());
    EXPECT_EQ(TextToList("version=1.2.3.4\r\nx=y\r\n"), (QStringList{"version=1.2.3.4", "x=y"}));
    EXPECT_EQ(TextToList("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(TextToList(QByteArray()), QStringList());
    EXPECT_EQ(TextToList("\xEF\xBB\xBFname=J\xC3\xBCrgen\r\n"), QStringList{QStringLiteral("name=J\u00FCrgen")});
    EXPECT_EQ(TextToList(QByteArray("\xFF\xFEv\0=\0" "1\0\r\0\n\0", 12)), QStringList{QStringLiteral("v=1")});
    EXPECT_EQ(ListValue({QStringLiteral("a=1"), QStringLiteral("version=2.0.0.0")}, QStringLiteral("version")),
              QStringLiteral("2.0.0.0"));
    EXPECT_EQ(ListValue({QStringLiteral("versions=9")}, QStringLiteral("version")), QString());
}

// A real receiving program: the peer process, listening under its own server name.
class ChannelTest : public DataFolderTest
{
protected:
    void TearDown() override
    {
        if (FPeer.state() != QProcess::NotRunning) {
            FPeer.kill();
            FPeer.waitForFinished(5000);
        }
        DataFolderTest::TearDown();
    }

    // Returns the version the peer reports; empty when it did not come up.
    QString StartPeer(const QString &server)
    {
        FPeer.setProgram(QStringLiteral(QOR_CHANNEL_PEER));
        FPeer.setArguments({server, AppData()});
        FPeer.start();
        if (!FPeer.waitForStarted(10000))
            return QString();
        QByteArray out;
        while (!out.contains('\n') && FPeer.waitForReadyRead(10000))
            out += FPeer.readAllStandardOutput();
        out = out.trimmed();
        return out.startsWith("ready ") ? QString::fromUtf8(out.mid(6)) : QString();
    }

    bool PeerExitedCleanly()
    {
        if (FPeer.state() != QProcess::NotRunning) {
            QSignalSpy finished(&FPeer, &QProcess::finished);
            if (!finished.wait(10000))
                return false;
        }
        return FPeer.exitStatus() == QProcess::NormalExit && FPeer.exitCode() == 0;
    }

    TqorServices &Sender()
    {
        if (!FSender)
            FSender = std::make_unique<TqorServices>(QStringLiteral("qor_updater"), QStringLiteral("1.0.0.0"), AppData());
        return *FSender;
    }

    QProcess FPeer;
    std::unique_ptr<TqorServices> FSender;
};

TEST_F(ChannelTest, CommandsToAProgramThatIsNotRunningFail)
{
    EXPECT_FALSE(Sender().sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), QString());
    QStringList response{QStringLiteral("untouched")};
    EXPECT_FALSE(Sender().sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("qor_command_update"),
                                                 {}, response));
    EXPECT_EQ(response, QStringList{QStringLiteral("untouched")});
}

TEST_F(ChannelTest, RunningProgramAnswersAndQuitsOnTerminate)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty()) << FPeer.readAllStandardError().toStdString();

    EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    // Names count exactly: capitals are some other command, answered "ok" and ignored.
    QStringList ignored;
    EXPECT_TRUE(Sender().sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("QOR_COMMAND_TERMINATE"),
                                                {}, ignored));
    EXPECT_TRUE(Sender().sendApplicationUpdate(QStringLiteral("qor_vrila")));
    QStringList response{QStringLiteral("stale")};
    EXPECT_TRUE(Sender().sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("no_such_command"), {},
                                                response));
    EXPECT_EQ(response, QStringList());
    EXPECT_EQ(FPeer.state(), QProcess::Running);

    EXPECT_TRUE(Sender().sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(PeerExitedCleanly());
    EXPECT_FALSE(Sender().sendApplicationTerminate(QStringLiteral("qor_vrila")));
}

TEST_F(ChannelTest, GarbageFramesAreDroppedAndTheServerGoesOnAnswering)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());

    QByteArray bigLength(4, '\0');
    qToBigEndian<quint32>(0xFFFFFFFFu, bigLength.data());
    QByteArray junkPayload(4, '\0');
    qToBigEndian<quint32>(8u, junkPayload.data());
    junkPayload += "junkjunk";
    const std::pair<const char *, QByteArray> garbage[] = {
        {"oversized length", bigLength + "xxxx"},
        {"payload that is no message", junkPayload},
        {"two frames at once", junkPayload + junkPayload},
    };
    for (const auto &[name, bytes] : garbage) {
        SCOPED_TRACE(name);
        QLocalSocket raw;
        raw.connectToServer(ChannelClientPath(QStringLiteral("qor_vrila")));
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(bytes);
        ASSERT_TRUE(raw.waitForBytesWritten(5000));
        // The server hangs up without an answer.
        EXPECT_TRUE(QTest::qWaitFor([&] { return raw.state() == QLocalSocket::UnconnectedState; }, 10000));
        EXPECT_EQ(raw.readAll(), QByteArray());
        EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    }
}

TEST_F(ChannelTest, SeveralClientsAtOnce)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());
    constexpr int Clients = 8;
    std::vector<QStringList> answers(Clients);
    TqorServices &sender = Sender();
    std::vector<std::thread> threads;
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([&sender, i, &answers] {
            for (int n = 0; n < 5; ++n)
                answers[i] << sender.sendApplicationGetVersion(QStringLiteral("qor_vrila"));
        });
    for (std::thread &thread : threads)
        thread.join();
    for (const QStringList &answer : answers)
        EXPECT_EQ(answer, QStringList(5, version));
}

TEST_F(ChannelTest, SecondServerDoesNotTakeTheNameOfALiveOne)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());
    TqorServices second(QStringLiteral("qor_vrila"), QStringLiteral("9.9.9.9"), AppData());
    EXPECT_FALSE(second.IsChannelListening());
    EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    EXPECT_TRUE(Sender().sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(PeerExitedCleanly());
}

TEST_F(ChannelTest, SocketLeftByAServerThatIsGoneIsTakenOver)
{
    const QString path = ChannelServerPath(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(path.isEmpty());
    // A bound socket nobody listens on, as a crashed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    TqorServices services(QStringLiteral("qor_vrila"), QStringLiteral("1.0.0.0"), AppData());
    EXPECT_TRUE(services.IsChannelListening());
    EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), GetAppVersion());
    // Only the owner may use the socket.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

TEST_F(ChannelTest, AnAnswerThatNeverComesEndsAsFailure)
{
    // Accepts at the socket level and never answers.
    QLocalServer silent;
    ASSERT_TRUE(silent.listen(ChannelServerPath(QStringLiteral("qor_silent"))));
    TqorMessage request;
    request.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    TqorMessage response;
    EXPECT_FALSE(ChannelExchange(silent.fullServerName(), request, response, 5000, 300));
}

// What the other end answers decides: "ok" in any letter case gives its data back, anything else
// is a failure that leaves the caller's list as it was.
TEST_F(ChannelTest, OnlyAnOkAnswerCountsAndBringsItsData)
{
    struct Case { const char *result; bool ok; };
    for (const Case &c : {Case{"ok", true}, Case{"OK", true}, Case{"failed", false}, Case{"", false}}) {
        TqorChannelServer server;
        ASSERT_TRUE(server.Start(QStringLiteral("qor_answers"), [&c](const TqorMessage &, TqorMessage &response) {
            response.SetText(QStringLiteral("Result"), QString::fromLatin1(c.result));
            response.SetBytes(QStringLiteral("Data"), ListToText({QStringLiteral("version=9.9")}));
        }));
        QStringList answer{QStringLiteral("untouched")};
        EXPECT_EQ(Sender().sendApplicationCommand(QStringLiteral("qor_answers"), QStringLiteral("qor_command_getversion"), {},
                                                  answer),
                  c.ok)
            << c.result;
        EXPECT_EQ(answer, c.ok ? QStringList{QStringLiteral("version=9.9")} : QStringList{QStringLiteral("untouched")})
            << c.result;
    }
}

TEST_F(ChannelTest, ElevatedClientReachesOnlyTheServerOfTheUserWhoStartedIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only meaningful when run as root";
    TqorServices own(QStringLiteral("qor_vrila"), QStringLiteral("1.0.0.0"), AppData());
    ASSERT_TRUE(own.IsChannelListening());
    // Run "through pkexec" by a user that has no channel: root's own server is not reached.
    qputenv("PKEXEC_UID", "4242");
    const QString path = ChannelClientPath(QStringLiteral("qor_vrila"));
    const QString version = Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila"));
    qunsetenv("PKEXEC_UID");
    EXPECT_EQ(path, QString());
    EXPECT_EQ(version, QString());
    EXPECT_EQ(Sender().sendApplicationGetVersion(QStringLiteral("qor_vrila")), GetAppVersion());
}

} // namespace
