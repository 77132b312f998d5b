/*
 * Keeps an undo and redo history of database writes by saving, for each step, the rows the write
 * touched before and after it, encoded as bytes. RecordTasks and RecordTagDelete read those rows,
 * run the write and read them again in one transaction, and Push the step only when the two
 * differ. Undo and Redo take the newest step of one list, check that the database still holds the
 * rows the step ends with, and then delete and reinsert the rows it starts from. FBytes counts the
 * estimated memory of the steps in both lists, and Trim drops the oldest done steps when there are
 * too many or they use too much.
 */
#include "tasks_undo.h"

#include "tasks_db.h"

#include <QHash>
#include <QSet>
#include <QVariant>
#include <algorithm>
#include <cstring>

namespace {
// Ids go to SQLite this many at a time; a shorter last batch repeats its first id, so each
// statement is prepared once.
constexpr int Batch = 200;

// ---- one row as bytes: per value a storage class and its bytes, exactly as SQLite gave them

enum : char { NullValue = 'n', IntegerValue = 'i', RealValue = 'f', TextValue = 't', BlobValue = 'b' };

// Writes the kind byte, then the length as four bytes in the machine's own byte order, then the
// bytes themselves; DecodeRow and SplitRows read the length back the same way.
void AppendSized(QByteArray &out, char kind, const char *data, qsizetype size)
{
    out.append(kind);
    const auto length = static_cast<quint32>(size);
    out.append(reinterpret_cast<const char *>(&length), sizeof length);
    out.append(data, size);
}

// Example: a row of the integer 5 and a null gives 15 bytes: the count 2, then 'i', a four-byte
// length 8 and the eight bytes of the number, then 'n', which takes no length or data.
QByteArray EncodeRow(const TtasksRowView &row)
{
    QByteArray out;
    out.append(static_cast<char>(row.ColumnCount())); // never empty, so an empty row means "none"
    for (int column = 0; column < row.ColumnCount(); ++column) {
        if (row.IsNull(column)) {
            out.append(NullValue);
            continue;
        }
        const QVariant value = row.Value(column);
        // Only 64-bit integers, doubles and byte arrays keep their own kinds; every other value is
        // stored as the UTF-8 text of the column.
        switch (value.typeId()) {
        case QMetaType::LongLong: {
            const qint64 number = value.toLongLong();
            AppendSized(out, IntegerValue, reinterpret_cast<const char *>(&number), sizeof number);
            break;
        }
        case QMetaType::Double: {
            const double number = value.toDouble();
            AppendSized(out, RealValue, reinterpret_cast<const char *>(&number), sizeof number);
            break;
        }
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            AppendSized(out, BlobValue, bytes.constData(), bytes.size());
            break;
        }
        default: {
            const QByteArrayView text = row.Utf8(column);
            AppendSized(out, TextValue, text.data(), text.size());
        }
        }
    }
    return out;
}

// Turns bytes from EncodeRow back into one value per column, in column order. A text value comes
// back as a QString and an integer as a qlonglong.
QList<QVariant> DecodeRow(const QByteArray &row)
{
    QList<QVariant> values;
    // Starts at 1 to skip the column count, which is never read back; the caller checks the number
    // of values instead.
    qsizetype at = 1;
    while (at < row.size()) {
        const char kind = row[at++];
        if (kind == NullValue) {
            values << QVariant();
            continue;
        }
        quint32 length = 0;
        std::memcpy(&length, row.constData() + at, sizeof length);
        at += sizeof length;
        const char *data = row.constData() + at;
        at += length;
        switch (kind) {
        case IntegerValue: {
            qint64 number = 0;
            std::memcpy(&number, data, sizeof number);
            values << QVariant(qlonglong(number));
            break;
        }
        case RealValue: {
            double number = 0;
            std::memcpy(&number, data, sizeof number);
            values << QVariant(number);
            break;
        }
        case BlobValue:
            values << QVariant(QByteArray(data, length));
            break;
        default:
            values << QVariant(QString::fromUtf8(data, length));
        }
    }
    return values;
}

