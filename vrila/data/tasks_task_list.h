#pragma once

// The loaded tasks, in list order, and everything kept about them while they are shown: which rows
// a tag tab shows, which are selected, which have been announced. Reads and writes go through here,
// so after a write only the rows it touched change, in place, at the places the list statement
// would give them.

#include "tasks_repeat.h"
#include "tasks_search.h"
#include "tasks_tasks.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QItemSelection>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TtasksDB;
struct TtasksTaskFields;
struct TtasksTickPlan;
struct TtasksListOrderKey;
class ItasksWriteRecorder;
enum class TtasksStepKind : int;

// What a Qt model over the list needs to hear. Each Begin comes before the list changes and its
// End after, as beginInsertRows and endInsertRows want them.
class ItasksTaskListObserver
{
public:
    virtual ~ItasksTaskListObserver() = default;
    virtual void BeginReset() {}
    virtual void EndReset() {}
    virtual void BeginInsertRow(int) {}
    virtual void EndInsertRow() {}
    virtual void BeginRemoveRow(int) {}
    virtual void EndRemoveRow() {}
    // `to` is the row's place after the move; Qt's destination row is to + 1 when to > from.
    virtual void BeginMoveRow(int /*from*/, int /*to*/) {}
    virtual void EndMoveRow() {}
    // Many rows change places at once; newRows[old row] is each row's place afterwards.
    virtual void BeginReorder() {}
    virtual void EndReorder(const std::vector<int> &) {}
    // The row's fields, its check mark or its announced state changed.
    virtual void RowChanged(int) {}
    // The tag filter shows or hides a row that stays where it is (IsVisible says which).
    virtual void RowVisibilityChanged(int) {}
    // A tag tab or a search shows and hides many rows at once: each is told as above, between these two.
    virtual void BeginVisibilityChanges() {}
    virtual void EndVisibilityChanges() {}
};

class TtasksTaskList
{
public:
    TtasksTaskList() = default;
    TtasksTaskList(const TtasksTaskList &) = delete;
    TtasksTaskList &operator=(const TtasksTaskList &) = delete;
    ~TtasksTaskList();

    void SetObserver(ItasksTaskListObserver *observer) { FObserver = observer; }
    // Every write below then runs through the recorder, which keeps it as a step to undo.
    void SetRecorder(ItasksWriteRecorder *recorder) { FRecorder = recorder; }

    // Open tasks and those finished on `today`, as the list statement gives them, shown by `tagId`
    // (empty: all). Empties the selection; announced ids stay, while every task may be announced
    // again. A failed statement leaves the list empty and raises EDatabaseError.
    void Reload(TtasksDB &db, const QDate &today, const QString &tagId);
    // Empty and not loaded: writes then change only the database.
    void Clear();
    QDate Day() const { return FDay; }

    int Count() const { return static_cast<int>(FTasks.size()); }
    const TtasksTask &TaskAt(int row) const { return FTasks[static_cast<size_t>(row)]; }
    // The first row with exactly this id; -1 when there is none.
    int RowOf(const QString &id) const;
    const TtasksTask *TaskById(const QString &id) const;

    // The repeat rule of a loaded task; null when it has none.
    TtasksRepeat RepeatOf(const QString &id) const;

    // Shows the rows linked to the tag (empty: all) and hides the rest; rows stay loaded.
    void SetFilter(const QString &tagId);
    QString Filter() const { return FFilter; }
    // Within what the tag filter shows, shows only the rows the search finds (empty text: all).
    // `tagNames` turns a task's tag ids into the names searched with it.
    void SetSearch(const QString &text, std::function<QString(const QString &tagIds)> tagNames);
    bool IsVisible(int row) const { return FVisible[static_cast<size_t>(row)]; }

