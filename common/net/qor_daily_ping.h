#pragma once

#include "qor_soap.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

class QTimer;

// Tells the update service once a day that the program runs: a timer looks every minute, and
// a failed notification is tried again at the next tick. Nothing waits for the service.
class TqorDailyPing : public QObject
{
    Q_OBJECT
public:
    // aConfigFolder is where update.ini is looked for; empty means beside the programs.
    explicit TqorDailyPing(const QString &aappid, const QString &aConfigFolder = QString());
    ~TqorDailyPing() override;

    QString appid;

    QString UpdateHost() const { return FUpdateHost; }
    TqorCallLimits CallLimits() const { return FCallLimits; }
    void SetCallLimits(const TqorCallLimits &aLimits) { FCallLimits = aLimits; }
    // The last notification the service answered "OK"; invalid before the first.
    QDateTime LastSync() const { return flastsync; }
    // A notification of the timer is out and has not been answered yet.
    bool Pending() const { return FSyncing; }

    // One notification under appid; aDone follows from the event loop, with true when the
    // service answered "OK" (false for anything else, failures included), never once this
    // object is gone. It does not count as the day's notification.
    void callRunNotification(std::function<void(bool aOk)> aDone);
    // The timer's tick: the notification when the last one is 24 whole hours ago or more.
    void syncWithServer();

private:
    QTimer *fsynchronization = nullptr;
    QDateTime flastsync;
    QString FUpdateHost;
    TqorCallLimits FCallLimits;
    bool FSyncing = false;
};
