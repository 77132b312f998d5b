// The update service client against a real HTTP server on 127.0.0.1 inside the test.
#include "qor_clock.h"
#include "qor_services.h"
#include "qor_soap.h"
#include "test_support.h"
#include "update_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>
#include <functional>

#include <unistd.h>

namespace {

// What the window layer would have shown.
class TRecordedDialogs : public IqorServicesDialogs
{
public:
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

class UpdateServiceTest : public DataFolderTest
{
protected:
    // The installation's update.ini, in a folder of the test instead of beside the programs.
    std::unique_ptr<TqorServices> Services(const QString &host, const QString &version = QStringLiteral("1.2.0.0"),
                                           bool writeHost = true)
    {
        if (writeHost)
            WriteFile(FInstall.filePath(QStringLiteral("update.ini")),
                      "[main]\r\nupdate_host=" + host.toUtf8() + "\r\n");
        auto services = std::make_unique<TqorServices>(QStringLiteral("qor_vrila_test"), version, FInstall.path());
        return services;
    }

    QTemporaryDir FInstall;
    TUpdateServer FServer;
    TRecordedDialogs FDialogs;
};

TEST_F(UpdateServiceTest, UpdateQueryIsTheRpcCallTheServiceExpects)
{
    FServer.AnswerReturn(QStringLiteral("OK;1.2.0.0;http://example.org/p.exe"));
    auto services = Services(FServer.Host());
    QString url, version;
    services->callCheckForUpdates(QString(), QString(), url, version);

    ASSERT_EQ(FServer.Requests.size(), 1);
    const THttpRequest &request = FServer.Requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/scripts/qor_services.php");
    EXPECT_EQ(request.headers.value("soapaction"), "\"urn:QORIntf-QOR#qor_application_getupdate\"");
    EXPECT_TRUE(request.headers.value("content-type").startsWith("text/xml"));
    EXPECT_FALSE(request.headers.value("user-agent").contains("Mozilla"));
    EXPECT_EQ(request.callNamespace, QStringLiteral("urn:QORIntf-QOR"));
    EXPECT_EQ(request.operation, QStringLiteral("qor_application_getupdate"));
    // Empty arguments take the object's own id and version.
    EXPECT_EQ(request.params.value(QStringLiteral("aAppName")), QStringLiteral("xsd:string|qor_vrila_test"));
    EXPECT_EQ(request.params.value(QStringLiteral("aVersion")), QStringLiteral("xsd:string|1.2.0.0"));
    EXPECT_EQ(request.params.size(), 2);
    EXPECT_TRUE(request.body.contains("encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\""));
}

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
    auto services = Services(FServer.Host());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        FServer.AnswerReturn(QString::fromUtf8(c.answer));
        QString url = QStringLiteral("left over"), version = QStringLiteral("left over");
        EXPECT_EQ(services->callCheckForUpdates(QString(), QString::fromUtf8(c.asked), url, version), c.state);
        EXPECT_EQ(url, QString::fromUtf8(c.url));
        EXPECT_EQ(version, QString::fromUtf8(c.version));
        EXPECT_EQ(FServer.Requests.last().params.value(QStringLiteral("aVersion")),
                  QStringLiteral("xsd:string|") + QString::fromUtf8(c.asked));
    }
}

TEST_F(UpdateServiceTest, NoVersionOnEitherSideIsNoNewVersion)
{
    FServer.AnswerReturn(QStringLiteral("OK;;http://h/p.exe"));
    auto services = Services(FServer.Host(), QString());
    QString url, version;
    EXPECT_EQ(services->callCheckForUpdates(QString(), QString(), url, version), susNoNewVersion);
}

TEST_F(UpdateServiceTest, FailedCallsAreErrorsNotAnswers)
{
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        QString host;
        const char *message; // part of the error's text
    };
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
        c.arrange();
        auto services = Services(c.host);
        QString url, version;
        try {
            services->callCheckForUpdates(QString(), QString(), url, version);
            ADD_FAILURE() << "no error";
        } catch (const EqorSoapError &error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(c.message))) << error.Message().toStdString();
        }
        EXPECT_FALSE(services->callRunNotification());

        FDialogs.Shown.clear();
        EXPECT_FALSE(services->callCheckForUpdatesWithDialogs(FDialogs));
        ASSERT_EQ(FDialogs.Shown.size(), 1);
        EXPECT_TRUE(FDialogs.Shown.first().startsWith(QLatin1String("error: ")));
    }
}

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
    auto services = Services(FServer.Host());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        FServer.AnswerReturn(QString::fromUtf8(c.answer));
        FDialogs.Shown.clear();
        FDialogs.Yes = c.yes;
        EXPECT_EQ(services->callCheckForUpdatesWithDialogs(FDialogs), c.result);
        EXPECT_EQ(FDialogs.Shown, QStringList{QString::fromUtf8(c.shown)});
    }
}

