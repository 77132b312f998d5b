#pragma once

#include "tasks_dates.h"
#include "tasks_reminders.h"
#include "tasks_task_list.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>

class QComboBox;
class QSystemTrayIcon;

// What the reminder ticks show the user: the described tick, what fell due unwatched, and the
// buttons of a reminder. The buttons only ask; the window does the work, the way the list does it.
class TtasksReminderRun : public QObject
{
    Q_OBJECT
public:
    TtasksReminderRun(TtasksTaskList &list, QSystemTrayIcon *tray, QObject *parent);

    // At start: what fell due since the previous run (as the settings file kept it).
    void Start();
    // A tick by the clock; `woke` when the system says it woke from sleep.
    void Tick(bool woke = false);
    // Keeps up to when reminders were made, for the next start.
    void Stop();

    // One task's reminder, with its buttons; `before` (minutes) for a reminder ahead of the due time,
    // whose text begins with "in 15 minutes".
    void ShowTask(const TtasksTask &task, int before = -1);
    const TtasksReminderWatch &Watch() const { return FWatch; }
    // Takes away the reminders still shown of tasks finished, deleted or snoozed since (by the
    // window, the command line or a sync): each is done with.
    void CloseSettled();

signals:
    void DoneRequested(const QString &id);
    void SnoozeRequested(const QString &id, TtasksDueChoice choice);
    void OpenRequested(const QString &id);
    void ListRequested();

private:
    void Show(const TtasksTaskList::TAnnounced &announced);
    void ShowMissed(const std::vector<TtasksTask> &missed);

    TtasksTaskList &FList;
    QSystemTrayIcon *FTray;
    TtasksReminderWatch FWatch;
    // The tasks whose reminder may still show, with where they were snoozed to when it came.
    QHash<QString, QDateTime> FShown;
};

// The "Remind" choice of the editor and the settings window: one item per offset ("At due time",
// "15 minutes before", ...), and the set `offsets` as an item of its own when it is several. Each
// item holds its offsets as a settings text. Selects `offsets`.
void FillRemindChoice(QComboBox *choice, const QList<int> &offsets);
// The offsets the choice has selected (NormalRemindBefore).
QList<int> ChosenRemindBefore(const QComboBox *choice);
