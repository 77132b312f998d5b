/*
 * Decides which tasks a reminder tick announces, and words the reminders. A tick announces a task
 * when IsDueInTick holds, or when IsMissedIn holds for the plan TtasksReminderWatch returns: Start
 * once at launch, then Tick on each later tick. Both end in Watch, which moves the watched mark
 * that is kept at exit and given back to the next run's constructor. Reminder offsets pass through
 * NormalRemindBefore before they are shown or stored.
 */
#include "tasks_reminders.h"

#include "tasks_dates.h"
#include "tasks_settings.h"

#include <algorithm>
#include <cstdlib>

bool IsDueInTick(const TtasksTask &task, const QDateTime &now)
{
    if (task.Done() || task.Notified || task.Due.IsNull())
        return false;
    // Whole seconds, fractions dropped: 60.9 s apart still counts as 60.
    const qint64 seconds = std::llabs(WallMsecsOf(now) - task.Due.WallMsecs()) / 1000;
    // The window runs both ways: a task due 45 s ago or in 45 s is announced, one 61 s away is
    // not.
    return seconds <= 60;
}

bool IsMissedIn(const TtasksTask &task, const TtasksTickPlan &plan)
{
    if (!plan.MissedFrom.isValid() || task.Done() || task.Notified || task.Due.IsNull())
        return false;
    const qint64 due = task.Due.WallMsecs();
    // A due time at or before what the previous run watched had its announcement then: with that
    // mark at 9:00, a task due at 9:00 is passed by, while one due at 9:01 counts if it lies after
    // MissedFrom and at most Now.
    if (plan.PreviousRunWatched.isValid() && due <= WallMsecsOf(plan.PreviousRunWatched))
        return false;
    return due > WallMsecsOf(plan.MissedFrom) && due <= WallMsecsOf(plan.Now);
}

TtasksReminderWatch::TtasksReminderWatch(const QDateTime &previousRunWatched) : FPreviousRun(previousRunWatched) {}

TtasksTickPlan TtasksReminderWatch::Plan(const QDateTime &now) const
{
    TtasksTickPlan plan;
    plan.Now = now;
    plan.PreviousRunWatched = FPreviousRun;
    // The highest tick seen is compared, not the last one, so the clock counts as gone back until
    // it passes the latest time already seen.
    plan.ClockWentBack = FHighestTick.isValid() && now < FHighestTick;
    return plan;
}

void TtasksReminderWatch::Watch(const QDateTime &now, qint64 aheadSecs)
{
    FLastTick = now;
    if (!FHighestTick.isValid() || now > FHighestTick)
        FHighestTick = now;
    const QDateTime watched = now.addSecs(aheadSecs);
    if (!FWatched.isValid() || watched > FWatched)
        FWatched = watched;
    if (FPreviousRun.isValid() && FPreviousRun > FWatched)
        FWatched = FPreviousRun; // a clock set back keeps the later mark
}

TtasksTickPlan TtasksReminderWatch::Start(const QDateTime &now, bool catchUp)
{
    TtasksTickPlan plan = Plan(now);
    plan.ByRule = false;
    // Catch-up at start spans from the previous run's mark, but no further back than StartMaxDays:
    // a mark ten days old opens the span seven days before now.
    if (catchUp && FPreviousRun.isValid() && FPreviousRun < now)
        plan.MissedFrom = std::max(FPreviousRun, now.addDays(-StartMaxDays));
    // Nothing is announced ahead at start: the first tick covers the coming minute.
    Watch(now, 0);
    return plan;
}

TtasksTickPlan TtasksReminderWatch::Tick(const QDateTime &now, bool catchUp, bool woke)
{
    TtasksTickPlan plan = Plan(now);
    // Ticks a minute apart open no span; a tick 100 s after the last, or any tick after a wake,
    // opens one from the last tick, so tasks due in between are announced.
    if (catchUp && FLastTick.isValid() && (woke || FLastTick.secsTo(now) > GapSecs))
        plan.MissedFrom = FLastTick;
    // The rule announces up to a minute ahead.
    Watch(now, 60);
    return plan;
}

