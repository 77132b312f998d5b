#pragma once

// Repeat rules of tasks: an RFC 5545 RRULE text and whether the next date counts from the due date
// or from the day the task was finished. Occurrences come from libical's recurrence iterator in
// local wall time, so a task at 9:30 stays at 9:30 across a daylight-saving change.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

enum class TtasksRepeatMode { Calendar, AfterDone };

struct TtasksRepeat
{
    QString Rule; // the RRULE value, without "RRULE:"; empty: the task does not repeat
    TtasksRepeatMode Mode = TtasksRepeatMode::Calendar;
    bool IsNull() const { return Rule.isEmpty(); }
    friend bool operator==(const TtasksRepeat &a, const TtasksRepeat &b) { return a.Rule == b.Rule && a.Mode == b.Mode; }
};

// The stored texts of the mode: "calendar" and "after-done". An unknown text reads as calendar.
QString RepeatModeText(TtasksRepeatMode mode);
TtasksRepeatMode RepeatModeFromText(const QString &text);

// Why the rule cannot be used ("" when it can): not an RRULE, more often than daily, both UNTIL and
// COUNT, or no rule at all.
QString RepeatRuleError(const QString &rule);

// The rule as libical writes it (parts in one order, "RRULE:" dropped); the text as given when it
// is not a usable rule.
QString NormalizedRepeatRule(const QString &rule);

// The next occurrence after a task's due time: calendar mode counts from `due`, after-done mode
// from `finished` (on that day, at the due time of day when there is one). A task without a due
// time counts from `finished` in both modes. Null when the rule has no further occurrence or
// cannot be used. `nextRule` gets the rule for the new occurrence: a COUNT goes down by the
// occurrences passed.
struct TtasksNextOccurrence
{
    QDateTime Due;
    QString Rule;
};
std::optional<TtasksNextOccurrence> NextOccurrence(const TtasksRepeat &repeat, const QDateTime &due,
                                                   const QDateTime &finished);

// The first `count` occurrences of the rule from `start` (local wall time), as libical gives them.
QList<QDateTime> Occurrences(const QString &rule, const QDateTime &start, int count);

// The rule in words: "every day", "every 2 weeks on Mon, Thu", "monthly on the second Tuesday",
// "every weekday until 2027-03-01", "yearly, 5 times", "3 days after done".
QString RepeatText(const TtasksRepeat &repeat);

// The choices of the editor's repeat dialog, and the rule they make.
struct TtasksRepeatParts
{
    enum TFrequency { Daily, Weekly, Monthly, Yearly };
    enum TMonthly { OnDueDay, OnMonthDay, OnWeekday };
    TFrequency Frequency = Weekly;
    int Interval = 1;
    QList<int> Weekdays; // Qt::Monday (1) to Qt::Sunday (7); weekly only, none: the due date's weekday
    TMonthly MonthlyBy = OnDueDay;
    int MonthDay = 1;    // 1 to 31, or -1 for the last day
    int Position = 1;    // OnWeekday: 1 to 4, or -1 for the last
    int PositionDay = 1; // OnWeekday: Qt::Monday to Qt::Sunday
    QDate Until;         // valid: repeats up to and with this day
    int Count = 0;       // above 0: this many times
    TtasksRepeatMode Mode = TtasksRepeatMode::Calendar;
    friend bool operator==(const TtasksRepeatParts &, const TtasksRepeatParts &) = default;
};
// The rule of the choices; Until wins over Count.
TtasksRepeat RepeatOfParts(const TtasksRepeatParts &parts);
// The choices that make the rule; none when it has parts the dialog does not offer.
std::optional<TtasksRepeatParts> PartsOfRepeat(const TtasksRepeat &repeat);

// The editor's quick choices, in the order it lists them; Custom is the dialog.
enum class TtasksRepeatPreset { None, Daily, Weekdays, Weekly, Monthly, Yearly, Custom };
TtasksRepeat RepeatOfPreset(TtasksRepeatPreset preset);
// The preset that is exactly this rule; Custom for any other rule, None for none.
TtasksRepeatPreset PresetOfRepeat(const TtasksRepeat &repeat);
