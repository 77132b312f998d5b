// The command channel over real local sockets, with a real receiving process.
#include "qor_channel.h"
#include "qor_commands.h"
#include "qor_utils.h"
#include "test_support.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QThread>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>
#include <atomic>
#include <thread>

#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

TEST(ChannelMessage, ValuesSurviveAFrameAndEmptyOnesAreNotCarried)
{
    // A round trip through Encode and Decode, where the value kinds have to come back intact and
    // values set empty must be left out of the encoding.
    TqorMessage message;
    message.ID = NewId();
    message.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    // The explicit size 8 keeps the embedded NUL and everything after it, so this checks that
    // bytes are carried by their length, CR LF and NUL included.
    message.SetBytes(QStringLiteral("Params"), QByteArray("a=1\r\n\0b", 8));
    message.SetText(QStringLiteral("Empty"), QString());
    message.SetBytes(QStringLiteral("NoBytes"), QByteArray());

    // Decode returns an empty optional when it refuses a payload, so has_value is the whole
    // verdict.
    const auto back = TqorMessage::Decode(message.Encode());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ID, message.ID);
    EXPECT_EQ(back->Text(QStringLiteral("Command")), QStringLiteral("qor_command_getversion"));
    EXPECT_EQ(back->Bytes(QStringLiteral("Params")), QByteArray("a=1\r\n\0b", 8));
    EXPECT_FALSE(back->Carries(QStringLiteral("Empty")));
    EXPECT_FALSE(back->Carries(QStringLiteral("NoBytes")));
    // A key that was never set reads back as an empty string, the same as one that was set empty
    // and not carried.
    EXPECT_EQ(back->Text(QStringLiteral("Missing")), QString());
}

TEST(ChannelMessage, MalformedPayloadsAreRefused)
{
    TqorMessage message;
    // A 16-character ID fixes the offsets used below. The payload starts with 4 bytes of magic,
    // then the ID's 4-byte length and its 16 bytes, so the 4 bytes at offset 24 are written as a
    // count and the byte at 28 as a kind.
    message.ID = QStringLiteral("ABCDEFGHIJKLMNOP");
    message.SetText(QStringLiteral("Command"), QStringLiteral("x"));
    const QByteArray good = message.Encode();
    QByteArray hugeLength = good;
    // An ID length near 4 GiB in a payload of a few dozen bytes has to be refused instead of being
    // read past the end.
    qToBigEndian<quint32>(0xFFFFFFF0u, hugeLength.data() + 4); // the ID's length
    QByteArray hugeCount = good;
    // About two billion entries cannot fit in the bytes that remain, so Decode must refuse the
    // payload rather than try to read or reserve them.
    qToBigEndian<quint32>(0x7FFFFFFFu, hugeCount.data() + 4 + 4 + 16);
    QByteArray badKind = good;
    // 7 is not one of the kinds that SetText and SetBytes make the encoder write.
    badKind[4 + 4 + 16 + 4] = 7;

    // Each case differs from the good encoding in one way only, so each refusal is caused by that
    // change.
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
    // The unchanged encoding still decodes, which shows the refusals above come from the edits and
    // not from the message itself.
    EXPECT_TRUE(TqorMessage::Decode(good).has_value());
}

