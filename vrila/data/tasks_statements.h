#pragma once

#include "tasks_db.h"
#include "tasks_repeat.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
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
extern const QString SelectTaskReminders;
extern const QString SelectOpenTaskReminders;
extern const QString DeleteTaskReminders;
extern const QString InsertTaskReminder;
extern const QString SelectSnooze;
extern const QString SelectOpenSnoozes;
extern const QString StoreSnooze;
extern const QString DeleteSnooze;
extern const QString DeleteSnoozeOfRedated;
extern const QString SelectAllTaskReminders;
extern const QString SelectTaskChanged;
extern const QString StoreTaskChanged;
extern const QString SelectTagKinds;
extern const QString SelectTagKindsTable;
extern const QString StoreTagKind;
extern const QString DeleteTagKind;
// Imports and the exports of files, in the order of the CSV export.
extern const QString SelectExportedTasks;
extern const QString InsertImportedTask;
extern const QString UpdateImportedTask;
extern const QString SelectRepeat;
extern const QString SelectAllRepeats;
extern const QString StoreRepeat;
extern const QString DeleteRepeat;
extern const QString SelectRepeatToFinish;
extern const QString InsertTaskCopy;
extern const QString InsertTaskTagsCopy;
} // namespace tasks::sql

// The tables that hold rows of one task besides tasks and tags_tasks, each keyed by taskid: a
// task's rows in them are deleted with it, copied to the next occurrence of a repeating task and
// kept by undo. A new table of a task's own is one more entry here.
const QStringList &TaskSideTables();

// What the editor stores for one task.
struct TtasksTaskFields
{
    QString Id;
    QString Summary;
    QString Note;
    QDateTime Due; // null: unplanned
    QStringList TagIds;
    // Minutes before the due time to remind at (0: the due time itself); empty: at the due time
    // only. None: an edit keeps what is stored, a new task has none.
    std::optional<QList<int>> RemindBefore = std::nullopt;
    // The task's repeat rule; none: a save leaves the stored rule as it is.
    std::optional<TtasksRepeat> Repeat = std::nullopt;
};

// Open tasks and those finished on the given local day, in list order, with their tag ids (column
// "tagsids"), read forward only.
void ForEachListedTask(TtasksDB &db, const QDate &today, const TtasksRowCallback &row,
                       const TtasksRowCallback &columns);
// The stored summary, note, due time and repeat rule of one task; none when it is gone.
std::optional<TtasksTaskFields> SelectTaskById(TtasksDB &db, const QString &id);
// The task and its tag links in one transaction; a refused write raises and stores nothing.
void StoreTask(TtasksDB &db, const TtasksTaskFields &task, bool creating);
// Ticks (a finish time) or unticks (null) the task. Ticking an open task that repeats makes its
// next occurrence in the same transaction: a new task with the summary, note, tag links and rows
// of the side tables, its repeat rule (a COUNT spent by one) and the next date as due time; the
// finished task keeps its finish time and loses the rule. The new task's id; empty when none was
// made (not repeating, already finished, or the rule has no further date).
QString StoreFinished(TtasksDB &db, const QString &id, const QDateTime &finished);
// The task's repeat rule; null when it has none.
TtasksRepeat SelectRepeatOf(TtasksDB &db, const QString &id);
// Sets the task's rule (a null one removes it); a rule RepeatRuleError refuses raises
// EtasksSQLError and stores nothing.
void StoreRepeatOf(TtasksDB &db, const QString &id, const TtasksRepeat &repeat);
void StoreDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due);
// The task with its reminder offsets.
void DeleteTaskById(TtasksDB &db, const QString &id);
void DeleteTasksById(TtasksDB &db, const QStringList &ids);

// One task per non-blank line of the text (trimmed), each linked to every given tag and carrying
// the reminder offsets, all in one transaction: a statement or commit that fails is logged, stores
// nothing and raises. The ids of the new tasks, in line order.
QStringList StoreTaskPool(TtasksDB &db, const QString &text, const QStringList &tagIds,
                          const QList<int> &remindBefore = {});

// The stored reminder offsets of a task, as NormalRemindBefore gives them (empty: at the due time only).
QList<int> SelectRemindBefore(TtasksDB &db, const QString &id);
// Replaces them; within the caller's transaction when there is one.
void StoreRemindBefore(TtasksDB &db, const QString &id, const QList<int> &minutes);
// The offsets of every open task that carries any, by task id as stored.
QHash<QString, QList<int>> SelectOpenRemindBefore(TtasksDB &db);

// A snoozed reminder comes again at `until`; the task's due time stays. A null `until` ends the
// snooze. A finish, a new due time and a delete end it too.
void StoreSnoozeOf(TtasksDB &db, const QString &id, const QDateTime &until);
// The moment the task's reminder was snoozed to; null when it was not.
QDateTime SelectSnoozeOf(TtasksDB &db, const QString &id);
// The snoozes of every open task, the id and the moment as stored.
void ForEachOpenSnooze(TtasksDB &db, const std::function<void(QByteArrayView id, QByteArrayView until)> &snooze);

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
