/*
 * Plays the desktop notification service for tests on a private bus. Start launches dbus-daemon,
 * reads the address it prints, opens a named connection to it and exports this object's slots
 * under the freedesktop name and path. Notify and CloseNotification are then called over that bus
 * and record what they get, while Invoke and CloseNotification send back the signals a desktop
 * would. The destructor drops the connection before it ends the daemon.
 */
#include "notification_service.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStandardPaths>

namespace {
const QString ServiceName = QStringLiteral("org.freedesktop.Notifications");
const QString ServicePath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

TNotificationService::~TNotificationService()
{
    if (!FConnection.isEmpty())
        QDBusConnection::disconnectFromBus(FConnection);
    // When Start never launched the daemon its state is NotRunning and nothing is ended; otherwise
    // the daemon gets up to five seconds to exit.
    if (FBus.state() != QProcess::NotRunning) {
        FBus.terminate();
        FBus.waitForFinished(5000);
    }
}

bool TNotificationService::Start(QString &why)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        why = QStringLiteral("dbus-daemon not installed (scripts/setup.sh test installs it)");
        return false;
    }
    FBus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // --print-address=1 makes the daemon write its address on stdout; up to ten seconds are
    // allowed for that first output.
    if (!FBus.waitForReadyRead(10000)) {
        why = QStringLiteral("the session bus did not start");
        return false;
    }
    FAddress = FBus.readLine().trimmed();
    // The connection name carries this object's address, so two services in one process open
    // separate connections.
    FConnection = QStringLiteral("notification-service-%1").arg(reinterpret_cast<quintptr>(this));
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(FAddress), FConnection);
    if (!bus.isConnected() || !bus.registerObject(ServicePath, this, QDBusConnection::ExportAllSlots)
        || !bus.registerService(ServiceName)) {
        why = QStringLiteral("the service could not take its name on the bus");
        return false;
    }
    return true;
}

uint TNotificationService::Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                                  const QStringList &actions, const QVariantMap &, int timeout)
{
    // Ids follow the number of calls so far: the first Notify returns 40, the second 41; the
    // replaces argument is not used.
    const uint id = static_cast<uint>(Calls.size()) + 40;
    Calls << TCall{id, summary, body, actions, timeout};
    return id;
}

bool TNotificationService::Invoke(uint id, const QString &action)
{
    QDBusMessage signal = QDBusMessage::createSignal(ServicePath, ServiceName, QStringLiteral("ActionInvoked"));
    signal << id << action;
    // Sent on the named connection opened in Start; false when the signal could not be sent.
    return QDBusConnection(FConnection).send(signal);
}

void TNotificationService::CloseNotification(uint id)
{
    Closed << id;
    QDBusMessage signal = QDBusMessage::createSignal(ServicePath, ServiceName, QStringLiteral("NotificationClosed"));
    signal << id << 3u;
    QDBusConnection(FConnection).send(signal);
}