// Each entry of ListToText is followed by CR LF, the last one included, so an empty list gives no
// bytes at all; TextToList splits on CR LF and drops the final empty piece.
TEST(ChannelListText, EntriesEndInCrLfAndAByteOrderMarkChoosesTheEncoding)
{
    EXPECT_EQ(ListToText({QStringLiteral("version=1.2.3.4")}), QByteArray("version=1.2.3.4\r\n"));
    EXPECT_EQ(ListToText({}), QByteArray());
    EXPECT_EQ(TextToList("version=1.2.3.4\r\nx=y\r\n"), (QStringList{"version=1.2.3.4", "x=y"}));
    // An empty line between two CR LFs stays an empty entry, and a last line without CR LF is
    // still an entry.
    EXPECT_EQ(TextToList("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(TextToList(QByteArray()), QStringList());
    // A UTF-8 byte order mark is dropped and the rest is read as UTF-8, so the two bytes C3 BC
    // become one ü.
    EXPECT_EQ(TextToList("\xEF\xBB\xBFname=J\xC3\xBCrgen\r\n"), QStringList{QStringLiteral("name=J\u00FCrgen")});
    // FF FE selects UTF-16 little endian. The 12 bytes are the mark plus five two-byte characters
    // "v=1\r\n". The literal is split after "=\0" so that "\0" and "1" are not read as one octal
    // escape.
    EXPECT_EQ(TextToList(QByteArray("\xFF\xFEv\0=\0" "1\0\r\0\n\0", 12)), QStringList{QStringLiteral("v=1")});
    // ListValue gives the text after "key=" in the entry whose key matches.
    EXPECT_EQ(ListValue({QStringLiteral("a=1"), QStringLiteral("version=2.0.0.0")}, QStringLiteral("version")),
              QStringLiteral("2.0.0.0"));
    // Here "versions" does not match "version", so the key has to match in full and not only as a
    // prefix.
    EXPECT_EQ(ListValue({QStringLiteral("versions=9")}, QStringLiteral("version")), QString());
}

// A real receiving program: the peer process, listening under its own server name.
class ChannelTest : public DataFolderTest
{
protected:
    // A peer left running by a failed test is killed and given up to 5 s to end, before the base
    // class tears down.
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
        // The path of the peer program comes from a build-time macro, and the server name is its
        // only argument.
        FPeer.setProgram(QStringLiteral(QOR_CHANNEL_PEER));
        FPeer.setArguments({server});
        FPeer.start();
        if (!FPeer.waitForStarted(10000))
            return QString();
        QByteArray out;
        while (!out.contains('\n') && FPeer.waitForReadyRead(10000))
            out += FPeer.readAllStandardOutput();
        out = out.trimmed();
        return out.startsWith("ready ") ? QString::fromUtf8(out.mid(6)) : QString();
    }

    // Waits up to 10 s for the peer to end if it is still running. It is true only for a normal
    // exit with code 0, so a crash, a kill or a timeout all count as false.
    bool PeerExitedCleanly()
    {
        if (FPeer.state() != QProcess::NotRunning) {
            // The spy runs an event loop while it waits, which is what lets QProcess deliver the
            // finished signal.
            QSignalSpy finished(&FPeer, &QProcess::finished);
            if (!finished.wait(10000))
                return false;
        }
        return FPeer.exitStatus() == QProcess::NormalExit && FPeer.exitCode() == 0;
    }

    QProcess FPeer;
};

// With no peer listening under the name, all three calls fail, and the caller's response list
// keeps what it held.
TEST_F(ChannelTest, CommandsToAProgramThatIsNotRunningFail)
{
    EXPECT_FALSE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), QString());
    QStringList response{QStringLiteral("untouched")};
    EXPECT_FALSE(sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("qor_command_update"), {},
                                       response));
    EXPECT_EQ(response, QStringList{QStringLiteral("untouched")});
}

// One peer serves the whole life cycle: it answers, ignores unknown commands, and ends on
// terminate only.
TEST_F(ChannelTest, RunningProgramAnswersAndQuitsOnTerminate)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty()) << FPeer.readAllStandardError().toStdString();

    // The version from the channel has to match the one the peer printed on start-up.
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    // Names count exactly: capitals are some other command, answered "ok" and ignored.
    QStringList ignored;
    EXPECT_TRUE(sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("QOR_COMMAND_TERMINATE"), {},
                                       ignored));
    EXPECT_TRUE(sendApplicationUpdate(QStringLiteral("qor_vrila")));
    // An unknown command still succeeds and replaces the list with an empty one. A failure, by
    // contrast, leaves the list as it was.
    QStringList response{QStringLiteral("stale")};
    EXPECT_TRUE(sendApplicationCommand(QStringLiteral("qor_vrila"), QStringLiteral("no_such_command"), {},
                                       response));
    EXPECT_EQ(response, QStringList());
    // The peer is still running, so the upper-case terminate was not taken as the real one.
    EXPECT_EQ(FPeer.state(), QProcess::Running);

    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(PeerExitedCleanly());
    // Once the peer has gone, nothing listens under the name, so a second terminate fails.
    EXPECT_FALSE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
}

