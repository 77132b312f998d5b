// Undo and redo of the user's steps: each takes back exactly what its step wrote, every value with
// its storage class, in one transaction or not at all; a step whose rows another writer changed in
// the meantime is not applied. After each, the loaded list is what a full reload gives.
#include "tasks_undo.h"

#include "tasks_db.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "tasks_statements.h"
#include "tasks_task_list.h"
#include "test_support.h"

#include <functional>

namespace {
const QDate Day(2026, 5, 4);

QString Stamp(const TtasksDateTime &value)
{
    // Null becomes the word null and anything else its WallMsecs number, so two rows compare equal
    // only when both times are null or both give the same number.
    return value.IsNull() ? QStringLiteral("null") : QString::number(value.WallMsecs());
}

// What the list holds, row by row.
QStringList Rows(const TtasksTaskList &list)
{
    // Each row is joined with '|' into one string, so comparing two lists compares every field,
    // whether the row is shown and its remind-before text, row by row in list order.
    QStringList rows;
    for (int row = 0; row < list.Count(); ++row) {
        const TtasksTask &task = list.TaskAt(row);
        rows << QStringList{task.Id.ToString(), task.Summary.ToString(), task.Note.ToString(), Stamp(task.Created),
                            Stamp(task.Due), Stamp(task.Finished), task.TagIds.ToString(),
                            task.Done() ? QStringLiteral("done") : QStringLiteral("open"),
                            list.IsVisible(row) ? QStringLiteral("shown") : QStringLiteral("hidden"),
                            RemindBeforeSettingText(list.RemindBeforeOf(task.Id))}
                    .join(QLatin1Char('|'));
    }
    return rows;
}
} // namespace

// Each test gets its data folder from DataFolderTest; the list records its writes into FHistory,
// which the tests then undo and redo.
class UndoTest : public DataFolderTest
{
protected:
    void SetUp() override
    {
        DataFolderTest::SetUp();
        getSettings();
        // From here on each list write is a recorded step; writes made straight through getDB(),
        // such as Insert, Link, Exec and AddTag, add none, so the first step of a test leaves an
        // undo depth of one.
        FList.SetRecorder(&FHistory);
    }

    // Every row of the three tables, each value as SQLite quotes it (so a text '1' is not a 1).
    QStringList Dump()
    {
        // quote() keeps the storage class visible: text comes out quoted, integers bare, blobs in
        // X'..' form and null as NULL, so an undo that writes back the right value with the wrong
        // type changes the dump.
        QStringList rows = Column(QStringLiteral(
            "select 'task '||quote(taskid)||'|'||quote(summary)||'|'||quote(note)||'|'||quote(createddt)||'|'||"
            "quote(duedt)||'|'||quote(finisheddt) from tasks"));
        rows << Column(QStringLiteral("select 'tag '||quote(tagid)||'|'||quote(title)||'|'||quote(color)||'|'||"
                                      "quote(image)||'|'||quote(createddt) from tags"));
        rows << Column(QStringLiteral("select 'link '||quote(tagid)||'|'||quote(taskid)||'|'||quote(createddt) from tags_tasks"));
        rows << Column(QStringLiteral("select 'remind '||quote(taskid)||'|'||quote(minutesbefore) from task_reminders"));
        // Sorted so that rows written back in another order, with new rowids, still give an equal
        // dump.
        rows.sort();
        return rows;
    }

    QStringList Reloaded()
    {
        // A list loaded from scratch with FList's filter; comparing its rows with FList's checks
        // that Follow left FList as a full reload would.
        TtasksTaskList fresh;
        fresh.Reload(getDB(), Day, FList.Filter());
        return Rows(fresh);
    }

    // What the window does after an undo or redo.
    void Follow(const TtasksUndoOutcome &outcome)
    {
        // A change to tags can touch any row's tags, so the whole list is reloaded; otherwise only
        // the tasks the outcome names are read again.
        if (outcome.TagsChanged)
            FList.Reload(getDB(), Day, FList.Filter());
        else
            FList.Reread(getDB(), outcome.TaskIds);
    }

