// The update service client against a real HTTP server on 127.0.0.1 inside the test.
#include "qor_clock.h"
#include "qor_daily_ping.h"
#include "qor_soap.h"
#include "qor_update_check.h"
#include "tasks_dialogs.h"
#include "tasks_update_check.h"
#include "test_support.h"
#include "test_support_ui.h"
#include "update_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QXmlStreamReader>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace {

// What the window layer would have shown.
class TRecordedDialogs : public IqorUpdateDialogs
{
public:
    // Shown records every dialog in the order it was shown, each prefixed by its kind. Yes is what
    // Confirm answers.
    QStringList Shown;
    bool Yes = false;

    bool Confirm(const QString &aText) override
    {
        Shown << QStringLiteral("confirm: ") + aText;
        return Yes;
    }
    void Information(const QString &aText) override { Shown << QStringLiteral("information: ") + aText; }
    void Error(const QString &aText) override { Shown << QStringLiteral("error: ") + aText; }
};

// What comes back through a callback, waited for while the event loop runs (and the service in
// this thread answers). Shared, so that an answer after a failed wait lands nowhere harmful.
template <typename T>
class TAwaited
{
public:
    // The callback keeps its own copy of the shared pointer, so it still has somewhere to write
    // after this object is gone. A later call overwrites an earlier answer.
    std::function<void(const T &)> Callback()
    {
        return [value = FValue](const T &got) { *value = got; };
    }
    // Runs the event loop for up to 20 s until an answer is stored. On timeout it records a
    // failure and returns a default T, for example false for bool.
    T Wait()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return FValue->has_value(); }, 20000)) << "no answer came";
        return FValue->value_or(T());
    }
    // Tells whether the callback has run yet, which Ask uses to prove the answer does not come at
    // once.
    bool Came() const { return FValue->has_value(); }

private:
    std::shared_ptr<std::optional<T>> FValue = std::make_shared<std::optional<T>>();
};

class UpdateServiceTest : public UiTest
{
protected:
    // The installation's update.ini, in a folder of the test instead of beside the programs.
    void WriteHost(const QString &host)
    {
        // update.ini is written with CR LF lines, before each object is built, so each object
        // reads the host it was given.
        WriteFile(FInstall.filePath(QStringLiteral("update.ini")), "[main]\r\nupdate_host=" + host.toUtf8() + "\r\n");
    }
    std::unique_ptr<TqorUpdateCheck> Check(const QString &host, const QString &version = QStringLiteral("1.2.0.0"))
    {
        WriteHost(host);
        // "qor_vrila_test" is the application name the server later sees in aAppName.
        return std::make_unique<TqorUpdateCheck>(QStringLiteral("qor_vrila_test"), version, FInstall.path());
    }
    std::unique_ptr<TqorDailyPing> Ping(const QString &host)
    {
        WriteHost(host);
        return std::make_unique<TqorDailyPing>(QStringLiteral("qor_vrila_test"), FInstall.path());
    }

    // Empty appid and version make the check use its own. The answer must not have arrived before
    // the event loop has run.
    static TqorUpdateAnswer Ask(TqorUpdateCheck &check, const QString &appid = QString(), const QString &version = QString())
    {
        TAwaited<TqorUpdateAnswer> answer;
        check.callCheckForUpdates(appid, version, answer.Callback());
        EXPECT_FALSE(answer.Came()) << "answered before the event loop ran";
        return answer.Wait();
    }
    // Returns the bool that the dialog flow hands to its callback.
    static bool AskWithDialogs(TqorUpdateCheck &check, const std::shared_ptr<IqorUpdateDialogs> &dialogs)
    {
        TAwaited<bool> update;
        check.callCheckForUpdatesWithDialogs(dialogs, update.Callback());
        return update.Wait();
    }
    static bool Notify(TqorDailyPing &ping)
    {
        TAwaited<bool> ok;
        ping.callRunNotification(ok.Callback());
        return ok.Wait();
    }
    // One tick of the timer, and its notification's answer if it sent one.
    static void Tick(TqorDailyPing &ping)
    {
        ping.syncWithServer();
        EXPECT_TRUE(QTest::qWaitFor([&ping] { return !ping.Pending(); }, 20000));
    }