// A get-version request whose frame is exactly aSize bytes of payload.
QByteArray RequestFrameOfPayload(quint32 aSize)
{
    // Measures the encoding with a 1-byte Params, then grows Params so that the payload is exactly
    // aSize bytes. For example, if it measures 90 bytes and aSize is 100, Params becomes 11 bytes.
    // This relies on the encoding growing byte for byte with the Params length, and on aSize being
    // at least the measured size minus one.
    TqorMessage request;
    request.ID = QStringLiteral("ABCDEFGHIJKLMNOP");
    request.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    request.SetBytes(QStringLiteral("Params"), QByteArray(1, 'x'));
    const qsizetype small = request.Encode().size();
    request.SetBytes(QStringLiteral("Params"), QByteArray(aSize - small + 1, 'x'));
    const QByteArray frame = FrameMessage(request);
    // FrameMessage adds a 4-byte length in front of the payload, and this check confirms the
    // growth assumption held.
    EXPECT_EQ(frame.size(), 4 + qsizetype(aSize));
    return frame;
}

// ReadFrame sorts a buffer into three results. It is Incomplete until the length and its whole
// payload are there, Message when the buffer is exactly one valid frame, and Bad otherwise.
TEST(ChannelFrame, OneWholeMessageUpToTheLimitAndNothingAfterIt)
{
    TqorMessage small;
    small.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    const QByteArray frame = FrameMessage(small);
    // This buffer is only the 4 length bytes, yet it is expected to be Bad, not Incomplete. A
    // length over the limit is refused before any payload arrives.
    QByteArray overLimit(4, '\0');
    qToBigEndian<quint32>(QOR_CHANNEL_MAX_FRAME + 1, overLimit.data());
    // The length is honest and the 4 payload bytes are all there, but "junk" does not decode as a
    // message.
    QByteArray noMessage(4, '\0');
    qToBigEndian<quint32>(4u, noMessage.data());
    noMessage += "junk";
    const struct
    {
        const char *name;
        QByteArray bytes;
        TqorFrameRead read;
    } cases[] = {
        {"nothing", QByteArray(), TqorFrameRead::Incomplete},
        {"part of the length", frame.left(3), TqorFrameRead::Incomplete},
        {"cut short", frame.left(frame.size() - 1), TqorFrameRead::Incomplete},
        {"a whole frame", frame, TqorFrameRead::Message},
        {"exactly the limit", RequestFrameOfPayload(QOR_CHANNEL_MAX_FRAME), TqorFrameRead::Message},
        {"a length over the limit", overLimit, TqorFrameRead::Bad},
        {"a frame followed by junk", frame + "junk", TqorFrameRead::Bad},
        {"two frames", frame + frame, TqorFrameRead::Bad},
        {"a payload that is no message", noMessage, TqorFrameRead::Bad},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TqorMessage message;
        EXPECT_EQ(ReadFrame(c.bytes, message), c.read);
        // Both sources of whole frames carry the get-version command, so a Message result is also
        // checked for its content.
        if (c.read == TqorFrameRead::Message) {
            EXPECT_EQ(message.Text(QStringLiteral("Command")), QStringLiteral("qor_command_getversion"));
        }
    }
}

// Bad input sent over raw sockets to the peer: for each one, the server has to hang up and then go
// on serving real clients.
TEST_F(ChannelTest, GarbageFramesAreDroppedAndTheServerGoesOnAnswering)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());

    // A length of 0xFFFFFFFF followed by 4 bytes. The server must hang up, not wait for gigabytes
    // that will never come.
    QByteArray bigLength(4, '\0');
    qToBigEndian<quint32>(0xFFFFFFFFu, bigLength.data());
    QByteArray junkPayload(4, '\0');
    qToBigEndian<quint32>(8u, junkPayload.data());
    junkPayload += "junkjunk";
    TqorMessage getVersion;
    getVersion.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    // The bool says whether the server is expected to answer before it hangs up.
    const std::tuple<const char *, QByteArray, bool> cases[] = {
        {"oversized length", bigLength + "xxxx", false},
        {"payload that is no message", junkPayload, false},
        {"two frames at once", junkPayload + junkPayload, false},
        {"a request followed by junk", FrameMessage(getVersion) + "junk", false},
        {"a request one byte over the limit", RequestFrameOfPayload(QOR_CHANNEL_MAX_FRAME + 1), false},
        {"a request of exactly the limit", RequestFrameOfPayload(QOR_CHANNEL_MAX_FRAME), true},
    };
    for (const auto &[name, bytes, answered] : cases) {
        SCOPED_TRACE(name);
        QLocalSocket raw;
        // A bare QLocalSocket sends the exact bytes, which the client functions would never
        // produce.
        raw.connectToServer(ChannelClientPath(QStringLiteral("qor_vrila")));
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(bytes);
        // The server hangs up, after its answer or without one.
        QByteArray received;
        // qWaitFor runs the event loop, so data is read as it arrives until the server closes the
        // connection. The last readAll picks up whatever came with the final event.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                received += raw.readAll();
                return raw.state() == QLocalSocket::UnconnectedState;
            },
            10000));
        received += raw.readAll();
        TqorMessage response;
        if (answered) {
            // Only the request of exactly the limit is answered: one frame with Result "ok" and
            // Data holding the version entry.
            ASSERT_EQ(ReadFrame(received, response), TqorFrameRead::Message);
            EXPECT_EQ(response.Text(QStringLiteral("Result")), QStringLiteral("ok"));
            EXPECT_EQ(TextToList(response.Bytes(QStringLiteral("Data"))), QStringList{QStringLiteral("version=") + version});
        } else {
            // Refused input gets no bytes at all, not even an error frame.
            EXPECT_EQ(received, QByteArray());
        }
        // After every bad connection a normal client is still answered, so no case brought the
        // server down.
        EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    }
}

