// The loaded list changes in place after each write. Whatever it does, it must end where a full
// reload of the same database would: the same rows in the same order with the same fields and
// visibility. A Qt model over it must hear of every change in an order Qt accepts.
#include "tasks_task_list.h"

#include "tasks_dates.h"
#include "tasks_db.h"
#include "tasks_report_rows.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_undo.h"
#include "test_support.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <functional>

namespace {
// The day every list in this file is loaded for; the Generator draws its times from two days
// before it to two days after, so due and finish times land both on this day and on the days
// around it.
const QDate Day(2026, 5, 4);

// A flat Qt model over the list, driven only by what the list tells it.
class ListModel : public QAbstractListModel, public ItasksTaskListObserver
{
public:
    // The model registers itself as the list's observer on construction and clears that on
    // destruction, so the list must outlive the model. Every test here declares the list first, so
    // the list is destroyed after the model.
    explicit ListModel(TtasksTaskList &list) : FList(list) { list.SetObserver(this); }
    ~ListModel() override { FList.SetObserver(nullptr); }

    // Every loaded row is counted, hidden ones too. Visibility is not filtered here, only logged
    // in RowVisibilityChanged. A valid parent gets zero rows, as a flat model must for
    // QAbstractItemModelTester.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : FList.Count(); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // The row check keeps a query made in the middle of a change from reading past the list.
        // Only the display role answers, and it answers with the task's id.
        if (!index.isValid() || index.row() >= FList.Count() || role != Qt::DisplayRole)
            return QVariant();
        return FList.TaskAt(index.row()).Id.ToString();
    }

    // Each reset is counted so that the randomized test can require that no change in place falls
    // back to a reset.
    void BeginReset() override
    {
        ++Resets;
        beginResetModel();
    }
    void EndReset() override { endResetModel(); }
    // The list reports one row at a time, so each begin names a single-row range.
    void BeginInsertRow(int row) override { beginInsertRows(QModelIndex(), row, row); }
    void EndInsertRow() override { endInsertRows(); }
    void BeginRemoveRow(int row) override { beginRemoveRows(QModelIndex(), row, row); }
    void EndRemoveRow() override { endRemoveRows(); }
    // Qt's destination is the row before which the moved row is put, counted before the move.
    // Moving row 2 down to row 5 therefore passes 6: once row 2 is taken out, old row 6 becomes
    // row 5 and the moved row lands just above it. Moving up from 5 to 2 passes 2 as it is. When
    // from equals to, the destination equals from, beginMoveRows returns false and the move counts
    // as refused.
    void BeginMoveRow(int from, int to) override
    {
        // Qt refuses a move that goes nowhere or to a wrong place.
        FMoving = beginMoveRows(QModelIndex(), from, from, QModelIndex(), to > from ? to + 1 : to);
        if (!FMoving)
            ++RefusedMoves;
    }
    // endMoveRows may only follow a begin that Qt accepted, so a refused move ends without calling
    // it.
    void EndMoveRow() override
    {
        if (FMoving)
            endMoveRows();
    }
    // The persistent indexes are snapshotted after layoutAboutToBeChanged, as Qt asks, and held
    // until EndReorder remaps them.
    void BeginReorder() override
    {
        emit layoutAboutToBeChanged();
        FBefore = persistentIndexList();
    }
    // newRows gives each old row its new row number. With newRows {2, 0, 1}, an index on old row 0
    // moves to row 2 and one on old row 1 moves to row 0. It needs an entry for every old row, or
    // at() throws.
    void EndReorder(const std::vector<int> &newRows) override
    {
        QModelIndexList after;
        for (const QModelIndex &index : std::as_const(FBefore))
            after << this->index(newRows.at(static_cast<size_t>(index.row())), index.column());
        changePersistentIndexList(FBefore, after);
        FBefore.clear();
        emit layoutChanged();
    }
    // The id is logged for the reminder tests, and the one row is redrawn.
    void RowChanged(int row) override
    {
        ChangedIds << FList.TaskAt(row).Id.ToString();
        emit dataChanged(index(row), index(row));
    }
    // The id is only logged, in the order the list reports it; the filter test compares this log
    // row by row.
    void RowVisibilityChanged(int row) override { VisibilityIds << FList.TaskAt(row).Id.ToString(); }

    // The tests read these fields. Resets and refused moves are expected to stay where they were,
    // and the id logs are compared and cleared by hand.
    int Resets = 0;
    int RefusedMoves = 0;
    QStringList ChangedIds;
    QStringList VisibilityIds;

private:
    TtasksTaskList &FList;
    // Carries beginMoveRows' answer over to EndMoveRow.
    bool FMoving = false;
    // The persistent indexes as they stood at BeginReorder, emptied again at EndReorder.
    QModelIndexList FBefore;
};

// An empty text is written as "-", so each field of a row line always shows something.
QString Text(const TtasksText &text)
{
    return text.IsEmpty() ? QStringLiteral("-") : text.ToString();
}

// Null is written apart from any time, and a time as its wall-clock milliseconds, so two stamps
// compare equal only when they agree to the millisecond.
QString Stamp(const TtasksDateTime &value)
{
    return value.IsNull() ? QStringLiteral("null") : QString::number(value.WallMsecs());
}

// Every row as one line of text: what the list holds and shows of it.
QStringList Rows(const TtasksTaskList &list)
{
    QStringList rows;
    for (int row = 0; row < list.Count(); ++row) {
        const TtasksTask &task = list.TaskAt(row);
        // Nine fields are joined by '|': id, summary, note, the three stamps, tag ids, done state
        // and visibility. One comparison of two Rows lists therefore checks order, fields and what
        // is shown all at once.
        rows << QStringList{Text(task.Id), Text(task.Summary), Text(task.Note), Stamp(task.Created), Stamp(task.Due),
                            Stamp(task.Finished), Text(task.TagIds), task.Done() ? QStringLiteral("done") : QStringLiteral("open"),
                            list.IsVisible(row) ? QStringLiteral("shown") : QStringLiteral("hidden")}
                    .join(QLatin1Char('|'));
    }
    return rows;
}