    void Insert(const QString &id, const QString &summary, const QVariant &note, const QVariant &created,
                const QVariant &due, const QVariant &finished)
    {
        // Values are bound with their QVariant types, so a test can store forms the list would not
        // write: a null QVariant gives NULL, a qlonglong an integer and a QByteArray a blob.
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), id);
        params.SetParam(QStringLiteral("summary"), summary);
        params.SetParam(QStringLiteral("note"), note);
        params.SetParam(QStringLiteral("createddt"), created);
        params.SetParam(QStringLiteral("duedt"), due);
        params.SetParam(QStringLiteral("finisheddt"), finished);
        getDB().Write(QStringLiteral("insert into tasks (taskid, summary, note, createddt, duedt, finisheddt) values "
                                     "(:taskid, :summary, :note, :createddt, :duedt, :finisheddt)"),
                      params);
    }

    void Link(const QString &taskId, const QString &tagId, const QVariant &created)
    {
        TtasksParams params;
        params.SetParam(QStringLiteral("taskid"), taskId);
        params.SetParam(QStringLiteral("tagid"), tagId);
        params.SetParam(QStringLiteral("created"), created);
        getDB().Write(QStringLiteral("insert into tags_tasks (taskid, tagid, createddt) values (:taskid, :tagid, :created)"),
                      params);
    }

    // Another program's connection to the same file.
    void OtherWriter(const QString &sql)
    {
        // A second connection to the same file, so the history sees the change only through what
        // the file then holds.
        TtasksDB other;
        other.SetFile(getDB().DatabasePath());
        other.Write(sql);
    }

    TtasksUndoHistory FHistory;
    TtasksTaskList FList;
};

