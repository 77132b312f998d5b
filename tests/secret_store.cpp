/*
 * Builds a private secret store for tests: Start launches a session dbus-daemon, reads its
 * address, then starts gnome-keyring-daemon on that bus with home, data and runtime folders inside
 * the temporary folder, unlocks it through stdin and polls the bus until the Secret Service name
 * has an owner. AddTo and Shared hand the bus address to child processes or to this process. The
 * destructor ends both daemons.
 */
#include "secret_store.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

// The constructor and destructor are defined here, where QProcess is a complete type, as
// std::unique_ptr needs to destroy it.
PrivateSecretStore::PrivateSecretStore() = default;

PrivateSecretStore::~PrivateSecretStore()
{
    // The keyring is ended before its bus; each gets three seconds to exit after terminate and is
    // then killed and waited for again.
    for (auto *process : {FKeyring.get(), FBus.get()}) {
        if (process && process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(3000)) {
                process->kill();
                process->waitForFinished(3000);
            }
        }
    }
}

QString PrivateSecretStore::KeyringFolder() const
{
    return FDir.path() + QStringLiteral("/data/keyrings");
}

void PrivateSecretStore::AddTo(QProcessEnvironment &environment) const
{
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FBusAddress);
}

bool PrivateSecretStore::Start()
{
    const QString dbus = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (dbus.isEmpty() || keyring.isEmpty() || send.isEmpty() || !FDir.isValid())
        return false;
    FBus = std::make_unique<QProcess>();
    FBus->start(dbus, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!FBus->waitForStarted(5000))
        return false;
    // One ten-second deadline covers both the wait for the bus address and the later wait for the
    // keyring's name.
    QDeadlineTimer deadline(10000);
    while (!FBus->canReadLine() && !deadline.hasExpired() && FBus->state() == QProcess::Running)
        FBus->waitForReadyRead(200);
    // The daemon prints its address as a single line; no line leaves the address empty and Start
    // fails.
    FBusAddress = QString::fromLocal8Bit(FBus->readLine()).trimmed();
    if (FBusAddress.isEmpty())
        return false;

    // The keyring keeps its files and its control socket in folders of its own.
    const QString root = FDir.path();
    for (const char *folder : {"/home", "/data", "/runtime"})
        QDir().mkpath(root + QLatin1String(folder));
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(root + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // These variables put the keyring's home, data and runtime folders inside the temporary
    // folder, which is why KeyringFolder lies under data.
    environment.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    AddTo(environment);
    FKeyring = std::make_unique<QProcess>();
    FKeyring->setProcessEnvironment(environment);
    FKeyring->setProcessChannelMode(QProcess::MergedChannels);
    FKeyring->setStandardOutputFile(root + QStringLiteral("/keyring.log"));
    // --unlock reads the login keyring's password from stdin (and makes the keyring when missing).
    FKeyring->start(keyring, {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!FKeyring->waitForStarted(5000))
        return false;
    // The password is sent without a newline; closing the write channel marks the end of it.
    FKeyring->write("test keyring password");
    FKeyring->waitForBytesWritten(5000); // no event loop runs here to send it
    FKeyring->closeWriteChannel();

    // Up once the Secret Service's name is on the bus.
    while (!deadline.hasExpired() && FKeyring->state() == QProcess::Running) {
        QProcess ask;
        // dbus-send asks the private bus whether org.freedesktop.secrets has an owner, and the
        // reply holds "boolean true" once it does; polled about every 100 ms while the keyring
        // runs.
        ask.start(send, {QStringLiteral("--bus=") + FBusAddress, QStringLiteral("--print-reply"),
                         QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                         QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:org.freedesktop.secrets")});
        ask.waitForFinished(5000);
        if (ask.readAllStandardOutput().contains("boolean true"))
            return true;
        QThread::msleep(100);
    }
    return false;
}

PrivateSecretStore *PrivateSecretStore::Shared()
{
    // The static local is set up only once; a store that failed to start stays null and is not
    // tried again.
    static const std::unique_ptr<PrivateSecretStore> store = [] {
        auto made = std::make_unique<PrivateSecretStore>();
        if (!made->Start())
            return std::unique_ptr<PrivateSecretStore>();
        // Set in this process's environment, so the first session bus Qt connects to is the
        // private one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", made->BusAddress().toLocal8Bit());
        return made;
    }();
    return store.get();
}
