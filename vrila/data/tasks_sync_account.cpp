#include "tasks_sync_account.h"

#include "tasks_settings.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace tasks::sync {

const QString SyncSection = QStringLiteral("sync");

namespace {
const QString ServerKey = QStringLiteral("server");
const QString UserKey = QStringLiteral("user");
const QString CollectionKey = QStringLiteral("collection");
const QString KeychainService = QStringLiteral("Vrila");

// One entry per server and user, so that two accounts never share a secret.
QString SecretKey(const TtasksSyncAccount &account)
{
    return QStringLiteral("caldav:%1@%2").arg(account.User, account.Server.toString(QUrl::RemoveUserInfo));
}

// Runs the job to its end; the job deletes itself once finished.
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

void StoreSyncAccount(const TtasksSyncAccount &account)
{
    const bool none = account.Server.isEmpty();
    if (none && !ReadSyncAccount())
        return; // nothing stored, nothing to remove: the file stays as it is
    TtasksSettings &settings = getSettings();
    settings.WriteStrings({{ServerKey, none ? QString() : account.Server.toString()},
                           {UserKey, none ? QString() : account.User},
                           {CollectionKey, none ? QString() : account.Collection}},
                          SyncSection);
    settings.UpdateFile();
}

TtasksSecretAnswer ReadSyncPassword(const TtasksSyncAccount &account)
{
    QKeychain::ReadPasswordJob job(KeychainService);
    job.setKey(SecretKey(account));
    Await(job);
    TtasksSecretAnswer answer;
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound) {
        answer.Ok = true;
        answer.Password = job.textData();
    } else {
        answer.Error = QStringLiteral("the secret store could not be read: %1").arg(job.errorString());
    }
    return answer;
}

QString StoreSyncPassword(const TtasksSyncAccount &account, const QString &password)
{
    QKeychain::WritePasswordJob job(KeychainService);
    job.setKey(SecretKey(account));
    job.setTextData(password);
    Await(job);
    if (job.error() != QKeychain::NoError)
        return QStringLiteral("the secret store did not keep the password: %1").arg(job.errorString());
    return QString();
}

QString ForgetSyncPassword(const TtasksSyncAccount &account)
{
    QKeychain::DeletePasswordJob job(KeychainService);
    job.setKey(SecretKey(account));
    Await(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        return QStringLiteral("the secret store did not forget the password: %1").arg(job.errorString());
    return QString();
}

TtasksSecretAnswer SyncCredentialsFor(const TtasksSyncAccount &account)
{
    if (account.User.isEmpty()) {
        TtasksSecretAnswer none;
        none.Ok = true;
        return none;
    }
    return ReadSyncPassword(account);
}

} // namespace tasks::sync