    // FInstall is removed when the test ends. FDialogs is shared, so the check can hold on to the
    // dialogs past the call.
    QTemporaryDir FInstall;
    TUpdateServer FServer;
    std::shared_ptr<TRecordedDialogs> FDialogs = std::make_shared<TRecordedDialogs>();
};

// The single recorded request has to match the SOAP RPC call the service expects, in its method,
// path, headers, namespace and parameters.
TEST_F(UpdateServiceTest, UpdateQueryIsTheRpcCallTheServiceExpects)
{
    FServer.AnswerReturn(QStringLiteral("OK;1.2.0.0;http://example.org/p.exe"));
    auto check = Check(FServer.Host());
    Ask(*check);

    // Exactly one request reached the server for one Ask.
    ASSERT_EQ(FServer.Requests.size(), 1);
    const THttpRequest &request = FServer.Requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/scripts/qor_services.php");
    // The SOAPAction header is the call's namespace and operation joined by "#", in double quotes.
    EXPECT_EQ(request.headers.value("soapaction"), "\"urn:QORIntf-QOR#qor_application_getupdate\"");
    EXPECT_TRUE(request.headers.value("content-type").startsWith("text/xml"));
    // The client does not present itself as a browser.
    EXPECT_FALSE(request.headers.value("user-agent").contains("Mozilla"));
    EXPECT_EQ(request.callNamespace, QStringLiteral("urn:QORIntf-QOR"));
    EXPECT_EQ(request.operation, QStringLiteral("qor_application_getupdate"));
    // Empty arguments take the object's own id and version.
    EXPECT_EQ(request.params.value(QStringLiteral("aAppName")), QStringLiteral("xsd:string|qor_vrila_test"));
    EXPECT_EQ(request.params.value(QStringLiteral("aVersion")), QStringLiteral("xsd:string|1.2.0.0"));
    // Only these two parameters are sent.
    EXPECT_EQ(request.params.size(), 2);
    // The body declares SOAP encoding, as an RPC-encoded service expects.
    EXPECT_TRUE(request.body.contains("encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""));
}

// A table of the Return text and the version asked, with the state, URL and version expected from
// each.
TEST_F(UpdateServiceTest, AnswersOfTheUpdateQuery)
{
    struct Case
    {
        const char *answer;
        const char *asked;
        TqorServicesUpdateState state;
        const char *url;
        const char *version;
    };
    const Case cases[] = {
        {"", "1.2.0.0", susNothing, "", ""},
        {"OK;1.3.0.0", "1.2.0.0", susNothing, "", ""},
        {"ok;1.3.0.0;http://h/p.exe", "1.2.0.0", susCannotConnect, "", ""},
        {"FAILED", "1.2.0.0", susCannotConnect, "", ""},
        {"OK;1.2.0.0;http://h/p.exe", "1.2.0.0", susNoNewVersion, "http://h/p.exe", "1.2.0.0"},
        {"OK;1.10.0.0;http://h/p.exe", "1.9.0.0", susNewVersion, "http://h/p.exe", "1.10.0.0"},
        {"OK;1.9.0.0;http://h/p.exe", "1.10.0.0", susNoNewVersion, "http://h/p.exe", "1.9.0.0"},
        {"OK;1.2;http://h/p.exe", "1.2.0.0", susNoNewVersion, "http://h/p.exe", "1.2"},
        {"OK;1.2.0.1;http://h/p.exe;extra", "1.2", susNewVersion, "http://h/p.exe", "1.2.0.1"},
        {"  OK ;\t2.0.0.0 ;  \"http://h/my package.exe\"  ", "1.2.0.0", susNewVersion, "http://h/my package.exe",
         "2.0.0.0"},
        {"OK;2.0.0.0;http://h/my package.exe", "1.2.0.0", susNewVersion, "http://h/my", "2.0.0.0"},
        {"OK;;http://h/p.exe", "1.2.0.0", susNoNewVersion, "http://h/p.exe", ""},
    };
    // One check is used for every case. The version passed to Ask replaces the object's own, as
    // the recorded aVersion shows.
    auto check = Check(FServer.Host());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        FServer.AnswerReturn(QString::fromUtf8(c.answer));
        const TqorUpdateAnswer answer = Ask(*check, QString(), QString::fromUtf8(c.asked));
        // None of these cases is a failure: the call itself worked, and the outcome lies in the
        // state.
        EXPECT_FALSE(answer.failed) << answer.error.toStdString();
        EXPECT_EQ(answer.state, c.state);
        EXPECT_EQ(answer.url, QString::fromUtf8(c.url));
        EXPECT_EQ(answer.version, QString::fromUtf8(c.version));
        // Requests.last() is this case's request, so each call really sent the version that was
        // asked.
        EXPECT_EQ(FServer.Requests.last().params.value(QStringLiteral("aVersion")),
                  QStringLiteral("xsd:string|") + QString::fromUtf8(c.asked));
    }
}

// An empty version on both sides counts as equal, so there is no new version.
TEST_F(UpdateServiceTest, NoVersionOnEitherSideIsNoNewVersion)
{
    FServer.AnswerReturn(QStringLiteral("OK;;http://h/p.exe"));
    auto check = Check(FServer.Host(), QString());
    EXPECT_EQ(Ask(*check).state, susNoNewVersion);
}

// A fault, a bad status, an answer that is not SOAP, or a closed port each set failed with an
// error text. The URL and version stay empty, the run notification fails as well, and the dialog
// flow shows that text in exactly one error box.
TEST_F(UpdateServiceTest, FailedCallsAreErrorsNotAnswers)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString host;
        const char *message; // part of the error's text
    };
    // DeadHost gives a host where nothing listens.
    const QString host = FServer.Host();
    const Case cases[] = {
        {"SOAP fault", [this] { FServer.Answer = [](const THttpRequest &) { return THttpAnswer{500, SoapFault("Database is down")}; }; },
         host, "Database is down"},
        {"HTTP 500", [this] { FServer.Answer = [](const THttpRequest &) { return THttpAnswer{500, "<html>broken</html>"}; }; },
         host, "Update server"},
        {"not SOAP", [this] { FServer.Answer = [](const THttpRequest &) { return THttpAnswer{200, "OK;2.0.0.0;http://h/p"}; }; },
         host, "answer"},
        {"nothing listening", [] {}, DeadHost(), "Update server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // arrange replaces the server's answer for the cases that need it; the last case is sent
        // to DeadHost instead.
        c.arrange();
        // A new check for each case, because the host is read when the object is built.
        auto check = Check(c.host);
        const TqorUpdateAnswer answer = Ask(*check);
        EXPECT_TRUE(answer.failed) << "no error";
        EXPECT_TRUE(answer.error.contains(QLatin1String(c.message))) << answer.error.toStdString();
        EXPECT_EQ(answer.url, QString());
        EXPECT_EQ(answer.version, QString());
        // A ping built against the same host fails the same way.
        EXPECT_FALSE(Notify(*Ping(c.host)));

        FDialogs->Shown.clear();
        EXPECT_FALSE(AskWithDialogs(*check, FDialogs));
        ASSERT_EQ(FDialogs->Shown.size(), 1);
        EXPECT_TRUE(FDialogs->Shown.first().startsWith(QLatin1String("error: ")));
        EXPECT_TRUE(FDialogs->Shown.first().contains(QLatin1String(c.message))) << FDialogs->Shown.first().toStdString();
    }
}

