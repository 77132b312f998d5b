/*
 * Reads, steps through and describes repeat rules written as RRULE text, through libical. Parse
 * turns the text into libical's rule, Iterate starts libical's iterator at a wall time that
 * Floating strips of its zone, and Local turns each occurrence back into a local QDateTime.
 * RepeatRuleError is the gate: NextOccurrence, RepeatText and PartsOfRepeat refuse any rule it
 * objects to. RepeatOfParts writes the editor's parts as rule text, PartsOfRepeat reads back only
 * rules those parts can hold, and presets are matched on libical's normalized text.
 */
#include "tasks_repeat.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <libical/ical.h>

#include <algorithm>
#include <memory>

namespace {
// An iteration gives up after this many occurrences: a due date centuries back, or a rule that
// matches almost nothing, must not hold the program.
constexpr int MostSteps = 200000;

// "RRULE:" is dropped in any case of letters, so "rrule:FREQ=DAILY" and "FREQ=DAILY" read the
// same.
QString Stripped(const QString &rule)
{
    QString text = rule.trimmed();
    if (text.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
        text = text.mid(6);
    return text;
}

struct TParsed
{
    icalrecurrencetype Rule;
    bool Ok = false;
};

TParsed Parse(const QString &rule)
{
    TParsed parsed;
    const QByteArray text = Stripped(rule).toUtf8();
    // icalerrno is libical's global error; clearing it first makes the check below see only this
    // parse's error, and clearing it after leaves no stale error for the next libical call.
    icalerror_clear_errno();
    parsed.Rule = icalrecurrencetype_from_string(text.constData());
    // Empty text fails on its own, and libical's no-recurrence frequency also counts as failing,
    // so text without a usable FREQ is no rule.
    parsed.Ok = !text.isEmpty() && icalerrno == ICAL_NO_ERROR && parsed.Rule.freq != ICAL_NO_RECURRENCE;
    icalerror_clear_errno();
    return parsed;
}

// Local wall time without a zone: libical then steps through days and months as a calendar does,
// and a task at 9:30 stays at 9:30 whatever the offset of the day.
icaltimetype Floating(const QDateTime &value)
{
    const QDateTime local = value.toLocalTime();
    icaltimetype time = icaltime_null_time();
    time.year = local.date().year();
    time.month = local.date().month();
    time.day = local.date().day();
    time.hour = local.time().hour();
    time.minute = local.time().minute();
    time.second = local.time().second();
    time.is_date = 0;
    time.zone = nullptr;
    return time;
}

QDateTime Local(const icaltimetype &time)
{
    const QDate date(time.year, time.month, time.day);
    const QTime clock(time.hour, time.minute, time.second);
    const QDateTime local(date, clock, Qt::LocalTime);
    // Either an invalid result or a clock reading different from the one asked for marks a wall
    // time the local clock skips.
    if (local.isValid() && local.time() == clock)
        return local;
    // A wall time the spring change skips is read with the offset before the change (RFC 5545):
    // 2:30 on the day clocks go from 2:00 to 3:00 is 3:30.
    const int before = QDateTime(date.addDays(-1), clock, Qt::LocalTime).offsetFromUtc();
    // The wall reading is taken as UTC and the previous day's offset subtracted: with +1 h before
    // the change, 2:30 becomes 1:30 UTC, which reads 3:30 under the new +2 h.
    return QDateTime(date, clock, Qt::UTC).addSecs(-before).toLocalTime();
}

struct TIteratorFree
{
    void operator()(icalrecur_iterator *it) const { icalrecur_iterator_free(it); }
};
using TIterator = std::unique_ptr<icalrecur_iterator, TIteratorFree>;

TIterator Iterate(const icalrecurrencetype &rule, const QDateTime &start)
{
    // A null iterator is what callers take as a rule libical cannot run; the error is cleared
    // around the call for the same reason as in Parse.
    icalerror_clear_errno();
    TIterator it(icalrecur_iterator_new(rule, Floating(start)));
    icalerror_clear_errno();
    return it;
}

// True only when BYDAY names exactly Monday to Friday, each without a position; a repeated weekday
// does no harm, while a weekend day, "2MO" or an empty BYDAY gives false.
bool IsWeekdaySet(const icalrecurrencetype &rule)
{
    int days = 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        if (icalrecurrencetype_day_position(rule.by_day[i]) != 0)
            return false;
        const int day = icalrecurrencetype_day_day_of_week(rule.by_day[i]);
        if (day == ICAL_SUNDAY_WEEKDAY || day == ICAL_SATURDAY_WEEKDAY)
            return false;
        days |= 1 << day;
    }
    return days == (1 << ICAL_MONDAY_WEEKDAY | 1 << ICAL_TUESDAY_WEEKDAY | 1 << ICAL_WEDNESDAY_WEEKDAY
                    | 1 << ICAL_THURSDAY_WEEKDAY | 1 << ICAL_FRIDAY_WEEKDAY);
}

QString DayName(int day, bool full)
{
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // libical counts Sunday as 1, so (day + 6) % 7 indexes the table: 1 gives Sunday, 2 gives
    // Monday. The short form is the first three letters.
    const QString name = QLatin1String(names[(day + 6) % 7]);
    return full ? name : name.left(3);
}

QString Ordinal(int position)
{
    static const char *const names[] = {"first", "second", "third", "fourth", "fifth"};
    // Example: 2 gives "second", -1 "last", -3 "third to last".
    if (position >= 1 && position <= 5)
        return QLatin1String(names[position - 1]);
    if (position == -1)
        return QStringLiteral("last");
    if (position <= -2 && position >= -5)
        return QLatin1String(names[-position - 1]) + QStringLiteral(" to last");
    return QStringLiteral("%1th").arg(position);
}

QString MonthName(int month)
{
    // The C locale keeps month names in English whatever the user's language: 3 gives "Mar".
    return QLocale::c().monthName(month, QLocale::ShortFormat);
}

template <size_t N>
QList<int> Values(const short (&list)[N])
{
    QList<int> values;
    for (size_t i = 0; i < N && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        values << list[i];
    return values;
}

QString Unit(icalrecurrencetype_frequency freq, int count)
{
    // Callers reach here after RepeatRuleError, which leaves yearly as the only other frequency.
    // Unit of weekly and 2 gives "2 weeks", of 1 gives "1 week".
    const char *unit = freq == ICAL_DAILY_RECURRENCE    ? "day"
                       : freq == ICAL_WEEKLY_RECURRENCE ? "week"
                       : freq == ICAL_MONTHLY_RECURRENCE ? "month"
                                                         : "year";
    return QStringLiteral("%1 %2%3").arg(count).arg(QLatin1String(unit)).arg(count == 1 ? QLatin1String("") : QLatin1String("s"));
}

// " on Mon, Thu", " on the second Tuesday", " on day 15", " in Mar"; empty when the rule has none of
// these. False in `known` when it has parts the words do not tell.
QString OnPart(const icalrecurrencetype &rule, bool &known)
{
    // BYSECOND, BYMINUTE, BYHOUR, BYYEARDAY and BYWEEKNO have no words here, so any of them clears
    // `known`, and RepeatText then adds the raw rule.
    known = Values(rule.by_second).isEmpty() && Values(rule.by_minute).isEmpty() && Values(rule.by_hour).isEmpty()
            && Values(rule.by_year_day).isEmpty() && Values(rule.by_week_no).isEmpty();
    QStringList parts;
    const QList<int> setPos = Values(rule.by_set_pos);
    const QList<int> days = Values(rule.by_day);
    QStringList plain, placed;
    for (int day : days) {
        const int weekday = icalrecurrencetype_day_day_of_week(static_cast<short>(day));
        const int position = icalrecurrencetype_day_position(static_cast<short>(day));
        if (position == 0)
            plain << DayName(weekday, !setPos.isEmpty());
        else
            placed << Ordinal(position) + QLatin1Char(' ') + DayName(weekday, true);
    }
    if (!setPos.isEmpty()) {
        // "the second Tuesday" written as BYDAY=TU;BYSETPOS=2
        if (setPos.size() == 1 && plain.size() == 1 && placed.isEmpty())
            parts << QStringLiteral("the %1 %2").arg(Ordinal(setPos.front()), plain.front());
        else
            known = false;
    } else {
        if (!plain.isEmpty())
            parts << plain.join(QLatin1String(", "));
        if (!placed.isEmpty())
            parts << QStringLiteral("the ") + placed.join(QLatin1String(" and the "));
    }
    const QList<int> monthDays = Values(rule.by_month_day);
    // A lone -1 reads "the last day"; other lists read "day 15" or "days 1, second to last day",
    // negative days as ordinals.
    if (monthDays == QList<int>{-1}) {
        parts << QStringLiteral("the last day");
    } else if (!monthDays.isEmpty()) {
        QStringList texts;
        for (int day : monthDays)
            texts << (day < 0 ? Ordinal(day) + QStringLiteral(" day") : QString::number(day));
        parts << (monthDays.size() == 1 ? QStringLiteral("day ") : QStringLiteral("days ")) + texts.join(QLatin1String(", "));
    }
    // The parts join with " and ", and months follow in any case: BYMONTHDAY=15;BYMONTH=3,9 gives
    // " on day 15 in Mar, Sep".
    QString text = parts.isEmpty() ? QString() : QStringLiteral(" on ") + parts.join(QLatin1String(" and "));
    const QList<int> months = Values(rule.by_month);
    if (!months.isEmpty()) {
        QStringList names;
        for (int month : months)
            names << MonthName(icalrecurrencetype_month_month(static_cast<short>(month)));
        text += QStringLiteral(" in ") + names.join(QLatin1String(", "));
    }
    return text;
}

QString EndPart(const icalrecurrencetype &rule)
{
    // Only the date part of UNTIL is shown; RepeatRuleError already refuses a rule that has both
    // UNTIL and COUNT.
    if (!icaltime_is_null_time(rule.until))
        return QStringLiteral(" until ") + QDate(rule.until.year, rule.until.month, rule.until.day).toString(Qt::ISODate);
    if (rule.count == 1)
        return QStringLiteral(", once");
    if (rule.count > 1)
        return QStringLiteral(", %1 times").arg(rule.count);
    return QString();
}

QString WithCount(const QString &rule, int count)
{
    QString text = Stripped(rule);
    // The separator before COUNT is kept through the first group: "FREQ=DAILY;COUNT=5" with 3
    // becomes "FREQ=DAILY;COUNT=3". The result never carries the "RRULE:" prefix.
    static const QRegularExpression countPart(QStringLiteral("(^|;)COUNT=[^;]*"), QRegularExpression::CaseInsensitiveOption);
    text.replace(countPart, QStringLiteral("\\1COUNT=%1").arg(count));
    return text;
}
} // namespace

QString RepeatModeText(TtasksRepeatMode mode)
{
    return mode == TtasksRepeatMode::AfterDone ? QStringLiteral("after-done") : QStringLiteral("calendar");
}

TtasksRepeatMode RepeatModeFromText(const QString &text)
{
    // Only "after-done", in any case and with spaces around it, gives AfterDone; any other text,
    // the empty one too, gives Calendar.
    return text.trimmed().compare(QLatin1String("after-done"), Qt::CaseInsensitive) == 0 ? TtasksRepeatMode::AfterDone
                                                                                          : TtasksRepeatMode::Calendar;
}

QString RepeatRuleError(const QString &rule)
{
    // The checks run in order and the first that fails gives the message; an empty QString means
    // the rule can be used.
    if (Stripped(rule).isEmpty())
        return QStringLiteral("The repeat rule is empty");
    const TParsed parsed = Parse(rule);
    if (!parsed.Ok)
        return QStringLiteral("\"%1\" is not a repeat rule (RRULE)").arg(Stripped(rule));
    const icalrecurrencetype &r = parsed.Rule;
    if (r.freq != ICAL_DAILY_RECURRENCE && r.freq != ICAL_WEEKLY_RECURRENCE && r.freq != ICAL_MONTHLY_RECURRENCE
        && r.freq != ICAL_YEARLY_RECURRENCE)
        return QStringLiteral("A task repeats daily, weekly, monthly or yearly, not more often");
    if (!icaltime_is_null_time(r.until) && r.count > 0)
        return QStringLiteral("A repeat rule ends by a date (UNTIL) or by a number of times (COUNT), not both");
    if (r.count < 0 || r.interval < 1)
        return QStringLiteral("\"%1\" is not a repeat rule (RRULE)").arg(Stripped(rule));
    // libical builds no iterator from parts that conflict, so building one from a fixed start
    // tests the rule as a whole.
    if (!Iterate(r, QDateTime(QDate(2026, 1, 1), QTime(9, 0))))
        return QStringLiteral("The repeat rule \"%1\" has parts that do not go together").arg(Stripped(rule));
    return QString();
}

QString NormalizedRepeatRule(const QString &rule)
{
    TParsed parsed = Parse(rule);
    if (!parsed.Ok)
        return rule;
    // libical writes the rule in its own order and spelling, so rules that differ only in writing
    // come out equal; its buffer goes back through icalmemory_free_buffer. Text that does not
    // parse is returned as given.
    char *text = icalrecurrencetype_as_string_r(&parsed.Rule);
    const QString normalized = QString::fromUtf8(text);
    icalmemory_free_buffer(text);
    return normalized;
}

std::optional<TtasksNextOccurrence> NextOccurrence(const TtasksRepeat &repeat, const QDateTime &due,
                                                   const QDateTime &finished)
{
    if (!RepeatRuleError(repeat.Rule).isEmpty())
        return std::nullopt;
    TParsed parsed = Parse(repeat.Rule);
    // A task without a due time repeats after done whatever its mode, as there is no calendar date
    // to step from.
    const bool afterDone = repeat.Mode == TtasksRepeatMode::AfterDone || !due.isValid();
    QDateTime start;
    if (!afterDone)
        start = due.toLocalTime();
    else if (finished.isValid())
        start = QDateTime(finished.toLocalTime().date(), due.isValid() ? due.toLocalTime().time() : finished.toLocalTime().time(),
                          Qt::LocalTime);
    if (!start.isValid())
        return std::nullopt;
    const int count = parsed.Rule.count;
    if (afterDone && count > 0) {
        // Counted in finished tasks: this one was the last.
        if (count == 1)
            return std::nullopt;
        // The count is dropped for the iteration only; the new task still gets count - 1 below, so
        // COUNT=3 leaves COUNT=2 on the next task.
        parsed.Rule.count = 0;
    }
    TIterator it = Iterate(parsed.Rule, start);
    if (!it)
        return std::nullopt;
    const icaltimetype from = Floating(start);
    // step counts the values pulled from the iterator; values at or before the start are skipped,
    // and a rule that runs out, or MostSteps values without a later one, gives no next occurrence.
    for (int step = 1; step <= MostSteps; ++step) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next))
            return std::nullopt;
        if (icaltime_compare(next, from) <= 0)
            continue;
        // For a calendar rule with COUNT=5 whose first value equals the due time, that value is
        // skipped and the next is found at step 2, so the new task carries COUNT=4, counting
        // itself.
        TtasksNextOccurrence found;
        found.Due = Local(next);
        found.Rule = Stripped(repeat.Rule);
        // The new task starts the rule over from its own date: the occurrences passed are spent.
        if (count > 0)
            found.Rule = WithCount(repeat.Rule, afterDone ? count - 1 : count - (step - 1));
        return found;
    }
    return std::nullopt;
}