// The id of every loaded row, hidden rows included, unlike ShownIds.
QStringList Ids(const TtasksTaskList &list)
{
    QStringList ids;
    for (int row = 0; row < list.Count(); ++row)
        ids << list.TaskAt(row).Id.ToString();
    return ids;
}

class TaskListTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
    }

    // What a full reload of the database gives for the list's day and filter; its rows are the
    // list statement's, in its order.
    QStringList Reloaded(const TtasksTaskList &list)
    {
        // The reference list is loaded from scratch with the same day and tag filter. A search set
        // on the list under test is not passed on.
        TtasksTaskList fresh;
        fresh.Reload(getDB(), list.Day(), list.Filter());
        QStringList statement;
        // taskid stays -1 until the header callback finds the column; the row callback then reads
        // each row's id from it.
        int taskid = -1;
        // ForEachListedTask runs the list statement straight against the database with no tag
        // filter. Its ids are therefore every row a reload loads, filtered-out ones included.
        ForEachListedTask(
            getDB(), list.Day(), [&](const TtasksRowView &row) { statement << row.Text(taskid); },
            [&](const TtasksRowView &columns) { taskid = columns.ColumnIndex(QStringLiteral("taskid")); });
        // A reload must keep exactly the statement's rows, in the statement's order.
        EXPECT_EQ(Ids(fresh), statement);
        return Rows(fresh);
    }

    // Writes straight through SQL, past the list, with each date-time bound as given: a formatted
    // text, a null, a number or any other text the Generator picks. The note is always null, and
    // tags are linked only after the row exists.
    QString Insert(const QString &id, const QString &summary, const QVariant &due, const QVariant &finished,
                   const QVariant &created, const QStringList &tags = {})
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), id);
        params.SetParam(QStringLiteral("summary"), summary);
        params.SetParam(QStringLiteral("duedt"), due);
        params.SetParam(QStringLiteral("finisheddt"), finished);
        params.SetParam(QStringLiteral("createddt"), created);
        getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) values "
                                     "(:taskid, :summary, null, :createddt, :duedt, :finisheddt)"),
                      params);
        for (const QString &tag : tags)
            Tag(id, tag);
        return id;
    }
};

// ---- the generated databases

// The ids of the rows the list shows, in row order.
QStringList ShownIds(const TtasksTaskList &list)
{
    // Only the rows whose IsVisible is true, in row order.
    QStringList ids;
    for (int row = 0; row < list.Count(); ++row)
        if (list.IsVisible(row))
            ids << list.TaskAt(row).Id.ToString();
    return ids;
}


// Whole seconds with a space between date and time; the Generator's other forms are variations on
// this one.
QString Stored(const QDateTime &value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A database of a few hundred tasks with random ids, many ties of due, finish and creation times,
// nulls, tags, and history finished on other days mixed in among the open tasks. With `otherForms`
// a share of the date-times is stored as other writers left them.
class Generator
{
public:
    // The pool starts with eight times: days from two before to two after Day, minutes in
    // quarter-hour steps, and seconds left at zero one time in three. The day's first and last
    // second are added, so ties and midnight edges come up often. The seed makes each case repeat
    // the same way.
    Generator(quint32 seed, bool otherForms) : FRandom(seed), FOtherForms(otherForms)
    {
        for (int i = 0; i < 8; ++i)
            FTimes << QDateTime(Day.addDays(Pick(5) - 2), QTime(Pick(24), Pick(4) * 15, Pick(3) == 0 ? 0 : Pick(60)));
        FTimes << QDateTime(Day, QTime(0, 0)) << QDateTime(Day, QTime(23, 59, 59));
    }

    // bounded gives 0 up to bound minus one, so Pick(5) is one of 0 to 4, and Chance(30) is true
    // for 30 of the 100 values.
    int Pick(int bound) { return static_cast<int>(FRandom.bounded(bound)); }
    bool Chance(int percent) { return Pick(100) < percent; }

    QString NewTaskId()
    {
        QString id;
        // Now and then the same letters in another case: a different task to the database.
        if (!FIds.isEmpty() && Chance(5)) {
            // One id in twenty starts from an existing one. A random position is set to its first
            // letter in the other case, and then every letter gets a random case, so ids that
            // differ from others only in case come up.
            id = FIds[Pick(int(FIds.size()))];
            id[Pick(16)] = id[0].isUpper() ? id[0].toLower() : id[0].toUpper();
            for (QChar &c : id)
                c = Chance(50) ? c.toUpper() : c.toLower();
        } else {
            // 65 is 'A' in ASCII, and adding 32 gives its lower-case letter. Pick(25) is 0 to 24,
            // so the letters run from 'A' to 'Y' in either case.
            for (int i = 0; i < 16; ++i)
                id.append(QChar(65 + 32 * Pick(2) + Pick(25)));
        }
        // contains compares case-sensitively, so only an exact repeat draws again. Ids that differ
        // only in case are kept as separate tasks.
        if (FIds.contains(id))
            return NewTaskId();
        FIds << id;
        return id;
    }

    // Drawn from the small pool, so due and creation times tie often.
    QDateTime Time() { return FTimes[Pick(int(FTimes.size()))]; }
    // A time of the editor or the clock, with milliseconds the database drops.
    QDateTime ClockTime() { return Chance(50) ? Time().addMSecs(Pick(1000)) : QDateTime(Day, QTime(Pick(24), Pick(60), Pick(60), Pick(1000))); }

    // Without otherForms, or three times in four with it, the value is written in the stored form.
    // Otherwise it takes one of five other forms: 'T' between date and time, that form with
    // milliseconds, the stored form with ".500" added, the date alone, or a text that is no date.
    QVariant DateTimeValue(const QDateTime &value)
    {
        if (!FOtherForms || !Chance(25))
            return Stored(value);
        switch (Pick(5)) {
        case 0:
            return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        case 1:
            return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        case 2:
            return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(".500");
        case 3:
            return value.toString(QStringLiteral("yyyy-MM-dd"));
        default:
            return QStringLiteral("someday");
        }
    }

    // Four in ten stay unfinished. The rest finish at the day's first second, the last second of
    // the day before, the first second of the day after, up to 400 days back, or at a pool time or
    // a time on the day, so finishes sit right at the day's edges.
    QVariant Finished()
    {
        switch (Pick(10)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return QVariant();
        case 4:
            return DateTimeValue(QDateTime(Day, QTime(0, 0)));
        case 5:
            return DateTimeValue(QDateTime(Day.addDays(-1), QTime(23, 59, 59)));
        case 6:
            return DateTimeValue(QDateTime(Day.addDays(1), QTime(0, 0)));
        case 7:
            return DateTimeValue(QDateTime(Day.addDays(-Pick(400)), QTime(Pick(24), 0)));
        default:
            return DateTimeValue(Chance(50) ? Time() : QDateTime(Day, QTime(Pick(24), Pick(60))));
        }
    }
    // One due time in five is null, and one creation time in ten.
    QVariant Due() { return Chance(20) ? QVariant() : DateTimeValue(Time()); }
    QVariant Created() { return Chance(10) ? QVariant() : DateTimeValue(Time()); }

    // Each tag is picked on its own with a chance of 30 in 100, so a task may get none of them or
    // all of them.
    QStringList TagsOf(const QStringList &tags)
    {
        QStringList picked;
        for (const QString &tag : tags)
            if (Chance(30))
                picked << tag;
        return picked;
    }

private:
    QRandomGenerator FRandom;
    bool FOtherForms;
    QList<QDateTime> FTimes;
    QStringList FIds;
};

// One run of the randomized tests: the Generator's seed, and whether it writes other date-time
// forms.
struct GeneratedCase
{
    quint32 seed;
    bool otherForms;
};

} // namespace