// Answers that a server, or anyone on the path of a plain HTTP endpoint, may send: each ends
// the call as an error within the call's limits, never as a crash or a wait without end.
TEST_F(UpdateServiceTest, HostileAnswersEndTheCallAsAnError)
{
    // Writes by a timer until the client goes or Ticks ticks have passed (a fault must not
    // keep the test for ever).
    const auto stream = [](const QByteArray &head, QByteArray piece, int intervalMs) {
        // The head is written once, then piece every intervalMs. At most 100 ticks are sent, so
        // for example 100 ticks of 100 ms end the stream after 10 s even if the client never hangs
        // up.
        return [head, piece, intervalMs](QTcpSocket *socket) {
            socket->write(head);
            // The timer is a child of the socket, so it goes away when the socket is deleted.
            auto *timer = new QTimer(socket);
            // The counter sits behind a shared pointer because the slot lambda is copied and has
            // to change the count.
            auto ticks = std::make_shared<int>(0);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, piece, ticks] {
                constexpr int Ticks = 100;
                if (socket->state() != QAbstractSocket::ConnectedState || ++*ticks > Ticks) {
                    timer->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(piece);
            });
            timer->start(intervalMs);
        };
    };
    // One HTTP chunk of 64 KiB: the size in hex, "10000", then CR LF, the data and CR LF. No
    // closing zero-size chunk is ever sent.
    const QByteArray chunk = QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
    // 2 Mi characters, twice the byte limit named in that case's message.
    const QString huge(2 * 1024 * 1024, QLatin1Char('x'));
    struct Case
    {
        const char *name;
        std::function<THttpAnswer(const THttpRequest &)> answer;
        const char *message; // part of the error's text
    };
    // The messages quote the limits set below: 500 ms for any answer to begin, 1500 ms for the
    // whole call, and QOR_MAX_ANSWER_BYTES for its size. At one byte per 100 ms, a Content-Length
    // of 1000 would take 100 s.
    const Case cases[] = {
        {"no answer at all", [](const THttpRequest &) { return THttpAnswer{200, {}, {}, [](QTcpSocket *) {}}; },
         "did not answer in 0.5 seconds"},
        {"one byte every 100 ms",
         [&](const THttpRequest &) {
             return THttpAnswer{200, {}, {},
                                stream("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 1000\r\n\r\n", " ", 100)};
         },
         "took longer than 1.5 seconds"},
        {"an answer of 2 MiB",
         [&](const THttpRequest &request) { return THttpAnswer{200, SoapReturn(request.operation, huge)}; },
         "larger than 1048576 bytes"},
        {"an endless chunked answer",
         [&](const THttpRequest &) {
             // The chunks come every millisecond without end, so only the size limit can end this
             // call; the limit counts the body as it arrives, with no Content-Length to go by.
             return THttpAnswer{200, {}, {},
                                stream("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nTransfer-Encoding: chunked\r\n\r\n",
                                       chunk, 1)};
         },
         "larger than 1048576 bytes"},
        {"100,000 nested elements", [](const THttpRequest &) { return THttpAnswer{200, DeepSoapAnswer(100000)}; },
         "nested too deeply"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FServer.Answer = c.answer;
        auto check = Check(FServer.Host());
        // These limits apply to this check only, which lets each hostile case end in under two
        // seconds.
        check->SetCallLimits({500, 1500, QOR_MAX_ANSWER_BYTES});
        const TqorUpdateAnswer answer = Ask(*check);
        EXPECT_TRUE(answer.failed) << "no error";
        EXPECT_TRUE(answer.error.contains(QLatin1String(c.message))) << answer.error.toStdString();
        // The run notification of the once-a-minute tick meets the same answer.
        auto ping = Ping(FServer.Host());
        ping->SetCallLimits({500, 1500, QOR_MAX_ANSWER_BYTES});
        Tick(*ping);
        // The failed notification leaves LastSync invalid, so the next tick would try again.
        EXPECT_FALSE(ping->LastSync().isValid());
    }
}

