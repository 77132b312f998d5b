#include "tasks_reminders.h"

#include <cstdlib>

bool IsDueInTick(const TtasksTask &task, const QDateTime &now)
{
    if (task.Done() || task.Notified || task.Due.IsNull())
        return false;
    // Whole seconds, fractions dropped: 60.9 s apart still counts as 60.
    const qint64 seconds = std::llabs(WallMsecsOf(now) - task.Due.WallMsecs()) / 1000;
    return seconds <= 60;
}