TEST_F(TaskListTest, EveryChangeInPlaceEndsWhereAFullReloadOfTheSameDatabaseDoes)
{
    // Seeds 1 to 3 write only the stored form; seeds 4 to 6 write other forms too.
    for (const GeneratedCase c : {GeneratedCase{1, false}, {2, false}, {3, false}, {4, true}, {5, true}, {6, true}}) {
        SCOPED_TRACE(QStringLiteral("seed %1%2").arg(c.seed).arg(c.otherForms ? " with other forms" : "").toStdString());
        // All three tables are emptied first, so each seed starts from its own generated rows
        // only.
        Exec(QStringLiteral("delete from tasks"));
        Exec(QStringLiteral("delete from tags_tasks"));
        Exec(QStringLiteral("delete from tags"));
        Generator gen(c.seed, c.otherForms);
        QStringList tags;
        for (const char *title : {"Work", "Home", "Errands", "Later"})
            tags << AddTag(QString::fromLatin1(title));
        getDB().InTransaction([&] {
            for (int i = 0; i < 300; ++i)
                Insert(gen.NewTaskId(), QStringLiteral("Task %1").arg(i), gen.Due(), gen.Finished(), gen.Created(),
                       gen.TagsOf(tags));
        });

        TtasksTaskList list;
        ListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Half the cases start filtered on the first tag, so hidden rows are there from the start.
        list.Reload(getDB(), Day, gen.Chance(50) ? QString() : tags[0]);
        ASSERT_EQ(Rows(list), Reloaded(list));
        // More than 100 rows leaves enough for random picks to land ticks, moves and deletes all
        // over the list.
        ASSERT_GT(list.Count(), 100);
        // The reload above resets the model; this count is the baseline that every step must keep.
        const int resets = model.Resets;

        // Any loaded row, hidden or shown.
        auto randomRow = [&] { return gen.Pick(list.Count()); };
        // An id that is in the table but not loaded in the list, tried up to 100 times; an empty
        // string when none is found.
        auto unlistedId = [&] {
            const QStringList ids = Column(QStringLiteral("select taskid from tasks"));
            for (int tries = 0; tries < 100; ++tries) {
                const QString id = ids[gen.Pick(int(ids.size()))];
                if (list.RowOf(id) < 0)
                    return id;
            }
            return QString();
        };
        // The 80 steps walk the nine kinds of change in turn, each about nine times.
        for (int step = 0; step < 80; ++step) {
            // Each row's index, kept by Qt across the change: a row that stays must still be its task.
            QList<std::pair<QPersistentModelIndex, QString>> kept;
            // Hidden rows get indexes too, since the model counts them.
            for (int row = 0; row < list.Count(); ++row)
                kept.append({QPersistentModelIndex(model.index(row)), list.TaskAt(row).Id.ToString()});

            QString what;
            switch (step % 9) {
            case 0: {
                // The fourth field is a clock time with milliseconds, or null one time in five.
                TtasksTaskFields fields{gen.NewTaskId(), QStringLiteral("New %1").arg(step), QStringLiteral("note"),
                                        gen.Chance(20) ? QDateTime() : gen.ClockTime(), gen.TagsOf(tags)};
                // what is read only by the trace after the switch, so each step names itself if a
                // check after it fails.
                what = QStringLiteral("save new ") + fields.Id;
                list.SaveTask(getDB(), fields, true);
                break;
            }
            case 1: {
                const TtasksTask &task = list.TaskAt(randomRow());
                TtasksTaskFields fields{task.Id, QStringLiteral("Edited %1").arg(step), QString(),
                                        gen.Chance(20) ? QDateTime() : gen.ClockTime(), gen.TagsOf(tags)};
                what = QStringLiteral("save edit ") + fields.Id;
                list.SaveTask(getDB(), fields, false);
                break;
            }
            case 2: {
                // Finished elsewhere on another day: read again, it leaves the list.
                const QString id = list.TaskAt(randomRow()).Id;
                what = QStringLiteral("finished out of the list ") + id;
                // The direct update leaves the list unaware; only Reread makes it read the row
                // again.
                Exec(QStringLiteral("update tasks set finisheddt='%1' where taskid='%2'")
                         .arg(Stored(QDateTime(Day.addDays(-1), QTime(23, 59, 59))), id));
                list.Reread(getDB(), id);
                break;
            }
            case 3: {
                // Opened again, elsewhere or by the list: it comes into the list.
                const QString id = unlistedId();
                // Half the time the task is cleared in SQL and reread; the other half it is
                // unticked through the list itself while not loaded.
                if (gen.Chance(50)) {
                    what = QStringLiteral("opened again elsewhere ") + id;
                    Exec(QStringLiteral("update tasks set finisheddt=null where taskid='%1'").arg(id));
                    list.Reread(getDB(), id);
                } else {
                    what = QStringLiteral("unticked while not listed ") + id;
                    list.SetFinished(getDB(), id, QDateTime());
                }
                break;
            }
            case 4: {
                int row = randomRow();
                // Up to 50 draws look for an open row; if none turns up, the tick lands on a done
                // one.
                for (int tries = 0; tries < 50 && list.TaskAt(row).Done(); ++tries)
                    row = randomRow();
                const QString id = list.TaskAt(row).Id;
                // Mostly today, some after midnight, which is not the list's day.
                const QDateTime finished =
                    gen.Chance(20) ? QDateTime(Day.addDays(1), QTime(0, 0, 0, 500)) : QDateTime(Day, gen.ClockTime().time());
                what = QStringLiteral("tick ") + id;
                list.SetFinished(getDB(), id, finished);
                break;
            }
            case 5: {
                int row = randomRow();
                // Up to 50 draws look for a finished row to untick.
                for (int tries = 0; tries < 50 && !list.TaskAt(row).Done(); ++tries)
                    row = randomRow();
                const QString id = list.TaskAt(row).Id;
                what = QStringLiteral("untick ") + id;
                list.SetFinished(getDB(), id, QDateTime());
                break;
            }
            case 6: {
                QStringList ids;
                // One to eight rows, picked with repeats allowed, and three times in ten an
                // unlisted id as well.
                for (int i = 1 + gen.Pick(8); i > 0; --i)
                    ids << list.TaskAt(randomRow()).Id.ToString();
                if (gen.Chance(30))
                    ids << unlistedId();
                what = QStringLiteral("move ") + ids.join(QLatin1Char(','));
                // One move in five clears the due time.
                list.MoveDueDates(getDB(), ids, gen.Chance(20) ? QDateTime() : gen.ClockTime());
                break;
            }
            case 7: {
                const QString id = list.TaskAt(randomRow()).Id;
                what = QStringLiteral("delete ") + id;
                list.DeleteTask(getDB(), id);
                break;
            }
            default: {
                // The choices include the third tag id in lower case, and a name no tag has, which
                // leaves no row shown.
                const QStringList filters{QString(), tags[0], tags[1], tags[2].toLower(), tags[3], QStringLiteral("NoSuchTag")};
                const QString filter = filters[gen.Pick(int(filters.size()))];
                what = QStringLiteral("filter ") + filter;
                list.SetFilter(filter);
                break;
            }
            }
            SCOPED_TRACE(what.toStdString());
            ASSERT_EQ(Rows(list), Reloaded(list));
            ASSERT_EQ(model.rowCount(), list.Count());
            // Every move the list reported must be one that Qt accepted.
            ASSERT_EQ(model.RefusedMoves, 0);
            ASSERT_EQ(model.Resets, resets) << "a change in place reset the model";
            const QStringList now = Ids(list);
            // A valid index must still point at its task. An index that Qt invalidated must belong
            // to a task no longer loaded, as with a deleted row, whose index endRemoveRows drops.
            for (const auto &[index, id] : kept) {
                if (index.isValid())
                    ASSERT_EQ(list.TaskAt(index.row()).Id.ToString(), id) << "the model lost track of a row";
                else
                    ASSERT_FALSE(now.contains(id)) << "a row that stayed lost its index";
            }
        }
    }
}

