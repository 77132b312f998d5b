#pragma once

#include "tasks_dates.h"
#include "tasks_tasks.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <vector>

// Whether a reminder tick at `now` announces the task: not done, not yet announced, and due
// within 60 whole seconds before or after now. A task without a due date never is.
bool IsDueInTick(const TtasksTask &task, const QDateTime &now);

// What one reminder tick looks at besides the rule above.
struct TtasksTickPlan
{
    QDateTime Now;
    // False at start: the described rule waits for the first tick, as it always did.
    bool ByRule = true;
    // Valid when time went by unwatched (a suspend, a frozen process, the program closed): open
    // tasks due after this and up to Now that were not announced are announced too.
    QDateTime MissedFrom;
    // The clock went back: a task announced already for its due time is passed by.
    bool ClockWentBack = false;
    // The previous run watched up to here: what fell due by then had its announcement in that run.
    QDateTime PreviousRunWatched;
};

// Whether the task fell due in the unwatched span of the plan: open, due after MissedFrom and
// at most Now, after the previous run's watched time.
bool IsMissedIn(const TtasksTask &task, const TtasksTickPlan &plan);

// Keeps the time the ticks watched. The first plan covers the time since the previous run (at
// most a week); a later one covers the time since the previous tick when more than 90 seconds
// went by, or when the system says it woke from sleep.
class TtasksReminderWatch
{
public:
    static constexpr qint64 GapSecs = 90;
    static constexpr qint64 StartMaxDays = 7;

    // `previousRunWatched`: what the settings file kept from the last run (null: none).
    explicit TtasksReminderWatch(const QDateTime &previousRunWatched = QDateTime());

    // The plan for a tick at `now`; `catchUp` off plans the described tick only.
    TtasksTickPlan Start(const QDateTime &now, bool catchUp);
    TtasksTickPlan Tick(const QDateTime &now, bool catchUp, bool woke = false);
    // Up to when announcements were made: kept in the settings file at exit.
    QDateTime Watched() const { return FWatched; }

private:
    TtasksTickPlan Plan(const QDateTime &now) const;
    void Watch(const QDateTime &now, qint64 aheadSecs);

    QDateTime FPreviousRun;
    QDateTime FLastTick;
    QDateTime FHighestTick;
    QDateTime FWatched;
};

// The one reminder for several missed tasks: "3 reminders were missed" and up to five summaries
// with their due times, then "and N more".
struct TtasksReminderText
{
    QString Title, Text;
};
TtasksReminderText MissedRemindersText(const std::vector<TtasksTask> &missed);

// The tray's tooltip: `title` alone while nothing is unread, else "2 reminders: Call the plumber,
// Send the report" (one: "1 reminder: ...").
QString UnreadToolTip(const QString &title, const QStringList &summaries);

// The moment a snoozed reminder comes again, from `now`: Hour and FourHours as the clock runs, an
// hour being an hour at any time of night; Tomorrow at the time of day of the task's due time (of
// now, for a task without one). Null for the other choices. The due time itself stays.
QDateTime SnoozeUntil(TtasksDueChoice choice, const QDateTime &now, const QDateTime &due);

// ---- reminding before the due time

// The offsets the editor and the settings window offer, in minutes before the due time: the due
// time itself, 5, 15, 30 minutes, an hour and a day before.
inline constexpr int RemindOffsets[] = {0, 5, 15, 30, 60, 1440};
// The longest offset a task may carry: a week.
inline constexpr int MaxRemindBefore = 7 * 1440;
// Offsets as they are stored and compared: each once, within 0..MaxRemindBefore, ascending; the
// due time alone is the empty list, which is also what a task without any carries.
QList<int> NormalRemindBefore(QList<int> minutes);
// What the reminder says ahead of the due time: "in 5 minutes", "in 1 hour", "in 1 day",
// "in 1 hour 30 minutes"; "now" for 0 or less.
QString RemindBeforeText(int minutes);
// The offsets as a settings text ("0,15") and back; parts that are no offset are passed by. The
// empty list reads "0".
QString RemindBeforeSettingText(const QList<int> &minutes);
QList<int> RemindBeforeOfSetting(const QString &text);
// What a list of offsets is called in the "Remind" choices: "At due time", "15 minutes before",
// "1 day before", joined by ", " for several ("At due time, 15 minutes before").
QString RemindBeforeChoiceText(const QList<int> &minutes);
// The offsets new tasks get (the settings window's default; the pool and the command line use it).
QList<int> DefaultRemindBefore();
