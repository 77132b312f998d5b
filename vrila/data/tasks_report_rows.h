#pragma once

// What each row of the checklist report shows. Data layer: no widgets; the tag titles come
// through a function so the window's tag checklist can supply them.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>

class TtasksTask;
class TtasksTaskList;

struct TtasksReportRow
{
    QString title;       // summary
    QString description; // note
    QString tags;        // tag titles, sorted, comma-joined
    QString createddatetime;
    QString duedatetime;
    QString finisheddatetime;
    bool done = false;
};

using TtasksTaskLookup = std::function<const TtasksTask *(const QString &id)>;
using TtasksTagTitles = std::function<QString(const QString &tagIds)>;

// The report's data source "frxUserDataSet1": one row per selected id, in selection order, with
// a current row that First, Next and Prior move.
class TtasksSelectedTasksSource
{
public:
    TtasksSelectedTasksSource(const QStringList &selectedIds, TtasksTaskLookup tasks, TtasksTagTitles tagTitles);

    static const QStringList &FieldNames(); // "id", "title", ... "done"

    void frxDSSelectedTasksFirst() { FReportRow = 0; }
    void frxDSSelectedTasksNext() { ++FReportRow; }
    void frxDSSelectedTasksPrior() { --FReportRow; }
    bool frxDSSelectedTasksCheckEOF() const { return FReportRow >= FSelectedIds.size(); }
    // Leaves Value untouched for an unknown field name, for "id", and for a row without a task.
    void frxDSSelectedTasksGetValue(const QString &VarName, QVariant &Value) const;

private:
    const TtasksTask *CurrentTask() const;

    int FReportRow = 0;

    QStringList FSelectedIds;
    TtasksTaskLookup FTasks;
    TtasksTagTitles FTagTitles;
};

// Walks the source from its first row; ids whose task is gone give no row.
QVector<TtasksReportRow> ReadReportRows(TtasksSelectedTasksSource &source);

// The checklist's rows: one per selected id of the list, in selection order; where the list holds
// an id twice, the later row is the one shown.
QVector<TtasksReportRow> ChecklistRows(const TtasksTaskList &list, const TtasksTagTitles &tagTitles);