TEST_F(TaskListTest, AfterEachUndoAndRedoTheListIsWhereAFullReloadIs)
{
    // Two seeds, the second with other date-time forms.
    for (const GeneratedCase c : {GeneratedCase{7, false}, {8, true}}) {
        SCOPED_TRACE(QStringLiteral("seed %1%2").arg(c.seed).arg(c.otherForms ? " with other forms" : "").toStdString());
        for (const char *table : {"tasks", "tags_tasks", "tags"})
            Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        Generator gen(c.seed, c.otherForms);
        QStringList tags;
        for (const char *title : {"Work", "Home"})
            tags << AddTag(QString::fromLatin1(title));
        getDB().InTransaction([&] {
            for (int i = 0; i < 200; ++i)
                Insert(gen.NewTaskId(), QStringLiteral("Task %1").arg(i), gen.Due(), gen.Finished(), gen.Created(),
                       gen.TagsOf(tags));
        });
        TtasksUndoHistory history;
        TtasksTaskList list;
        // The history records each write the list makes from here on.
        list.SetRecorder(&history);
        ListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        list.Reload(getDB(), Day, gen.Chance(50) ? QString() : tags[0]);
        auto randomId = [&] { return list.TaskAt(gen.Pick(list.Count())).Id.ToString(); };
        for (int step = 0; step < 60; ++step) {
            QString what;
            // Four steps in ten undo or redo while the history allows it; the rest write.
            if (gen.Chance(40) && (history.CanUndo() || history.CanRedo())) {
                // With both possible, undo is taken six times in ten; with only one possible, that
                // one is taken.
                const bool undo = history.CanUndo() && (!history.CanRedo() || gen.Chance(60));
                what = undo ? QStringLiteral("undo") : QStringLiteral("redo");
                const TtasksUndoOutcome outcome = undo ? history.Undo(getDB()) : history.Redo(getDB());
                ASSERT_TRUE(outcome.Applied) << what.toStdString();
                // Undo and redo write only the database. The list learns of their tasks only
                // through a Reread of the ids the outcome names.
                list.Reread(getDB(), outcome.TaskIds);
            } else {
                switch (step % 5) {
                case 0:
                    what = QStringLiteral("save new");
                    list.SaveTask(getDB(), {gen.NewTaskId(), QStringLiteral("New %1").arg(step), QString(), gen.ClockTime(),
                                            gen.TagsOf(tags)},
                                  true);
                    break;
                case 1:
                    what = QStringLiteral("save edit");
                    list.SaveTask(getDB(), {randomId(), QStringLiteral("Edited %1").arg(step), QStringLiteral("n"),
                                            gen.Chance(20) ? QDateTime() : gen.ClockTime(), gen.TagsOf(tags)},
                                  false);
                    break;
                case 2: {
                    const QString id = randomId();
                    what = QStringLiteral("tick or untick ") + id;
                    // The task's own state picks the write: a done task is unticked, and an open
                    // one is ticked at a time on Day.
                    list.SetFinished(getDB(), id, list.TaskById(id)->Done() ? QDateTime() : QDateTime(Day, gen.ClockTime().time()));
                    break;
                }
                case 3: {
                    QStringList ids;
                    for (int i = 1 + gen.Pick(6); i > 0; --i)
                        ids << randomId();
                    what = QStringLiteral("move ") + ids.join(QLatin1Char(','));
                    list.MoveDueDates(getDB(), ids, gen.Chance(20) ? QDateTime() : gen.ClockTime());
                    break;
                }
                default: {
                    QStringList ids;
                    for (int i = 1 + gen.Pick(4); i > 0; --i)
                        ids << randomId();
                    what = QStringLiteral("delete ") + ids.join(QLatin1Char(','));
                    // One to four ids, repeats possible, deleted in one call.
                    list.DeleteTasks(getDB(), ids);
                }
                }
            }
            SCOPED_TRACE(what.toStdString());
            ASSERT_EQ(Rows(list), Reloaded(list));
            ASSERT_EQ(model.rowCount(), list.Count());
            ASSERT_EQ(model.RefusedMoves, 0);
        }
    }
}