TEST_F(UndoTest, EveryKindOfStepIsTakenBackExactlyAndDoneAgain)
{
    // AddTag returns the new tag's id, which Link and the steps use.
    const QString work = AddTag(QStringLiteral("Work")), home = AddTag(QStringLiteral("Home"));
    // Values as other writers leave them: a created time in another form, a due time stored as a
    // number, a note stored as bytes, a link with its own created time, a note over lines.
    Insert(QStringLiteral("AAAAAAAAAAAAAAAA"), QStringLiteral("a"), QStringLiteral("note a"),
           QStringLiteral("2026-05-01T08:00:00"), QStringLiteral("2026-05-04 09:00:00"), QVariant());
    Link(QStringLiteral("AAAAAAAAAAAAAAAA"), work, QStringLiteral("2026-04-01 10:00:00"));
    Link(QStringLiteral("AAAAAAAAAAAAAAAA"), home, QVariant());
    Insert(QStringLiteral("BBBBBBBBBBBBBBBB"), QStringLiteral("b finished today"), QVariant(),
           QStringLiteral("2026-05-02 08:00:00"), QVariant(), QStringLiteral("2026-05-04 07:30:00"));
    Insert(QStringLiteral("CCCCCCCCCCCCCCCC"), QStringLiteral("c"), QVariant(), QVariant(),
           QStringLiteral("2026-05-04 10:00:00"), QVariant());
    Insert(QStringLiteral("DDDDDDDDDDDDDDDD"), QStringLiteral("d ünïcode ✓"), QStringLiteral("line one\nline two"),
           QStringLiteral("2026-05-03 08:00:00"), QVariant(), QVariant());
    Insert(QStringLiteral("eeeeeeeeeeeeeeee"), QStringLiteral("e"), QVariant(QByteArray("\x00\xff", 2)),
           QStringLiteral("2026-05-03 09:00:00"), QVariant(qlonglong(20260504)), QVariant());
    Link(QStringLiteral("eeeeeeeeeeeeeeee"), home, QStringLiteral("2026-04-02 11:00:00"));
    // Reminders ahead of the due time: a's and e's offsets go and come back with them.
    Exec(QStringLiteral("insert into task_reminders (taskid, minutesbefore) values ('AAAAAAAAAAAAAAAA', 15), "
                        "('AAAAAAAAAAAAAAAA', 0), ('eeeeeeeeeeeeeeee', 1440)"));
    // The list is loaded with an empty filter only after the seeding, since seeding writes do not
    // reach it.
    FList.Reload(getDB(), Day, QString());
    const QString a = QStringLiteral("AAAAAAAAAAAAAAAA"), b = QStringLiteral("BBBBBBBBBBBBBBBB"),
                  c = QStringLiteral("CCCCCCCCCCCCCCCC"), d = QStringLiteral("DDDDDDDDDDDDDDDD"),
                  e = QStringLiteral("eeeeeeeeeeeeeeee");

    // name labels the trace, kind is what the step must be recorded as, and act performs the step.
    struct Step
    {
        const char *name;
        TtasksStepKind kind;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"save of a new task with a tag", TtasksStepKind::Save,
         [&] {
             // The true passed here and the false in the next step separate the save of a new task
             // from the save of an existing one.
             FList.SaveTask(getDB(), {QStringLiteral("NNNNNNNNNNNNNNNN"), QStringLiteral("new"), QStringLiteral("n"),
                                      QDateTime(Day, QTime(11, 0)), {work}, QList<int>{0, 30}},
                            true);
         }},
        // The kept link to Home is written anew by the save, without its created time.
        {"save of an edit", TtasksStepKind::Save,
         [&] { FList.SaveTask(getDB(), {a, QStringLiteral("a edited"), QString(), QDateTime(), {home}, QList<int>{60}}, false); }},
        {"tick", TtasksStepKind::Finish, [&] { FList.SetFinished(getDB(), c, QDateTime(Day, QTime(12, 0))); }},
        {"untick", TtasksStepKind::Finish, [&] { FList.SetFinished(getDB(), b, QDateTime()); }},
        {"move of three", TtasksStepKind::Move,
         [&] { FList.MoveDueDates(getDB(), {a, d, e}, QDateTime(Day, QTime(15, 0))); }},
        {"delete of one", TtasksStepKind::Delete, [&] { FList.DeleteTask(getDB(), d); }},
        {"delete of three", TtasksStepKind::Delete, [&] { FList.DeleteTasks(getDB(), {a, c, e}); }},
        {"pool", TtasksStepKind::Pool,
         [&] {
             // A write made outside the list is made a step by handing it to RecordTasks as a
             // callback with the kind and an empty id list; the list is then reloaded because it
             // did not make the write.
             FHistory.RecordTasks(getDB(), TtasksStepKind::Pool, {}, [&] {
                 return StoreTaskPool(getDB(), QStringLiteral("p1\r\np2\n\n  p3  "), {work, home}, {5});
             });
             FList.Reload(getDB(), Day, QString());
         }},
        {"tag delete with its links", TtasksStepKind::TagDelete,
         [&] {
             // RecordTagDelete is handed the tag id before the callback deletes the tag and its
             // links, so the step can put both back.
             FHistory.RecordTagDelete(getDB(), home, [&] { DeleteTagAndLinks(getDB(), home); });
             FList.Reload(getDB(), Day, QString());
         }},
    };
    // Each step is redone before the next runs, so the undo stack grows by exactly one per step.
    int depth = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const QStringList before = Dump();
        step.act();
        const QStringList after = Dump();
        // A step that writes nothing would make the undo and redo checks below pass without
        // testing anything.
        ASSERT_NE(before, after);
        ASSERT_EQ(FHistory.UndoDepth(), ++depth);
        ASSERT_EQ(FHistory.NextUndo()->Kind, step.kind);

        // Undo must restore the dump taken before the step, down to storage classes, and the
        // followed list must equal a fresh reload.
        TtasksUndoOutcome outcome = FHistory.Undo(getDB());
        ASSERT_TRUE(outcome.Applied);
        Follow(outcome);
        EXPECT_EQ(Dump(), before);
        EXPECT_EQ(Rows(FList), Reloaded());
        EXPECT_TRUE(FHistory.CanRedo());

        // Redo must give back the exact dump taken after the step and use up the only redo there
        // was.
        outcome = FHistory.Redo(getDB());
        ASSERT_TRUE(outcome.Applied);
        Follow(outcome);
        EXPECT_EQ(Dump(), after);
        EXPECT_EQ(Rows(FList), Reloaded());
        EXPECT_FALSE(FHistory.CanRedo());
    }
    // And all the way back, one step at a time.
    while (FHistory.CanUndo())
        Follow(FHistory.Undo(getDB()));
    EXPECT_EQ(Rows(FList), Reloaded());
    // Ordered by taskid under SQLite's binary collation, the lowercase e id sorts after the four
    // uppercase ones, so the five summaries come in that order.
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks order by taskid")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b finished today"), QStringLiteral("c"),
                           QStringLiteral("d ünïcode ✓"), QStringLiteral("e")}));
}

