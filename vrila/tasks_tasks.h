#pragma once

#include <QDateTime>
#include <QString>

// One row of the task list as the view sees it: its check mark and whether it is shown.
struct TtasksNode
{
    bool Checked = false;
    bool Visible = true;
};

// One task in memory. Date-times are null for "none" (no due date, not finished).
class TtasksTask
{
public:
    bool Done() const { return FDone; }
    // Keeps the row's check mark in step; the caller repaints.
    void SetDone(bool value);
    // Sets the row's visible flag only; the list applies it when its update block ends.
    void SetVisible(bool value);

    QString Id;
    QString Summary;
    QString Note;
    QDateTime Created;
    QDateTime Due;
    QDateTime Finished;
    bool Notified = false;
    TtasksNode *Node = nullptr;
    QString TagIds;

private:
    bool FDone = false;
};