TEST_F(TaskListTest, ADateTimeColumnHoldingANumberMakesEachWriteReadTheWholeList)
{
    // A number orders before every text, though its digits may sort after a date's: the list cannot
    // place rows among it, so it takes the statement's order.
    const QString a = Insert(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("a"), Stored(At(2026, 5, 4, 9, 0)),
                             QVariant(), QVariant(qlonglong(3000000000)));
    const QString c = Insert(QStringLiteral("CCCCCCCCCCCCCCCC"), QStringLiteral("c"), Stored(At(2026, 5, 4, 9, 0)),
                             QVariant(), Stored(At(2026, 5, 1, 9, 0)));
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    // Both tasks are due at 9:00, so creation decides. c's creation text comes first, and a's
    // number, ordering before every text, counts as the oldest.
    ASSERT_EQ(Ids(list), (QStringList{c, a})) << "the newest first, the number counting as oldest";
    // Due at 10:00, c now sorts after a, which is still due at 9:00.
    list.MoveDueDates(getDB(), {c}, At(2026, 5, 4, 10, 0));
    EXPECT_EQ(Ids(list), (QStringList{a, c}));
    // Back at 9:00 the tie returns, and creation puts c first again.
    list.MoveDueDates(getDB(), {c}, At(2026, 5, 4, 9, 0));
    EXPECT_EQ(Ids(list), (QStringList{c, a}));
    EXPECT_EQ(Rows(list), Reloaded(list));
}

TEST_F(TaskListTest, ARefusedWriteChangesNothingInTheList)
{
    const QString a = AddTask(QStringLiteral("a"), At(2026, 5, 4, 9, 0));
    const QString b = AddTask(QStringLiteral("b"), At(2026, 5, 4, 10, 0));
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    const QStringList before = Rows(list);
    Exec(QStringLiteral("pragma query_only=1"));
    EXPECT_THROW(list.SetFinished(getDB(), a, At(2026, 5, 4, 11, 0)), EqorError);
    EXPECT_THROW(list.MoveDueDates(getDB(), {b}, At(2026, 5, 4, 8, 0)), EqorError);
    EXPECT_THROW(list.DeleteTask(getDB(), a), EqorError);
    EXPECT_THROW(list.SaveTask(getDB(), TtasksTaskFields{a, QStringLiteral("a2"), QString(), QDateTime(), {}}, false),
                 EqorError);
    // A refused write must leave every row and field as loaded.
    EXPECT_EQ(Rows(list), before);
    // Turned off again before the test ends.
    Exec(QStringLiteral("pragma query_only=0"));
}

