/*
 * Sends the update service a run notification at most once per 24 hours, checked by a one-minute
 * timer. A failed notification is retried on the next tick.
 */
#include "qor_daily_ping.h"

#include "qor_clock.h"

#include <QTimer>
#include <limits>

namespace {

constexpr qint64 HourMs = 3600000;

} // namespace

TqorDailyPing::TqorDailyPing(const QString &aappid, const QString &aConfigFolder)
    : appid(aappid), FUpdateHost(::UpdateHost(aConfigFolder))
{
    fsynchronization = new QTimer(this);
    fsynchronization->setInterval(60000);
    connect(fsynchronization, &QTimer::timeout, this, &TqorDailyPing::syncWithServer);
    fsynchronization->start();
}

TqorDailyPing::~TqorDailyPing()
{
    delete fsynchronization;
    fsynchronization = nullptr;
}

void TqorDailyPing::callRunNotification(std::function<void(bool aOk)> aDone)
{
    if (FUpdateHost.isEmpty()) {
        // Posted through the event loop rather than called here, so aDone never runs inside the
        // caller and is skipped once this object is gone.
        QTimer::singleShot(0, this, [aDone] { aDone(false); });
        return;
    }
    GetQOR(DefaultQORAddress(FUpdateHost), nullptr, FCallLimits)
        ->qor_application_run(appid, this, [aDone](const TqorSoapResult &result) {
            // Only the exact text "OK" counts; "ok" is a failure.
            aDone(result.ok && result.value == QLatin1String("OK"));
        });
}

void TqorDailyPing::syncWithServer()
{
    // One notification at a time: a service slower than the timer gets no second one meanwhile.
    if (FSyncing)
        return;
    const QDateTime now = qor::Now();
    // Whole hours, with the sign dropped. After 23 h 59 min the value is 23 and nothing is sent;
    // after 24 h it is 24. A clock set back 30 hours also gives 30.
    const qint64 hours = flastsync.isValid() ? std::abs(flastsync.msecsTo(now)) / HourMs
                                             : std::numeric_limits<qint64>::max();
    if (hours <= 23)
        return;
    FSyncing = true;
    callRunNotification([this](bool ok) {
        // Cleared on failure too; only success moves flastsync, so a failure is retried a minute
        // later.
        FSyncing = false;
        if (ok)
            flastsync = qor::Now();
    });
}
