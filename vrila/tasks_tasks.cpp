/*
 * Setters that copy a task's state onto its list row, when it has one.
 */
#include "tasks_tasks.h"

void TtasksTask::SetDone(bool value)
{
    FDone = value;
    if (Node)
        Node->Checked = value;
}

void TtasksTask::SetVisible(bool value)
{
    if (Node)
        Node->Visible = value;
}