// Several rows as one, each behind its length, sorted so that the same rows read in any order
// give the same bytes.
QByteArray JoinRows(QList<QByteArray> rows)
{
    // Sorting by bytes makes the result depend only on which rows there are, so Before and After
    // can be compared even when SQLite returns the rows in a different order. Example: rows of 15
    // and 3 bytes join to 4+15+4+3 = 26 bytes.
    std::sort(rows.begin(), rows.end());
    QByteArray out;
    for (const QByteArray &row : rows) {
        const auto length = static_cast<quint32>(row.size());
        out.append(reinterpret_cast<const char *>(&length), sizeof length);
        out.append(row);
    }
    return out;
}

// Reverses JoinRows: a four-byte length, then that many bytes, until the end. Empty input gives no
// rows, which is how a task without links is written back.
QList<QByteArray> SplitRows(const QByteArray &joined)
{
    QList<QByteArray> rows;
    qsizetype at = 0;
    while (at < joined.size()) {
        quint32 length = 0;
        std::memcpy(&length, joined.constData() + at, sizeof length);
        at += sizeof length;
        rows << joined.mid(at, length);
        at += length;
    }
    return rows;
}

// The column names of a read; steps of the same tables share one list.
QStringList ColumnNames(const TtasksRowView &columns)
{
    // Lives for the whole program and gains one entry for each distinct list of names it sees, so
    // a step holds a shared list rather than its own.
    static QList<QStringList> known;
    QStringList names;
    for (int column = 0; column < columns.ColumnCount(); ++column)
        names << columns.ColumnName(column);
    for (const QStringList &list : std::as_const(known))
        if (list == names)
            return list;
    known << names;
    return names;
}

QString Quoted(const QString &name)
{
    // Quotes a column name as an SQL identifier and doubles any quote inside it, so a"b becomes
    // "a""b".
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
}

// Example: prefix "i" and count 3 give ":i0, :i1, :i2".
QString Placeholders(const QString &prefix, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QLatin1Char(':') + prefix + QString::number(i);
    return names.join(QLatin1String(", "));
}

// Each batch of ids bound as :i0, :i1, ...
template <typename F>
void ForEachBatch(const QStringList &ids, F &&run)
{
    for (qsizetype start = 0; start < ids.size(); start += Batch) {
        TtasksParams params;
        for (int i = 0; i < Batch; ++i) {
            // Example: with 450 ids the batches start at 0, 200 and 400. The third has 50 real
            // ids, and slots 50 to 199 repeat ids[400], which changes nothing in an "in (...)"
            // test.
            const qsizetype at = start + i < ids.size() ? start + i : start;
            params.SetParam(QStringLiteral("i%1").arg(i), ids[at]);
        }
        run(params);
    }
}

// Writes kept rows back into one table, every column as it was kept.
class TRowInserter
{
public:
    // Builds the insert statement once for a table. Each column is bound as :c0, :c1, ... in the
    // order of the column names given.
    TRowInserter(const QString &table, const QStringList &columns) : FTable(table)
    {
        QStringList quoted;
        for (const QString &column : columns) {
            quoted << Quoted(column);
            FNames << QStringLiteral("c%1").arg(FNames.size());
        }
        FSql = QStringLiteral("insert into %1 (%2) values (%3)")
                   .arg(table, quoted.join(QLatin1String(", ")), Placeholders(QStringLiteral("c"), int(columns.size())));
    }
    // Every parameter is set again on each call, so FParams can be reused from row to row. A row
    // whose value count differs from the column count raises before anything is written.
    void Insert(TtasksDB &db, const QByteArray &row)
    {
        const QList<QVariant> values = DecodeRow(row);
        if (values.size() != FNames.size())
            throw EtasksSQLError(QStringLiteral("The kept rows of %1 do not fit its columns").arg(FTable));
        for (qsizetype i = 0; i < values.size(); ++i)
            FParams.SetParam(FNames[i], values[i]);
        db.Write(FSql, FParams);
    }

private:
    QString FTable;
    QString FSql;
    QStringList FNames;
    TtasksParams FParams;
};

