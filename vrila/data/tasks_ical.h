#pragma once

// Tasks as iCalendar (RFC 5545) to-dos, through libical. The mapping of one task to one VTODO and
// back is all here, so every reader and writer of to-dos (files, a calendar server) agrees on it.
// A new property is one field of TtasksIcalTask, one line in TaskToVtodo and one in VtodoToTask.

#include "tasks_format_error.h"
#include "tasks_repeat.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

typedef struct icalcomponent_impl icalcomponent;
class TtasksTask;

// One to-do. Date-times are the local wall clock, to the second; null: the to-do has none.
struct TtasksIcalTask
{
    QString Uid;
    QString Summary;
    QString Note;          // DESCRIPTION
    QDateTime Created;     // CREATED
    QDateTime Due;         // DUE; a date without a time is that day's start, and that start goes out as a date
    QDateTime Completed;   // COMPLETED; may be null on a to-do marked done
    bool Done = false;     // STATUS:COMPLETED, or a COMPLETED time
    QStringList Categories; // tag names, each once
    // RRULE; the after-done mode has no form in RFC 5545 and travels as X-VRILA-REPEAT-MODE beside it
    TtasksRepeat Repeat;
    // Minutes before DUE of each reminder: a VALARM (ACTION:DISPLAY, TRIGGER;RELATED=END:-PT15M) each.
    // Read from an alarm relative to the due time (or to the start, when the to-do has none), or at
    // a time at or before the due time; alarms after it are passed over.
    QList<int> AlarmsBefore;
    // LAST-MODIFIED, else DTSTAMP, in UTC: when this copy of the to-do was last changed. Read only.
    QDateTime Modified;
    int Line = 0;          // where its BEGIN:VTODO stands in the text it was read from; 0: not read
};

// The alarms a task's stored reminder offsets go out as: one per offset, and a task with a due time
// but no offsets is reminded at that time (PT0S). None without a due time.
QList<int> AlarmsOfRemindBefore(const QDateTime &due, const QList<int> &remindBefore);
// The reminder offsets to store for a to-do's alarms (an alarm at the due time alone is what no
// offsets mean).
QList<int> RemindBeforeOfAlarms(const QList<int> &alarms);

// The to-do of a task; Categories are the given tag names.
TtasksIcalTask IcalTaskOf(const TtasksTask &task, const QStringList &tagNames);

// A new VTODO with the task's properties (times written in UTC). The caller owns it
// (icalcomponent_free), or hands it to a calendar that does.
icalcomponent *TaskToVtodo(const TtasksIcalTask &task);
// The task of a VTODO. Times in UTC, in a zone of the calendar's or one the system knows, or
// floating become the local wall clock.
TtasksIcalTask VtodoToTask(icalcomponent *vtodo);

// A whole calendar (VERSION 2.0, our PRODID) with one VTODO per task, CR LF line ends.
QByteArray TasksToIcalendar(const std::vector<TtasksIcalTask> &tasks);
// Every VTODO of the text, in file order; other components are passed over. A text that is no
// calendar, unbalanced BEGIN/END, a line that is no property, or a value of a mapped property that
// cannot be read (an RRULE too: one the program cannot repeat by, or a second one in a to-do)
// raises EtasksFormatError with the line.
std::vector<TtasksIcalTask> IcalendarToTasks(const QByteArray &text);
