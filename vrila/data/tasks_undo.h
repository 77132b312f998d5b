#pragma once

// The user's steps of this run that can be taken back and done again. A step keeps the rows it
// touched as they were before and after it, read inside the step's own transaction, so an undo
// writes back exactly what was there: ids, created and finish times, tag links and all. Steps live
// in memory only.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

class TtasksDB;

enum class TtasksStepKind : int { Save, Finish, Move, Delete, Pool, TagDelete, Import };

// Sees each write of the user's that touches tasks.
class ItasksWriteRecorder
{
public:
    virtual ~ItasksWriteRecorder() = default;
    // Runs `write`, which writes the tasks `ids` and returns the ids of tasks it made besides them,
    // all in one transaction. What `write` raises is passed on, and nothing is kept of it.
    virtual void RecordTasks(TtasksDB &db, TtasksStepKind kind, const QStringList &ids,
                             const std::function<QStringList()> &write) = 0;
    // A tag's delete with its links: `write` deletes them, in one transaction with the reads.
    virtual void RecordTagDelete(TtasksDB &db, const QString &tagId, const std::function<void()> &write) = 0;
};

// The rows of one task (its row of tasks and its rows of tags_tasks) or of one tag (its row of tags
// and every link to it), each value with the storage class SQLite gave it.
struct TtasksStoredRows
{
    QString Id;
    QByteArray Row;   // empty: there is no such row
    QByteArray Links; // every link row, in one fixed order
    bool operator==(const TtasksStoredRows &other) const
    {
        return Id == other.Id && Row == other.Row && Links == other.Links;
    }
};

struct TtasksUndoStep
{
    TtasksStepKind Kind = TtasksStepKind::Save;
    quint64 Serial = 0;
    // Column names of the rows, in the order their values are kept.
    QStringList Columns, LinkColumns;
    std::vector<TtasksStoredRows> Before, After;
    size_t Bytes() const;
};

// What an undo or redo did, for the window to bring the list and tags up to date.
struct TtasksUndoOutcome
{
    bool Applied = false;
    // Not applied: its rows are no longer as the step left them (another writer changed them). The
    // step is dropped.
    bool Blocked = false;
    TtasksStepKind Kind = TtasksStepKind::Save;
    QStringList TaskIds; // the tasks whose rows it wrote
    bool TagsChanged = false;
};

class TtasksUndoHistory : public ItasksWriteRecorder
{
public:
    // Kept at least this many steps deep; beyond it up to MaxSteps while they fit in MemoryBudget.
    static constexpr int GuaranteedSteps = 100;
    static constexpr int MaxSteps = 500;
    static constexpr size_t MemoryBudget = 64u * 1024 * 1024;

    void RecordTasks(TtasksDB &db, TtasksStepKind kind, const QStringList &ids,
                     const std::function<QStringList()> &write) override;
    void RecordTagDelete(TtasksDB &db, const QString &tagId, const std::function<void()> &write) override;

    bool CanUndo() const { return !FDone.empty(); }
    bool CanRedo() const { return !FUndone.empty(); }
    int UndoDepth() const { return static_cast<int>(FDone.size()); }
    int RedoDepth() const { return static_cast<int>(FUndone.size()); }
    // The step an undo would take back; nullptr when there is none.
    const TtasksUndoStep *NextUndo() const { return FDone.empty() ? nullptr : &FDone.back(); }
    // The serial of the last step recorded in this run (0: none), whether or not it was undone since.
    quint64 LastSerial() const { return FSerial; }
    size_t Bytes() const { return FBytes; }

    // Each in one transaction: the step's rows are compared with what it left and written back.
    // A database that refuses raises, changes nothing, and the step stays to be tried again.
    TtasksUndoOutcome Undo(TtasksDB &db);
    TtasksUndoOutcome Redo(TtasksDB &db);
    void Clear();

    // Told after every change of the history.
    void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

private:
    void Push(TtasksUndoStep &&step);
    void Trim();
    void Changed();

    std::deque<TtasksUndoStep> FDone, FUndone;
    quint64 FSerial = 0;
    size_t FBytes = 0;
    std::function<void()> FOnChange;
};

// The summaries of the tasks a delete step took, in the order the step keeps them.
QStringList DeletedSummaries(const TtasksUndoStep &step);
// What the strip after a delete says: "Deleted 'Summary'" or "Deleted 3 tasks".
QString DeletedText(const QStringList &summaries);

// The rows of the tasks as they are stored now, one entry per id, in the order of `ids`;
// `columns` and `linkColumns` get the column names.
std::vector<TtasksStoredRows> ReadTaskRows(TtasksDB &db, const QStringList &ids, QStringList &columns,
                                           QStringList &linkColumns);