// Replaces the rows of each task with the kept ones.
void WriteTaskRows(TtasksDB &db, const TtasksUndoStep &step, const std::vector<TtasksStoredRows> &rows)
{
    QStringList ids;
    for (const TtasksStoredRows &entry : rows)
        ids << entry.Id;
    // The statements always name all Batch placeholders, whatever the number of ids.
    const QString in = Placeholders(QStringLiteral("i"), Batch);
    const QStringList &sideTables = TaskSideTables();
    ForEachBatch(ids, [&](const TtasksParams &params) {
        // All rows of the tasks are deleted first, in every table, so the rows reinserted below
        // are the only ones left.
        db.Write(QStringLiteral("delete from tags_tasks where taskid in (%1)").arg(in), params);
        db.Write(QStringLiteral("delete from tasks where taskid in (%1)").arg(in), params);
        for (const QString &table : sideTables)
            db.Write(QStringLiteral("delete from %1 where taskid in (%2)").arg(table, in), params);
    });
    // Inserts use the column lists recorded in the step, which StillAs has already matched with
    // the present tables.
    TRowInserter tasks(QStringLiteral("tasks"), step.Columns), links(QStringLiteral("tags_tasks"), step.LinkColumns);
    std::vector<TRowInserter> side;
    for (qsizetype t = 0; t < sideTables.size(); ++t)
        side.emplace_back(sideTables[t], step.SideColumns.at(static_cast<size_t>(t)));
    for (const TtasksStoredRows &entry : rows) {
        // An empty Row means the task did not exist in the state being restored, so it stays
        // deleted; its links and side rows are still restored.
        if (!entry.Row.isEmpty())
            tasks.Insert(db, entry.Row);
        for (const QByteArray &link : SplitRows(entry.Links))
            links.Insert(db, link);
        for (size_t t = 0; t < side.size() && t < entry.Side.size(); ++t)
            for (const QByteArray &kept : SplitRows(entry.Side[t]))
                side[t].Insert(db, kept);
    }
}

// Reads a tag's row and all of its links to tasks, in the same form ReadTaskRows gives for tasks.
// When the tag is missing, Row stays empty.
TtasksStoredRows ReadTagRows(TtasksDB &db, const QString &tagId, QStringList &columns, QStringList &linkColumns)
{
    TtasksStoredRows rows;
    rows.Id = tagId;
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), tagId);
    // The last callback receives the answer's columns, which become the step's column names for
    // tags and links.
    db.ForEachRow(
        QStringLiteral("select * from tags where tagid=:tagid"), params,
        [&](const TtasksRowView &row) { rows.Row = EncodeRow(row); },
        [&](const TtasksRowView &view) { columns = ColumnNames(view); });
    QList<QByteArray> links;
    db.ForEachRow(
        QStringLiteral("select * from tags_tasks where tagid=:tagid"), params,
        [&](const TtasksRowView &row) { links << EncodeRow(row); },
        [&](const TtasksRowView &view) { linkColumns = ColumnNames(view); });
    rows.Links = JoinRows(links);
    return rows;
}

void WriteTagRows(TtasksDB &db, const TtasksUndoStep &step, const TtasksStoredRows &rows)
{
    TtasksParams params;
    params.SetParam(QStringLiteral("tagid"), rows.Id);
    db.Write(QStringLiteral("delete from tags where tagid=:tagid"), params);
    db.Write(QStringLiteral("delete from tags_tasks where tagid=:tagid"), params);
    // When the kept state has no tag row, only the links are written back, and there are none when
    // the step was taken after the tag was gone.
    if (!rows.Row.isEmpty())
        TRowInserter(QStringLiteral("tags"), step.Columns).Insert(db, rows.Row);
    TRowInserter links(QStringLiteral("tags_tasks"), step.LinkColumns);
    for (const QByteArray &link : SplitRows(rows.Links))
        links.Insert(db, link);
}

QStringList IdsOf(const std::vector<TtasksStoredRows> &rows)
{
    QStringList ids;
    for (const TtasksStoredRows &entry : rows)
        ids << entry.Id;
    return ids;
}

