/*
 * Holds the SQL text for tasks, tags, reminders, snoozes and repeats, and the functions that run
 * it through TtasksDB. Reads go through ForEachRow with a row callback. Where columns are looked
 * up by name, a second callback records their indexes. Writes bind named parameters in
 * TtasksParams. Changes made of several statements run inside InTransaction, so a refused
 * statement stores none of them. Finishing a repeating task is the longest path: it marks the task
 * finished, clears its snooze and repeat, and may insert a copy with the next due time, its tags
 * and its side-table rows.
 */
#include "tasks_statements.h"

#include "qor_utils.h"
#include "tasks_reminders.h"

#include <QRegularExpression>

namespace tasks::sql {
// Tasks finished today stay listed; the finish time is local, so "today" must be the local date.
// Today's finished tasks as a text range, so the finisheddt index answers it; the tag ids come from
// the (taskid, tagid) index, sorted by tagid, as the join always gave them. Rows that tie on every
// key come in id order, as the grouping by id used to hand them to the sort.
const QString SelectListedTasks = QStringLiteral(
    "select ts.*, (select group_concat(tt.tagid) from tags_tasks tt where tt.taskid=ts.taskid) as tagsids from tasks ts "
    "where ts.finisheddt isnull or (ts.finisheddt>=:today and ts.finisheddt<:tomorrow) order by case when "
    "ts.finisheddt is null then 0 else 1 end, ts.finisheddt asc, case when ts.duedt is null then 1 else 0 end, "
    "ts.duedt asc, case when ts.createddt is null then 1 else 0 end, ts.createddt desc, ts.taskid asc");
// Selects every column; SelectTaskById picks the ones it needs by name.
const QString SelectTask = QStringLiteral("select * from tasks where taskid=:taskid");
// createddt is set by SQLite's datetime("now"), so a new task's creation time is the database's
// clock in UTC, not a parameter.
const QString InsertTask = QStringLiteral(
    "insert into tasks (taskid, summary, note, createddt, duedt) values (:taskid, :summary, :note, datetime(\"now\"), :duedt)");
// Leaves createddt and finisheddt as stored; StoreTask writes tags, repeats and reminders with
// their own statements.
const QString UpdateTask = QStringLiteral("update tasks set summary=:summary, note=:note, duedt=:duedt where taskid=:taskid");
const QString DeleteTaskTags = QStringLiteral("delete from tags_tasks where taskid=:taskid");
const QString InsertTaskTag = QStringLiteral("insert into tags_tasks (taskid, tagid) values (:taskid, :tagid)");
// A null :finisheddt reopens the task.
const QString UpdateFinished = QStringLiteral("update tasks set finisheddt=:finisheddt where taskid=:taskid");
const QString UpdateDue = QStringLiteral("update tasks set duedt=:duedt where taskid=:taskid");
const QString DeleteTask = QStringLiteral("delete from tasks where taskid=:taskid");
const QString SelectTags = QStringLiteral("select * from tags order by title, createddt asc");
const QString InsertTag = QStringLiteral(
    "insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, datetime(\"now\"))");
const QString UpdateTag = QStringLiteral("update tags set title=:title, color=:color where tagid=:tagid");
const QString DeleteTag = QStringLiteral("delete from tags where tagid=:tagid");
const QString DeleteTagLinks = QStringLiteral("delete from tags_tasks where tagid=:tagid");
const QString SelectTaskReminders = QStringLiteral("select minutesbefore from task_reminders where taskid=:taskid");
// The join keeps only the reminders of unfinished tasks; the rows of finished tasks stay stored
// but are not read here.
const QString SelectOpenTaskReminders = QStringLiteral(
    "select r.taskid, r.minutesbefore from task_reminders r join tasks t on t.taskid=r.taskid where t.finisheddt isnull");
const QString DeleteTaskReminders = QStringLiteral("delete from task_reminders where taskid=:taskid");
const QString InsertTaskReminder = QStringLiteral("insert into task_reminders (taskid, minutesbefore) values (:taskid, :minutes)");
const QString SelectSnooze = QStringLiteral("select until from task_snoozes where taskid=:taskid");
const QString SelectOpenSnoozes = QStringLiteral(
    "select s.taskid, s.until from task_snoozes s join tasks t on t.taskid=s.taskid where t.finisheddt isnull");
const QString StoreSnooze = QStringLiteral("insert or replace into task_snoozes (taskid, until) values (:taskid, :until)");
const QString DeleteSnooze = QStringLiteral("delete from task_snoozes where taskid=:taskid");
// Before a task's row is written: a new due time ends what was snoozed for the old one.
const QString DeleteSnoozeOfRedated = QStringLiteral(
    "delete from task_snoozes where taskid=:taskid and exists (select 1 from tasks where taskid=:taskid and "
    "duedt is not :duedt)");
const QString SelectAllTaskReminders = QStringLiteral("select taskid, minutesbefore from task_reminders");
const QString SelectTaskChanged = QStringLiteral("select changeddt from task_changes where taskid=:taskid");
const QString StoreTaskChanged =
    QStringLiteral("insert or replace into task_changes (taskid, changeddt) values (:taskid, :changeddt)");
const QString SelectTagKinds = QStringLiteral("select tagid, kind from tag_kinds");
// Asks sqlite_master whether tag_kinds exists, so a database without that table can be recognised
// before it is queried.
const QString SelectTagKindsTable = QStringLiteral("select 1 from sqlite_master where type='table' and name='tag_kinds'");
const QString StoreTagKind = QStringLiteral("insert or replace into tag_kinds (tagid, kind) values (:tagid, :kind)");
const QString DeleteTagKind = QStringLiteral("delete from tag_kinds where tagid=:tagid");
// Every task, finished or not, with its tag ids joined by commas, in the same order as the listed
// tasks.
const QString SelectExportedTasks = QStringLiteral(
    "select ts.taskid, ts.summary, ts.note, ts.createddt, ts.duedt, ts.finisheddt, (select group_concat(tt.tagid) "
    "from tags_tasks tt where tt.taskid=ts.taskid) as tagsids from tasks ts order by case when ts.finisheddt is null "
    "then 0 else 1 end, ts.finisheddt asc, case when ts.duedt is null then 1 else 0 end, ts.duedt asc, case when "
    "ts.createddt is null then 1 else 0 end, ts.createddt desc, ts.taskid asc");
// Unlike InsertTask, takes the creation and finish times from the imported file instead of
// stamping them now.
const QString InsertImportedTask = QStringLiteral(
    "insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
    "values (:taskid, :summary, :note, :createddt, :duedt, :finisheddt)");
// An imported task that is there already: what the file gives; with keepcreated and keepfinished
// the stored creation time and finish time stay where the file has none.
const QString UpdateImportedTask = QStringLiteral(
    "update tasks set summary=:summary, note=:note, createddt=case when :keepcreated then createddt else :createddt end, "
    "duedt=:duedt, finisheddt=case when :keepfinished then coalesce(finisheddt, :finisheddt) else :finisheddt end "
    "where taskid=:taskid");
const QString SelectRepeat = QStringLiteral("select rule, mode from task_repeats where taskid=:taskid");
const QString SelectAllRepeats = QStringLiteral("select taskid, rule, mode from task_repeats");
// mode is stored as the text of RepeatModeText and read back by RepeatModeFromText.
const QString StoreRepeat =
    QStringLiteral("insert or replace into task_repeats (taskid, rule, mode) values (:taskid, :rule, :mode)");
const QString DeleteRepeat = QStringLiteral("delete from task_repeats where taskid=:taskid");
// What a tick of a repeating task needs, in one read; no row for a task that does not repeat.
const QString SelectRepeatToFinish = QStringLiteral(
    "select t.duedt, t.finisheddt, r.rule, r.mode from tasks t join task_repeats r on r.taskid=t.taskid "
    "where t.taskid=:taskid");
// Copies the summary and note of :taskid under :newid, with a fresh creation time and the due time
// given.
const QString InsertTaskCopy = QStringLiteral(
    "insert into tasks (taskid, summary, note, createddt, duedt) select :newid, summary, note, datetime(\"now\"), :duedt "
    "from tasks where taskid=:taskid");
// Copies every tag link of :taskid to :newid.
const QString InsertTaskTagsCopy =
    QStringLiteral("insert into tags_tasks (taskid, tagid) select :newid, tagid from tags_tasks where taskid=:taskid");
} // namespace tasks::sql