QList<QDateTime> Occurrences(const QString &rule, const QDateTime &start, int count)
{
    QList<QDateTime> found;
    const TParsed parsed = Parse(rule);
    if (!parsed.Ok)
        return found;
    TIterator it = Iterate(parsed.Rule, start);
    if (!it)
        return found;
    // Up to `count` values come from the iterator as they are, fewer when the rule ends; an
    // unreadable rule or one libical cannot iterate gives an empty list.
    while (found.size() < count) {
        const icaltimetype next = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(next))
            break;
        found << Local(next);
    }
    return found;
}

QString RepeatText(const TtasksRepeat &repeat)
{
    if (repeat.IsNull())
        return QString();
    const TParsed parsed = Parse(repeat.Rule);
    if (!RepeatRuleError(repeat.Rule).isEmpty())
        return QStringLiteral("repeat rule not understood: %1").arg(Stripped(repeat.Rule));
    const icalrecurrencetype &r = parsed.Rule;
    const int interval = r.interval < 1 ? 1 : r.interval;
    bool known = true;
    QString text;
    // After done, FREQ=WEEKLY;INTERVAL=2;BYDAY=MO gives "2 weeks after done, on Mon"; as a
    // calendar repeat, FREQ=MONTHLY;BYDAY=2TU;COUNT=3 gives "monthly on the second Tuesday, 3
    // times" and FREQ=DAILY;INTERVAL=3 "every 3 days".
    if (repeat.Mode == TtasksRepeatMode::AfterDone) {
        text = Unit(r.freq, interval) + QStringLiteral(" after done");
        const QString on = OnPart(r, known);
        if (!on.isEmpty())
            text += QLatin1Char(',') + on;
    } else if ((r.freq == ICAL_WEEKLY_RECURRENCE || r.freq == ICAL_DAILY_RECURRENCE) && interval == 1 && IsWeekdaySet(r)
               && Values(r.by_month).isEmpty() && Values(r.by_month_day).isEmpty() && Values(r.by_set_pos).isEmpty()) {
        text = QStringLiteral("every weekday");
        // OnPart is called only for its `known` flag: a part such as BYHOUR still adds the raw
        // rule after "every weekday".
        OnPart(r, known);
    } else {
        if (interval == 1)
            text = r.freq == ICAL_DAILY_RECURRENCE    ? QStringLiteral("every day")
                   : r.freq == ICAL_WEEKLY_RECURRENCE ? QStringLiteral("every week")
                   : r.freq == ICAL_MONTHLY_RECURRENCE ? QStringLiteral("monthly")
                                                       : QStringLiteral("yearly");
        else
            text = QStringLiteral("every ") + Unit(r.freq, interval);
        text += OnPart(r, known);
    }
    text += EndPart(r);
    if (!known)
        text += QStringLiteral(" (%1)").arg(Stripped(repeat.Rule));
    return text;
}

