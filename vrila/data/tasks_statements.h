#pragma once

#include "tasks_db.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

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
// Imports and the exports of files, in the order of the CSV export.
extern const QString SelectExportedTasks;
extern const QString InsertImportedTask;
extern const QString UpdateImportedTask;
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

// Open tasks and those finished on the given local day, in list order, with their tag ids (column
// "tagsids"), read forward only.
void ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns);
// The stored summary, note and due time of one task; none when it is gone.
std::optional<TtasksTaskFields> SelectTaskById(TtasksDB &db, const QString &id);
// The task and its tag links in one transaction; a refused write raises and stores nothing.
void StoreTask(TtasksDB &db, const TtasksTaskFields &task, bool creating);
void StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished);
void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due);
void DeleteTaskById(TtasksDB &db, const QString &id);
void DeleteTasksById(TtasksDB &db, const QStringList &ids);

// One task per non-blank line of the text (trimmed), each linked to every given tag, all in one
// transaction: a statement or commit that fails is logged, stores nothing and raises. The ids of
// the new tasks, in line order.
QStringList StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds);

// A stored tag.
struct TtasksTagFields
{
    QString Id;
    QString Title;
    qint32 Color = 0;
    qint32 Image = 0;
    QDateTime Created; // null when none
};
// Every tag, by title and then the older first.
void ForEachTag(TtasksDB &db, const std::function<void(const TtasksTagFields &tag)> &onTag);
// A tag as the settings window stores it; a refused write raises.
void StoreTag(TtasksDB &db, const QString &id, const QString &title, qint32 color, bool creating);
// The tag and every link of a task to it, both or neither.
void DeleteTagAndLinks(TtasksDB &db, const QString &id);