const QStringList &TaskSideTables()
{
    // The tables whose rows belong to one task through a taskid column; CopySideRows copies across
    // all three and DeleteTaskById clears all three.
    static const QStringList tables{QStringLiteral("task_repeats"), QStringLiteral("task_reminders"),
                                    QStringLiteral("task_snoozes")};
    return tables;
}

namespace {
// Every row the task has in the side tables, again for the task `to`, each column as stored.
void CopySideRows(TtasksDB &db, const QString &from, const QString &to)
{
    // All rows of a table are gathered before any insert, so the inserts run only after ForEachRow
    // has finished reading that table.
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), from);
    for (const QString &table : TaskSideTables()) {
        QList<QList<QVariant>> rows;
        QStringList columns;
        int taskid = -1;
        db.ForEachRow(
            QStringLiteral("select * from %1 where taskid=:taskid").arg(table), params,
            [&](const TtasksRowView &row) {
                QList<QVariant> values;
                for (int column = 0; column < row.ColumnCount(); ++column)
                    values << (column == taskid ? QVariant(to) : row.IsNull(column) ? QVariant() : row.Value(column));
                rows << values;
            },
            [&](const TtasksRowView &view) {
                taskid = view.RequiredColumn(QStringLiteral("taskid"));
                for (int column = 0; column < view.ColumnCount(); ++column)
                    columns << view.ColumnName(column);
            });
        // A table with no rows for the task gets no insert.
        if (rows.isEmpty())
            continue;
        QStringList quoted, names;
        for (qsizetype i = 0; i < columns.size(); ++i) {
            // Column names are double-quoted as SQL identifiers and bound by position. For a table
            // of taskid and minutesbefore the insert reads: insert into task_reminders ("taskid",
            // "minutesbefore") values (:c0, :c1).
            quoted << QLatin1Char('"') + columns[i] + QLatin1Char('"');
            names << QStringLiteral(":c%1").arg(i);
        }
        const QString insert = QStringLiteral("insert into %1 (%2) values (%3)")
                                   .arg(table, quoted.join(QLatin1String(", ")), names.join(QLatin1String(", ")));
        for (const QList<QVariant> &values : std::as_const(rows)) {
            TtasksParams row;
            for (qsizetype i = 0; i < values.size(); ++i)
                row.SetParam(QStringLiteral("c%1").arg(i), values[i]);
            db.Write(insert, row);
        }
    }
}
} // namespace

void ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns)
{
    // The one day whose finished tasks stay listed: from its start up to the next day's start. A task
    // finished later (a clock set back, an imported row) is not listed.
    TtasksParams params;
    // tomorrow comes from addDays(1), so the range ends at the next calendar day even across a
    // month or year end.
    params.SetParam(QStringLiteral("today"), DateToDbText(today));
    params.SetParam(QStringLiteral("tomorrow"), DateToDbText(today.addDays(1)));
    db.ForEachRowPassing(tasks::sql::SelectListedTasks, params, row, columns);
}

std::optional<TtasksTaskFields> SelectTaskById(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    std::optional<TtasksTaskFields> found;
    int summary = -1, note = -1, due = -1;
    db.ForEachRow(
        tasks::sql::SelectTask, params,
        [&](const TtasksRowView &row) {
            // Only the first row is kept if the select gives several.
            if (found)
                return;
            found.emplace();
            found->Id = id;
            found->Summary = row.Text(summary);
            found->Note = row.Text(note);
            found->Due = row.DateTime(due);
        },
        [&](const TtasksRowView &columns) {
            // Columns are found by name once, in the column callback, so each row is then read by
            // index.
            summary = columns.RequiredColumn(QStringLiteral("summary"));
            note = columns.RequiredColumn(QStringLiteral("note"));
            due = columns.RequiredColumn(QStringLiteral("duedt"));
        });
    if (found)
        found->Repeat = SelectRepeatOf(db, id);
    return found;
}