namespace {
const char *const DayCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"}; // Qt::Monday first

// libical's weekday (Sunday 1) as Qt's (Monday 1).
int QtDay(int icalDay)
{
    return icalDay == ICAL_SUNDAY_WEEKDAY ? 7 : icalDay - 1;
}
} // namespace

TtasksRepeat RepeatOfParts(const TtasksRepeatParts &parts)
{
    static const char *const frequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    QStringList rule{QStringLiteral("FREQ=") + QLatin1String(frequencies[parts.Frequency])};
    if (parts.Interval > 1)
        rule << QStringLiteral("INTERVAL=%1").arg(parts.Interval);
    if (parts.Frequency == TtasksRepeatParts::Weekly && !parts.Weekdays.isEmpty()) {
        // Weekdays are Qt numbers (Monday 1); they are sorted, repeats dropped and numbers outside
        // 1..7 left out: {5, 1, 1} gives BYDAY=MO,FR.
        QList<int> days = parts.Weekdays;
        std::sort(days.begin(), days.end());
        days.erase(std::unique(days.begin(), days.end()), days.end());
        QStringList codes;
        for (int day : days)
            if (day >= 1 && day <= 7)
                codes << QLatin1String(DayCodes[day - 1]);
        rule << QStringLiteral("BYDAY=") + codes.join(QLatin1Char(','));
    }
    if (parts.Frequency == TtasksRepeatParts::Monthly && parts.MonthlyBy == TtasksRepeatParts::OnMonthDay)
        rule << QStringLiteral("BYMONTHDAY=%1").arg(parts.MonthDay);
    if (parts.Frequency == TtasksRepeatParts::Monthly && parts.MonthlyBy == TtasksRepeatParts::OnWeekday)
        rule << QStringLiteral("BYDAY=%1%2").arg(parts.Position).arg(QLatin1String(DayCodes[(parts.PositionDay + 6) % 7]));
    // The last moment of the day in floating time: the day's occurrence at any hour is still in.
    if (parts.Until.isValid())
        rule << QStringLiteral("UNTIL=") + parts.Until.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral("T235959");
    else if (parts.Count > 0)
        rule << QStringLiteral("COUNT=%1").arg(parts.Count);
    return TtasksRepeat{rule.join(QLatin1Char(';')), parts.Mode};
}

