/*
 * Connects the task list's reminder announcements to what the user sees. Start seeds a
 * TtasksReminderWatch with the time stored by the previous run, Tick advances it to the current
 * time, and Stop stores how far it got for next time. Start and Tick both pass the watch's result
 * through FList.Announce and show what comes back. Each task shown is recorded in FShown with its
 * snooze time at that moment, and CloseSettled later compares that record against the list to take
 * away reminders no longer needed.
 */
#include "tasks_remind.h"

#include "qor_clock.h"
#include "qor_errors.h"
#include "tasks_dates.h"
#include "tasks_dialogs.h"
#include "tasks_settings.h"
#include "tasks_task_list.h"

#include <QComboBox>
#include <QPointer>

namespace {
// How long each reminder is asked to stay, in milliseconds: one minute.
constexpr int ShownMsecs = 60000;
} // namespace

TtasksReminderRun::TtasksReminderRun(TtasksTaskList &list, QSystemTrayIcon *tray, QObject *parent)
    : QObject(parent), FList(list), FTray(tray)
{
}

void TtasksReminderRun::Start()
{
    QDateTime previous;
    try {
        previous = ReadRemindersWatched();
    } catch (const EqorError &) {
        // No settings file to read: nothing known of an earlier run.
    }
    // Replaces any earlier watch, so a second Start begins again from the stored time.
    FWatch = TtasksReminderWatch(previous);
    Show(FList.Announce(FWatch.Start(qor::Now(), tasks::remind_catch_up)));
}

void TtasksReminderRun::Tick(bool woke)
{
    Show(FList.Announce(FWatch.Tick(qor::Now(), tasks::remind_catch_up, woke)));
}

void TtasksReminderRun::Stop()
{
    try {
        StoreRemindersWatched(FWatch.Watched());
    } catch (const EqorError &) {
        // The settings file cannot be written: the next start announces nothing it missed.
    }
}

// Reminders ahead of the due time come first, then due tasks, each as a reminder of its own. A
// single missed task is shown like any other, and several share one summary.
void TtasksReminderRun::Show(const TtasksTaskList::TAnnounced &announced)
{
    for (const TtasksTaskList::TBefore &ahead : announced.Before)
        ShowTask(ahead.Task, ahead.Minutes);
    for (const TtasksTask &task : announced.Due)
        ShowTask(task);
    if (announced.Missed.size() == 1)
        ShowTask(announced.Missed.front());
    else if (!announced.Missed.empty())
        ShowMissed(announced.Missed);
}

void TtasksReminderRun::ShowTask(const TtasksTask &task, int before)
{
    if (tasks::remind_sound)
        tasks::dialogs::Beep();
    const QString id = task.Id.ToString();
    // The buttons may be used long after the tick, when this object is gone.
    QPointer<TtasksReminderRun> self(this);
    // Keeps the snooze time as it stands when shown; CloseSettled reads a different later value as
    // snoozed since. A second reminder for the same id replaces the entry.
    FShown.insert(id, FList.SnoozedUntil(id));
    tasks::dialogs::TtasksReminderActions actions;
    actions.TaskId = id;
    actions.Done = [self, id] {
        if (self)
            emit self->DoneRequested(id);
    };
    actions.Snooze = [self, id](TtasksDueChoice choice) {
        if (self)
            emit self->SnoozeRequested(id, choice);
    };
    actions.Open = [self, id] {
        if (self)
            emit self->OpenRequested(id);
    };
    QString text = ReminderText(task);
    // A non-negative `before` puts the "in N minutes" line and a blank line above the task's text;
    // the default -1 leaves the text as is.
    if (before >= 0)
        text = RemindBeforeText(before) + QStringLiteral("\r\n\r\n") + text;
    tasks::dialogs::Remind(
        FTray, TextOrUndefined(task.Summary), text, ShownMsecs,
        [self] {
            if (self)
                emit self->ListRequested();
        },
        actions);
}

// An entry stays only while its task exists, is not done, and has either no snooze or the same
// snooze as when shown. For example, shown unsnoozed and then snoozed to 15:00: the values differ,
// so the reminder is closed and its entry dropped.
void TtasksReminderRun::CloseSettled()
{
    // A list that is not loaded tells nothing of its tasks.
    if (FShown.isEmpty() || !FList.Day().isValid())
        return;
    for (auto it = FShown.begin(); it != FShown.end();) {
        const TtasksTask *task = FList.TaskById(it.key());
        const QDateTime snoozed = task ? FList.SnoozedUntil(it.key()) : QDateTime();
        if (task && !task->Done() && (snoozed.isNull() || snoozed == it.value())) {
            ++it;
            continue;
        }
        tasks::dialogs::CloseReminder(it.key());
        // erase returns the next element, so the loop advances by hand only on entries it keeps.
        it = FShown.erase(it);
    }
}

// The summary of several missed tasks has no action buttons; a click only asks for the list.
void TtasksReminderRun::ShowMissed(const std::vector<TtasksTask> &missed)
{
    if (tasks::remind_sound)
        tasks::dialogs::Beep();
    const TtasksReminderText text = MissedRemindersText(missed);
    QPointer<TtasksReminderRun> self(this);
    tasks::dialogs::Remind(FTray, text.Title, text.Text, ShownMsecs, [self] {
        if (self)
            emit self->ListRequested();
    });
}

// Adds one item per RemindOffsets entry, each holding its normalized settings text as data. The
// chosen set is then found by that text, so it must be normalized the same way.
void FillRemindChoice(QComboBox *choice, const QList<int> &offsets)
{
    const QList<int> chosen = NormalRemindBefore(offsets);
    choice->clear();
    for (int before : RemindOffsets) {
        const QList<int> single = NormalRemindBefore({before});
        choice->addItem(RemindBeforeChoiceText(single), RemindBeforeSettingText(single));
    }
    const QString text = RemindBeforeSettingText(chosen);
    int at = choice->findData(text);
    if (at < 0) {
        // A set of several (from the file, or the settings' default) stays one choice.
        choice->addItem(RemindBeforeChoiceText(chosen), text);
        at = choice->count() - 1;
    }
    choice->setCurrentIndex(at);
}

// Reads back the settings text stored in the selected item and turns it into offsets.
QList<int> ChosenRemindBefore(const QComboBox *choice)
{
    return RemindBeforeOfSetting(choice->currentData().toString());
}
