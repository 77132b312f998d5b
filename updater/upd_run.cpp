#include "upd_run.h"

#include "qor_errors.h"
#include "qor_signature.h"
#include "qor_soap.h"
#include "qor_utils.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace {

const QString UpdaterAppId = QStringLiteral("qor_updater");

#ifdef Q_OS_WIN
const QString PackageExtension = QStringLiteral(".exe");
#else
const QString PackageExtension = QStringLiteral(".run");
#endif

// The program was told to end while a step waited: the run stops where it is, silently.
struct TupdAborted
{
};

// Local loops end with 1 when what they wait for has come; anything else is the application
// leaving its loops.
constexpr int Came = 1;

void WaitIn(QEventLoop &aLoop)
{
    if (aLoop.exec() != Came)
        throw TupdAborted();
}

} // namespace

TupdRun::TupdRun(const QString &aAppId, TLogger aLog, int aPauseMs)
    : FAppId(aAppId), FLog(std::move(aLog)), FPauseMs(aPauseMs)
{
}

void TupdRun::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TupdRun::Pause(int aMs)
{
    QEventLoop loop;
    QTimer::singleShot(aMs, &loop, [&loop] { loop.exit(Came); });
    WaitIn(loop);
}

template <typename T>
T TupdRun::OffThread(const std::function<T()> &aWork)
{
    // The channel exchange blocks for up to its time limits; the window keeps painting meanwhile.
    T result{};
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([&result, &aWork] { result = aWork(); }));
    connect(thread.get(), &QThread::finished, &loop, [&loop] { loop.exit(Came); }, Qt::QueuedConnection);
    thread->start();
    const int how = loop.exec();
    thread->wait();
    if (how != Came)
        throw TupdAborted();
    return result;
}

int TupdRun::Download(const QString &aUrl, QByteArray &aBody)
{
    constexpr int NoResponse = 500;
    const QUrl url(aUrl);
    // Only the web is asked; a file: or other address would read from this machine as root.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return NoResponse;
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("QOR updater/" QOR_VERSION_TEXT));
    request.setTransferTimeout(QOR_TRANSFER_TIMEOUT_MS);
    QNetworkReply *reply = manager.get(request);
    std::unique_ptr<QNetworkReply> owner(reply);
    bool tooLarge = false;
    connect(reply, &QNetworkReply::readyRead, reply, [&] {
        aBody += reply->readAll();
        if (aBody.size() > UPD_MAX_PACKAGE_BYTES) {
            tooLarge = true;
            reply->abort();
        }
    });
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, [&loop] { loop.exit(Came); }, Qt::QueuedConnection);
    WaitIn(loop);
    aBody += reply->readAll();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || tooLarge)
        return NoResponse;
    // A body cut off after the status line is no complete response either.
    if (status.toInt() == 200 && reply->error() != QNetworkReply::NoError)
        return NoResponse;
    return status.toInt();
}

void TupdRun::WritePackage(const QByteArray &aBody)
{
    FPackageFile = SiblingFile(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()), NewId() + PackageExtension);
    QFile file(FPackageFile);
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    // A fresh file only: never one that someone placed there under this name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        throw EqorError(QStringLiteral("Cannot create file \"%1\". %2").arg(FPackageFile, file.errorString()));
    file.setPermissions(ownerOnly);
    if (file.write(aBody) != aBody.size() || !file.flush()) {
        const QString error = file.errorString();
        file.close();
        QFile::remove(FPackageFile);
        throw EqorError(QStringLiteral("Cannot write file \"%1\". %2").arg(FPackageFile, error));
    }
    file.close();
}

void TupdRun::run()
{
    try {
        // 1, 2
        ProcessMessages();
        createServices(UpdaterAppId, GetAppVersion());
        FServices = getServices();

        // 3
        if (FAppId.isEmpty()) {
            FLog(QStringLiteral("appid parameter not defined"));
            return;
        }

        // 4
        ProcessMessages();
        FLog(QStringLiteral("getting version of %1").arg(FAppId));
        TqorServices *services = FServices;
        const QString appId = FAppId;
        const QString current =
            OffThread<QString>([services, appId] { return services->sendApplicationGetVersion(appId); });
        ProcessMessages();

        // 5, 6
        QString url;
        QString offered;
        TqorServicesUpdateState state = susNothing;
        try {
            FLog(QStringLiteral("initializing communication with %1 servers").arg(FServices->UpdateHost()));
            FServices->callRunNotification();
            ProcessMessages();
            FLog(QStringLiteral("getting version information from server"));
            state = FServices->callCheckForUpdates(FAppId, current, url, offered);
        } catch (const EqorError &) {
            FLog(QStringLiteral("error connecting update server"));
            return;
        }
        switch (state) {
        case susNewVersion:
            FLog(QStringLiteral("new version available %1 => %2").arg(current, offered));
            ProcessMessages();
            if (url.isEmpty()) {
                FLog(QStringLiteral("updateurl is not defined"));
                return;
            }
            break;
        case susNoNewVersion:
            FLog(QStringLiteral("application is up to date!"));
            return;
        case susCannotConnect:
            FLog(QStringLiteral("error connecting update servers! Please try again later!"));
            return;
        case susNothing:
            FLog(QStringLiteral("unexpected error!"));
            return;
        case susNoUpdateServer:
            FLog(QStringLiteral("no update server is configured"));
            return;
        }

        // 7, 8
        FLog(QStringLiteral("downloading new version"));
        QByteArray body;
        const int code = Download(url, body);
        ProcessMessages();
        if (code != 200) {
            FLog(QStringLiteral("error downloading update; ResultCode = %1").arg(code));
            return;
        }

        // 9
        WritePackage(body);
        body.clear();
        ProcessMessages();

        // 10: nothing happens with the package, and nothing is stopped, before it has passed.
        const qor::platform::TqorPackageCheck check = qor::platform::VerifyUpdatePackage(FPackageFile, offered);
        if (check != qor::platform::TqorPackageCheck::Valid) {
            FLog(QStringLiteral("update package failed verification: %1")
                     .arg(qor::platform::PackageCheckText(check)));
            QFile::remove(FPackageFile);
            return;
        }

        // 11
        FLog(QStringLiteral("terminating %1").arg(FAppId));
        OffThread<bool>([services, appId] { return services->sendApplicationTerminate(appId); });
        Pause(FPauseMs);
        ProcessMessages();

        // 12
        FLog(QStringLiteral("unpacking update package"));
        FPackageStarted = true;
        RunElevated(nullptr, FPackageFile, QString());
        ProcessMessages();
        Pause(FPauseMs);
        ProcessMessages();

        // 13, 14: a package still in use stays; the run goes on.
        FLog(QStringLiteral("deleting update package"));
        QFile::remove(FPackageFile);
        FLog(QStringLiteral("done"));
    } catch (const TupdAborted &) {
        // Told to end before the package was started: leave nothing unstarted behind.
        if (!FPackageStarted && !FPackageFile.isEmpty())
            QFile::remove(FPackageFile);
    }
}