TEST_F(TaskListTest, TheTagFilterShowsTheRowsLinkedToTheTagWithNoRegardToCase)
{
    const QString work = AddTag(QStringLiteral("Work")), home = AddTag(QStringLiteral("Home"));
    const QString onlyWork = AddTask(QStringLiteral("work"), At(2026, 5, 4, 9, 0));
    const QString both = AddTask(QStringLiteral("both"), At(2026, 5, 4, 10, 0));
    const QString none = AddTask(QStringLiteral("none"), At(2026, 5, 4, 11, 0));
    const QString onlyHome = AddTask(QStringLiteral("home"), At(2026, 5, 4, 12, 0));
    Tag(onlyWork, work);
    Tag(both, work);
    Tag(both, home);
    Tag(onlyHome, home);
    TtasksTaskList list;
    ListModel model(list);
    list.Reload(getDB(), Day, QString());
    auto shown = [&] { return ShownIds(list); };
    struct Case
    {
        QString filter;
        QStringList shown;
        QStringList flipped; // the rows told, in row order
    };
    // The cases run in sequence from a list showing all four rows; flipped lists the rows whose
    // visibility changed since the step before. Work hides none and onlyHome. Home in lower case
    // hides onlyWork and shows onlyHome again. The unknown name hides both and onlyHome. No filter
    // shows all four.
    const Case cases[] = {
        {work, {onlyWork, both}, {none, onlyHome}},
        {home.toLower(), {both, onlyHome}, {onlyWork, onlyHome}},
        {QStringLiteral("NoSuchTag"), {}, {both, onlyHome}},
        {QString(), {onlyWork, both, none, onlyHome}, {onlyWork, both, none, onlyHome}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        model.VisibilityIds.clear();
        list.SetFilter(c.filter);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(model.VisibilityIds, c.flipped);
        EXPECT_EQ(list.Count(), 4) << "hidden rows stay loaded";
    }
}

// ---- search

TEST_F(TaskListTest, SearchShowsTheRowsHoldingEveryWordInSummaryNoteOrTagNamesWithinTheTab)
{
    const QString work = AddTag(QStringLiteral("Work")), home = AddTag(QStringLiteral("Home"));
    const QString plumber = AddTask(QStringLiteral("Call the plumber"), At(2026, 5, 4, 9, 0));
    const QString cafe = AddTask(QStringLiteral("Caf\u00e9 order"), At(2026, 5, 4, 10, 0));
    const QString report = AddTask(QStringLiteral("Report"), At(2026, 5, 4, 11, 0));
    const QString groceries = AddTask(QStringLiteral("Groceries"), At(2026, 5, 4, 12, 0));
    Exec(QStringLiteral("update tasks set note = 'ask about the boiler' where taskid = '%1'").arg(plumber));
    Exec(QStringLiteral("update tasks set note = 'send to \u00c9MILE' where taskid = '%1'").arg(report));
    Tag(plumber, home);
    Tag(cafe, work);
    Tag(report, work);
    Tag(report, home);
    const QHash<QString, QString> names{{work, QStringLiteral("Work")}, {home, QStringLiteral("Home")}};
    // Turns a comma-separated list of tag ids into their titles joined by ", ", which the search
    // matches against.
    const auto tagNames = [&](const QString &ids) {
        QStringList titles;
        for (const QString &id : ids.split(QLatin1Char(',')))
            titles << names.value(id);
        return titles.join(QStringLiteral(", "));
    };
    TtasksTaskList list;
    ListModel model(list);
    list.Reload(getDB(), Day, QString());
    auto shown = [&] { return ShownIds(list); };
    const QStringList all{plumber, cafe, report, groceries};
    struct Case
    {
        QString tab, text;
        QStringList shown;
    };
    // In this order: typing on narrows what an earlier step showed, deleting widens it again.
    const Case cases[] = {
        {QString(), QStringLiteral("c"), {plumber, cafe, groceries}},
        {QString(), QStringLiteral("ca"), {plumber, cafe}},
        {QString(), QStringLiteral("cafe"), {cafe}},
        {QString(), QStringLiteral("CAF\u00c9   work"), {cafe}},
        {QString(), QStringLiteral("cafe home"), {}},
        {QString(), QStringLiteral("ca"), {plumber, cafe}},
        {QString(), QStringLiteral("emile"), {report}},
        {QString(), QStringLiteral("home"), {plumber, report}},
        {QString(), QStringLiteral("home boiler"), {plumber}},
        {QString(), QStringLiteral("  "), all},
        {work, QStringLiteral("o"), {cafe, report}},
        {work, QString(), {cafe, report}},
        {QString(), QStringLiteral("o"), all},
        {QString(), QString(), all},
    };
    // Each case changes tab and text from the step before. "c" finds Call, Café and Groceries.
    // "cafe" finds Café, whose accent the search ignores. "CAFÉ   work" needs both words, the
    // second found in the tag name. "emile" is found in the note, and "home" only in tag names.
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("tab '%1', search '%2'").arg(c.tab, c.text).toStdString());
        // The filter is set only when the tab changes, so steps that keep the tab test the search
        // alone.
        if (list.Filter() != c.tab)
            list.SetFilter(c.tab);
        list.SetSearch(c.text, tagNames);
        EXPECT_EQ(shown(), c.shown);
    }

    // A row written while a search is on shows by what it holds now; a reload keeps the search.
    list.SetSearch(QStringLiteral("plumber"), tagNames);
    // Groceries now holds "plumber" and so shows.
    list.SaveTask(getDB(), {groceries, QStringLiteral("Groceries for the plumber"), QString(), At(2026, 5, 4, 12, 0), {}}, false);
    // The plumber task's new summary no longer holds the word, so it is hidden.
    list.SaveTask(getDB(), {plumber, QStringLiteral("Call the electrician"), QString(), At(2026, 5, 4, 9, 0), {home}}, false);
    EXPECT_EQ(shown(), QStringList{groceries});
    // A reload with the same tab keeps the search text in force.
    list.Reload(getDB(), Day, QString());
    EXPECT_EQ(shown(), QStringList{groceries});
}

TEST(TaskSearchTest, EveryLetterIsFoundInEitherCaseAndWithAnAccentWhateverTheTextHolds)
{
    // Plain ASCII texts take a fold of their own, other texts the Unicode one: both for every letter.
    for (char16_t lower = u'a'; lower <= u'z'; ++lower) {
        const QString small(QChar{lower}), capital = small.toUpper();
        // The precomposed letter where Unicode has one, else the letter and its combining accent.
        const QString accented = (capital + QChar(0x0301)).normalized(QString::NormalizationForm_C);
        // Four forms are held: the letter in both cases, its accented form, and the small letter
        // followed by a combining diaeresis left unnormalized.
        for (const QString &held : {small, capital, accented, small + QChar(0x0308)}) {
            TtasksTask task;
            // Around the letter, text that matches no other search letter.
            task.Summary = QStringLiteral("1%1 2").arg(held);
            for (const QString &typed : {small, capital, accented}) {
                // Each typed form, small, capital or accented, must find every held form.
                const TtasksSearch search(QStringLiteral("1") + typed, {});
                EXPECT_TRUE(search.Matches(task)) << "'" << typed.toStdString() << "' in '" << held.toStdString() << "'";
            }
            // The next letter, with z wrapping to a, must not match: "1b" is not in "1a 2".
            const QString other(QChar(lower == u'z' ? u'a' : char16_t(lower + 1)));
            EXPECT_FALSE(TtasksSearch(QStringLiteral("1") + other, {}).Matches(task))
                << "'" << other.toStdString() << "' in '" << held.toStdString() << "'";
        }
    }
}