// ReadSoapResponse returns the text inside the return element. It throws EqorSoapError for an
// answer with no return, one cut short, text that is not XML, or nesting past
// QOR_MAX_ANSWER_DEPTH.
TEST(SoapAnswer, ReturnTextIsReadWithoutRecursionAndDepthIsBounded)
{
    const QByteArray head = "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\"><e:Body>";
    const QByteArray tail = "</e:Body></e:Envelope>";
    // Wraps "deep" in depth nested a elements.
    const auto nested = [](int depth) {
        QByteArray open, close;
        for (int i = 0; i < depth; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return open + "deep" + close;
    };
    struct Case
    {
        const char *name;
        QByteArray body;
        const char *result; // nullptr: an error
    };
    // Envelope, Body, response and return take four levels.
    const Case cases[] = {
        {"plain", head + "<r><return>OK;1.2;u</return></r>" + tail, "OK;1.2;u"},
        {"text of child elements joins", head + "<r><return>OK;<b>1.2</b>;<c><d>u</d></c></return></r>" + tail, "OK;1.2;u"},
        {"entities and CDATA", head + "<r><return>a&amp;b<![CDATA[<c>]]></return></r>" + tail, "a&b<c>"},
        {"nil", head + "<r><return xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\">x</return></r>" + tail, ""},
        {"as deep as allowed", head + "<r><return>" + nested(QOR_MAX_ANSWER_DEPTH - 4) + "</return></r>" + tail, "deep"},
        {"one level deeper", head + "<r><return>" + nested(QOR_MAX_ANSWER_DEPTH - 3) + "</return></r>" + tail, nullptr},
        {"100,000 levels", DeepSoapAnswer(100000), nullptr},
        {"no return", head + "<r></r>" + tail, nullptr},
        {"cut short", head + "<r><return>OK", nullptr},
        {"not XML", "OK;1.2;u", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An error case that returns text is a failure, and a success case that throws reports the
        // error's message.
        try {
            const QString text = ReadSoapResponse(c.body);
            if (!c.result)
                ADD_FAILURE() << "read as " << text.toStdString();
            else
                EXPECT_EQ(text, QString::fromUtf8(c.result));
        } catch (const EqorSoapError &error) {
            EXPECT_EQ(c.result, nullptr) << error.Message().toStdString();
        }
    }
}

// "Check Now!" as a person sees it: the window waits for the service without taking input, then
// one box whose caption and icon say what kind of box it is.
TEST_F(UpdateServiceTest, CheckNowBoxesAreCaptionedByTheirKind)
{
    // Each case sets what the server answers and gives the box's expected icon, caption and text,
    // and the button the watch presses.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QMessageBox::Icon icon;
        const char *caption;
        const char *text;
        QMessageBox::StandardButton press;
    };
    const Case cases[] = {
        {"new version", [this] { FServer.AnswerReturn(QStringLiteral("OK;1.3.0.0;http://h/p.exe")); }, QMessageBox::Question,
         "Confirm", "New version available, update from 1.2.0.0 => 1.3.0.0", QMessageBox::No},
        {"up to date", [this] { FServer.AnswerReturn(QStringLiteral("OK;1.2.0.0;http://h/p.exe")); },
         QMessageBox::Information, "Information", "Application is up to date!", QMessageBox::Ok},
        {"other status", [this] { FServer.AnswerReturn(QStringLiteral("FAILED")); }, QMessageBox::Critical, "Error",
         "Error connecting update servers! Please try again later!", QMessageBox::Ok},
        {"no answer in time",
         [this] { FServer.Answer = [](const THttpRequest &) { return THttpAnswer{200, {}, {}, [](QTcpSocket *) {}}; }; },
         QMessageBox::Critical, "Error", "The update server did not answer in 0.5 seconds", QMessageBox::Ok},
    };
    // The button shows whether the window takes clicks while the call runs.
    QWidget window;
    auto *other = new QPushButton(QStringLiteral("Other"), &window);
    int otherClicks = 0;
    QObject::connect(other, &QPushButton::clicked, [&otherClicks] { ++otherClicks; });
    window.show();
    auto check = Check(FServer.Host());
    // These limits make the no-answer case end after 0.5 s.
    check->SetCallLimits({500, 1500, QOR_MAX_ANSWER_BYTES});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        bool busyOverBox = false;
        // The watch answers the box with c.press. Its callback notes whether an override cursor is
        // still set while the box is up.
        TMessageBoxWatch box(c.press, [&] { busyOverBox = QApplication::overrideCursor() != nullptr; });
        CheckForUpdatesNow(&window, check.get());
        // Back before the service could answer, since it answers from this thread's event loop.
        // Until it does, the window takes no input and the cursor says the program is busy.
        EXPECT_TRUE(box.Caption.isEmpty()) << "the call waited for its answer";
        // While the call runs, the window is disabled and a busy cursor is set over the
        // application.
        EXPECT_FALSE(window.isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        // The click is lost because the window is disabled.
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_EQ(otherClicks, 0);

        // The case is finished once the box has been seen and no modal widget is left.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !box.Caption.isEmpty() && !QApplication::activeModalWidget(); }, 20000));
        box.Stop();
        EXPECT_EQ(box.Caption, QString::fromUtf8(c.caption));
        EXPECT_EQ(box.Icon, c.icon);
        EXPECT_EQ(box.Text, QString::fromUtf8(c.text));
        EXPECT_FALSE(busyOverBox) << "the box came up under the busy cursor";
        // However the call ended, both are back.
        EXPECT_TRUE(window.isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        QTest::mouseClick(other, Qt::LeftButton);
        EXPECT_EQ(otherClicks, 1);
        // The counter is reset for the next case.
        otherClicks = 0;
    }
}

// The program leaves while the service has not answered: the call goes with the update check,
// and the window and cursor are given back all the same.
TEST_F(UpdateServiceTest, CheckNowGivesTheWindowBackWhenTheCallIsDropped)
{
    FUser.Unattended = true;
    // The server never answers, and no call limits are set here, so the call stays open until the
    // check is destroyed.
    FServer.Answer = [](const THttpRequest &) { return THttpAnswer{200, {}, {}, [](QTcpSocket *) {}}; };
    QWidget window;
    window.show();
    auto check = Check(FServer.Host());
    CheckForUpdatesNow(&window, check.get());
    ASSERT_FALSE(window.isEnabled());
    // The request has reached the server, so the call is really in progress when the check goes.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !FServer.Requests.isEmpty(); }, 20000));
    // Destroying the check gives the window and cursor back at once, which is why they are checked
    // without waiting.
    check.reset();
    EXPECT_TRUE(window.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Every outcome shows exactly one dialog. None of these gives true, not even "up to date" with Yes
// set. An empty answer gives "Unexpected error!", while a lower-case "ok" gives the connection
// error.
TEST_F(UpdateServiceTest, CheckWithDialogsShowsOneBoxPerOutcome)
{
    struct Case
    {
        const char *answer;
        bool yes;
        const char *shown;
        bool result;
    };
    const Case cases[] = {
        {"OK;1.3.0.0;http://h/p.exe", false, "confirm: New version available, update from 1.2.0.0 => 1.3.0.0", false},
        {"OK;1.2.0.0;http://h/p.exe", true, "information: Application is up to date!", false},
        {"ok;1.3.0.0;http://h/p.exe", true, "error: Error connecting update servers! Please try again later!", false},
        {"", true, "error: Unexpected error!", false},
    };
    auto check = Check(FServer.Host());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        FServer.AnswerReturn(QString::fromUtf8(c.answer));
        FDialogs->Shown.clear();
        FDialogs->Yes = c.yes;
        EXPECT_EQ(AskWithDialogs(*check, FDialogs), c.result);
        EXPECT_EQ(FDialogs->Shown, QStringList{QString::fromUtf8(c.shown)});
    }
}

TEST_F(UpdateServiceTest, YesStartsTheUpdaterBesideTheProgram)
{
    // Only root starts a program elevated without a consent prompt.
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting elevated needs a consent prompt here";
    // UpdaterPath names a program in the directory of the running executable.
    const QString updater = TqorUpdateCheck::UpdaterPath();
    EXPECT_EQ(QFileInfo(updater).absolutePath(), QCoreApplication::applicationDirPath());
    const QString args = QDir(FInstall.path()).filePath(QStringLiteral("updater.args"));
    // A program that is already there is never overwritten.
    ASSERT_FALSE(QFile::exists(updater)) << "a program named updater already lies beside the tests";
    // The script writes the arguments it was started with to updater.args in the install folder.
    WriteFile(updater, "#!/bin/sh\necho \"$@\" > '" + args.toUtf8() + "'\n");
    // Only the owner can read, write and run the script.
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The script is removed however the test ends, failed assertions included.
    struct Cleanup
    {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{updater};

    FServer.AnswerReturn(QStringLiteral("OK;1.3.0.0;http://h/p.exe"));
    auto check = Check(FServer.Host());
    // The appid set on the check is what the updater receives as "appid=qor_vrila".
    check->appid = QStringLiteral("qor_vrila");
    FDialogs->Yes = true;
    EXPECT_TRUE(AskWithDialogs(*check, FDialogs));
    // The updater starts separately from the callback, so the file is polled for up to 10 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(args) == "appid=qor_vrila\n"; }, 10000)) << ReadFile(args).constData();
}

// Without a host, nothing is sent: the query gives susNoUpdateServer, the ping fails, and the
// dialogs show one information box.
TEST_F(UpdateServiceTest, WithoutAnUpdateHostNothingIsAsked)
{
    auto check = Check(QString());
    EXPECT_TRUE(check->UpdateHost().isEmpty());
    EXPECT_EQ(Ask(*check).state, susNoUpdateServer);
    auto ping = Ping(QString());
    EXPECT_TRUE(ping->UpdateHost().isEmpty());
    EXPECT_FALSE(Notify(*ping));
    EXPECT_FALSE(AskWithDialogs(*check, FDialogs));
    EXPECT_EQ(FDialogs->Shown, QStringList{QStringLiteral("information: No update server is configured.")});
    // None of the three calls reached the server.
    EXPECT_EQ(FServer.Requests.size(), 0);
}

// A host or host:port is accepted, with blanks trimmed. A path, user info or a scheme makes the
// whole value empty.
TEST_F(UpdateServiceTest, UpdateHostIsAHostAndPortOnly)
{
    const std::pair<const char *, const char *> cases[] = {
        {"127.0.0.1:8080", "127.0.0.1:8080"},
        {"updates.example.com", "updates.example.com"},
        {" updates.example.com ", "updates.example.com"},
        {"evil.example.com/steal", ""},
        {"user@evil.example.com", ""},
        {"http://updates.example.com", ""},
        {"", ""},
    };
    for (const auto &[written, host] : cases) {
        SCOPED_TRACE(written);
        // These lines end in LF only, unlike WriteHost's CR LF, so both endings are read.
        WriteFile(FInstall.filePath(QStringLiteral("update.ini")), QByteArray("[main]\nupdate_host=") + written + "\n");
        EXPECT_EQ(UpdateHost(FInstall.path()), QString::fromUtf8(host));
    }
}

// The clock is held at chosen times. A notification goes out only once 24 whole hours have passed
// since the last one that succeeded.
TEST_F(UpdateServiceTest, RunNotificationOnceInTwentyFourWholeHours)
{
    FServer.AnswerReturn(QStringLiteral("OK"));
    auto ping = Ping(FServer.Host());
    const QDateTime start = At(2024, 5, 1, 9, 30);
    StopClock(start);

    Tick(*ping); // the first tick after start sends
    ASSERT_EQ(FServer.Requests.size(), 1);
    // The run notification is its own operation, qor_application_run, and it carries only the
    // application name.
    EXPECT_EQ(FServer.Requests.first().operation, QStringLiteral("qor_application_run"));
    EXPECT_EQ(FServer.Requests.first().headers.value("soapaction"), "\"urn:QORIntf-QOR#qor_application_run\"");
    EXPECT_EQ(FServer.Requests.first().params.value(QStringLiteral("aAppName")), QStringLiteral("xsd:string|qor_vrila_test"));
    // LastSync is the clock's time when the notification succeeded.
    EXPECT_EQ(ping->LastSync(), start);

    // 23 h 59 min after the last one, no request is sent.
    StopClock(start.addSecs(23 * 3600 + 59 * 60));
    Tick(*ping);
    EXPECT_EQ(FServer.Requests.size(), 1);

    // At exactly 24 hours the notification is sent, and LastSync moves to this time.
    StopClock(start.addSecs(24 * 3600));
    Tick(*ping);
    EXPECT_EQ(FServer.Requests.size(), 2);
    EXPECT_EQ(ping->LastSync(), start.addSecs(24 * 3600));
}

// A failed notification sets no LastSync, so the very next tick, a minute later, sends again
// instead of waiting a day.
TEST_F(UpdateServiceTest, FailedRunNotificationIsRetriedNextTick)
{
    auto ping = Ping(FServer.Host());
    const QDateTime start = At(2024, 5, 1, 9, 30);
    StopClock(start);
    // Lower-case "ok" counts as failure.
    FServer.AnswerReturn(QStringLiteral("ok")); // only "OK" counts
    Tick(*ping);
    EXPECT_FALSE(ping->LastSync().isValid());

    StopClock(start.addSecs(60));
    FServer.AnswerReturn(QStringLiteral("OK"));
    Tick(*ping);
    EXPECT_EQ(FServer.Requests.size(), 2);
    EXPECT_EQ(ping->LastSync(), start.addSecs(60));
}

// The tick comes back before the service answers, and a service slower than the timer gets no
// second notification meanwhile.
TEST_F(UpdateServiceTest, RunNotificationWaitsForNothing)
{
    // held keeps each connection open without ever answering. QPointer turns null if the socket is
    // deleted.
    QList<QPointer<QTcpSocket>> held;
    FServer.Answer = [&held](const THttpRequest &) {
        return THttpAnswer{200, {}, {}, [&held](QTcpSocket *socket) { held << socket; }};
    };
    auto ping = Ping(FServer.Host());
    const QDateTime start = At(2024, 5, 1, 9, 30);
    StopClock(start);

    // The tick returns with the call pending, before the server has even read the request, which
    // only happens once the event loop runs.
    ping->syncWithServer();
    EXPECT_TRUE(ping->Pending());
    EXPECT_TRUE(FServer.Requests.isEmpty()) << "the tick waited for the service";
    ASSERT_TRUE(QTest::qWaitFor([&held] { return !held.isEmpty(); }, 20000));
    StopClock(start.addSecs(60));
    // A second tick a minute later, while the first call is pending, must not send another.
    ping->syncWithServer();
    EXPECT_TRUE(ping->Pending());
    EXPECT_FALSE(ping->LastSync().isValid());

    const QByteArray body = SoapReturn(QStringLiteral("qor_application_run"), QStringLiteral("OK"));
    // Each held connection is answered by hand with "OK", skipping any socket that has already
    // been deleted.
    for (QTcpSocket *socket : held)
        if (socket) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + QByteArray::number(body.size())
                          + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        }
    EXPECT_TRUE(QTest::qWaitFor([&ping] { return !ping->Pending(); }, 20000));
    // LastSync is the time on the clock when the answer arrived, start plus 60 s, not start, when
    // the request went out.
    EXPECT_EQ(ping->LastSync(), start.addSecs(60));
    // A second notification would have reached the server by now.
    QTest::qWait(300);
    // Only the first tick's request ever reached the server.
    EXPECT_EQ(FServer.Requests.size(), 1);
}

// SplitUpdateAnswer splits on ";" and on blanks outside quotes, and trims each item. Text with
// only blanks gives no items, and empty items between semicolons are kept. Inside quotes, blanks
// are kept and a doubled quote stands for one.
TEST(UpdateAnswerSplit, QuotesBlanksAndEmptyItems)
{
    const std::pair<const char *, QStringList> cases[] = {
        {"", {}},
        {"   ", {}},
        {"OK;1.2;u", {"OK", "1.2", "u"}},
        {"OK;;u", {"OK", "", "u"}},
        {"OK;1.2;", {"OK", "1.2", ""}},
        {" OK ; 1.2 ;\tu ", {"OK", "1.2", "u"}},
        {"a b;c", {"a", "b", "c"}},
        {"\"a b\";\"say \"\"hi\"\"\"", {"a b", "say \"hi\""}},
    };
    for (const auto &[answer, items] : cases) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(SplitUpdateAnswer(QString::fromUtf8(answer)), items);
    }
}

} // namespace
