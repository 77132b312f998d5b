/*
 * Turns an hour count into a due date-time that is moved out of the configured night, and formats
 * dates and task hints for display. CurrentNightRule bounds the settings, and the one-argument
 * DueDateFromNow feeds it and the clock into the overload that takes them, which can be called
 * with a fixed now and rule.
 */
#include "tasks_dates.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_log.h"
#include "tasks_settings.h"
#include "tasks_tasks.h"

#include <QLocale>

TtasksNightRule CurrentNightRule()
{
    // The settings file accepts any integer; these bounds keep the arithmetic meaningful.
    TtasksNightRule rule;
    rule.NightFrom = std::clamp(tasks::night_hours_from, 0, 23);
    rule.NightTo = std::clamp(tasks::night_hours_to, 0, 23);
    rule.Granularity = std::max(tasks::time_granularity, 1);
    return rule;
}

QDateTime DueDateFromNow(int hours, const QDateTime &now, const TtasksNightRule &rule)
{
    if (hours < 0)
        return QDateTime();
    // Naive local wall-clock arithmetic, as the due column stores it.
    const QDateTime nowLocal(now.date(), now.time());
    const QDateTime r = RoundDateTime(TqorDateUnit::Minutes, rule.Granularity, nowLocal.addSecs(qint64(hours) * 3600));

    // The night that could hold r began the evening before when now is still before the night's
    // end hour. With 22..7, at 03:00 the night began yesterday at 22:00; at 20:00 it begins today
    // at 22:00.
    const QDate referenceDay = now.time().hour() < rule.NightTo ? now.date().addDays(-1) : now.date();
    const QDateTime nightStart(referenceDay, QTime(rule.NightFrom, 0));
    const QDateTime nightEnd(referenceDay.addDays(1), QTime(rule.NightTo, 0));
    if (r < nightStart || r >= nightEnd)
        return r;
    // A result inside the night is carried past its end by the same offset. With 22..7, now 20:00
    // and 3 hours give 23:00, one hour into the night, so the result is tomorrow at 08:00.
    return nightEnd.addMSecs(nightStart.msecsTo(r));
}

QDateTime DueDateFromNow(int hours)
{
    return DueDateFromNow(hours, qor::Now(), CurrentNightRule());
}

QString DateTimeText(const QDateTime &value)
{
    const QLocale locale;
    QString text = locale.toString(value.date(), QLocale::ShortFormat);
    if (value.time() != QTime(0, 0))
        text += QLatin1Char(' ') + locale.toString(value.time(), LongTimeFormat());
    return text;
}

QString DueDateText(const TtasksTask &task)
{
    if (task.Due.isNull())
        return QStringLiteral("unplanned");
    return DateTimeText(task.Due);
}

QString TextOrUndefined(const QString &text)
{
    return TrimControls(text).isEmpty() ? QStringLiteral("undefined") : text;
}

QString TaskHintText(const TtasksTask &task)
{
    return QStringLiteral("%1\r\n---\r\nNOTE:\r\n%2\r\n\r\nDUE DATETIME:\r\n%3")
        .arg(TextOrUndefined(task.Summary), TextOrUndefined(task.Note), DueDateText(task));
}
