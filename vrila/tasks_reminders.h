#pragma once

#include "tasks_tasks.h"

#include <QDateTime>
#include <vector>

// Milliseconds between two local clock readings, as the wall clock shows them (no zone lookups,
// so a tick over many tasks stays cheap).
qint64 LocalClockMsecsBetween(const QDateTime &from, const QDateTime &to);

// Whether a reminder tick at `now` announces the task: not done, not yet announced, and due
// within 60 whole seconds before or after now. A task without a due date never is.
bool IsDueInTick(const TtasksTask &task, const QDateTime &now);

// The tasks one tick announces, in the order given.
template <typename Range>
std::vector<TtasksTask *> TasksDueInTick(const Range &tasks, const QDateTime &now)
{
    std::vector<TtasksTask *> due;
    for (TtasksTask *task : tasks)
        if (task && IsDueInTick(*task, now))
            due.push_back(task);
    return due;
}