    // Writes, each followed by the change in place: the rows it touched go where a reload of the
    // list's day would put them, or leave the list (and the selection). A refused write raises
    // and changes nothing.
    // The saved task is read again with its tag ids, and may be announced again.
    void SaveTask(TtasksDB &db, const TtasksTaskFields &fields, bool creating);
    // Ticks (a finish time) or unticks (null) the task; it keeps its announced mark. Finished on
    // another day than the list's, it leaves the list. A tick of a repeating task makes its next
    // occurrence (StoreFinished), which comes into the list; its id, or empty.
    // Stays: the row keeps its place until the list is next read (a tick of its box, so a wrong
    // tick is undone where it happened); later writes place the other rows around it.
    enum class TTickPlace { Sorted, Stays };
    QString SetFinished(TtasksDB &db, const QString &id, const QDateTime &finished, TTickPlace place = TTickPlace::Sorted);
    // The row was ticked in place and is not where a reload would put it.
    bool IsHeld(int row) const;
    // The moved tasks may be announced again; a new due time ends a snooze.
    void MoveDueDates(TtasksDB &db, const QStringList &ids, const QDateTime &due);
    // The task's reminder comes again at `until` (null: at its due time again); the due time and
    // the row stay as they are. Undone as a move is.
    void Snooze(TtasksDB &db, const QString &id, const QDateTime &until);
    // Where a loaded open task's reminder was snoozed to; null when it was not.
    QDateTime SnoozedUntil(const QString &id) const;
    void DeleteTask(TtasksDB &db, const QString &id);
    // All of them or none.
    void DeleteTasks(TtasksDB &db, const QStringList &ids);
    // Reads one task's row again, after a write made elsewhere: puts it at its place, or drops it
    // when the list statement no longer gives it. The row it is at afterwards, or -1.
    int Reread(TtasksDB &db, const QString &id);
    // The same for many tasks; past a few hundred, the whole list is read again instead.
    void Reread(TtasksDB &db, const QStringList &ids);

    // The tasks a reminder tick at `now` announces, marked so that the next tick passes them by.
    std::vector<TtasksTask> DueInTick(const QDateTime &now);
    // A tick by its plan: the tasks the rule announces, and those that fell due unwatched; both
    // marked as DueInTick marks them. A task is never announced twice for one due time across a
    // clock set back, nor caught up when it was announced for that due time already.
    // Before: a reminder ahead of the due time, once per offset the task carries; Minutes is what
    // its text says is left (the offset, or less when it was caught up late).
    struct TBefore
    {
        TtasksTask Task;
        int Minutes = 0;
    };
    struct TAnnounced
    {
        std::vector<TtasksTask> Due, Missed;
        std::vector<TBefore> Before;
    };
    TAnnounced Announce(const TtasksTickPlan &plan);
    bool IsNotified(const QString &id) const { return FNotifiedIds.contains(id, Qt::CaseInsensitive); }
    const QStringList &NotifiedIds() const { return FNotifiedIds; }
    // The summaries of the announced tasks, as they were when announced, in the order of NotifiedIds.
    QStringList NotifiedSummaries() const;
    // Forgets the announced ids; their rows are told changed.
    void MarkAllRead();
    // Counts the task as announced without a tick, as a reminder shown elsewhere does.
    void MarkNotified(const QString &id);
    // The reminder offsets of a loaded open task (NormalRemindBefore: empty is the due time only).
    QList<int> RemindBeforeOf(const QString &id) const;

    // The selection as the view reports it, by the list's rows (a view of the shown rows only maps
    // its rows first: TtasksListModel::ListRows). Ids are kept in the order they were selected; each
    // deselected row takes out the first entry of its id (no regard to case), then each selected
    // row adds its id, top row first.
    void ChangeSelection(const QList<int> &selectedRows, const QList<int> &deselectedRows);
    void ChangeSelection(const QItemSelection &selected, const QItemSelection &deselected);
    void ClearSelection() { FSelectedIds.clear(); }
    const QStringList &SelectedIds() const { return FSelectedIds; }

private:
    // A stored date-time text not in the program's own form ("yyyy-MM-dd HH:mm:ss", which orders as
    // its value does): the statement orders by the text, which the parsed value cannot tell.
    struct TStoredTexts
    {
        TtasksText Finished, Due, Created;
        quint8 Present = 0; // a bit for each of the three that holds a text
    };
    struct TReadRow
    {
        TtasksTask Task;
        TStoredTexts Texts;
        bool Exact = true;
    };

