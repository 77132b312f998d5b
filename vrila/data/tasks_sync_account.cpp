#include "tasks_sync_account.h"

#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_sync_caldav.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <memory>
#include <qt6keychain/keychain.h>

namespace tasks::sync {

const QString SyncSection = QStringLiteral("sync");

namespace {
const QString ServerKey = QStringLiteral("server");
const QString UserKey = QStringLiteral("user");
const QString CollectionKey = QStringLiteral("collection");
// "0" when the server took the user's name without a password: no secret store is asked then.
const QString NeedsPasswordKey = QStringLiteral("needs_password");
const QString KeychainService = QStringLiteral("Vrila");

// One entry per server and user, so that two accounts never share a secret.
QString SecretKey(const TtasksSyncAccount &account)
{
    return QStringLiteral("caldav:%1@%2").arg(account.User, account.Server.toString(QUrl::RemoveUserInfo));
}

// QtKeychain queues every job in one object without locks, bound to the thread that first ran a job, and
// hears of a job's end by queued signals: a job from a second thread (the window's, while the sync thread
// has used the store) waits for that thread's events and is answered after it is gone. So every job runs
// on this one thread, made for it.
QObject *SecretThreadAnchor()
{
    static QObject *const anchor = [] {
        auto *thread = new QThread();
        thread->setObjectName(QStringLiteral("secrets"));
        auto *object = new QObject();
        object->moveToThread(thread);
        thread->start();
        qAddPostRoutine([] {
            QThread *ending = SecretThreadAnchor()->thread();
            ending->quit();
            ending->wait();
        });
        return object;
    }();
    return anchor;
}

// The caller's own events go on meanwhile, so a window stays drawn while the store answers.
void OnSecretThread(const std::function<void()> &work)
{
    QObject *anchor = SecretThreadAnchor();
    if (QThread::currentThread() == anchor->thread() || !anchor->thread()->isRunning())
        return work();
    QEventLoop loop;
    QMetaObject::invokeMethod(
        anchor,
        [&work, &loop] {
            work();
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    loop.exec();
}

// What the person is told of a store that failed: what to do about it. The store's own words (often a
// D-Bus name or object path) go to the log.
QString SecretStoreFailure(const QString &what, const QKeychain::Job &job)
{
    if (TtasksLog *log = getLog())
        log->LogException(QStringLiteral("secret store"), QStringLiteral("%1: %2").arg(what, job.errorString()));
    if (job.error() == QKeychain::AccessDeniedByUser)
        return QStringLiteral("%1: the desktop's secret store was not unlocked. Unlock it when it asks, then try again.")
            .arg(what);
    return QStringLiteral("%1: the desktop's secret store (GNOME Keyring, KWallet) cannot be reached or is locked. "
                          "Start or unlock it (logging in to the desktop again does both), then try again.")
        .arg(what);
}

// Runs the job to its end; the job lives on the caller's stack, so it must not delete itself.
void Await(QKeychain::Job &job)
{
    job.setAutoDelete(false);
    job.setInsecureFallback(false); // a store that cannot keep secrets is an error, never a plain file
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}
} // namespace

std::optional<TtasksSyncAccount> ReadSyncAccount()
{
    const auto section = getSettings().Read(SyncSection);
    TtasksSyncAccount account;
    account.Server = QUrl(section.ReadString(ServerKey, QString()));
    if (account.Server.isEmpty())
        return std::nullopt;
    account.User = section.ReadString(UserKey, QString());
    account.Collection = section.ReadString(CollectionKey, QString());
    return account;
}

void StoreSyncAccount(const TtasksSyncAccount &account, bool needsPassword)
{
    const bool none = account.Server.isEmpty();
    if (none && !ReadSyncAccount())
        return; // nothing stored, nothing to remove: the file stays as it is
    TtasksSettings &settings = getSettings();
    settings.WriteStrings({{ServerKey, none ? QString() : account.Server.toString()},
                           {UserKey, none ? QString() : account.User},
                           {CollectionKey, none ? QString() : account.Collection},
                           {NeedsPasswordKey, none || account.User.isEmpty() ? QString()
                                                                             : TqorSettings::BoolText(needsPassword)}},
                          SyncSection);
    settings.UpdateFile();
}

bool SyncPasswordNeeded(const TtasksSyncAccount &account)
{
    if (account.User.isEmpty())
        return false;
    const std::optional<TtasksSyncAccount> stored = ReadSyncAccount();
    if (!stored || SecretKey(*stored) != SecretKey(account))
        return true;
    return getSettings().Read(SyncSection).ReadBool(NeedsPasswordKey, true);
}

TtasksSecretAnswer ReadSyncPassword(const TtasksSyncAccount &account)
{
    TtasksSecretAnswer answer;
    OnSecretThread([&] {
        QKeychain::ReadPasswordJob job(KeychainService);
        job.setKey(SecretKey(account));
        Await(job);
        if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
            answer.Ok = true;
            answer.Password = job.textData();
        } else {
            answer.Error = SecretStoreFailure(QStringLiteral("the password could not be read"), job);
        }
    });
    return answer;
}

QString StoreSyncPassword(const TtasksSyncAccount &account, const QString &password)
{
    QString error;
    OnSecretThread([&] {
        QKeychain::WritePasswordJob job(KeychainService);
        job.setKey(SecretKey(account));
        job.setTextData(password);
        Await(job);
        if (job.error() != QKeychain::NoError)
            error = SecretStoreFailure(QStringLiteral("the password was not kept"), job);
    });
    return error;
}

QString ForgetSyncPassword(const TtasksSyncAccount &account)
{
    QString error;
    OnSecretThread([&] {
        QKeychain::DeletePasswordJob job(KeychainService);
        job.setKey(SecretKey(account));
        Await(job);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
            error = SecretStoreFailure(QStringLiteral("the password was not forgotten"), job);
    });
    return error;
}

TtasksSecretAnswer SyncCredentialsFor(const TtasksSyncAccount &account)
{
    if (!SyncPasswordNeeded(account)) {
        TtasksSecretAnswer none;
        none.Ok = true;
        return none;
    }
    return ReadSyncPassword(account);
}

QString ReplaceSyncAccount(const TtasksSyncAccount &account, const std::optional<QString> &password,
                           bool needsPassword)
{
    const std::optional<TtasksSyncAccount> old = ReadSyncAccount();
    const bool oldNeeded = old && SyncPasswordNeeded(*old);
    const bool none = account.Server.isEmpty();
    if (!none && password) {
        if (const QString error = StoreSyncPassword(account, *password); !error.isEmpty())
            return error;
    }
    try {
        StoreSyncAccount(account, needsPassword);
    } catch (const EqorError &error) {
        return error.Message();
    }
    // A secret left behind in the store loses nothing, so a store that cannot forget it now does not
    // undo the change of the account.
    if (oldNeeded && (none || !needsPassword || SecretKey(*old) != SecretKey(account)))
        ForgetSyncPassword(*old);
    return QString();
}

QString ServerAddressOf(const QString &typed)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*://"));
    const QString text = typed.trimmed();
    if (text.isEmpty() || scheme.match(text).hasMatch())
        return text;
    return QStringLiteral("https://") + text;
}

TtasksAccountEdit EditedSyncAccount(const std::optional<TtasksSyncAccount> &old, const QString &server,
                                    const QString &user, const QString &password, const QString &collection)
{
    TtasksAccountEdit edit;
    if (server.trimmed().isEmpty())
        return edit;
    edit.Account.Server = QUrl(ServerAddressOf(server), QUrl::StrictMode);
    if (const QString wrong = CheckServerAddress(edit.Account.Server); !wrong.isEmpty()) {
        edit.Error = wrong;
        return edit;
    }
    edit.Account.User = user.trimmed();
    edit.Account.Collection = collection;
    if (edit.Account.User.isEmpty()) {
        if (!password.isEmpty())
            edit.Error = QStringLiteral("A password needs the user's name.");
        return edit;
    }
    if (!password.isEmpty()) {
        edit.Password = password;
        edit.NeedsPassword = true;
        return edit;
    }
    edit.NeedsPassword = old && SyncPasswordNeeded(*old) && SecretKey(*old) == SecretKey(edit.Account);
    return edit;
}

int ProbeServer(const QUrl &server, const QString &user, const QString &password, QString *error)
{
    QNetworkAccessManager network;
    QNetworkRequest request(server);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Vrila"));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/xml; charset=utf-8"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(60000);
    request.setRawHeader("Depth", "0");
    if (!user.isEmpty())
        request.setRawHeader("Authorization", "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64());
    const QByteArray body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                            "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:current-user-principal/></d:prop></d:propfind>";
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, "PROPFIND", body));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 0 && error)
        *error = QStringLiteral("The server cannot be reached: %1").arg(reply->errorString());
    return status;
}

} // namespace tasks::sync