// ---- reminders

TEST_F(TaskListTest, ATickAnnouncesATaskOnceUntilTheListIsReadAgain)
{
    const QDateTime now = At(2026, 5, 4, 12, 0, 0);
    const QString early = AddTask(QStringLiteral("a minute ago"), now.addSecs(-60));
    const QString soon = AddTask(QStringLiteral("in half a minute"), now.addSecs(30));
    AddTask(QStringLiteral("in 61 seconds"), now.addSecs(61));
    AddTask(QStringLiteral("done"), now, now.addSecs(-5));
    AddTask(QStringLiteral("unplanned"));
    TtasksTaskList list;
    ListModel model(list);
    list.Reload(getDB(), Day, QString());

    auto ids = [](const std::vector<TtasksTask> &tasks) {
        QStringList result;
        for (const TtasksTask &task : tasks)
            result << task.Id.ToString();
        return result;
    };
    // The tasks due a minute ago and in 30 seconds are announced; the one due in 61 seconds is
    // not, nor are the finished and unplanned ones.
    EXPECT_EQ(ids(list.DueInTick(now)), (QStringList{early, soon}));
    EXPECT_EQ(model.ChangedIds, (QStringList{early, soon})) << "an announced row is drawn anew";
    // The lower-case id still reads as notified, so the check ignores case.
    EXPECT_TRUE(list.IsNotified(early.toLower()));
    // A second tick at the same time announces nothing.
    EXPECT_TRUE(ids(list.DueInTick(now)).isEmpty());
    list.Reload(getDB(), Day, QString());
    // After a reload the same two are announced again, while NotifiedIds lists each id only once.
    EXPECT_EQ(ids(list.DueInTick(now)), (QStringList{early, soon})) << "a reload may announce a task again";
    EXPECT_EQ(list.NotifiedIds(), (QStringList{early, soon})) << "an id is kept once";
    model.ChangedIds.clear();
    // MarkAllRead empties the notified ids and redraws each row that was announced.
    list.MarkAllRead();
    EXPECT_TRUE(list.NotifiedIds().isEmpty());
    EXPECT_FALSE(list.IsNotified(early));
    EXPECT_EQ(model.ChangedIds, (QStringList{early, soon})) << "a row no longer announced is drawn anew";
}

TEST_F(TaskListTest, AWriteThatGivesATaskANewDueTimeLetsItBeAnnouncedAgain)
{
    const QDateTime now = At(2026, 5, 4, 12, 0, 0);
    struct Case
    {
        const char *write;
        bool announcedAgain;
    };
    // Only a save and a due-date move make the task announceable again; unticking, switching
    // filters and saving another task do not. NotifiedIds holds the one id in every case.
    for (const Case c : {Case{"save", true}, {"move", true}, {"untick", false}, {"filter", false}, {"other task saved", false}}) {
        SCOPED_TRACE(c.write);
        Exec(QStringLiteral("delete from tasks"));
        const QString id = AddTask(QStringLiteral("due now"), now);
        const QString other = AddTask(QStringLiteral("other"), now.addDays(1));
        TtasksTaskList list;
        list.Reload(getDB(), Day, QString());
        // Due exactly at now, the task is announced once before the write.
        ASSERT_EQ(list.DueInTick(now).size(), 1u);
        const QString write = QString::fromLatin1(c.write);
        if (write == QLatin1String("save")) {
            list.SaveTask(getDB(), TtasksTaskFields{id, QStringLiteral("due now"), QString(), now, {}}, false);
        } else if (write == QLatin1String("move")) {
            list.MoveDueDates(getDB(), {id}, now.addSecs(30));
        } else if (write == QLatin1String("untick")) {
            list.SetFinished(getDB(), id, now);
            list.SetFinished(getDB(), id, QDateTime());
        } else if (write == QLatin1String("filter")) {
            list.SetFilter(QStringLiteral("NoSuchTag"));
            list.SetFilter(QString());
        } else {
            list.SaveTask(getDB(), TtasksTaskFields{other, QStringLiteral("other"), QString(), now.addDays(1), {}}, false);
        }
        // Checked 20 seconds on. After the move the task is due 10 seconds past that, still within
        // reach.
        EXPECT_EQ(list.DueInTick(now.addSecs(20)).size(), c.announcedAgain ? 1u : 0u);
        EXPECT_EQ(list.NotifiedIds(), QStringList{id});
    }
}

// ---- selection