    void ReadRows(TtasksDB &db, const QString &sql, const QDate &day, const QString &id,
                  const std::function<void(TReadRow &&)> &take, bool pooled);
    TtasksListOrderKey KeyOf(const TtasksTask &task, const TStoredTexts *texts) const;
    TtasksListOrderKey KeyOf(int row) const;
    // The task's place among the rows other than `skipped` (-1: none skipped).
    int PlaceOf(const TtasksListOrderKey &key, int skipped) const;
    // Puts the task read anew in the place of row `from` (-1: a new row) at its sorted place, or
    // leaves it at `from` and holds it there.
    int Put(int from, TReadRow &&row, bool stay = false);
    void Remove(int row);
    // Shown by the tag filter (through its memo) and found by the search.
    template <class Memo> bool Shows(Memo &shown, const TtasksTask &task) const;
    const TStoredTexts *StoredTextsOf(const TtasksTask &task) const;
    void KeepStoredTexts(const TtasksTask &task, TStoredTexts &&texts);
    // After a write that the list cannot place exactly (see FExact): the whole statement again.
    void ReloadAfterWrite(TtasksDB &db);
    // Runs the database write of a step, through the recorder when there is one.
    // `store` returns the ids of the tasks it made.
    void Store(TtasksDB &db, TtasksStepKind kind, const QStringList &ids, const std::function<QStringList()> &store);
    // Reads the repeat rules of every task (Reload) or of one (ReadRepeat) into FRepeats.
    void ReadRepeats(TtasksDB &db);
    bool ReadRepeat(TtasksDB &db, const QString &id);

    ItasksTaskListObserver *FObserver = nullptr;
    ItasksWriteRecorder *FRecorder = nullptr;
    QDate FDay; // the day of the last reload; invalid before the first
    QString FFilter;
    std::unique_ptr<TtasksSearch> FSearch; // none while nothing is searched
    // Holds the texts of the last reload; declared first so it goes after the tasks. Rows read
    // again later own their texts, so a long session of saves does not grow it.
    TtasksTextPool FTexts;
    std::deque<TtasksTask> FTasks;
    std::vector<bool> FVisible;
    // Keyed by the address of the task's id text, which stays put while the task moves.
    QHash<const char *, TStoredTexts> FStoredTexts;
    // False when a listed row cannot be ordered here (no id; a number or bytes in a date-time
    // column) or the last reload failed; writes then read the whole list again.
    bool FExact = true;
    QStringList FSelectedIds;
    // Ids (UTF-8) of the rows ticked in place; the sorted order holds for the others.
    QSet<QByteArray> FHeld;
    QStringList FNotifiedIds;
    QHash<QString, QString> FNotifiedSummaries; // by case-folded id
    // Each announcement made: the id (case folded) and the due time it was made for.
    QSet<QPair<QString, qint64>> FAnnounced;
    // The rules of the loaded tasks that repeat, by the UTF-8 of their ids; few tasks have one.
    QHash<QByteArray, TtasksRepeat> FRepeats;
    bool FRepeatTable = true; // false when the file has no table of rules (an old file opened read-only)

    // ---- reminding before the due time
    // Reads the offsets of one task again (all of them after a reload); a file without the table has none.
    void ReadRemindBefore(TtasksDB &db, const QString &id);
    // Whether a reminder ahead of the due time was made for the task's due time.
    bool AnnouncedBefore(const QString &foldedId, qint64 due, const QList<int> &offsets) const;
    // The offsets of the open tasks that carry any, by case-folded id.
    QHash<QString, QList<int>> FRemindBefore;
    int FLongestBefore = 0; // minutes, the longest offset in FRemindBefore
    // Each reminder ahead of a due time made: (id case folded, due time) and the offset.
    QSet<QPair<QPair<QString, qint64>, int>> FAnnouncedBefore;

    // ---- snoozed reminders
    // Reads the snooze of one task again (all of them after a reload); a file without the table has none.
    void ReadSnoozes(TtasksDB &db, const QString &id);
    // The moment each snoozed open task comes again, by the UTF-8 of its id; few tasks have one.
    QHash<QByteArray, TtasksDateTime> FSnoozes;
    // Each snoozed reminder made: the id (case folded) and the moment it was snoozed to.
    QSet<QPair<QString, qint64>> FAnnouncedSnoozes;
};