// Whether the rows are still stored as `expected` has them.
bool StillAs(TtasksDB &db, const TtasksUndoStep &step, const std::vector<TtasksStoredRows> &expected)
{
    QStringList columns, linkColumns;
    if (step.Kind == TtasksStepKind::TagDelete) {
        // A tag step always holds exactly one entry, the one RecordTagDelete recorded.
        const TtasksStoredRows now = ReadTagRows(db, expected.front().Id, columns, linkColumns);
        return now == expected.front() && columns == step.Columns && linkColumns == step.LinkColumns;
    }
    std::vector<QStringList> sideColumns;
    // The rows are read again and compared whole. The column lists are compared as well, so a
    // change to a table's columns also blocks the step.
    return ReadTaskRows(db, IdsOf(expected), columns, linkColumns, sideColumns) == expected && columns == step.Columns
           && linkColumns == step.LinkColumns && sideColumns == step.SideColumns;
}

// Whether a step changed anything at all.
bool ChangedAnything(const TtasksUndoStep &step)
{
    // Compares every encoded row, link list and side table of every entry. A write that ended with
    // the rows as they were leaves no step.
    return step.Before != step.After;
}
} // namespace

const QStringList &TaskSideTables()
{
    // The tables besides tasks and tags_tasks that hold rows keyed by taskid; their rows are saved
    // and restored with the task.
    static const QStringList tables{QStringLiteral("task_reminders")};
    return tables;
}

// Reads, for each id, the task's row, its links and its rows in each side table. The result has
// one entry per id in the order given, and an id with no task gets an empty Row.
std::vector<TtasksStoredRows> ReadTaskRows(TtasksDB &db, const QStringList &ids, QStringList &columns,
                                           QStringList &linkColumns, std::vector<QStringList> &sideColumns)
{
    const QStringList &sideTables = TaskSideTables();
    sideColumns.assign(static_cast<size_t>(sideTables.size()), QStringList());
    std::vector<std::vector<QList<QByteArray>>> side(static_cast<size_t>(sideTables.size()),
                                                     std::vector<QList<QByteArray>>(static_cast<size_t>(ids.size())));
    std::vector<TtasksStoredRows> rows(static_cast<size_t>(ids.size()));
    // Maps an id to its entry; a repeated id would keep only its last position, so callers pass
    // ids without repeats.
    QHash<QString, size_t> entryOf;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        rows[static_cast<size_t>(i)].Id = ids[i];
        entryOf.insert(ids[i], static_cast<size_t>(i));
    }
    std::vector<QList<QByteArray>> links(rows.size());
    const QString in = Placeholders(QStringLiteral("i"), Batch);
    // Without ids the columns are still wanted: a batch of none reads them from an empty answer.
    const QStringList batches = ids.isEmpty() ? QStringList{QString()} : ids;
    ForEachBatch(batches, [&](const TtasksParams &params) {
        // Each query sets this in its column callback, which has to run before its row callbacks,
        // since taskid is at a different position in each table.
        int taskid = -1;
        db.ForEachRow(
            QStringLiteral("select * from tasks where taskid in (%1)").arg(in), params,
            [&](const TtasksRowView &row) {
                // A matching row is always expected here; the lookup still guards against a row
                // whose id is not one of those asked for.
                const auto found = entryOf.constFind(row.Text(taskid));
                if (found != entryOf.constEnd())
                    rows[*found].Row = EncodeRow(row);
            },
            [&](const TtasksRowView &view) {
                taskid = view.RequiredColumn(QStringLiteral("taskid"));
                columns = ColumnNames(view);
            });
        db.ForEachRow(
            QStringLiteral("select * from tags_tasks where taskid in (%1)").arg(in), params,
            [&](const TtasksRowView &row) {
                const auto found = entryOf.constFind(row.Text(taskid));
                if (found != entryOf.constEnd())
                    links[*found] << EncodeRow(row);
            },
            [&](const TtasksRowView &view) {
                taskid = view.RequiredColumn(QStringLiteral("taskid"));
                linkColumns = ColumnNames(view);
            });
        // Each side table is read with the same batch of ids and fills its own list for each task.
        for (size_t t = 0; t < side.size(); ++t)
            db.ForEachRow(
                QStringLiteral("select * from %1 where taskid in (%2)").arg(sideTables[static_cast<qsizetype>(t)], in), params,
                [&](const TtasksRowView &row) {
                    const auto found = entryOf.constFind(row.Text(taskid));
                    if (found != entryOf.constEnd())
                        side[t][*found] << EncodeRow(row);
                },
                [&](const TtasksRowView &view) {
                    taskid = view.RequiredColumn(QStringLiteral("taskid"));
                    sideColumns[t] = ColumnNames(view);
                });
    });
    // Rows of a task are only joined after all batches, so the order SQLite returns them in does
    // not matter.
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].Links = JoinRows(std::move(links[i]));
        for (auto &table : side)
            rows[i].Side.push_back(JoinRows(std::move(table[i])));
    }
    return rows;
}

