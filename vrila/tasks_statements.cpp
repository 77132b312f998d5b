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
} // namespace tasks::sql

namespace {
// The one day whose finished tasks stay listed: from its start up to the next day's start. A task
// finished later (a clock set back, an imported row) is not listed.
void BindListedDay(TtasksQuery &query, const QDate &today)
{
    query.SetParam(QStringLiteral("today"), today.toString(QStringLiteral("yyyy-MM-dd")));
    query.SetParam(QStringLiteral("tomorrow"), today.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
}
} // namespace

std::unique_ptr<TtasksQuery> SelectListedTasks(TtasksDB &db, const QDate &today)
{
    auto query = db.NewQuery();
    BindListedDay(*query, today);
    db.RunQuery(tasks::sql::SelectListedTasks, query.get());
    return query;
}

bool ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns)
{
    TtasksQuery params;
    BindListedDay(params, today);
    return db.ForEachRow(tasks::sql::SelectListedTasks, &params, row, columns);
}

std::unique_ptr<TtasksQuery> SelectTaskById(TtasksDB &db, const QString &id)
{
    auto query = db.NewQuery();
    query->SetParam(QStringLiteral("taskid"), id);
    db.RunQuery(tasks::sql::SelectTask, query.get());
    return query;
}

void StoreTask(TtasksDB &db, const TtasksTaskFields &task, bool creating)
{
    auto query = db.NewQuery();
    db.InTransaction([&] {
        query->SetParam(QStringLiteral("taskid"), task.Id);
        query->SetParam(QStringLiteral("summary"), task.Summary);
        query->SetParam(QStringLiteral("note"), task.Note);
        query->SetDateTimeParam(QStringLiteral("duedt"), task.Due);
        db.RunWrite(creating ? tasks::sql::InsertTask : tasks::sql::UpdateTask, query.get());

        query->ClearParams();
        query->SetParam(QStringLiteral("taskid"), task.Id);
        db.RunWrite(tasks::sql::DeleteTaskTags, query.get());

        for (const QString &tagId : task.TagIds) {
            query->SetParam(QStringLiteral("tagid"), tagId);
            db.RunWrite(tasks::sql::InsertTaskTag, query.get());
        }
    });
}

void StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished)
{
    auto query = db.NewQuery();
    query->SetParam(QStringLiteral("taskid"), id);
    query->SetDateTimeParam(QStringLiteral("finisheddt"), finished);
    db.RunWrite(tasks::sql::UpdateFinished, query.get());
}

void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due)
{
    auto query = db.NewQuery();
    db.InTransaction([&] {
        for (const QString &id : ids) {
            query->SetParam(QStringLiteral("taskid"), id);
            query->SetDateTimeParam(QStringLiteral("duedt"), due);
            db.RunWrite(tasks::sql::UpdateDue, query.get());
        }
    });
}

void DeleteTaskById(TtasksDB &db, const QString &id)
{
    auto query = db.NewQuery();
    query->SetParam(QStringLiteral("taskid"), id);
    db.RunWrite(tasks::sql::DeleteTask, query.get());
}

std::unique_ptr<TtasksQuery> SelectTags(TtasksDB &db)
{
    auto query = db.NewQuery();
    db.RunQuery(tasks::sql::SelectTags, query.get());
    return query;
}

void StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds)
{
    auto task = db.NewQuery();
    auto link = db.NewQuery();
    // One transaction: each statement on its own would make SQLite sync the file per row. A refused
    // insert (a lock held elsewhere, a read-only file) ends it, so the user learns that nothing was stored.
    db.InTransaction([&] {
        const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
        for (const QString &line : lines) {
            const QString summary = TrimControls(line);
            if (summary.isEmpty())
                continue;
            const QString id = NewId();
            task->SetParam(QStringLiteral("taskid"), id);
            task->SetParam(QStringLiteral("summary"), summary);
            task->SetNullParam(QStringLiteral("note"));
            task->SetNullParam(QStringLiteral("duedt"));
            db.RunWrite(tasks::sql::InsertTask, task.get());
            for (const QString &tagId : tagIds) {
                link->SetParam(QStringLiteral("taskid"), id);
                link->SetParam(QStringLiteral("tagid"), tagId);
                db.RunWrite(tasks::sql::InsertTaskTag, link.get());
            }
        }
    });
}

void StoreTag(TtasksDB &db, const QString &id, const QString &title, qint32 color, bool creating)
{
    auto query = db.NewQuery();
    query->SetParam(QStringLiteral("tagid"), id);
    query->SetParam(QStringLiteral("title"), title);
    query->SetParam(QStringLiteral("color"), color);
    db.RunQuery(creating ? tasks::sql::InsertTag : tasks::sql::UpdateTag, query.get());
}

void DeleteTagAndLinks(TtasksDB &db, const QString &id)
{
    auto query = db.NewQuery();
    query->SetParam(QStringLiteral("tagid"), id);
    db.RunQuery(tasks::sql::DeleteTag, query.get());
    db.RunQuery(tasks::sql::DeleteTagLinks, query.get());
}
