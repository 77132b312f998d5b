#pragma once

#include <QDateTime>
#include <QString>
#include "qor_utils.h"

class TtasksTask;

// The general due choices of the editor, the settings window and the list's move menu.
enum class TtasksDueChoice { Unplanned = 0, Hour = 1, FourHours = 2, Tomorrow = 3, Exact = 4 };
// How many hours from now a choice means; -1 for none (unplanned, and exact, which is picked).
int DueChoiceHours(TtasksDueChoice choice);
// The stored default_duedatetime as a choice; anything unknown is "Unplanned".
TtasksDueChoice DueChoiceOf(int stored);
// The same among the general choices only (the editor's general mode, the move menu's items):
// "Exact" is picked, not chosen, so it is "Unplanned" here too.
TtasksDueChoice GeneralDueChoiceOf(int stored);

struct TtasksNightRule
{
    int NightFrom = 22;  // hour the night begins
    int NightTo = 7;     // hour it ends
    int Granularity = 10; // minutes
};

// The settings as they may be used: granularity 1..1440 minutes, hours within 0..23.
TtasksNightRule CurrentNightRule();

// "In h hours" of the local clock from now, rounded to the granularity and carried past the night;
// null for h < 0. A time the clock skips becomes the first one it shows again.
QDateTime DueDateFromNow(int hours, const QDateTime &now, const TtasksNightRule &rule);
QDateTime DueDateFromNow(int hours); // with the clock and the settings

// LocalDateTimeText, LongTimeFormat and WithoutTimeZone are shared with the updater (qor_utils).

// The locale's short date, a blank and its long time (left out at exactly midnight).
QString DateTimeText(const QDateTime &value);
QString DueDateText(const TtasksTask &task);
QString TaskHintText(const TtasksTask &task);
// What a reminder says under its title (the summary): the note and the due date, as the hint has them.
QString ReminderText(const TtasksTask &task);
// Summary or note, "undefined" when only blanks and control characters.
QString TextOrUndefined(const QString &text);
