#pragma once

#include <QDateTime>
#include <QString>

class TtasksTask;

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

// The locale's short date, a blank and its long time (left out at exactly midnight).
QString DateTimeText(const QDateTime &value);
QString DueDateText(const TtasksTask &task);
QString TaskHintText(const TtasksTask &task);
// Summary or note, "undefined" when only blanks and control characters.
QString TextOrUndefined(const QString &text);
