#pragma once

#include "tasks_db.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

// Every statement on tasks and their tag links, each written once.
namespace tasks::sql {
extern const QString SelectListedTasks;
extern const QString SelectTask;
extern const QString InsertTask;
extern const QString UpdateTask;
extern const QString DeleteTaskTags;
extern const QString InsertTaskTag;
extern const QString UpdateFinished;
extern const QString UpdateDue;
extern const QString DeleteTask;
extern const QString SelectTags;
extern const QString InsertTag;
extern const QString UpdateTag;
extern const QString DeleteTag;
extern const QString DeleteTagLinks;
} // namespace tasks::sql

// What the editor stores for one task.
struct TtasksTaskFields
{
    QString Id;
    QString Summary;
    QString Note;
    QDateTime Due; // null: unplanned
    QStringList TagIds;
};

// Open tasks and those finished on the given local day, in list order, with their tag ids.
std::unique_ptr<TtasksQuery> SelectListedTasks(TtasksDB &db, const QDate &today);
// The same rows read forward only, for the list's rebuild; false when the statement failed.
bool ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns);
// The stored row of one task; no row when it is gone.
std::unique_ptr<TtasksQuery> SelectTaskById(TtasksDB &db, const QString &id);
// The task and its tag links in one transaction; a refused write raises and stores nothing.
void StoreTask(TtasksDB &db, const TtasksTaskFields &task, bool creating);
void StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished);
void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due);
void DeleteTaskById(TtasksDB &db, const QString &id);
std::unique_ptr<TtasksQuery> SelectTags(TtasksDB &db);

// One task per non-blank line of the text (trimmed), each linked to every given tag, all in one
// transaction: a statement or commit that fails is logged, stores nothing and raises.
void StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds);

// A tag as the settings window stores it; a failing statement is logged, not raised.
void StoreTag(TtasksDB &db, const QString &id, const QString &title, qint32 color, bool creating);
// The tag and every link of a task to it.
void DeleteTagAndLinks(TtasksDB &db, const QString &id);
