#include "tasks_reminders.h"

#include "tasks_dates.h"

#include <algorithm>
#include <cstdlib>

bool IsDueInTick(const TtasksTask &task, const QDateTime &now)
{
    if (task.Done() || task.Notified || task.Due.IsNull())
        return false;
    // Whole seconds, fractions dropped: 60.9 s apart still counts as 60.
    const qint64 seconds = std::llabs(WallMsecsOf(now) - task.Due.WallMsecs()) / 1000;
    return seconds <= 60;
}

bool IsMissedIn(const TtasksTask &task, const TtasksTickPlan &plan)
{
    if (!plan.MissedFrom.isValid() || task.Done() || task.Notified || task.Due.IsNull())
        return false;
    const qint64 due = task.Due.WallMsecs();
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
    if (catchUp && FPreviousRun.isValid() && FPreviousRun < now)
        plan.MissedFrom = std::max(FPreviousRun, now.addDays(-StartMaxDays));
    // Nothing is announced ahead at start: the first tick covers the coming minute.
    Watch(now, 0);
    return plan;
}

TtasksTickPlan TtasksReminderWatch::Tick(const QDateTime &now, bool catchUp, bool woke)
{
    TtasksTickPlan plan = Plan(now);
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