std::optional<TtasksRepeatParts> PartsOfRepeat(const TtasksRepeat &repeat)
{
    if (!RepeatRuleError(repeat.Rule).isEmpty())
        return std::nullopt;
    const icalrecurrencetype r = Parse(repeat.Rule).Rule;
    TtasksRepeatParts parts;
    parts.Mode = repeat.Mode;
    parts.Interval = r.interval < 1 ? 1 : r.interval;
    parts.Frequency = r.freq == ICAL_DAILY_RECURRENCE    ? TtasksRepeatParts::Daily
                      : r.freq == ICAL_WEEKLY_RECURRENCE ? TtasksRepeatParts::Weekly
                      : r.freq == ICAL_MONTHLY_RECURRENCE ? TtasksRepeatParts::Monthly
                                                          : TtasksRepeatParts::Yearly;
    if (!icaltime_is_null_time(r.until))
        parts.Until = QDate(r.until.year, r.until.month, r.until.day);
    parts.Count = r.count;
    const QList<int> days = Values(r.by_day), monthDays = Values(r.by_month_day);
    // A part the editor has no control for, or a week start other than Monday or none, makes the
    // result empty.
    if (!Values(r.by_second).isEmpty() || !Values(r.by_minute).isEmpty() || !Values(r.by_hour).isEmpty()
        || !Values(r.by_year_day).isEmpty() || !Values(r.by_week_no).isEmpty() || !Values(r.by_month).isEmpty()
        || !Values(r.by_set_pos).isEmpty() || (r.week_start != ICAL_MONDAY_WEEKDAY && r.week_start != ICAL_NO_WEEKDAY))
        return std::nullopt;
    switch (parts.Frequency) {
    case TtasksRepeatParts::Weekly:
        if (!monthDays.isEmpty())
            return std::nullopt;
        // Weekly days must be plain weekdays; a positioned day such as "1MO" has no place in the
        // parts.
        for (int day : days) {
            if (icalrecurrencetype_day_position(static_cast<short>(day)) != 0)
                return std::nullopt;
            parts.Weekdays << QtDay(icalrecurrencetype_day_day_of_week(static_cast<short>(day)));
        }
        std::sort(parts.Weekdays.begin(), parts.Weekdays.end());
        break;
    case TtasksRepeatParts::Monthly:
        // Monthly holds one of two forms: a single BYMONTHDAY of 1 or more, or -1 for the last
        // day; or a single BYDAY with position 1 to 4 or -1. BYDAY=-1FR gives OnWeekday, Position
        // -1, PositionDay 5.
        if (days.isEmpty() && monthDays.size() == 1 && (monthDays.front() >= 1 || monthDays.front() == -1)) {
            parts.MonthlyBy = TtasksRepeatParts::OnMonthDay;
            parts.MonthDay = monthDays.front();
        } else if (monthDays.isEmpty() && days.size() == 1) {
            const int position = icalrecurrencetype_day_position(static_cast<short>(days.front()));
            if (position == 0 || position > 4 || position < -1)
                return std::nullopt;
            parts.MonthlyBy = TtasksRepeatParts::OnWeekday;
            parts.Position = position;
            parts.PositionDay = QtDay(icalrecurrencetype_day_day_of_week(static_cast<short>(days.front())));
        } else if (!days.isEmpty() || !monthDays.isEmpty()) {
            return std::nullopt;
        }
        break;
    default:
        if (!days.isEmpty() || !monthDays.isEmpty())
            return std::nullopt;
    }
    return parts;
}