TEST_F(UndoTest, AHundredAndTwentyStepsGoBackToTheStartAndANewStepEndsTheRedoTrail)
{
    // Off only for speed: the loop makes about 360 commits, and durability is not what this test
    // checks.
    getDB().ExecSQL(QStringLiteral("PRAGMA synchronous=OFF")); // three hundred commits; the file's safety is not tested here
    const QString id = AddTask(QStringLiteral("ticked often"), QDateTime(Day, QTime(9, 0)));
    FList.Reload(getDB(), Day, QString());
    const QStringList start = Dump();
    // Even i ticks the task and odd i clears it, so each pass changes the row and records a step;
    // i=119 is odd, so the task ends unticked.
    for (int i = 0; i < 120; ++i)
        FList.SetFinished(getDB(), id, i % 2 == 0 ? QDateTime(Day, QTime(10, 0, i % 60)) : QDateTime());
    // Each tick a step; a step that changes nothing is none.
    FList.MoveDueDates(getDB(), {id}, QDateTime(Day, QTime(9, 0)));
    // The move sets the due time the task already has, so it records nothing; the depth stays at
    // the 120 ticks, none of them dropped.
    ASSERT_EQ(FHistory.UndoDepth(), 120);
    const QStringList end = Dump();
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(FHistory.Undo(getDB()).Applied) << i;
    EXPECT_FALSE(FHistory.CanUndo());
    EXPECT_EQ(Dump(), start);
    for (int i = 0; i < 120; ++i)
        ASSERT_TRUE(FHistory.Redo(getDB()).Applied) << i;
    EXPECT_EQ(Dump(), end);

    // After one undo a redo is waiting; the move to a new time is a new step, which must end the
    // redo trail and bring the depth back from 119 to 120.
    FHistory.Undo(getDB());
    ASSERT_TRUE(FHistory.CanRedo());
    FList.Reread(getDB(), id);
    FList.MoveDueDates(getDB(), {id}, QDateTime(Day, QTime(8, 0)));
    EXPECT_FALSE(FHistory.CanRedo());
    EXPECT_EQ(FHistory.UndoDepth(), 120);
}

