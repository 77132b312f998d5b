/*
 * Converts tasks to and from iCalendar text through libical. For export, IcalTaskOf copies a
 * stored task into a TtasksIcalTask, TaskToVtodo builds a VTODO with its alarms, and
 * TasksToIcalendar puts the VTODOs under one VCALENDAR and writes it out. For import,
 * IcalendarToTasks first unfolds the raw text and checks it line by line, so that a fault names
 * the line it stands on. It then hands each complete calendar to libical's parser and turns each
 * VTODO into a TtasksIcalTask through VtodoToTask. Times go out in UTC or as bare dates and are
 * read back as local wall-clock times.
 */
#include "tasks_ical.h"

#include "qor_clock.h"
#include "tasks_reminders.h"
#include "tasks_tasks.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <libical/ical.h>
#include <memory>

namespace {

// libical ends the process on some faults unless told otherwise; a damaged file is no reason.
void QuietLibical()
{
    // A function-local static runs the lambda once per process, also when several threads arrive
    // together, so the global libical setting is made on first use.
    static const bool once = [] {
        icalerror_set_errors_are_fatal(0);
        return true;
    }();
    (void)once;
}

struct TComponentFree
{
    // icalcomponent_free releases the component together with every component added under it, so
    // one TComponent frees a whole calendar, also when an EtasksFormatError leaves the scope.
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using TComponent = std::unique_ptr<icalcomponent, TComponentFree>;

QString Text(const char *utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// Goes through seconds since the epoch, so the zone of the input does not matter; the 0 makes it a
// date-time, not a date.
icaltimetype UtcOf(const QDateTime &local)
{
    return icaltime_from_timet_with_zone(static_cast<time_t>(local.toSecsSinceEpoch()), 0,
                                         icaltimezone_get_utc_timezone());
}

// A due time at the very start of a day is a day without a time: it goes out as VALUE=DATE, so a
// calendar shows it as all-day instead of at a midnight moved by the reader's zone.
icaltimetype DueOf(const QDateTime &local)
{
    // Midnight goes out as the local day's date, unconverted, since a date carries no zone; any
    // other time goes out as UTC.
    if (local.time() != QTime(0, 0))
        return UtcOf(local);
    icaltimetype day = icaltime_null_date();
    day.year = local.date().year();
    day.month = local.date().month();
    day.day = local.date().day();
    return day;
}

// The local wall clock of a time a property holds, by the zone it names.
QDateTime LocalOf(icaltimetype t, icalproperty *property, icalcomponent *calendar)
{
    // A null value, or fields that make no real day (month 13), give a null QDateTime, which
    // callers treat as absent.
    if (icaltime_is_null_time(t))
        return {};
    const QDate day(t.year, t.month, t.day);
    if (!day.isValid())
        return {};
    // A date reads back as local midnight, the same form DueOf writes as a date.
    if (t.is_date)
        return QDateTime(day, QTime(0, 0));
    const QTime clock(t.hour, t.minute, qMin(t.second, 59)); // a leap second is the second before it
    if (icaltime_is_utc(t))
        return QDateTime(day, clock, Qt::UTC).toLocalTime();
    // The zone is looked for in this order: the one libical attached, the calendar's own VTIMEZONE
    // with that TZID, libical's built-in zones, then Qt's zone database by the same name; with
    // none of them the time is floating.
    const icaltimezone *zone = t.zone;
    const icalparameter *tzid = property ? icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER) : nullptr;
    const char *tzidText = tzid ? icalparameter_get_tzid(tzid) : nullptr;
    if (!zone && tzidText && calendar)
        zone = icalcomponent_get_timezone(calendar, tzidText);
    if (!zone && tzidText)
        zone = icaltimezone_get_builtin_timezone(tzidText);
    if (zone) {
        t.zone = zone;
        return QDateTime::fromSecsSinceEpoch(icaltime_as_timet_with_zone(t, zone)).toLocalTime();
    }
    if (tzidText) {
        const QTimeZone named{QByteArray(tzidText)};
        if (named.isValid())
            return QDateTime(day, clock, named).toLocalTime();
    }
    return QDateTime(day, clock); // floating: the wall clock wherever the reader is
}

QDateTime PropertyTime(icalcomponent *vtodo, icalproperty_kind kind, icalcomponent *calendar)
{
    icalproperty *property = icalcomponent_get_first_property(vtodo, kind);
    if (!property)
        return {};
    icalvalue *value = icalproperty_get_value(property);
    if (!value)
        return {};
    // Null when the property or its value is missing.
    return LocalOf(icalvalue_get_datetime(value), property, calendar);
}

// One line of the text after unfolding, with the line of the file it starts on.
struct TContentLine
{
    QByteArray Text;
    int Line;
};

std::vector<TContentLine> Unfold(const QByteArray &text)
{
    QByteArrayView rest(text);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    std::vector<TContentLine> lines;
    int number = 0;
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        QByteArrayView line = end < 0 ? rest : rest.first(end);
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        // Every physical line is counted, blank and folded ones too, so the numbers match an
        // editor's.
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        if ((line.startsWith(' ') || line.startsWith('\t')) && !lines.empty())
            lines.back().Text += line.sliced(1);
        else
            lines.push_back({line.toByteArray(), number});
    }
    return lines;
}

// The properties the mapping reads: each is checked on its own line, so a bad value is reported
// where it stands instead of being dropped.
bool Mapped(const QByteArray &name)
{
    static const QByteArray names[] = {"UID", "SUMMARY", "DESCRIPTION", "DUE", "COMPLETED", "CREATED", "STATUS",
                                       "CATEGORIES", "RRULE"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

bool IsTime(const QByteArray &name)
{
    // These three are the ones checked by ValidTime.
    return name == "DUE" || name == "COMPLETED" || name == "CREATED";
}

// libical reads "2026-12-24" and month 13 without complaint; a date is 8 digits of a real day, a
// time 6 more of a real clock.
bool ValidTime(const QByteArray &value)
{
    // The value after the colon must be a whole date or date-time: a text with dashes fails the
    // pattern, and month 13 passes the pattern but fails QDate::isValid. Second 60 is checked as
    // 59, as LocalOf reads a leap second.
    static const QRegularExpression form(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(T(\\d{2})(\\d{2})(\\d{2})Z?)?$"));
    const QRegularExpressionMatch m = form.match(QString::fromLatin1(value));
    if (!m.hasMatch())
        return false;
    if (!QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()).isValid())
        return false;
    // Group 4 is the optional time part; a bare date needs no clock check.
    return !m.hasCaptured(4) || QTime::isValid(m.captured(5).toInt(), m.captured(6).toInt(), qMin(m.captured(7).toInt(), 59));
}

const char RepeatModeProperty[] = "X-VRILA-REPEAT-MODE";

} // namespace

// Without a due time there is nothing to be relative to, so no alarms. Otherwise the offsets are
// normalized, and an empty result becomes one alarm at the due time (0).
QList<int> AlarmsOfRemindBefore(const QDateTime &due, const QList<int> &remindBefore)
{
    if (!due.isValid())
        return {};
    QList<int> alarms = NormalRemindBefore(remindBefore);
    if (alarms.isEmpty())
        alarms << 0;
    return alarms;
}

QList<int> RemindBeforeOfAlarms(const QList<int> &alarms)
{
    return NormalRemindBefore(alarms);
}

// Repeat and AlarmsBefore are not filled here and keep their defaults; Done follows from whether
// Finished is null.
TtasksIcalTask IcalTaskOf(const TtasksTask &task, const QStringList &tagNames)
{
    TtasksIcalTask out;
    out.Uid = task.Id;
    out.Summary = task.Summary;
    out.Note = task.Note;
    out.Created = task.Created;
    out.Due = task.Due;
    out.Completed = task.Finished;
    out.Done = !task.Finished.IsNull();
    out.Categories = tagNames;
    return out;
}

// Returns a new component for the caller to own; TasksToIcalendar adds it to the calendar, which
// frees it with itself.
icalcomponent *TaskToVtodo(const TtasksIcalTask &task)
{
    QuietLibical();
    icalcomponent *vtodo = icalcomponent_new_vtodo();
    icalcomponent_add_property(vtodo, icalproperty_new_uid(task.Uid.toUtf8().constData()));
    // DTSTAMP is the moment of export.
    icalcomponent_add_property(vtodo, icalproperty_new_dtstamp(UtcOf(qor::Now())));
    icalcomponent_add_property(vtodo, icalproperty_new_summary(task.Summary.toUtf8().constData()));
    if (!task.Note.isEmpty())
        icalcomponent_add_property(vtodo, icalproperty_new_description(task.Note.toUtf8().constData()));
    if (task.Created.isValid())
        icalcomponent_add_property(vtodo, icalproperty_new_created(UtcOf(task.Created)));
    if (task.Due.isValid())
        icalcomponent_add_property(vtodo, icalproperty_new_due(DueOf(task.Due)));
    // A completion time marks the task done even when Done is false; STATUS is written in both
    // cases.
    const bool done = task.Done || task.Completed.isValid();
    icalcomponent_add_property(vtodo, icalproperty_new_status(done ? ICAL_STATUS_COMPLETED : ICAL_STATUS_NEEDSACTION));
    if (task.Completed.isValid())
        icalcomponent_add_property(vtodo, icalproperty_new_completed(UtcOf(task.Completed)));
    // One property per tag: libical writes a category's commas as they are, so one list would split
    // on them when read.
    for (const QString &name : task.Categories)
        icalcomponent_add_property(vtodo, icalproperty_new_categories(name.toUtf8().constData()));
    if (!task.Repeat.IsNull()) {
        // The rule is normalized first; one that libical parses to no frequency is left out, and
        // its mode with it.
        const icalrecurrencetype rule = icalrecurrencetype_from_string(NormalizedRepeatRule(task.Repeat.Rule).toUtf8().constData());
        if (rule.freq != ICAL_NO_RECURRENCE) {
            icalcomponent_add_property(vtodo, icalproperty_new_rrule(rule));
            // Only AfterDone writes the X- property; for any other mode none is written, so
            // reading back leaves Mode at its default.
            if (task.Repeat.Mode == TtasksRepeatMode::AfterDone) {
                icalproperty *mode = icalproperty_new_x(RepeatModeText(task.Repeat.Mode).toUtf8().constData());
                icalproperty_set_x_name(mode, RepeatModeProperty);
                icalcomponent_add_property(vtodo, mode);
            }
        }
    }
    for (const int before : task.AlarmsBefore) {
        icalcomponent *alarm = icalcomponent_new_valarm();
        icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icaltriggertype trigger{};
        trigger.time = icaltime_null_time();
        // Each offset becomes a negative duration related to END, which for a VTODO is its DUE: 15
        // gives -900 seconds, which AlarmBefore reads back as 15.
        trigger.duration = icaldurationtype_from_int(-before * 60);
        icalproperty *when = icalproperty_new_trigger(trigger);
        icalproperty_add_parameter(when, icalparameter_new_related(ICAL_RELATED_END));
        icalcomponent_add_property(alarm, when);
        icalcomponent_add_property(alarm, icalproperty_new_description(task.Summary.toUtf8().constData()));
        icalcomponent_add_component(vtodo, alarm);
    }
    return vtodo;
}

namespace {
// The minutes before the due time of a VALARM's trigger; -1 for one that is not before it.
int AlarmBefore(icalcomponent *alarm, icalcomponent *vtodo, const QDateTime &due, icalcomponent *calendar)
{
    // Reads either an absolute trigger time, converted to local and measured up to the due time,
    // or a duration. A trigger after the due time gives -1. Seconds round down to minutes, so a
    // trigger of -PT90S counts as 1 minute and -PT1H30M as 90. The result is capped at the largest
    // int.
    icalproperty *p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!p || !due.isValid())
        return -1;
    const icaltriggertype trigger = icalproperty_get_trigger(p);
    qint64 seconds = -1;
    if (!icaltime_is_null_time(trigger.time)) {
        const QDateTime at = LocalOf(trigger.time, p, calendar);
        if (at.isValid())
            seconds = at.secsTo(due);
    } else {
        const icalparameter *related = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
        const bool toEnd = related && icalparameter_get_related(related) == ICAL_RELATED_END;
        // Relative to the start: the due time stands in for it only where the to-do has no start.
        if (!toEnd && icalcomponent_get_first_property(vtodo, ICAL_DTSTART_PROPERTY))
            return -1;
        seconds = -static_cast<qint64>(icaldurationtype_as_int(trigger.duration));
    }
    if (seconds < 0)
        return -1;
    return static_cast<int>(std::min<qint64>(seconds / 60, std::numeric_limits<int>::max()));
}
} // namespace

TtasksIcalTask VtodoToTask(icalcomponent *vtodo)
{
    QuietLibical();
    TtasksIcalTask task;
    // The parent calendar is where VTIMEZONEs are found by TZID; for a VTODO with no parent it is
    // null and LocalOf skips that lookup.
    icalcomponent *calendar = icalcomponent_get_parent(vtodo);
    if (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_UID_PROPERTY))
        task.Uid = Text(icalproperty_get_uid(p)).trimmed();
    if (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_SUMMARY_PROPERTY))
        task.Summary = Text(icalproperty_get_summary(p));
    if (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_DESCRIPTION_PROPERTY))
        task.Note = Text(icalproperty_get_description(p));
    task.Created = PropertyTime(vtodo, ICAL_CREATED_PROPERTY, calendar);
    task.Due = PropertyTime(vtodo, ICAL_DUE_PROPERTY, calendar);
    task.Completed = PropertyTime(vtodo, ICAL_COMPLETED_PROPERTY, calendar);
    // Modified comes from LAST-MODIFIED, else from DTSTAMP, and is kept in UTC.
    for (const icalproperty_kind kind : {ICAL_LASTMODIFIED_PROPERTY, ICAL_DTSTAMP_PROPERTY}) {
        if (task.Modified.isValid())
            break;
        task.Modified = PropertyTime(vtodo, kind, calendar);
        if (task.Modified.isValid())
            task.Modified = task.Modified.toUTC();
    }
    const icalproperty *status = icalcomponent_get_first_property(vtodo, ICAL_STATUS_PROPERTY);
    task.Done = task.Completed.isValid() || (status && icalproperty_get_status(status) == ICAL_STATUS_COMPLETED);
    // The parser has split each list at its unescaped commas already.
    for (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(vtodo, ICAL_CATEGORIES_PROPERTY)) {
        // Blank and repeated names are dropped; the rest keep their order in the file.
        const QString name = Text(icalproperty_get_categories(p)).trimmed();
        if (!name.isEmpty() && !task.Categories.contains(name))
            task.Categories << name;
    }
    if (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(p);
        if (rule.freq != ICAL_NO_RECURRENCE) {
            // The rule is written back by libical, so the stored text is libical's form and not
            // the file's.
            char *text = icalrecurrencetype_as_string_r(const_cast<icalrecurrencetype *>(&rule));
            task.Repeat.Rule = Text(text);
            icalmemory_free_buffer(text);
        }
    }
    // Looked for only when a rule was read; the name compares without regard to case, and the last
    // matching property wins.
    for (icalproperty *p = icalcomponent_get_first_property(vtodo, ICAL_X_PROPERTY); p && !task.Repeat.IsNull();
         p = icalcomponent_get_next_property(vtodo, ICAL_X_PROPERTY)) {
        if (qstricmp(icalproperty_get_x_name(p), RepeatModeProperty) == 0)
            task.Repeat.Mode = RepeatModeFromText(Text(icalproperty_get_x(p)).trimmed().toLower());
    }
    for (icalcomponent *alarm = icalcomponent_get_first_component(vtodo, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vtodo, ICAL_VALARM_COMPONENT)) {
        // Offsets are kept once each, in file order; when there is no due time, AlarmBefore drops
        // every alarm.
        const int before = AlarmBefore(alarm, vtodo, task.Due, calendar);
        if (before >= 0 && !task.AlarmsBefore.contains(before))
            task.AlarmsBefore << before;
    }
    return task;
}

