#include "tasks_statements.h"

#include "qor_utils.h"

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
const QString SelectTask = QStringLiteral("select * from tasks where taskid=:taskid");
const QString InsertTask = QStringLiteral(
    "insert into tasks (taskid, summary, note, createddt, duedt) values (:taskid, :summary, :note, datetime(\"now\"), :duedt)");
const QString UpdateTask = QStringLiteral("update tasks set summary=:summary, note=:note, duedt=:duedt where taskid=:taskid");
const QString DeleteTaskTags = QStringLiteral("delete from tags_tasks where taskid=:taskid");
const QString InsertTaskTag = QStringLiteral("insert into tags_tasks (taskid, tagid) values (:taskid, :tagid)");
const QString UpdateFinished = QStringLiteral("update tasks set finisheddt=:finisheddt where taskid=:taskid");
const QString UpdateDue = QStringLiteral("update tasks set duedt=:duedt where taskid=:taskid");
const QString DeleteTask = QStringLiteral("delete from tasks where taskid=:taskid");
const QString SelectTags = QStringLiteral("select * from tags order by title, createddt asc");
const QString InsertTag = QStringLiteral(
    "insert into tags (tagid, title, color, createddt) values (:tagid, :title, :color, datetime(\"now\"))");
const QString UpdateTag = QStringLiteral("update tags set title=:title, color=:color where tagid=:tagid");
const QString DeleteTag = QStringLiteral("delete from tags where tagid=:tagid");
const QString DeleteTagLinks = QStringLiteral("delete from tags_tasks where tagid=:tagid");
const QString SelectExportedTasks = QStringLiteral(
    "select ts.taskid, ts.summary, ts.note, ts.createddt, ts.duedt, ts.finisheddt, (select group_concat(tt.tagid) "
    "from tags_tasks tt where tt.taskid=ts.taskid) as tagsids from tasks ts order by case when ts.finisheddt is null "
    "then 0 else 1 end, ts.finisheddt asc, case when ts.duedt is null then 1 else 0 end, ts.duedt asc, case when "
    "ts.createddt is null then 1 else 0 end, ts.createddt desc, ts.taskid asc");
const QString InsertImportedTask = QStringLiteral(
    "insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) "
    "values (:taskid, :summary, :note, :createddt, :duedt, :finisheddt)");
// An imported task that is there already: what the file gives; with keepcreated and keepfinished
// the stored creation time and finish time stay where the file has none.
const QString UpdateImportedTask = QStringLiteral(
    "update tasks set summary=:summary, note=:note, createddt=case when :keepcreated then createddt else :createddt end, "
    "duedt=:duedt, finisheddt=case when :keepfinished then coalesce(finisheddt, :finisheddt) else :finisheddt end "
    "where taskid=:taskid");
} // namespace tasks::sql

void ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns)
{
    // The one day whose finished tasks stay listed: from its start up to the next day's start. A task
    // finished later (a clock set back, an imported row) is not listed.
    TtasksParams params;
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
            if (found)
                return;
            found.emplace();
            found->Id = id;
            found->Summary = row.Text(summary);
            found->Note = row.Text(note);
            found->Due = row.DateTime(due);
        },
        [&](const TtasksRowView &columns) {
            summary = columns.RequiredColumn(QStringLiteral("summary"));
            note = columns.RequiredColumn(QStringLiteral("note"));
            due = columns.RequiredColumn(QStringLiteral("duedt"));
        });
    return found;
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
        db.Write(creating ? tasks::sql::InsertTask : tasks::sql::UpdateTask, params);

        params.ClearParams();
        params.SetParam(QStringLiteral("taskid"), task.Id);
        db.Write(tasks::sql::DeleteTaskTags, params);

        for (const QString &tagId : task.TagIds) {
            params.SetParam(QStringLiteral("tagid"), tagId);
            db.Write(tasks::sql::InsertTaskTag, params);
        }
    });
}

void StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    params.SetDateTimeParam(QStringLiteral("finisheddt"), finished);
    db.Write(tasks::sql::UpdateFinished, params);
}

void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due)
{
    db.InTransaction([&] {
        TtasksParams params;
        for (const QString &id : ids) {
            params.SetParam(QStringLiteral("taskid"), id);
            params.SetDateTimeParam(QStringLiteral("duedt"), due);
            db.Write(tasks::sql::UpdateDue, params);
        }
    });
}

void DeleteTaskById(TtasksDB &db, const QString &id)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("taskid"), id);
    db.Write(tasks::sql::DeleteTask, params);
}

void DeleteTasksById(TtasksDB &db, const QStringList &ids)
{
    db.InTransaction([&] {
        for (const QString &id : ids)
            DeleteTaskById(db, id);
    });
}

QStringList StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds)
{
    QStringList ids;
    // One transaction: each statement on its own would make SQLite sync the file per row. A refused
    // insert (a lock held elsewhere, a read-only file) ends it, so the user learns that nothing was stored.
    db.InTransaction([&] {
        TtasksParams task;
        TtasksParams link;
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
        for (const QString &line : lines) {
            const QString summary = TrimControls(line);
            if (summary.isEmpty())
                continue;
            const QString id = NewId();
            ids << id;
            task.SetParam(QStringLiteral("taskid"), id);
            task.SetParam(QStringLiteral("summary"), summary);
            task.SetNullParam(QStringLiteral("note"));
            task.SetNullParam(QStringLiteral("duedt"));
            db.Write(tasks::sql::InsertTask, task);
            for (const QString &tagId : tagIds) {
                link.SetParam(QStringLiteral("taskid"), id);
                link.SetParam(QStringLiteral("tagid"), tagId);
                db.Write(tasks::sql::InsertTaskTag, link);
            }
        }
    });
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
    db.Write(creating ? tasks::sql::InsertTag : tasks::sql::UpdateTag, params);
}

void DeleteTagAndLinks(TtasksDB &db, const QString &id)
{
    db.InTransaction([&] {
        TtasksParams params;
        params.SetParam(QStringLiteral("tagid"), id);
        db.Write(tasks::sql::DeleteTag, params);
        db.Write(tasks::sql::DeleteTagLinks, params);
    });
}
