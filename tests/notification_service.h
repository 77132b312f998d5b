#pragma once

#include <QByteArray>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// A desktop notification service on a session bus of its own (a dbus-daemon started here), as far
// as reminders use one: it keeps every Notify call and reports a button or a click the way the
// user's would. The program reaches it through the bus's address.
class TNotificationService : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TCall
    {
        uint Id;
        QString Summary, Body;
        QStringList Actions;
        int Timeout;
    };

    ~TNotificationService() override;
    // Starts the bus and takes the service's name on it; false with the reason when it cannot.
    bool Start(QString &why);
    QByteArray Address() const { return FAddress; }
    QList<TCall> Calls;
    QList<uint> Closed; // the ids CloseNotification was called for, in order
    // The user used the action (its key, "default" for a click) of the notification `id`.
    bool Invoke(uint id, const QString &action);

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout);
    // As a desktop does: the notification goes and its closing is told (reason 3: closed by a call).
    void CloseNotification(uint id);

private:
    QProcess FBus;
    QByteArray FAddress;
    QString FConnection;
};
