/*
 * Turns a selection of task ids into the rows of the checklist report. TtasksSelectedTasksSource
 * is a cursor over the selected ids. First, Next and Prior move FReportRow, and GetValue resolves
 * the current id through the lookup function and gives one named field as text or a bool.
 * ReadReportRows drives that cursor from its first row and keeps only ids that still resolve to a
 * task. ChecklistRows builds the id lookup from a task list and hands it to a source.
 */
#include "tasks_report_rows.h"

#include "tasks_dates.h"
#include "tasks_task_list.h"
#include "tasks_tasks.h"

#include <QHash>
#include <QSet>

namespace {
QString DateTimeOr(const QDateTime &value, const char *none)
{
    // A null time and an invalid time both give the placeholder, so an unset due time reads
    // "unplanned" rather than leaving an empty cell.
    return value.isNull() || !value.isValid() ? QString::fromLatin1(none) : DateTimeText(value);
}
} // namespace

TtasksSelectedTasksSource::TtasksSelectedTasksSource(const QStringList &selectedIds, TtasksTaskLookup tasks,
                                                     TtasksTagTitles tagTitles)
    : FSelectedIds(selectedIds), FTasks(std::move(tasks)), FTagTitles(std::move(tagTitles))
{
}

const QStringList &TtasksSelectedTasksSource::FieldNames()
{
    static const QStringList names{"id", "title", "description", "tags", "createddatetime", "duedatetime",
                                   "finisheddatetime", "done"};
    return names;
}

const TtasksTask *TtasksSelectedTasksSource::CurrentTask() const
{
    // A row moved before the first id by Prior or past the last by Next gives no task, and so does
    // a source built without a lookup.
    if (FReportRow < 0 || FReportRow >= FSelectedIds.size() || !FTasks)
        return nullptr;
    return FTasks(FSelectedIds[FReportRow]);
}

void TtasksSelectedTasksSource::frxDSSelectedTasksGetValue(const QString &VarName, QVariant &Value) const
{
    const TtasksTask *task = CurrentTask();
    if (!task)
        return;
    if (VarName == QLatin1String("title"))
        Value = task->Summary.ToString();
    else if (VarName == QLatin1String("description"))
        Value = task->Note.ToString();
    else if (VarName == QLatin1String("createddatetime"))
        Value = DateTimeOr(task->Created, "created time unknown");
    else if (VarName == QLatin1String("duedatetime"))
        Value = DateTimeOr(task->Due, "unplanned");
    else if (VarName == QLatin1String("finisheddatetime"))
        Value = DateTimeOr(task->Finished, "not done yet");
    else if (VarName == QLatin1String("tags"))
        Value = FTagTitles ? FTagTitles(task->TagIds.ToString()) : QString();
    else if (VarName == QLatin1String("done"))
        Value = task->Done();
}

QVector<TtasksReportRow> ReadReportRows(TtasksSelectedTasksSource &source)
{
    QVector<TtasksReportRow> rows;
    for (source.frxDSSelectedTasksFirst(); !source.frxDSSelectedTasksCheckEOF(); source.frxDSSelectedTasksNext()) {
        QVariant done;
        source.frxDSSelectedTasksGetValue(QStringLiteral("done"), done);
        // GetValue leaves Value untouched when the id no longer resolves, so an invalid QVariant
        // here marks that row, and its other fields are not read.
        if (!done.isValid())
            continue; // the task went away after it was selected
        auto text = [&](const char *field) {
            QVariant value;
            source.frxDSSelectedTasksGetValue(QString::fromLatin1(field), value);
            return value.toString();
        };
        TtasksReportRow row;
        row.title = text("title");
        row.description = text("description");
        row.tags = text("tags");
        row.createddatetime = text("createddatetime");
        row.duedatetime = text("duedatetime");
        row.finisheddatetime = text("finisheddatetime");
        row.done = done.toBool();
        rows << row;
    }
    return rows;
}

QVector<TtasksReportRow> ChecklistRows(const TtasksTaskList &list, const TtasksTagTitles &tagTitles)
{
    const QStringList &ids = list.SelectedIds();
    // Looked up by id only here, so the list keeps no index of its own.
    QSet<QByteArray> wanted;
    for (const QString &id : ids)
        wanted.insert(id.toUtf8());
    QHash<QString, const TtasksTask *> byId;
    // wanted never shrinks, so this condition only stops the scan at once when nothing is
    // selected.
    for (int row = 0; row < list.Count() && !wanted.isEmpty(); ++row) {
        const TtasksTask &task = list.TaskAt(row);
        const QByteArrayView id = task.Id.Utf8();
        // fromRawData wraps the view's bytes without copying them, so testing each task costs no
        // allocation.
        if (wanted.contains(QByteArray::fromRawData(id.data(), id.size())))
            byId.insert(task.Id.ToString(), &task);
    }
    TtasksSelectedTasksSource source(
        ids, [&byId](const QString &id) { return byId.value(id); }, tagTitles);
    return ReadReportRows(source);
}