// Connections that never send a request (one user's program gone wrong, or someone making a
// point) must not lock the program's own updater out.
TEST_F(ChannelTest, IdleConnectionsDoNotLockOthersOut)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());
    // All sockets stay open until the vector is destroyed at the end of the test, so each round
    // adds to the ones before it.
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // Silent ones, and ones that send half a request and stop.
    for (const QByteArray &sent : {QByteArray(), QByteArray(2, '\0'), QByteArray()}) {
        SCOPED_TRACE(sent.size());
        for (int i = 0; i < 100; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(ChannelClientPath(QStringLiteral("qor_vrila")));
            ASSERT_TRUE(idle.back()->waitForConnected(5000));
            idle.back()->write(sent);
            idle.back()->flush();
        }
        EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    }
    // Terminate still gets through and the peer exits cleanly with all 300 idle connections open.
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
    EXPECT_TRUE(PeerExitedCleanly());
}

// A handler that waits long (a sync on a silent server) holds up no other request, more of them than
// there are cores included, and learns when its caller leaves (Ctrl+C), so that its worker is free again.
TEST_F(ChannelTest, AWaitingHandlerHoldsUpNoOtherAndLearnsWhenItsCallerLeaves)
{
    // Counters written by the handlers and read by the test thread while it waits, hence atomic.
    std::atomic_int waiting{0};
    std::atomic_int freed{0};
    TqorChannelServer server;
    // The server runs in this process. A "wait" handler polls ChannelCallerLeft every 10 ms for up
    // to 20 s, is counted in waiting while it polls, and is counted in freed only when it stopped
    // because its caller left.
    ASSERT_TRUE(server.Start(QStringLiteral("qor_waits"), [&](const TqorMessage &request, TqorMessage &response) {
        if (request.Text(QStringLiteral("Command")) == QLatin1String("wait")) {
            ++waiting;
            const QDeadlineTimer deadline(20000);
            while (!ChannelCallerLeft() && !deadline.hasExpired())
                QThread::msleep(10);
            if (ChannelCallerLeft())
                ++freed;
            --waiting;
        }
        response.SetText(QStringLiteral("Result"), QStringLiteral("ok"));
    }));
    // On the test thread, outside any handler, ChannelCallerLeft has to report false.
    EXPECT_FALSE(ChannelCallerLeft()) << "outside a handler nobody has left";
    const QString path = ChannelClientPath(QStringLiteral("qor_waits"));
    constexpr int Waiting = 6;
    TqorMessage wait;
    wait.SetText(QStringLiteral("Command"), QStringLiteral("wait"));
    std::vector<std::unique_ptr<QLocalSocket>> callers;
    for (int i = 0; i < Waiting; ++i) {
        callers.push_back(std::make_unique<QLocalSocket>());
        callers.back()->connectToServer(path);
        ASSERT_TRUE(callers.back()->waitForConnected(5000));
        callers.back()->write(FrameMessage(wait));
        callers.back()->flush();
    }
    // All six handlers must be waiting at the same time, which shows the requests are handled at
    // once and not one after another.
    EXPECT_TRUE(QTest::qWaitFor([&] { return waiting == Waiting; }, 5000)) << waiting << " of them wait";

    TqorMessage quick;
    quick.SetText(QStringLiteral("Command"), QStringLiteral("quick"));
    TqorMessage answer;
    // A seventh request, one that does not wait, is answered while all six are still held.
    EXPECT_TRUE(ChannelExchange(path, quick, answer, 5000, 5000));
    EXPECT_EQ(answer.Text(QStringLiteral("Result")), QStringLiteral("ok"));

    // Aborting drops each connection at once. Each handler then has to notice through
    // ChannelCallerLeft within 5 s, long before its own 20 s deadline, or freed falls short.
    for (const auto &caller : callers)
        caller->abort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return freed == Waiting; }, 5000)) << freed << " of them were freed";
    server.Stop();
}