TEST_F(UpdateServiceTest, YesStartsTheUpdaterBesideTheProgram)
{
    // Only root starts a program elevated without a consent prompt.
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting elevated needs a consent prompt here";
    const QString updater = TqorServices::UpdaterPath();
    EXPECT_EQ(QFileInfo(updater).absolutePath(), QCoreApplication::applicationDirPath());
    const QString args = QDir(FInstall.path()).filePath(QStringLiteral("updater.args"));
    ASSERT_FALSE(QFile::exists(updater)) << "a program named updater already lies beside the tests";
    WriteFile(updater, "#!/bin/sh\necho \"$@\" > '" + args.toUtf8() + "'\n");
    QFile::setPermissions(updater, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    struct Cleanup
    {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{updater};

    FServer.AnswerReturn(QStringLiteral("OK;1.3.0.0;http://h/p.exe"));
    auto services = Services(FServer.Host());
    services->appid = QStringLiteral("qor_vrila");
    FDialogs.Yes = true;
    EXPECT_TRUE(services->callCheckForUpdatesWithDialogs(FDialogs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(args) == "appid=qor_vrila\n"; }, 10000)) << ReadFile(args).constData();
}

TEST_F(UpdateServiceTest, WithoutAnUpdateHostNothingIsAsked)
{
    auto services = Services(QString());
    EXPECT_TRUE(services->UpdateHost().isEmpty());
    QString url, version;
    EXPECT_EQ(services->callCheckForUpdates(QString(), QString(), url, version), susNoUpdateServer);
    EXPECT_FALSE(services->callRunNotification());
    EXPECT_FALSE(services->callCheckForUpdatesWithDialogs(FDialogs));
    EXPECT_EQ(FDialogs.Shown, QStringList{QStringLiteral("information: No update server is configured.")});
}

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
        WriteFile(FInstall.filePath(QStringLiteral("update.ini")), QByteArray("[main]\nupdate_host=") + written + "\n");
        EXPECT_EQ(UpdateHost(FInstall.path()), QString::fromUtf8(host));
    }
}

TEST_F(UpdateServiceTest, RunNotificationOnceInTwentyFourWholeHours)
{
    FServer.AnswerReturn(QStringLiteral("OK"));
    auto services = Services(FServer.Host());
    const QDateTime start = At(2024, 5, 1, 9, 30);
    StopClock(start);

    services->syncWithServer(); // the first tick after start sends
    ASSERT_EQ(FServer.Requests.size(), 1);
    EXPECT_EQ(FServer.Requests.first().operation, QStringLiteral("qor_application_run"));
    EXPECT_EQ(FServer.Requests.first().headers.value("soapaction"), "\"urn:QORIntf-QOR#qor_application_run\"");
    EXPECT_EQ(FServer.Requests.first().params.value(QStringLiteral("aAppName")), QStringLiteral("xsd:string|qor_vrila_test"));
    EXPECT_EQ(services->LastSync(), start);

    StopClock(start.addSecs(23 * 3600 + 59 * 60));
    services->syncWithServer();
    EXPECT_EQ(FServer.Requests.size(), 1);

    StopClock(start.addSecs(24 * 3600));
    services->syncWithServer();
    EXPECT_EQ(FServer.Requests.size(), 2);
    EXPECT_EQ(services->LastSync(), start.addSecs(24 * 3600));
}

TEST_F(UpdateServiceTest, FailedRunNotificationIsRetriedNextTick)
{
    auto services = Services(FServer.Host());
    const QDateTime start = At(2024, 5, 1, 9, 30);
    StopClock(start);
    FServer.AnswerReturn(QStringLiteral("ok")); // only "OK" counts
    services->syncWithServer();
    EXPECT_FALSE(services->LastSync().isValid());

    StopClock(start.addSecs(60));
    FServer.AnswerReturn(QStringLiteral("OK"));
    services->syncWithServer();
    EXPECT_EQ(FServer.Requests.size(), 2);
    EXPECT_EQ(services->LastSync(), start.addSecs(60));
}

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