// Estimates the memory of a step. Example: one entry with a 10-character id, a 100-byte row, 50
// bytes of links and one 20-byte side table adds sizeof(TtasksStoredRows)+20+100+50+96, plus
// sizeof(QByteArray)+20+32.
size_t TtasksUndoStep::Bytes() const
{
    size_t bytes = sizeof(TtasksUndoStep);
    for (const auto *rows : {&Before, &After})
        for (const TtasksStoredRows &entry : *rows)
        {
            // The id counts two bytes per character, since QString stores UTF-16.
            bytes += sizeof(TtasksStoredRows) + static_cast<size_t>(entry.Id.size()) * 2 + static_cast<size_t>(entry.Row.size())
                     + static_cast<size_t>(entry.Links.size()) + 3 * 32; // each allocation's own keeping
            for (const QByteArray &rows : entry.Side)
                bytes += sizeof(QByteArray) + static_cast<size_t>(rows.size()) + 32;
        }
    return bytes;
}

// write() changes the database and returns the ids of the tasks it made. It runs in the same
// transaction as both reads, so Before and After show exactly its changes.
void TtasksUndoHistory::RecordTasks(TtasksDB &db, TtasksStepKind kind, const QStringList &ids,
                                    const std::function<QStringList()> &write)
{
    // Repeated ids are dropped, keeping the first position of each, since ReadTaskRows maps each
    // id to one entry.
    QStringList touched;
    QSet<QString> seen;
    for (const QString &id : ids)
        if (!seen.contains(id)) {
            seen.insert(id);
            touched << id;
        }
    TtasksUndoStep step;
    step.Kind = kind;
    // Called before the transaction opens, and again before each transaction in RecordTagDelete
    // and Apply.
    db.GateWrite();
    db.InTransaction([&] {
        step.Before = ReadTaskRows(db, touched, step.Columns, step.LinkColumns, step.SideColumns);
        // The tasks it made were not there before: their ids are new.
        for (const QString &id : write())
            if (!seen.contains(id)) {
                seen.insert(id);
                touched << id;
                // The new task's Before entry is built rather than read, with one empty entry per
                // side table, so that it has the same shape as After and undoing it deletes the
                // task.
                step.Before.push_back(TtasksStoredRows{id, {}, {}, std::vector<QByteArray>(TaskSideTables().size())});
            }
        step.After = ReadTaskRows(db, touched, step.Columns, step.LinkColumns, step.SideColumns);
    });
    // The step is only pushed after the transaction has finished.
    if (ChangedAnything(step))
        Push(std::move(step));
}

void TtasksUndoHistory::RecordTagDelete(TtasksDB &db, const QString &tagId, const std::function<void()> &write)
{
    TtasksUndoStep step;
    step.Kind = TtasksStepKind::TagDelete;
    db.GateWrite();
    db.InTransaction([&] {
        step.Before.push_back(ReadTagRows(db, tagId, step.Columns, step.LinkColumns));
        write();
        step.After.push_back(ReadTagRows(db, tagId, step.Columns, step.LinkColumns));
    });
    if (ChangedAnything(step))
        Push(std::move(step));
}

// Numbers the step and makes it the newest done step. Every step that was undone is dropped, with
// its bytes, so Redo has nothing after a new write.
void TtasksUndoHistory::Push(TtasksUndoStep &&step)
{
    step.Serial = ++FSerial;
    for (const TtasksUndoStep &undone : FUndone)
        FBytes -= undone.Bytes();
    FUndone.clear();
    FBytes += step.Bytes();
    FDone.push_back(std::move(step));
    Trim();
    Changed();
}