TEST_F(TaskListTest, SelectionKeepsTheOrderOfSelectingAndEachDeselectedRowTakesOutTheFirstEntryOfItsId)
{
    // Rows in due order; the last two ids differ only in case.
    QStringList rows;
    // The due minutes count up with rows.size(), from 9:00 to 9:05, so row order is insert order.
    for (const char *id : {"AAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBB", "CCCCCCCCCCCCCCCC", "DDDDDDDDDDDDDDDD", "eeeeeeeeeeeeeeee",
                           "EEEEEEEEEEEEEEEE"})
        rows << Insert(QString::fromLatin1(id), QString::fromLatin1(id), Stored(At(2026, 5, 4, 9, rows.size())), QVariant(),
                       Stored(At(2026, 5, 1, 9, 0)));
    TtasksTaskList list;
    ListModel model(list);
    list.Reload(getDB(), Day, QString());
    ASSERT_EQ(Ids(list), rows);
    // The selection as a real selection model reports it to the list.
    QItemSelectionModel selection(&model);
    QObject::connect(&selection, &QItemSelectionModel::selectionChanged,
                     [&](const QItemSelection &selected, const QItemSelection &deselected) {
                         // selectionChanged reports only the rows whose state changed, and the
                         // list gets those ranges as they come.
                         list.ChangeSelection(selected, deselected);
                     });
    auto rowRange = [&](int top, int bottom) { return QItemSelection(model.index(top), model.index(bottom)); };
    const QString a = rows[0], b = rows[1], c = rows[2], d = rows[3], e = rows[4], E = rows[5];

    struct Step
    {
        const char *what;
        std::function<void()> act;
        QStringList expected;
    };
    const Step steps[] = {
        {"click C", [&] { selection.select(rowRange(2, 2), QItemSelectionModel::ClearAndSelect); }, {c}},
        {"Ctrl+click A", [&] { selection.select(rowRange(0, 0), QItemSelectionModel::Select); }, {c, a}},
        {"Shift adds B to D, top first", [&] { selection.select(rowRange(1, 3), QItemSelectionModel::Select); }, {c, a, b, d}},
        {"Ctrl+click A off", [&] { selection.select(rowRange(0, 0), QItemSelectionModel::Deselect); }, {c, b, d}},
        {"Ctrl+click A again", [&] { selection.select(rowRange(0, 0), QItemSelectionModel::Select); }, {c, b, d, a}},
        {"lower-case e", [&] { selection.select(rowRange(4, 4), QItemSelectionModel::Select); }, {c, b, d, a, e}},
        {"upper-case E", [&] { selection.select(rowRange(5, 5), QItemSelectionModel::Select); }, {c, b, d, a, e, E}},
        // No regard to case: E off takes out e's entry, the first of the two.
        {"upper-case E off", [&] { selection.select(rowRange(5, 5), QItemSelectionModel::Deselect); }, {c, b, d, a, E}},
        {"row list: C off and on in one report", [&] { list.ChangeSelection(QList<int>{2}, QList<int>{2}); }, {b, d, a, E, c}},
        {"row list: B twice, then off once", [&] {
             // B is already selected; a second entry for it goes to the end.
             list.ChangeSelection(QList<int>{1}, QList<int>{});
             // The one deselect takes out the earlier entry, so the new one stays last.
             list.ChangeSelection(QList<int>{}, QList<int>{1});
         }, {d, a, E, c, b}},
        {"deleting D takes it out", [&] { list.DeleteTask(getDB(), d); }, {a, E, c, b}},
        {"saving B out of the list takes it out", [&] {
             // Finished on an earlier day through SQL, B leaves the list on Reread, and so leaves
             // the selection.
             Exec(QStringLiteral("update tasks set finisheddt='2026-05-03 10:00:00' where taskid='%1'").arg(b));
             list.Reread(getDB(), b);
         }, {a, E, c}},
        {"moving keeps it", [&] { list.MoveDueDates(getDB(), {a}, At(2026, 5, 5, 9, 0)); }, {a, E, c}},
        // Without a view to report the removed row, the list drops it itself.
        {"no view: deleting C takes it out", [&] {
             // The selection model is cut off from the list, so nothing forwards the removal.
             selection.disconnect();
             list.DeleteTask(getDB(), c);
         }, {a, E}},
        {"reload empties it", [&] { list.Reload(getDB(), Day, QString()); }, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // The whole ordered list is compared after each step, since its entries depend on every
        // step before. For example, "Shift adds B to D" appends only B and D, because C was
        // already selected, and "C off and on" handles the deselect first, so C moves to the end.
        EXPECT_EQ(list.SelectedIds(), step.expected);
    }
}

// ---- the checklist

TEST_F(TaskListTest, TheChecklistHasARowForEachSelectedIdInSelectionOrder)
{
    const QString work = AddTag(QStringLiteral("Work"));
    const QString a = Insert(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("first"), QVariant(), QVariant(),
                             Stored(At(2026, 5, 1, 9, 0)), {work});
    const QString b = Insert(QStringLiteral("BBBBBBBBBBBBBBBB"), QStringLiteral("second"), Stored(At(2026, 5, 4, 9, 0)),
                             Stored(At(2026, 5, 4, 8, 0)), Stored(At(2026, 5, 1, 9, 0)));
    Insert(QStringLiteral("CCCCCCCCCCCCCCCC"), QStringLiteral("not selected"), QVariant(), QVariant(), QVariant());
    TtasksTaskList list;
    list.Reload(getDB(), Day, QString());
    // Selected through row lists with no model: b, then a, then b again, so b has two entries.
    list.ChangeSelection(QList<int>{list.RowOf(b)}, {});
    list.ChangeSelection(QList<int>{list.RowOf(a)}, {});
    list.ChangeSelection(QList<int>{list.RowOf(b)}, {});
    ASSERT_EQ(list.SelectedIds(), (QStringList{b, a, b}));

    const QVector<TtasksReportRow> rows =
        ChecklistRows(list, [](const QString &tagIds) { return QStringLiteral("titles of ") + tagIds; });
    // One row per entry: the duplicate b gives two rows, and the unselected C gives none.
    ASSERT_EQ(rows.size(), 3);
    // b is done, and its finish time is given as text.
    EXPECT_EQ(rows[0].title, QStringLiteral("second"));
    EXPECT_TRUE(rows[0].done);
    EXPECT_EQ(rows[0].finisheddatetime, DateTimeText(At(2026, 5, 4, 8, 0)));
    EXPECT_EQ(rows[1].title, QStringLiteral("first"));
    EXPECT_FALSE(rows[1].done);
    EXPECT_EQ(rows[1].tags, QStringLiteral("titles of ") + work);
    // a has no due time and is not done; the two texts checked here stand for those.
    EXPECT_EQ(rows[1].duedatetime, QStringLiteral("unplanned"));
    EXPECT_EQ(rows[1].finisheddatetime, QStringLiteral("not done yet"));
    EXPECT_EQ(rows[2].title, QStringLiteral("second"));
}