TEST_F(UndoTest, AStepWhoseRowsAnotherWriterChangedIsNotApplied)
{
    // blocked is the expected outcome for the case; with redo set, the other writer acts between
    // the undo and the redo, and the redo is what is checked.
    struct Case
    {
        const char *name;
        std::function<void(const QString &task, const QString &tag)> step;
        const char *otherWriter; // %1 the task, %2 the tag
        bool blocked;
        bool redo = false; // the step is undone first, then the other writer comes, then the redo
    };
    const Case cases[] = {
        {"edit, then the summary changed elsewhere",
         [&](const QString &task, const QString &) {
             FList.SaveTask(getDB(), {task, QStringLiteral("mine"), QString(), QDateTime(), {}}, false);
         },
         "update tasks set summary='theirs' where taskid='%1'", true},
        {"tick, then a tag linked elsewhere",
         [&](const QString &task, const QString &) { FList.SetFinished(getDB(), task, QDateTime(Day, QTime(12, 0))); },
         "insert into tags_tasks (tagid, taskid) values ('OTHERTAGxxxxxxxx', '%1')", true},
        {"move, then deleted elsewhere",
         [&](const QString &task, const QString &) { FList.MoveDueDates(getDB(), {task}, QDateTime()); },
         "delete from tasks where taskid='%1'", true},
        {"delete, then made again elsewhere with the same id",
         [&](const QString &task, const QString &) { FList.DeleteTask(getDB(), task); },
         "insert into tasks (taskid, summary) values ('%1', 'again')", true},
        {"tag delete, then a tag of the same id made elsewhere",
         [&](const QString &, const QString &tag) {
             FHistory.RecordTagDelete(getDB(), tag, [&] { DeleteTagAndLinks(getDB(), tag); });
         },
         "insert into tags (tagid, title) values ('%2', 'again')", true},
        {"tag delete, then its link made elsewhere",
         [&](const QString &, const QString &tag) {
             FHistory.RecordTagDelete(getDB(), tag, [&] { DeleteTagAndLinks(getDB(), tag); });
         },
         "insert into tags_tasks (tagid, taskid) values ('%2', 'SOMEOTHERTASKxxx')", true},
        {"edit undone, then changed elsewhere before the redo",
         [&](const QString &task, const QString &) {
             FList.SaveTask(getDB(), {task, QStringLiteral("mine"), QString(), QDateTime(), {}}, false);
         },
         "update tasks set note='theirs' where taskid='%1'", true, true},
        {"edit, then another task changed elsewhere",
         [&](const QString &task, const QString &) {
             FList.SaveTask(getDB(), {task, QStringLiteral("mine"), QString(), QDateTime(), {}}, false);
         },
         "update tasks set summary='theirs' where taskid<>'%1'", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Tables are emptied and the history cleared, so every case starts from the same four rows
        // and one step.
        for (const char *table : {"tasks", "tags", "tags_tasks"})
            Exec(QStringLiteral("delete from %1").arg(QLatin1String(table)));
        FHistory.Clear();
        const QString tag = AddTag(QStringLiteral("Work"));
        const QString task = AddTask(QStringLiteral("mine before"), QDateTime(Day, QTime(9, 0)));
        Tag(task, tag);
        AddTask(QStringLiteral("another"), QDateTime(Day, QTime(10, 0)));
        FList.Reload(getDB(), Day, QString());

        c.step(task, tag);
        ASSERT_TRUE(FHistory.CanUndo());
        if (c.redo) {
            ASSERT_TRUE(FHistory.Undo(getDB()).Applied);
        }
        // Placeholders are replaced by plain text, so %1 becomes the task id and %2 the tag id
        // wherever they appear.
        OtherWriter(QString::fromLatin1(c.otherWriter).replace(QLatin1String("%1"), task).replace(QLatin1String("%2"), tag));
        // Taken after the other writer, so a blocked step must leave the file exactly as that
        // writer left it.
        const QStringList meanwhile = Dump();
        const TtasksUndoOutcome outcome = c.redo ? FHistory.Redo(getDB()) : FHistory.Undo(getDB());
        // Blocked and Applied must be opposites: the last case changes only the other task, which
        // is not among the step's rows, so its undo goes through.
        EXPECT_EQ(outcome.Blocked, c.blocked);
        EXPECT_EQ(outcome.Applied, !c.blocked);
        if (c.blocked) {
            EXPECT_EQ(Dump(), meanwhile) << "a blocked step wrote";
            // It can never apply again: it is dropped, not tried at every Ctrl+Z.
            EXPECT_FALSE(c.redo ? FHistory.CanRedo() : FHistory.CanUndo());
        }
    }
}

TEST_F(UndoTest, AnUndoTheDatabaseRefusesWritesNothingAndCanBeTriedAgain)
{
    // Three tasks, the last with a tag link, all deleted below as a single step.
    QStringList ids;
    for (const char *summary : {"a", "b", "c"})
        ids << AddTask(QString::fromLatin1(summary), QDateTime(Day, QTime(9, 0)));
    Tag(ids[2], AddTag(QStringLiteral("Work")));
    FList.Reload(getDB(), Day, QString());
    const QStringList before = Dump();
    const QStringList shown = Rows(FList);
    FList.DeleteTasks(getDB(), ids);
    const QStringList deleted = Dump();
    ASSERT_EQ(FList.Count(), 0);

    // The last row of the three is refused: the two before it must not stay either.
    Exec(QStringLiteral("create trigger refuse before insert on tasks when new.summary='c' "
                        "begin select raise(abort, 'refused by a trigger'); end"));
    // A refusal by the database is thrown as EqorError rather than reported as Blocked, and the
    // unchanged dump shows that the rows inserted before the refused one were rolled back too.
    EXPECT_THROW(FHistory.Undo(getDB()), EqorError);
    EXPECT_EQ(Dump(), deleted);
    Exec(QStringLiteral("drop trigger refuse"));

    // Another program holds the file: the undo waits its time, then is refused.
    {
        // While the foreign lock is held, the undo ends in the same exception and writes nothing.
        ForeignLock lock(getDB().DatabasePath());
        ASSERT_TRUE(lock.Held());
        EXPECT_THROW(FHistory.Undo(getDB()), EqorError);
    }
    EXPECT_EQ(Dump(), deleted);

    // A refused undo stays on the stack, unlike a blocked step, so once the trigger and the lock
    // are gone the same undo applies.
    ASSERT_TRUE(FHistory.CanUndo());
    const TtasksUndoOutcome outcome = FHistory.Undo(getDB());
    ASSERT_TRUE(outcome.Applied);
    Follow(outcome);
    EXPECT_EQ(Dump(), before);
    // The followed list must show the three tasks exactly as it did before the delete.
    EXPECT_EQ(Rows(FList), shown);
}

TEST(UndoText, TheStripNamesOneTaskAndCountsMany)
{
    // One summary is named in quotes; three are only counted.
    EXPECT_EQ(DeletedText({QStringLiteral("Summary")}), QStringLiteral("Deleted 'Summary'"));
    EXPECT_EQ(DeletedText({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}), QStringLiteral("Deleted 3 tasks"));
}