QByteArray TasksToIcalendar(const std::vector<TtasksIcalTask> &tasks)
{
    QuietLibical();
    TComponent calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Vrila//Vrila to-do list//EN"));
    for (const TtasksIcalTask &task : tasks)
        icalcomponent_add_component(calendar.get(), TaskToVtodo(task));
    // The buffer belongs to the caller; it is copied into the QByteArray before it is freed.
    char *text = icalcomponent_as_ical_string_r(calendar.get());
    QByteArray out(text);
    icalmemory_free_buffer(text);
    return out;
}

std::vector<TtasksIcalTask> IcalendarToTasks(const QByteArray &text)
{
    QuietLibical();
    const std::vector<TContentLine> lines = Unfold(text);
    std::vector<TtasksIcalTask> tasks;
    QHash<QString, int> uidLines;

    struct TOpen
    {
        QByteArray Name;
        int Line;
    };
    std::vector<TOpen> open;
    QByteArray calendarText;
    std::vector<int> todoLines; // of the calendar being read
    int ruleLine = 0;           // of the to-do being read; 0: it has no RRULE yet
    int lastLine = 0;

    bool calendars = false;
    const auto readCalendar = [&](int beginLine) {
        calendars = true;
        TComponent calendar(icalparser_parse_string(calendarText.constData()));
        if (!calendar)
            throw EtasksFormatError(beginLine, QStringLiteral("the calendar cannot be read"));
        size_t index = 0;
        for (icalcomponent *vtodo = icalcomponent_get_first_component(calendar.get(), ICAL_VTODO_COMPONENT); vtodo;
             vtodo = icalcomponent_get_next_component(calendar.get(), ICAL_VTODO_COMPONENT), ++index) {
            TtasksIcalTask task = VtodoToTask(vtodo);
            // When libical returns more VTODOs than were counted, the calendar's BEGIN line is
            // reported instead.
            task.Line = index < todoLines.size() ? todoLines[index] : beginLine;
            if (!task.Uid.isEmpty()) {
                // The UID check spans every calendar in the file; tasks without a UID are not
                // checked.
                if (const auto seen = uidLines.constFind(task.Uid); seen != uidLines.cend())
                    throw EtasksFormatError(task.Line,
                                            QStringLiteral("the UID \"%1\" was used at line %2 already").arg(task.Uid).arg(*seen));
                uidLines.insert(task.Uid, task.Line);
            }
            tasks.push_back(std::move(task));
        }
    };

    for (const TContentLine &line : lines) {
        lastLine = line.Line;
        if (line.Text.trimmed().isEmpty())
            continue;
        // Invalid UTF-8 decodes to replacement characters, so the round trip gives different
        // bytes.
        if (QString::fromUtf8(line.Text).toUtf8() != line.Text)
            throw EtasksFormatError(line.Line, QStringLiteral("the text is not UTF-8"));
        // The name ends at the first ';' (parameters follow) or ':', whichever comes first:
        // "DUE;VALUE=DATE:..." gives DUE. No colon, or an empty name, is refused.
        const qsizetype colon = line.Text.indexOf(':');
        qsizetype nameEnd = line.Text.indexOf(';');
        if (nameEnd < 0 || (colon >= 0 && colon < nameEnd))
            nameEnd = colon;
        if (colon <= 0 || nameEnd <= 0)
            throw EtasksFormatError(line.Line, QStringLiteral("this is no iCalendar property (NAME:value)"));
        const QByteArray name = line.Text.first(nameEnd).trimmed().toUpper();
        // The value is uppercased only to compare BEGIN and END; checks of property values take it
        // from line.Text.
        const QByteArray value = line.Text.sliced(colon + 1).trimmed().toUpper();
        // This also applies after a calendar closes, so any text between calendars is refused;
        // with an empty stack it also keeps open.back() below from being reached.
        if (open.empty() && (name != "BEGIN" || value != "VCALENDAR"))
            throw EtasksFormatError(line.Line, QStringLiteral("a calendar begins with BEGIN:VCALENDAR"));
        // Every line of the calendar, its BEGIN and END included, goes to the text libical parses.
        calendarText += line.Text;
        calendarText += "\r\n";
        if (name == "BEGIN") {
            if (value == "VCALENDAR" && !open.empty())
                throw EtasksFormatError(line.Line, QStringLiteral("a calendar inside another one"));
            // Only a VTODO directly inside the calendar is counted, as only those are returned by
            // the iteration in readCalendar.
            if (value == "VTODO" && open.size() == 1)
                todoLines.push_back(line.Line);
            if (value == "VTODO")
                ruleLine = 0;
            open.push_back({value, line.Line});
        } else if (name == "END") {
            // An END must close the innermost open component.
            if (value != open.back().Name)
                throw EtasksFormatError(line.Line, QStringLiteral("END:%1 where END:%2 (of line %3) belongs")
                                                       .arg(QString::fromUtf8(value), QString::fromUtf8(open.back().Name))
                                                       .arg(open.back().Line));
            const int beginLine = open.back().Line;
            open.pop_back();
            if (open.empty()) {
                readCalendar(beginLine);
                calendarText.clear();
                todoLines.clear();
            }
        } else if (open.back().Name == "VTODO" && Mapped(name)) {
            // The single line is parsed on its own; null means libical cannot read it.
            icalproperty *property = icalproperty_new_from_string(line.Text.constData());
            if (!property)
                throw EtasksFormatError(line.Line,
                                        QStringLiteral("the %1 value cannot be read").arg(QString::fromUtf8(name)));
            icalproperty_free(property);
            if (IsTime(name) && !ValidTime(line.Text.sliced(colon + 1).trimmed()))
                throw EtasksFormatError(line.Line,
                                        QStringLiteral("the %1 value is no date or time").arg(QString::fromUtf8(name)));
            if (name == "RRULE") {
                // A task holds one rule; a second would be lost without a word.
                if (ruleLine)
                    throw EtasksFormatError(line.Line, QStringLiteral("a second RRULE in one to-do (the first is at line %1)").arg(ruleLine));
                ruleLine = line.Line;
                const QString rule = QString::fromUtf8(line.Text.sliced(colon + 1).trimmed());
                if (const QString error = RepeatRuleError(rule); !error.isEmpty())
                    throw EtasksFormatError(line.Line, QStringLiteral("the RRULE cannot be used: %1").arg(error));
            }
        }
    }
    // The last line of the file is reported, since that is where the missing END should have been.
    if (!open.empty())
        throw EtasksFormatError(lastLine, QStringLiteral("BEGIN:%1 of line %2 is not closed")
                                              .arg(QString::fromUtf8(open.back().Name))
                                              .arg(open.back().Line));
    // A file that is empty, or holds only blank lines, has no calendar.
    if (!calendars)
        throw EtasksFormatError(1, QStringLiteral("the file holds no calendar"));
    return tasks;
}
