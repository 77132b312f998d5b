/*
 * Maps the stored default-due setting to an hour count and a due moment, and builds the texts a
 * task's hint and reminder show. DueDateFromNow works on wall-clock readings carried as UTC. It
 * rounds them to the granularity, pushes a result that lands in the night past the night's end,
 * and converts back with LocalFromWallClock. The one-argument form feeds it the current clock and
 * the settings' night rule.
 */
#include "tasks_dates.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_settings.h"
#include "tasks_tasks.h"

#include <QLocale>
#include <algorithm>

int DueChoiceHours(TtasksDueChoice choice)
{
    switch (choice) {
    case TtasksDueChoice::Hour: return 1;
    case TtasksDueChoice::FourHours: return 4;
    case TtasksDueChoice::Tomorrow: return 24;
    case TtasksDueChoice::Unplanned:
    case TtasksDueChoice::Exact: break;
    }
    return -1;
}

TtasksDueChoice DueChoiceOf(int stored)
{
    // Values outside 0..4, such as 7 or -1 from an edited settings file, fall back to Unplanned
    // rather than becoming an enum value with no name.
    return stored >= 0 && stored <= 4 ? static_cast<TtasksDueChoice>(stored) : TtasksDueChoice::Unplanned;
}

TtasksDueChoice GeneralDueChoiceOf(int stored)
{
    const TtasksDueChoice choice = DueChoiceOf(stored);
    return choice == TtasksDueChoice::Exact ? TtasksDueChoice::Unplanned : choice;
}

TtasksNightRule CurrentNightRule()
{
    // The settings file accepts any integer; these bounds keep the arithmetic meaningful.
    TtasksNightRule rule;
    rule.NightFrom = UsableValue(tasks::night_hours_from);
    rule.NightTo = UsableValue(tasks::night_hours_to);
    rule.Granularity = UsableValue(tasks::time_granularity);
    return rule;
}

QDateTime DueDateFromNow(int hours, const QDateTime &now, const TtasksNightRule &rule)
{
    if (hours < 0)
        return QDateTime();
    // Clock hours on the local calendar, as the due column stores it: 20:00 "Tomorrow" is 20:00 the next
    // day also across a daylight-saving change. The readings ride on UTC, which has no such change.
    const QDateTime nowWall(now.date(), now.time(), Qt::UTC);
    const QDateTime r = RoundDateTime(TqorDateUnit::Minutes, rule.Granularity, nowWall.addSecs(qint64(hours) * 3600));

    // Before NightTo the night in progress began the evening before, so the window is anchored on
    // yesterday: at 03:00 with 22–7 it runs from yesterday 22:00 to today 07:00.
    const QDate referenceDay = now.time().hour() < rule.NightTo ? now.date().addDays(-1) : now.date();
    const QDateTime nightStart(referenceDay, QTime(rule.NightFrom, 0), Qt::UTC);
    const QDateTime nightEnd(referenceDay.addDays(1), QTime(rule.NightTo, 0), Qt::UTC);
    if (r < nightStart || r >= nightEnd)
        return LocalFromWallClock(r);
    // A result inside the night keeps its distance from the night's start, counted from the
    // night's end instead: with 22–7, now 20:30 and 4 hours, 00:30 lies 2h30 into the night and
    // becomes 09:30.
    return LocalFromWallClock(nightEnd.addMSecs(nightStart.msecsTo(r)));
}

QDateTime DueDateFromNow(int hours)
{
    return DueDateFromNow(hours, qor::Now(), CurrentNightRule());
}

QString DateTimeText(const QDateTime &value)
{
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    // Exactly midnight counts as a date-only value, so a due time of 00:00 shows without its time.
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), LongTimeFormat());
    return text;
}

QString DueDateText(const TtasksTask &task)
{
    if (task.Due.IsNull())
        return QStringLiteral("unplanned");
    return DateTimeText(task.Due);
}

QString TextOrUndefined(const QString &text)
{
    // Only the emptiness test trims, so non-empty text comes back unchanged, leading and trailing
    // blanks included.
    return TrimControls(text).isEmpty() ? QStringLiteral("undefined") : text;
}

QString TaskHintText(const TtasksTask &task)
{
    // The summary, a dashed line, then the same note and due block the reminder shows, all broken
    // by CR LF.
    return QStringLiteral("%1\r\n---\r\n%2").arg(TextOrUndefined(task.Summary), ReminderText(task));
}

QString ReminderText(const TtasksTask &task)
{
    return QStringLiteral("NOTE:\r\n%1\r\n\r\nDUE DATETIME:\r\n%2").arg(TextOrUndefined(task.Note), DueDateText(task));
}