TEST_F(ChannelTest, SeveralClientsAtOnce)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());
    constexpr int Clients = 8;
    // Each thread writes only its own element of answers, so the threads need no lock, and join
    // comes before any read.
    std::vector<QStringList> answers(Clients);
    std::vector<std::thread> threads;
    // Eight threads, each making five calls one after another, so up to eight requests overlap at
    // the peer.
    for (int i = 0; i < Clients; ++i)
        threads.emplace_back([i, &answers] {
            for (int n = 0; n < 5; ++n)
                answers[i] << sendApplicationGetVersion(QStringLiteral("qor_vrila"));
        });
    for (std::thread &thread : threads)
        thread.join();
    // Every one of the 40 calls has to return the peer's version.
    for (const QStringList &answer : answers)
        EXPECT_EQ(answer, QStringList(5, version));
}

TEST_F(ChannelTest, SecondServerDoesNotTakeTheNameOfALiveOne)
{
    const QString version = StartPeer(QStringLiteral("qor_vrila"));
    ASSERT_FALSE(version.isEmpty());
    // A second server that asks for the name of a live one must not listen. The peer still answers
    // afterwards, so its socket was neither removed nor replaced.
    TqorCommandServer second(QStringLiteral("qor_vrila"));
    EXPECT_FALSE(second.IsChannelListening());
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), version);
    EXPECT_TRUE(sendApplicationTerminate(QStringLiteral("qor_vrila")));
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
    // qstrncpy cuts the path to fit sun_path and always ends it with a NUL.
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof(address.sun_path));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));

    // The new server replaces the stale file and answers. It reports this process's own version,
    // since the server runs here.
    TqorCommandServer services(QStringLiteral("qor_vrila"));
    EXPECT_TRUE(services.IsChannelListening());
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), GetAppVersion());
    // Only the owner may use the socket.
    EXPECT_EQ(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ReadGroup
                                          | QFileDevice::WriteGroup),
              QFileDevice::Permissions());
}

TEST_F(ChannelTest, AnAnswerThatNeverComesEndsAsFailure)
{
    // Accepts at the socket level and never answers.
    QLocalServer silent;
    // The silent server listens on the full path the channel would use, and fullServerName hands
    // that same path to the client.
    ASSERT_TRUE(silent.listen(ChannelServerPath(QStringLiteral("qor_silent"))));
    TqorMessage request;
    request.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    TqorMessage response;
    // Nothing ever comes back on the connection, so ChannelExchange has to give up and return
    // false instead of blocking.
    EXPECT_FALSE(ChannelExchange(silent.fullServerName(), request, response, 5000, 300));
}

// What the other end answers decides: "ok" in any letter case gives its data back, anything else
// is a failure that leaves the caller's list as it was.
TEST_F(ChannelTest, OnlyAnOkAnswerCountsAndBringsItsData)
{
    // Each pass starts a new server under the same name, and its handler answers with the given
    // Result and a Data list of one entry.
    struct Case { const char *result; bool ok; };
    for (const Case &c : {Case{"ok", true}, Case{"OK", true}, Case{"failed", false}, Case{"", false}}) {
        // The server is destroyed at the end of each pass, so the next pass's Start takes the name
        // afresh.
        TqorChannelServer server;
        ASSERT_TRUE(server.Start(QStringLiteral("qor_answers"), [&c](const TqorMessage &, TqorMessage &response) {
            response.SetText(QStringLiteral("Result"), QString::fromLatin1(c.result));
            response.SetBytes(QStringLiteral("Data"), ListToText({QStringLiteral("version=9.9")}));
        }));
        // The "untouched" marker shows whether a failure left the caller's list as it was.
        QStringList answer{QStringLiteral("untouched")};
        EXPECT_EQ(sendApplicationCommand(QStringLiteral("qor_answers"), QStringLiteral("qor_command_getversion"), {},
                                         answer),
                  c.ok)
            << c.result;
        EXPECT_EQ(answer, c.ok ? QStringList{QStringLiteral("version=9.9")} : QStringList{QStringLiteral("untouched")})
            << c.result;
    }
}