TtasksRepeat SelectRepeatOf(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    TtasksRepeat repeat;
    // With no row the default TtasksRepeat comes back; with several rows, the last one read wins.
    db.ForEachRow(tasks::sql::SelectRepeat, params, [&](const TtasksRowView &row) {
        repeat.Rule = row.Text(0);
        repeat.Mode = RepeatModeFromText(row.Text(1));
    });
    return repeat;
}

void StoreRepeatOf(TtasksDB &db, const QString &id, const TtasksRepeat &repeat)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    // A null repeat removes the stored rule instead of storing an empty one.
    if (repeat.IsNull()) {
        db.Write(tasks::sql::DeleteRepeat, params);
        return;
    }
    if (const QString error = RepeatRuleError(repeat.Rule); !error.isEmpty())
        throw EtasksSQLError(error);
    QString rule = repeat.Rule.trimmed();
    // The prefix is matched without regard to case and cut off after trimming: " rrule:FREQ=DAILY"
    // is stored as "FREQ=DAILY".
    if (rule.startsWith(QLatin1String("RRULE:"), Qt::CaseInsensitive))
        rule = rule.mid(6);
    params.SetParam(QStringLiteral("rule"), rule);
    params.SetParam(QStringLiteral("mode"), RepeatModeText(repeat.Mode));
    db.Write(tasks::sql::StoreRepeat, params);
}

void StoreTask(TtasksDB &db, const TtasksTaskFields &task, bool creating)
{
    db.InTransaction([&] {
        // An edit of a task that was deleted meanwhile (by another program, say) is stored as the
        // task again: an update would change no row and drop what was typed.
        if (!creating && !SelectTaskById(db, task.Id))
            creating = true;
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), task.Id);
        params.SetParam(QStringLiteral("summary"), task.Summary);
        params.SetParam(QStringLiteral("note"), task.Note);
        params.SetDateTimeParam(QStringLiteral("duedt"), task.Due);
        // Runs before the update because it compares :duedt with the due time still stored; after
        // the update the two would match and the snooze would stay. A new task has no snooze to
        // end.
        if (!creating)
            db.Write(tasks::sql::DeleteSnoozeOfRedated, params);
        db.Write(creating ? tasks::sql::InsertTask : tasks::sql::UpdateTask, params);

        // Only taskid stays bound for the tag statements and tagid is rebound on each pass, so the
        // task's links are replaced as a whole by TagIds.
        params.ClearParams();
        params.SetParam(QStringLiteral("taskid"), task.Id);
        db.Write(tasks::sql::DeleteTaskTags, params);

        for (const QString &tagId : task.TagIds) {
            params.SetParam(QStringLiteral("tagid"), tagId);
            db.Write(tasks::sql::InsertTaskTag, params);
        }
        // An unset Repeat or RemindBefore leaves the stored rows as they are, while a set but null
        // repeat deletes the rule.
        if (task.Repeat)
            StoreRepeatOf(db, task.Id, *task.Repeat);
        if (task.RemindBefore)
            StoreRemindBefore(db, task.Id, *task.RemindBefore);
    });
}

QList<int> SelectRemindBefore(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    QList<int> minutes;
    db.ForEachRow(tasks::sql::SelectTaskReminders, params,
                  [&](const TtasksRowView &row) { minutes << static_cast<int>(row.Integer(0)); });
    // The offsets come back in any order and pass through NormalRemindBefore, which the writes
    // also use, so reads and writes agree on one form.
    return NormalRemindBefore(minutes);
}

void StoreRemindBefore(TtasksDB &db, const QString &id, const QList<int> &minutes)
{
    db.InTransaction([&] {
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), id);
        // Old offsets are deleted first, so the stored set is the normalised list and an empty
        // list removes all reminders of the task.
        db.Write(tasks::sql::DeleteTaskReminders, params);
        for (int before : NormalRemindBefore(minutes)) {
            params.SetParam(QStringLiteral("minutes"), before);
            db.Write(tasks::sql::InsertTaskReminder, params);
        }
    });
}

QHash<QString, QList<int>> SelectOpenRemindBefore(TtasksDB &db)
{
    QHash<QString, QList<int>> stored;
    db.ForEachRow(tasks::sql::SelectOpenTaskReminders, {},
                  [&](const TtasksRowView &row) { stored[row.Text(0)] << static_cast<int>(row.Integer(1)); });
    for (auto it = stored.begin(); it != stored.end();) {
        it.value() = NormalRemindBefore(it.value());
        // erase returns the next iterator, so a task whose list normalises to nothing is dropped
        // without skipping the task after it.
        it = it.value().isEmpty() ? stored.erase(it) : std::next(it);
    }
    return stored;
}