TtasksRepeat RepeatOfPreset(TtasksRepeatPreset preset)
{
    switch (preset) {
    case TtasksRepeatPreset::Daily:
        return {QStringLiteral("FREQ=DAILY")};
    case TtasksRepeatPreset::Weekdays:
        return {QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR")};
    case TtasksRepeatPreset::Weekly:
        return {QStringLiteral("FREQ=WEEKLY")};
    case TtasksRepeatPreset::Monthly:
        return {QStringLiteral("FREQ=MONTHLY")};
    case TtasksRepeatPreset::Yearly:
        return {QStringLiteral("FREQ=YEARLY")};
    default:
        return {};
    }
}

TtasksRepeatPreset PresetOfRepeat(const TtasksRepeat &repeat)
{
    if (repeat.IsNull())
        return TtasksRepeatPreset::None;
    // An after-done repeat is never a preset and comes out Custom. Both rules pass through
    // NormalizedRepeatRule before comparing, so the match is on libical's form of the rule rather
    // than the text as typed.
    if (repeat.Mode == TtasksRepeatMode::Calendar) {
        const QString rule = NormalizedRepeatRule(repeat.Rule);
        for (TtasksRepeatPreset preset : {TtasksRepeatPreset::Daily, TtasksRepeatPreset::Weekdays, TtasksRepeatPreset::Weekly,
                                          TtasksRepeatPreset::Monthly, TtasksRepeatPreset::Yearly})
            if (NormalizedRepeatRule(RepeatOfPreset(preset).Rule) == rule)
                return preset;
    }
    return TtasksRepeatPreset::Custom;
}