TEST_F(ChannelTest, ElevatedClientReachesOnlyTheServerOfTheUserWhoStartedIt)
{
    // Runs only as root, because it checks how the root server and the elevated client behave.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only meaningful when run as root";
    // Root's own server, listening under the name, is the one that must not be reached while
    // PKEXEC_UID names another user.
    TqorCommandServer own(QStringLiteral("qor_vrila"));
    ASSERT_TRUE(own.IsChannelListening());
    // Run "through pkexec" by a user that has no channel: root's own server is not reached.
    qputenv("PKEXEC_UID", "4242");
    // With PKEXEC_UID set, the client looks for the channel of that user rather than root's, finds
    // none, and gets an empty path.
    const QString path = ChannelClientPath(QStringLiteral("qor_vrila"));
    const QString version = sendApplicationGetVersion(QStringLiteral("qor_vrila"));
    // The variable is unset right after the two calls and before any check, so that no failing
    // check can leave it set for the last call or for later tests.
    qunsetenv("PKEXEC_UID");
    EXPECT_EQ(path, QString());
    EXPECT_EQ(version, QString());
    // Without the variable, root reaches its own server again.
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), GetAppVersion());
}

// A folder opened up by mistake lets another user reach the socket: the server still answers only
// its own user (and the administrator, as whom the updater runs).
TEST_F(ChannelTest, AnotherUsersRequestIsDroppedUnanswered)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user can be played only as root";
    TqorCommandServer own(QStringLiteral("qor_vrila"));
    ASSERT_TRUE(own.IsChannelListening());
    const QString path = ChannelServerPath(QStringLiteral("qor_vrila"));
    // The socket's folder and both permission sets are saved, so they can be put back once the
    // child has finished.
    const QString folder = QFileInfo(path).path();
    const QFileDevice::Permissions folderWas = QFile::permissions(folder);
    const QFileDevice::Permissions socketWas = QFile::permissions(path);
    // Group and others get search access to the folder, so the connection is refused, if at all,
    // by the server's own check of the peer.
    QFile::setPermissions(folder, folderWas | QFileDevice::ExeOther | QFileDevice::ExeGroup);
    QFile::setPermissions(path, QFileDevice::Permissions(0x7777));
    TqorMessage request;
    request.ID = NewId();
    request.SetText(QStringLiteral("Command"), QStringLiteral("qor_command_getversion"));
    // The frame and the socket path are built before the fork, so the child only has to pass bytes
    // to system calls.
    const QByteArray frame = FrameMessage(request);
    const QByteArray socketPath = QFile::encodeName(path);

    const pid_t child = ::fork();
    // In the child, the group is dropped before the user, since a process that is no longer root
    // may not change its group. Exit code 5 means that either change failed.
    if (child == 0) {
        // Plain system calls only, as "nobody": 0 when the connection ends with no answer.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(5);
        // A plain Unix stream socket, aimed at the same path the server listens on.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, socketPath.constData(), sizeof(address.sun_path));
        // Exit code 4 means the socket could not be reached at all, which would prove nothing
        // about the server's check.
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0)
            ::_exit(4);
        // MSG_NOSIGNAL makes a send to a connection the server has already closed return an error,
        // instead of raising SIGPIPE and killing the child. A short or failed send counts as
        // dropped.
        if (::send(fd, frame.constData(), static_cast<size_t>(frame.size()), MSG_NOSIGNAL) != frame.size())
            ::_exit(0); // dropped before the request went out
        // read returns 0 when the server closes without a word and -1 on an error, so only a
        // positive count, meaning answer bytes arrived, gives 3.
        char buffer[256];
        ::_exit(::read(fd, buffer, sizeof(buffer)) > 0 ? 3 : 0);
    }
    // fork returns -1 when no child was made.
    ASSERT_GT(child, 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The permissions are restored before the assertions, so a failing check cannot leave the
    // folder and socket open to others.
    QFile::setPermissions(path, socketWas);
    QFile::setPermissions(folder, folderWas);
    // WIFEXITED is false when the child died from a signal, and then its exit code means nothing.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: answered, 4: not reached";
    // The server's own user is still answered after the refused request.
    EXPECT_EQ(sendApplicationGetVersion(QStringLiteral("qor_vrila")), GetAppVersion());
}

} // namespace
