#pragma once

#include "tasks_tasks.h"

#include <QDateTime>

// Whether a reminder tick at `now` announces the task: not done, not yet announced, and due
// within 60 whole seconds before or after now. A task without a due date never is.
bool IsDueInTick(const TtasksTask &task, const QDateTime &now);