void StoreSnoozeOf(TtasksDB &db, const QString &id, const QDateTime &until)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    // A null time ends the snooze instead of storing one.
    if (until.isNull()) {
        db.Write(tasks::sql::DeleteSnooze, params);
        return;
    }
    params.SetDateTimeParam(QStringLiteral("until"), until);
    db.Write(tasks::sql::StoreSnooze, params);
}

QDateTime SelectSnoozeOf(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    QDateTime until;
    db.ForEachRow(tasks::sql::SelectSnooze, params, [&](const TtasksRowView &row) { until = row.DateTime(0); });
    return until;
}

void ForEachOpenSnooze(TtasksDB &db, const std::function<void(QByteArrayView id, QByteArrayView until)> &snooze)
{
    // Hands the raw UTF-8 bytes of each id and time to the callback without building QStrings, and
    // only for unfinished tasks.
    db.ForEachRow(tasks::sql::SelectOpenSnoozes, {}, [&](const TtasksRowView &row) { snooze(row.Utf8(0), row.Utf8(1)); });
}

QString StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished)
{
    QString created;
    db.InTransaction([&] {
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), id);
        std::optional<TtasksRepeat> repeat;
        QDateTime due;
        bool wasOpen = false;
        // The repeat is read only when finishing. Reopening, with a null finished, just clears
        // finisheddt and returns, because repeat stays empty.
        if (!finished.isNull())
            db.ForEachRow(tasks::sql::SelectRepeatToFinish, params, [&](const TtasksRowView &row) {
                due = row.DateTime(0);
                // wasOpen is true when the stored finish time was still null before this write.
                wasOpen = row.IsNull(1);
                repeat = TtasksRepeat{row.Text(2), RepeatModeFromText(row.Text(3))};
            });
        params.SetDateTimeParam(QStringLiteral("finisheddt"), finished);
        db.Write(tasks::sql::UpdateFinished, params);
        // Nothing is left to remind of, and the next occurrence has a reminder of its own.
        if (!finished.isNull())
            db.Write(tasks::sql::DeleteSnooze, params);
        // A task finished again (already done) made its next occurrence the first time.
        if (!repeat || !wasOpen)
            return;
        // From the old due time and the finish time, NextOccurrence gives the copy's due time and
        // the rule it keeps; no value means the series is over and no copy is made.
        const std::optional<TtasksNextOccurrence> next = NextOccurrence(*repeat, due, finished);
        if (next) {
            created = NewId();
            params.SetParam(QStringLiteral("newid"), created);
            params.SetDateTimeParam(QStringLiteral("duedt"), next->Due);
            db.Write(tasks::sql::InsertTaskCopy, params);
            params.ClearParams();
            params.SetParam(QStringLiteral("taskid"), id);
            params.SetParam(QStringLiteral("newid"), created);
            db.Write(tasks::sql::InsertTaskTagsCopy, params);
            CopySideRows(db, id, created);
            // CopySideRows has copied the old repeat row as well; this then stores for the copy
            // the rule that NextOccurrence returned.
            StoreRepeatOf(db, created, TtasksRepeat{next->Rule, repeat->Mode});
        }
        params.ClearParams();
        params.SetParam(QStringLiteral("taskid"), id);
        // The finished task stops repeating whether or not a copy was made, so a later finish
        // finds no repeat row and makes no second occurrence.
        db.Write(tasks::sql::DeleteRepeat, params);
    });
    // created stays empty unless a next occurrence was inserted.
    return created;
}

void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due)
{
    db.InTransaction([&] {
        TtasksParams params;
        for (const QString &id : ids) {
            params.SetParam(QStringLiteral("taskid"), id);
            params.SetDateTimeParam(QStringLiteral("duedt"), due);
            // As in StoreTask, each snooze is checked against the stored due time before that time
            // changes.
            db.Write(tasks::sql::DeleteSnoozeOfRedated, params);
            db.Write(tasks::sql::UpdateDue, params);
        }
    });
}