// Only done steps are removed, oldest first. Example: with more than GuaranteedSteps steps but
// within MaxSteps, steps are dropped only while FBytes exceeds MemoryBudget.
void TtasksUndoHistory::Trim()
{
    auto tooMany = [this] {
        const size_t steps = FDone.size() + FUndone.size();
        return steps > size_t(MaxSteps) || (steps > size_t(GuaranteedSteps) && FBytes > MemoryBudget);
    };
    while (!FDone.empty() && tooMany()) {
        FBytes -= FDone.front().Bytes();
        FDone.pop_front();
    }
}

void TtasksUndoHistory::Changed()
{
    if (FOnChange)
        FOnChange();
}

void TtasksUndoHistory::Clear()
{
    FDone.clear();
    FUndone.clear();
    FBytes = 0;
    Changed();
}

namespace {
// Moves the newest step of `from` to `to` after writing its other state. FBytes stays the same on
// success, since it counts both lists. When `from` is empty, nothing changes and Applied stays
// false.
TtasksUndoOutcome Apply(TtasksDB &db, std::deque<TtasksUndoStep> &from, std::deque<TtasksUndoStep> &to, bool undo,
                        size_t &bytes)
{
    TtasksUndoOutcome outcome;
    if (from.empty())
        return outcome;
    TtasksUndoStep &step = from.back();
    // Undo expects the database to hold the step's After rows and writes Before; Redo works the
    // other way round.
    const std::vector<TtasksStoredRows> &now = undo ? step.After : step.Before;
    const std::vector<TtasksStoredRows> &then = undo ? step.Before : step.After;
    outcome.Kind = step.Kind;
    outcome.TagsChanged = step.Kind == TtasksStepKind::TagDelete;
    db.GateWrite();
    db.InTransaction([&] {
        // Someone changed the rows after the step was taken, so writing the old rows would
        // overwrite that change; the step is not applied.
        if (!StillAs(db, step, now)) {
            outcome.Blocked = true;
            return;
        }
        if (outcome.TagsChanged)
            WriteTagRows(db, step, then.front());
        else
            WriteTaskRows(db, step, then);
        outcome.Applied = true;
    });
    if (outcome.Applied) {
        if (!outcome.TagsChanged)
            outcome.TaskIds = IdsOf(then);
        // `step` refers into `from`, so it is moved before the pop_back below.
        to.push_back(std::move(step));
    } else {
        // A blocked step is dropped from both lists rather than kept, so its bytes leave the
        // count.
        bytes -= step.Bytes();
    }
    from.pop_back();
    return outcome;
}
} // namespace

// Changed runs even when there was no step to undo.
TtasksUndoOutcome TtasksUndoHistory::Undo(TtasksDB &db)
{
    const TtasksUndoOutcome outcome = Apply(db, FDone, FUndone, true, FBytes);
    Changed();
    return outcome;
}

TtasksUndoOutcome TtasksUndoHistory::Redo(TtasksDB &db)
{
    const TtasksUndoOutcome outcome = Apply(db, FUndone, FDone, false, FBytes);
    Changed();
    return outcome;
}

// The summaries of the tasks that existed before a step, in its order. Tasks the step made are
// skipped, and an empty text is given when there is no summary column.
QStringList DeletedSummaries(const TtasksUndoStep &step)
{
    QStringList summaries;
    const qsizetype column = step.Columns.indexOf(QStringLiteral("summary"));
    for (const TtasksStoredRows &entry : step.Before) {
        if (entry.Row.isEmpty())
            continue;
        const QList<QVariant> values = DecodeRow(entry.Row);
        summaries << (column >= 0 && column < values.size() ? values[column].toString() : QString());
    }
    return summaries;
}

// Example: one summary "Buy milk" gives "Deleted 'Buy milk'". Any other number, zero included,
// gives the count, as in "Deleted 0 tasks".
QString DeletedText(const QStringList &summaries)
{
    if (summaries.size() == 1)
        return QStringLiteral("Deleted '%1'").arg(summaries.front());
    return QStringLiteral("Deleted %1 tasks").arg(summaries.size());
}
