#include "upd_run.h"

#include "upd_download.h"

#include "qor_commands.h"
#include "qor_daily_ping.h"
#include "qor_errors.h"
#include "qor_signature.h"
#include "qor_soap.h"
#include "qor_update_check.h"
#include "qor_utils.h"
#include "qor_version.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <memory>
#include <optional>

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

} // namespace

bool WaitAtLeast(int aMs)
{
    const QDeadlineTimer deadline(std::max(aMs, 0), Qt::PreciseTimer);
    const auto remaining = [&deadline] {
        return static_cast<int>((deadline.remainingTimeNSecs() + 999999) / 1000000);
    };
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        if (deadline.hasExpired())
            loop.exit(Came);
        else
            timer.start(remaining());
    });
    timer.start(remaining());
    return loop.exec() == Came;
}

TupdRun::TupdRun(const QString &aAppId, TLogger aLog, int aPauseMs)
    : FAppId(aAppId), FLog(std::move(aLog)), FPauseMs(aPauseMs)
{
}

TupdRun::~TupdRun() = default;

void TupdRun::ProcessMessages()
{
    QCoreApplication::processEvents();
}

void TupdRun::Pause(int aMs)
{
    if (!WaitAtLeast(aMs))
        throw TupdAborted();
}

bool TupdRun::ProgramEnded()
{
    // Only a channel that nothing listens on says so; one that does not answer in time (a flood
    // of idle connections, say) proves nothing.
    const QString appId = FAppId;
    const QDeadlineTimer deadline(UPD_END_WAIT_MS);
    while (true) {
        const TqorServerPresence presence =
            OffThread<TqorServerPresence>([appId] { return ProbeChannelServer(appId, 1000); });
        if (presence == TqorServerPresence::Absent)
            return true;
        if (deadline.hasExpired())
            return false;
        Pause(250);
    }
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

template <typename T>
T TupdRun::Await(const std::function<void(std::function<void(const T &)>)> &aStart)
{
    // The answer may come after the run has given up waiting (the program is leaving): it then
    // finds neither the loop nor anyone who wants it.
    auto answer = std::make_shared<std::optional<T>>();
    QEventLoop loop;
    QPointer<QEventLoop> waiting(&loop);
    aStart([answer, waiting](const T &value) {
        *answer = value;
        if (waiting)
            waiting->exit(Came);
    });
    if (!answer->has_value() && loop.exec() != Came)
        throw TupdAborted();
    return **answer;
}

int TupdRun::Download(const QString &aUrl, QByteArray &aBody)
{
    TupdDownloadOptions options;
    options.userAgent = QByteArrayLiteral("QOR updater/" QOR_VERSION_TEXT);
    options.maxBody = UPD_MAX_PACKAGE_BYTES;
    options.silenceMs = QOR_TRANSFER_TIMEOUT_MS;
    bool left = false;
    const int code = DownloadOnce(QUrl(aUrl), options, aBody, left);
    if (left)
        throw TupdAborted();
    return code;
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
        FChannel = std::make_unique<TqorCommandServer>(UpdaterAppId);
        FCheck = std::make_unique<TqorUpdateCheck>(UpdaterAppId, GetAppVersion());
        FPing = std::make_unique<TqorDailyPing>(UpdaterAppId);

        // 3
        if (FAppId.isEmpty()) {
            FLog(QStringLiteral("appid parameter not defined"));
            return;
        }

        // 4
        ProcessMessages();
        FLog(QStringLiteral("getting version of %1").arg(FAppId));
        const QString appId = FAppId;
        const QString current = OffThread<QString>([appId] { return sendApplicationGetVersion(appId); });
        ProcessMessages();

        // 5, 6: one call after the other, so the service hears them in this order.
        FLog(QStringLiteral("initializing communication with %1 servers").arg(FCheck->UpdateHost()));
        Await<bool>([this](std::function<void(const bool &)> done) { FPing->callRunNotification(done); });
        ProcessMessages();
        FLog(QStringLiteral("getting version information from server"));
        const TqorUpdateAnswer answer = Await<TqorUpdateAnswer>(
            [this, current](std::function<void(const TqorUpdateAnswer &)> done) {
                FCheck->callCheckForUpdates(FAppId, current, done);
            });
        if (answer.failed) {
            FLog(QStringLiteral("error connecting update server"));
            return;
        }
        const QString url = answer.url;
        const QString offered = answer.version;
        switch (answer.state) {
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
        OffThread<bool>([appId] { return sendApplicationTerminate(appId); });
        Pause(FPauseMs);
        ProcessMessages();
        // Installing over a program that still runs would leave it half old, half new.
        if (!ProgramEnded()) {
            FLog(QStringLiteral("cannot confirm that %1 has ended; the update is not installed").arg(FAppId));
            QFile::remove(FPackageFile);
            return;
        }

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