void DeleteTaskById(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    db.InTransaction([&] {
        db.Write(tasks::sql::DeleteTask, params);
        // Side rows are deleted table by table from TaskSideTables, so a table added there is
        // cleared here too.
        for (const QString &table : TaskSideTables())
            db.Write(QStringLiteral("delete from %1 where taskid=:taskid").arg(table), params);
    });
}

void DeleteTasksById(TtasksDB &db, const QStringList &ids)
{
    db.InTransaction([&] {
        // All deletions run inside one outer transaction around the per-task ones.
        for (const QString &id : ids)
            DeleteTaskById(db, id);
    });
}

QStringList StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds, const QList<int> &remindBefore)
{
    // Offsets are normalised once for the whole pool and shared by every new task.
    const QList<int> offsets = NormalRemindBefore(remindBefore);
    QStringList ids;
    // One transaction: each statement on its own would make SQLite sync the file per row. A refused
    // insert (a lock held elsewhere, a read-only file) ends it, so the user learns that nothing was stored.
    db.InTransaction([&] {
        TtasksParams task;
        TtasksParams link;
        // \r\n is tried first, so a Windows line break counts as one break: "a\r\n\r\nb" gives the
        // lines "a", "" and "b".
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
        for (const QString &line : lines) {
            const QString summary = TrimControls(line);
            // Lines that are empty after TrimControls make no task, so the example above stores
            // two tasks.
            if (summary.isEmpty())
                continue;
            const QString id = NewId();
            ids << id;
            task.SetParam(QStringLiteral("taskid"), id);
            task.SetParam(QStringLiteral("summary"), summary);
            // Bound as null, so a pooled task starts with no note and no due time.
            task.SetNullParam(QStringLiteral("note"));
            task.SetNullParam(QStringLiteral("duedt"));
            db.Write(tasks::sql::InsertTask, task);
            for (const QString &tagId : tagIds) {
                link.SetParam(QStringLiteral("taskid"), id);
                link.SetParam(QStringLiteral("tagid"), tagId);
                db.Write(tasks::sql::InsertTaskTag, link);
            }
            if (!offsets.isEmpty())
                StoreRemindBefore(db, id, offsets);
        }
    });
    // ids lists the new tasks in line order and is returned after the transaction ends.
    return ids;
}

void ForEachTag(TtasksDB &db, const std::function<void(const TtasksTagFields &tag)> &onTag)
{
    int tagid = -1, title = -1, color = -1, image = -1, created = -1;
    db.ForEachRow(
        tasks::sql::SelectTags, {},
        [&](const TtasksRowView &row) {
            TtasksTagFields tag;
            tag.Id = row.Text(tagid);
            tag.Title = row.Text(title);
            // Color and image are read as integers and narrowed to qint32.
            tag.Color = static_cast<qint32>(row.Integer(color));
            tag.Image = static_cast<qint32>(row.Integer(image));
            tag.Created = row.DateTime(created);
            onTag(tag);
        },
        [&](const TtasksRowView &columns) {
            tagid = columns.RequiredColumn(QStringLiteral("tagid"));
            title = columns.RequiredColumn(QStringLiteral("title"));
            color = columns.RequiredColumn(QStringLiteral("color"));
            image = columns.RequiredColumn(QStringLiteral("image"));
            created = columns.RequiredColumn(QStringLiteral("createddt"));
        });
}

void StoreTag(TtasksDB &db, const QString &id, const QString &title, qint32 color, bool creating)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), id);
    params.SetParam(QStringLiteral("title"), title);
    params.SetParam(QStringLiteral("color"), color);
    // creating picks insert over update; an update of a tag that is not there changes no row.
    db.Write(creating ? tasks::sql::InsertTag : tasks::sql::UpdateTag, params);
}

void DeleteTagAndLinks(TtasksDB &db, const QString &id)
{
    db.InTransaction([&] {
        TtasksParams params;
        params.SetParam(QStringLiteral("tagid"), id);
        // The tag and every link to it are deleted in one transaction, so no task keeps a link to
        // a removed tag.
        db.Write(tasks::sql::DeleteTag, params);
        db.Write(tasks::sql::DeleteTagLinks, params);
    });
}