TtasksReminderText MissedRemindersText(const std::vector<TtasksTask> &missed)
{
    constexpr size_t Listed = 5;
    TtasksReminderText text;
    text.Title = QStringLiteral("%1 reminders were missed").arg(missed.size());
    QStringList lines;
    for (size_t i = 0; i < missed.size() && i < Listed; ++i)
        lines << QStringLiteral("%1 (%2)").arg(TextOrUndefined(missed[i].Summary), DueDateText(missed[i]));
    // Six missed tasks give the title "6 reminders were missed", five lines, then "and 1 more".
    if (missed.size() > Listed)
        lines << QStringLiteral("and %1 more").arg(missed.size() - Listed);
    text.Text = lines.join(QStringLiteral("\r\n"));
    return text;
}

QString UnreadToolTip(const QString &title, const QStringList &summaries)
{
    if (summaries.isEmpty())
        return title;
    return QStringLiteral("%1 %2: %3")
        .arg(summaries.size())
        .arg(summaries.size() == 1 ? QStringLiteral("reminder") : QStringLiteral("reminders"), summaries.join(QStringLiteral(", ")));
}

QDateTime SnoozeUntil(TtasksDueChoice choice, const QDateTime &now, const QDateTime &due)
{
    switch (choice) {
    case TtasksDueChoice::Hour:
    case TtasksDueChoice::FourHours:
        return now.addSecs(qint64(DueChoiceHours(choice)) * 3600);
    case TtasksDueChoice::Tomorrow: {
        // The time of day comes from the due time when there is one: snoozing at 20:00 a task due
        // at 9:15 gives 9:15 the next day.
        const QTime time = due.isValid() ? due.time() : now.time();
        const QDateTime until(now.date().addDays(1), time);
        // A time the clock skips that night: the first one it shows after it.
        return until.isValid() ? until : QDateTime(now.date().addDays(1), time.addSecs(3600));
    }
    case TtasksDueChoice::Unplanned:
    case TtasksDueChoice::Exact:
        break;
    }
    return {};
}

QList<int> NormalRemindBefore(QList<int> minutes)
{
    // Example: {15, 0, 15, -3} drops -3, is sorted and loses the repeated 15, giving {0, 15}; only
    // a list that is exactly {0} becomes empty, so {0, 15} keeps its 0.
    minutes.removeIf([](int m) { return m < 0 || m > MaxRemindBefore; });
    std::sort(minutes.begin(), minutes.end());
    minutes.erase(std::unique(minutes.begin(), minutes.end()), minutes.end());
    if (minutes == QList<int>{0})
        minutes.clear();
    return minutes;
}

namespace {
QString Count(int n, const char *one, const char *many)
{
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString Span(int minutes)
{
    // Example: 1530 minutes is "1 day 1 hour 30 minutes"; zero parts are left out, so 60 gives "1
    // hour" and 0 gives an empty text.
    const int days = minutes / 1440, hours = minutes % 1440 / 60, rest = minutes % 60;
    QStringList parts;
    if (days)
        parts << Count(days, "day", "days");
    if (hours)
        parts << Count(hours, "hour", "hours");
    if (rest)
        parts << Count(rest, "minute", "minutes");
    return parts.join(QLatin1Char(' '));
}
} // namespace

QString RemindBeforeText(int minutes)
{
    return minutes <= 0 ? QStringLiteral("now") : QStringLiteral("in ") + Span(minutes);
}

QString RemindBeforeSettingText(const QList<int> &minutes)
{
    const QList<int> normal = NormalRemindBefore(minutes);
    // The empty list is written "0", which RemindBeforeOfSetting reads as {0} and normalizes back
    // to the empty list.
    if (normal.isEmpty())
        return QStringLiteral("0");
    QStringList parts;
    for (int before : normal)
        parts << QString::number(before);
    return parts.join(QLatin1Char(','));
}

QList<int> RemindBeforeOfSetting(const QString &text)
{
    QList<int> minutes;
    // Example: " 5, x,,15" gives {5, 15}: empty parts are skipped and x does not read as a number.
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (ok)
            minutes << value;
    }
    return NormalRemindBefore(minutes);
}

QString RemindBeforeChoiceText(const QList<int> &minutes)
{
    QList<int> normal = NormalRemindBefore(minutes);
    if (normal.isEmpty())
        normal << 0;
    QStringList parts;
    for (int before : normal)
        parts << (before == 0 ? QStringLiteral("At due time") : Span(before) + QStringLiteral(" before"));
    return parts.join(QStringLiteral(", "));
}

QList<int> DefaultRemindBefore()
{
    return RemindBeforeOfSetting(tasks::remind_default_before);
}
