/*
 * Returns the current local time, or a time fixed through SetFixedNow. One mutex guards the fixed
 * value.
 */
#include "qor_clock.h"

#include <QMutex>

namespace qor {
namespace {
QMutex clockMutex;
QDateTime fixedNow;
} // namespace

QDateTime Now()
{
    {
        QMutexLocker lock(&clockMutex);
        if (fixedNow.isValid())
            return fixedNow;
    }
    // Read outside the lock, because only fixedNow needs guarding.
    return QDateTime::currentDateTime();
}

void SetFixedNow(const QDateTime &now)
{
    QMutexLocker lock(&clockMutex);
    fixedNow = now;
}

void ClearFixedNow()
{
    SetFixedNow(QDateTime());
}

} // namespace qor
