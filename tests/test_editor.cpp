/*
 * Tests for the task editor of TfrmTaskList, driving the form by simulated mouse clicks and keys
 * and then checking both the widgets and the rows written to the tasks, tags_tasks and
 * task_repeats tables. EditorTest builds on UiTest and stops the clock at 2026-06-10 14:03:27, so
 * every computed due time follows from that instant unless a test moves the clock. Its helpers
 * find widgets by object name, open a new task with a summary and an optional due choice, and read
 * a task's stored due time. Questions and dialogs are answered through FUser, which is queued
 * before the action that shows them, and errors shown to the user are gathered in FErrors.
 */
#include "qor_clock.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <QTreeView>

// Fixture shared by every editor test; each test builds its own TfrmTaskList after SetUp, so a
// form always starts from the stopped clock and the settings in force at that moment.
class EditorTest : public UiTest
{
protected:
    // UiTest::SetUp runs first so its base state exists before the clock is stopped.
    void SetUp() override
    {
        UiTest::SetUp();
        // Every expected due time below derives from this instant: for example "in an hour" is
        // stored as 15:00:00 and "tomorrow" as 14:00:00 on 2026-06-11, so the 3 minutes 27 seconds
        // are not carried into the stored value.
        StopClock(At(2026, 6, 10, 14, 3, 27));
    }
    // Presses a tool button by object name with a real mouse click, so the button's enabled state
    // and its signal path are exercised as the user would meet them.
    void Click(TfrmTaskList &form, const char *button) { QTest::mouseClick(Find<QToolButton>(form, button), Qt::LeftButton); }
    // Opens the editor with btnNewTask, types the summary and, when a choice is given, clicks that
    // due radio button. While unsaved input is open, btnNewTask asks first, so a caller either
    // saves or cancels before calling again or queues an answer.
    void NewTask(TfrmTaskList &form, const QString &summary, const char *choice = nullptr)
    {
        Click(form, "btnNewTask");
        QTest::keyClicks(Find<QLineEdit>(form, "edTaskSummary"), summary);
        if (choice)
            QTest::mouseClick(Find<QRadioButton>(form, choice), Qt::LeftButton);
    }
    // Selects a task by clicking its row in the list.
    void Select(TfrmTaskList &form, const QString &summary) { ClickRow(form, summary); }
    QString DueOf(const QString &summary)
    {
        // coalesce turns a NULL due into the text NULL so an unplanned task can be compared as a
        // string. The summary is spliced into the SQL with arg, so it must contain no single
        // quote.
        return Value(QStringLiteral("select coalesce(duedt, 'NULL') from tasks where summary='%1'").arg(summary));
    }
};

// Saves one task per preset due choice and then checks that the due time is computed when Save is
// pressed, not when the choice is clicked.
TEST_F(EditorTest, EachDueChoiceIsStoredAsComputedAtSaving)
{
    struct Case { const char *choice; const char *due; };
    // Each case uses the radio button's object name as the summary, so DueOf finds exactly the row
    // that the case saved.
    const Case cases[] = {
        {"rbGeneralUnplanned", "NULL"},
        {"rbGeneralHour", "2026-06-10 15:00:00"},
        {"rbGeneral4Hours", "2026-06-10 18:00:00"},
        {"rbGeneralTomorrow", "2026-06-11 14:00:00"},
    };
    TfrmTaskList form;
    for (const Case &c : cases) {
        NewTask(form, QString::fromLatin1(c.choice), c.choice);
        Click(form, "btnSaveTask");
        EXPECT_EQ(DueOf(QString::fromLatin1(c.choice)), QString::fromLatin1(c.due)) << c.choice;
        // Saving closes the editor, so the next NewTask opens a fresh one without a question.
        EXPECT_FALSE(form.Editing());
    }
    // Four saves give four distinct tasks, none of which replaces another.
    EXPECT_EQ(form.TaskCount(), 4);

    // Chosen at 14:03, saved at 14:07: the hour counts from the saving.
    NewTask(form, QStringLiteral("late save"), "rbGeneralHour");
    // The clock moves on between the click on the choice and the save.
    StopClock(At(2026, 6, 10, 14, 7));
    Click(form, "btnSaveTask");
    // 14:07 plus an hour is 15:07, stored as 15:10:00; with 15:03:27 becoming 15:00:00 above, the
    // stored time moves to a rounded step in either direction.
    EXPECT_EQ(DueOf(QStringLiteral("late save")), QStringLiteral("2026-06-10 15:10:00"));

    // Past 21:00 an hour lands in the night and is carried past its end.
    StopClock(At(2026, 6, 10, 21, 30));
    // At 21:30 an hour gives 22:30, which the expected value shows moved to 07:30 the next
    // morning.
    NewTask(form, QStringLiteral("night"), "rbGeneralHour");
    Click(form, "btnSaveTask");
    EXPECT_EQ(DueOf(QStringLiteral("night")), QStringLiteral("2026-06-11 07:30:00"));
}

// Checks the setting tasks::default_duedatetime: 0 opens a new task on the unplanned choice, and 4
// opens it on the exact pickers filled with the current moment.
TEST_F(EditorTest, DefaultChoiceZeroOpensUnplannedAndFourOpensExactNow)
{
    {
        // Scoped so that this form is destroyed before the setting is changed and the second form
        // is built with the new value.
        TfrmTaskList form;
        Click(form, "btnNewTask");
        EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneralUnplanned")->isChecked());
        EXPECT_TRUE(Find(form, "pnlExactDateTime")->isHidden());
        EXPECT_EQ(Find<QLabel>(form, "lblEditStatus")->text(), QStringLiteral("Creating Task"));
        QTest::keyClicks(Find<QLineEdit>(form, "edTaskSummary"), QStringLiteral("zero"));
        Click(form, "btnSaveTask");
        EXPECT_EQ(DueOf(QStringLiteral("zero")), QStringLiteral("NULL"));
    }
    tasks::default_duedatetime = 4;
    TfrmTaskList form;
    Click(form, "btnNewTask");
    EXPECT_TRUE(Find(form, "pnlGeneralDateTime")->isHidden());
    EXPECT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
    // With the default of 4 the pickers hold the stopped moment with its seconds, 14:03:27, unlike
    // the rounded 14:00 that clicking Exact shows.
    EXPECT_EQ(Find<QDateEdit>(form, "edTaskDueDate")->date(), QDate(2026, 6, 10));
    EXPECT_EQ(Find<QTimeEdit>(form, "edTaskDueTime")->time(), QTime(14, 3, 27));
    QTest::keyClicks(Find<QLineEdit>(form, "edTaskSummary"), QStringLiteral("four"));
    Click(form, "btnSaveTask");
    // The exact value is stored to the second.
    EXPECT_EQ(DueOf(QStringLiteral("four")), QStringLiteral("2026-06-10 14:03:27"));
}

TEST_F(EditorTest, ExactDateAndTimeAreStoredAsEntered)
{
    TfrmTaskList form;
    NewTask(form, QStringLiteral("exact"), "rbGeneralExact");
    EXPECT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
    // Exact mode shows what the pickers held: today and the time rounded to the granularity.
    EXPECT_EQ(Find<QTimeEdit>(form, "edTaskDueTime")->time(), QTime(14, 0));
    Find<QDateEdit>(form, "edTaskDueDate")->setDate(QDate(2027, 1, 2));
    // Seconds set in the picker are kept through the save.
    Find<QTimeEdit>(form, "edTaskDueTime")->setTime(QTime(23, 30, 15));
    Click(form, "btnSaveTask");
    EXPECT_EQ(DueOf(QStringLiteral("exact")), QStringLiteral("2027-01-02 23:30:15"));

    // "General Date" switches back; its tick is only a switch.
    NewTask(form, QStringLiteral("back"), "rbGeneralExact");
    // cbxGeneralDatetime leaves exact mode; the lines after it check that clicking Exact again
    // finds the box unticked rather than keeping its earlier state.
    auto *general = Find<QCheckBox>(form, "cbxGeneralDatetime");
    QTest::mouseClick(general, Qt::LeftButton);
    EXPECT_FALSE(Find(form, "pnlGeneralDateTime")->isHidden());
    QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralExact"), Qt::LeftButton);
    EXPECT_FALSE(general->isChecked());
    EXPECT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
}

// Checks that Edit loads summary, note, due and tag ticks from the database, and that Save
// overwrites the task and replaces its tag links.
TEST_F(EditorTest, EditLoadsTheTaskAndSaveRewritesItAndItsTags)
{
    const QString work = AddTag(QStringLiteral("work"));
    const QString home = AddTag(QStringLiteral("home"));
    const QString id = AddTask(QStringLiteral("original"), At(2026, 6, 12, 9, 15));
    // The update has no where clause and touches every task, so it runs while "original" is the
    // only one; "unplanned one" is added afterwards and has no note.
    Exec(QStringLiteral("update tasks set note='line one\nline two'"));
    Tag(id, work);
    AddTask(QStringLiteral("unplanned one"));
    TfrmTaskList form;

    // The form is built after the data is in place, so its list already contains both tasks.
    Select(form, QStringLiteral("original"));
    Click(form, "btnEdit");
    ASSERT_TRUE(form.Editing());
    EXPECT_FALSE(form.Creating());
    EXPECT_EQ(form.EditedTaskId(), id);
    EXPECT_EQ(Find<QLabel>(form, "lblEditStatus")->text(), QStringLiteral("Editing Task"));
    EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("original"));
    EXPECT_EQ(Find<QPlainTextEdit>(form, "edTaskNote")->toPlainText(), QStringLiteral("line one\nline two"));
    EXPECT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
    EXPECT_EQ(Find<QDateEdit>(form, "edTaskDueDate")->date(), QDate(2026, 6, 12));
    EXPECT_EQ(Find<QTimeEdit>(form, "edTaskDueTime")->time(), QTime(9, 15));
    // The tick comes from the tags_tasks row that Tag wrote.
    EXPECT_TRUE(form.TagsControler()->GetTag(work)->Checked());
    EXPECT_FALSE(form.TagsControler()->GetTag(home)->Checked());

    Find<QLineEdit>(form, "edTaskSummary")->setText(QStringLiteral("changed"));
    auto *note = Find<QPlainTextEdit>(form, "edTaskNote");
    note->clear();
    QTest::keyClicks(note, QStringLiteral("typed note"));
    // Swapping the ticks checks that Save removes the old link as well as adding the new one.
    form.TagsControler()->GetTag(work)->SetChecked(false);
    form.TagsControler()->GetTag(home)->SetChecked(true);
    Click(form, "btnSaveTask");
    // The due pickers were not touched, so the loaded 09:15 is written back unchanged, with zero
    // seconds.
    EXPECT_EQ(Column(QStringLiteral("select summary || '|' || duedt || '|' || note from tasks where taskid='%1'").arg(id)),
              QStringList{QStringLiteral("changed|2026-06-12 09:15:00|typed note")});
    EXPECT_EQ(Column(QStringLiteral("select tagid from tags_tasks where taskid='%1'").arg(id)), QStringList{home});
    // The list shows the new summary after the save, so the row can be found again by its new
    // text.
    EXPECT_NE(RowOfSummary(form, QStringLiteral("changed")), -1);

    // No ticks left: no tag rows left.
    Select(form, QStringLiteral("changed"));
    Click(form, "btnEdit");
    // With every tick removed, the save leaves no link at all, which the query below expects as an
    // empty column.
    form.TagsControler()->UncheckAll();
    Click(form, "btnSaveTask");
    EXPECT_TRUE(Column(QStringLiteral("select tagid from tags_tasks where taskid='%1'").arg(id)).isEmpty());

    // An unplanned task opens in general mode; choosing exact shows now, rounded.
    DoubleClickRow(form, QStringLiteral("unplanned one"));
    ASSERT_TRUE(form.Editing());
    EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("unplanned one"));
    EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneralUnplanned")->isChecked());
    QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralExact"), Qt::LeftButton);
    EXPECT_EQ(Find<QDateEdit>(form, "edTaskDueDate")->date(), QDate(2026, 6, 10));
    // With no stored due, switching to Exact shows the stopped moment rounded to 14:00, as a new
    // task does.
    EXPECT_EQ(Find<QTimeEdit>(form, "edTaskDueTime")->time(), QTime(14, 0));
}

TEST_F(EditorTest, NewTaskStartsWithTheTagOfTheSelectedTab)
{
    const QString a = AddTag(QStringLiteral("A"));
    const QString b = AddTag(QStringLiteral("B"));
    TfrmTaskList form;
    // Index 2 is the tab this test expects to carry tag B, and index 0 one that carries no tag.
    GroupTabs(form)->setCurrentIndex(2);
    NewTask(form, QStringLiteral("tagged"));
    EXPECT_TRUE(form.TagsControler()->GetTag(b)->Checked());
    EXPECT_FALSE(form.TagsControler()->GetTag(a)->Checked());
    Click(form, "btnSaveTask");
    EXPECT_EQ(Column(QStringLiteral("select tt.tagid from tags_tasks tt join tasks t on t.taskid=tt.taskid where t.summary='tagged'")),
              QStringList{b});
    // The saved task carries B, so it stays visible under the B filter.
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("tagged")}); // still filtered by B

    GroupTabs(form)->setCurrentIndex(0);
    NewTask(form, QStringLiteral("plain"));
    // On a tab without a tag the new task starts with no tick.
    EXPECT_FALSE(form.TagsControler()->GetTag(b)->Checked());
}

// Cancel drops the input. A list click asks first, and Discard drops it; closing to the tray keeps
// it (the written rule dropped it there too; input is now never dropped without a word).
TEST_F(EditorTest, CancelDropsTheInputAListClickAsksFirstAndClosingKeepsIt)
{
    AddTask(QStringLiteral("existing"));
    TfrmTaskList form;
    // The form must be shown and exposed for the click on the viewport below to land on real row
    // geometry.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    NewTask(form, QStringLiteral("cancelled"));
    Click(form, "btnCancelEdit");
    EXPECT_FALSE(form.Editing());
    EXPECT_TRUE(Find(form, "pnlEditTask")->isHidden());

    Select(form, QStringLiteral("existing"));
    Click(form, "btnEdit");
    Find<QLineEdit>(form, "edTaskSummary")->setText(QStringLiteral("not saved"));
    QTreeView *tree = TaskTree(form);
    // The answer is queued before the click that raises the question.
    FUser.SetNextAnswer(QMessageBox::Discard);
    // The click lands on the centre of row 0, column 1, moving the selection away from the task
    // being edited.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(tree->model()->index(0, 1)).center());
    // Exactly one question was shown for the unsaved input.
    EXPECT_EQ(FUser.Shown.size(), 1);
    EXPECT_FALSE(form.Editing());

    NewTask(form, QStringLiteral("closed"));
    // Closing the window keeps the editor open with its text, and nothing reaches the database.
    form.close();
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks")), QStringList{QStringLiteral("existing")});
    EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("closed"));
}

// "New" stays on while editing (it was off): with unsaved input it asks first, and Cancel keeps
// the editor as it is.
TEST_F(EditorTest, EachNewTaskGetsItsOwnIdAndNewWhileEditingAsksFirst)
{
    TfrmTaskList form;
    NewTask(form, QStringLiteral("one"));
    QTest::keyClicks(Find<QPlainTextEdit>(form, "edTaskNote"), QStringLiteral("first note"));
    // btnNewTask stays enabled during editing, so pressing it must go through the question.
    EXPECT_TRUE(Find<QToolButton>(form, "btnNewTask")->isEnabled());
    EXPECT_TRUE(Find<QToolButton>(form, "btnSaveTask")->isEnabled());
    // Cancel is queued, so the second press of New leaves the editor and its typed summary as they
    // were.
    FUser.SetNextAnswer(QMessageBox::Cancel);
    Click(form, "btnNewTask");
    EXPECT_EQ(FUser.Shown.size(), 1);
    EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("one"));
    Click(form, "btnSaveTask");
    // A second task with the same summary is saved to show that ids are not derived from the
    // summary.
    NewTask(form, QStringLiteral("one"));
    Click(form, "btnSaveTask");
    const QStringList ids = Column(QStringLiteral("select taskid from tasks"));
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where createddt is not null")), QStringLiteral("2"));
    // coalesce would yield NULL for a missing note, so the expected empty entry shows that a note
    // never typed is stored as empty text rather than as NULL.
    EXPECT_EQ(Column(QStringLiteral("select coalesce(note, 'NULL') from tasks order by note")),
              (QStringList{QString(), QStringLiteral("first note")}));
}

TEST_F(EditorTest, LongSummaryIsStoredWhole)
{
    // 40000 characters plus "end" make 40003, far longer than any visible field, checked to
    // survive loading into the editor and saving back.
    const QString longSummary = QString(40000, QLatin1Char('s')) + QStringLiteral("end");
    AddTask(longSummary);
    TfrmTaskList form;
    Select(form, longSummary);
    Click(form, "btnEdit");
    Click(form, "btnSaveTask");
    EXPECT_EQ(Value(QStringLiteral("select length(summary) from tasks")), QString::number(longSummary.size()));
}

TEST_F(EditorTest, RefusedSaveStoresNothingShowsTheReasonAndKeepsTheInput)
{
    const QString work = AddTag(QStringLiteral("work"));
    // The trigger aborts every insert into tags_tasks with the message "links refused".
    Exec(QStringLiteral("create trigger refuse_links before insert on tags_tasks begin select raise(abort, 'links refused'); end"));
    TfrmTaskList form;
    NewTask(form, QStringLiteral("half a task"));
    // Ticking a tag makes the save write a link, which the trigger then refuses.
    form.TagsControler()->GetTag(work)->SetChecked(true);
    Click(form, "btnSaveTask");
    // The task and its links go together or not at all.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("0"));
    // The refusal reaches the user as one error whose text carries the trigger's message.
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("links refused"))) << FErrors[0].toStdString();
    // After the refused save the editor stays open with the typed summary, so nothing is lost.
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("half a task"));
}

TEST_F(EditorTest, EnterOnAFocusedCheckBoxOrChoiceIsNoClick)
{
    AddTask(QStringLiteral("dated"), At(2026, 6, 12, 9, 15));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Select(form, QStringLiteral("dated"));
    Click(form, "btnEdit");
    ASSERT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
    auto *general = Find<QCheckBox>(form, "cbxGeneralDatetime");
    general->setFocus();
    // Return on the focused box does not toggle it and does not leave exact mode.
    QTest::keyClick(general, Qt::Key_Return);
    EXPECT_FALSE(general->isChecked());
    EXPECT_FALSE(Find(form, "pnlExactDateTime")->isHidden());
    EXPECT_TRUE(form.Editing()); // "New" is off while editing: Enter does nothing

    Click(form, "btnCancelEdit");
    NewTask(form, QStringLiteral("new"));
    auto *hour = Find<QRadioButton>(form, "rbGeneralHour");
    hour->setFocus();
    // Enter on a focused radio button neither checks it nor moves the choice away from the
    // unplanned one.
    QTest::keyClick(hour, Qt::Key_Enter);
    EXPECT_FALSE(hour->isChecked());
    EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneralUnplanned")->isChecked());
}

TEST_F(EditorTest, EnterStartsANewTaskAndCtrlAInTheNoteSelectsAll)
{
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    TaskTree(form)->setFocus();
    // Return on the focused list starts a new task.
    QTest::keyClick(TaskTree(form), Qt::Key_Return);
    ASSERT_TRUE(form.Editing());
    EXPECT_TRUE(form.Creating());

    auto *note = Find<QPlainTextEdit>(form, "edTaskNote");
    note->setFocus();
    note->setPlainText(QStringLiteral("first line\nsecond line"));
    // selectedText returns line breaks as U+2029, which is why the expected text uses it between
    // the two lines.
    QTest::keyClick(note, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(note->textCursor().selectedText(), QStringLiteral("first line\u2029second line"));
    // Enter inside the note is a line break, not a new task.
    QTest::keyClick(note, Qt::Key_End);
    QTest::keyClick(note, Qt::Key_Return);
    // Return in the note inserts a line break and the editor stays open.
    EXPECT_TRUE(note->toPlainText().endsWith(QLatin1Char('\n')));
}

TEST_F(EditorTest, OutOfRangeSettingsNeverReachTheArithmetic)
{
    // A granularity of 0 and night hours of 40 and -3 are outside any sensible range; the form is
    // built after they are set.
    tasks::time_granularity = 0;
    tasks::night_hours_from = 40;
    tasks::night_hours_to = -3;
    TfrmTaskList form;
    // Even at construction the time picker shows 14:03, so a granularity of 0 acts as one minute
    // instead of reaching a division.
    EXPECT_EQ(Find<QTimeEdit>(form, "edTaskDueTime")->time(), QTime(14, 3)); // rounded to whole minutes
    NewTask(form, QStringLiteral("clamped"), "rbGeneralHour");
    Click(form, "btnSaveTask");
    // 14:03 plus an hour is 15:03:00, not shifted into any night, so the out-of-range night hours
    // had no effect here.
    EXPECT_EQ(DueOf(QStringLiteral("clamped")), QStringLiteral("2026-06-10 15:03:00"));
}

// Runs each save or cancel key twice, first on a new task and then on an edited one, checking what
// is stored and that the focus returns to the list on the right row.
TEST_F(EditorTest, KeysSaveOrCancelAndTheFocusGoesBackToTheRow)
{
    const QString existing = AddTask(QStringLiteral("existing"), At(2026, 6, 12, 9, 15));
    AddTask(QStringLiteral("other"), At(2026, 6, 11, 9, 15));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");
    auto *note = Find<QPlainTextEdit>(form, "edTaskNote");

    // The field is found by object name, so a case names the widget that must hold the focus when
    // the key is sent.
    struct Case { const char *name; const char *field; Qt::Key key; Qt::KeyboardModifiers modifiers; bool saves; };
    const Case cases[] = {
        {"ctrl s in the note", "edTaskNote", Qt::Key_S, Qt::ControlModifier, true},
        {"ctrl return in the note", "edTaskNote", Qt::Key_Return, Qt::ControlModifier, true},
        {"ctrl enter in the summary", "edTaskSummary", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, true},
        {"ctrl s in the tags", "vtTags", Qt::Key_S, Qt::ControlModifier, true},
        {"enter in the summary", "edTaskSummary", Qt::Key_Return, Qt::NoModifier, true},
        {"escape in the summary", "edTaskSummary", Qt::Key_Escape, Qt::NoModifier, false},
        {"escape in the note", "edTaskNote", Qt::Key_Escape, Qt::NoModifier, false},
    };
    // New-task passes run first; edit passes then reuse the existing task, whose summary changes
    // with each saving case.
    for (const bool creating : {true, false}) {
        for (const Case &c : cases) {
            const std::string trace = std::string(c.name) + (creating ? " (new)" : " (edit)");
            // Read anew on each pass because an earlier saving edit case has renamed the existing
            // task.
            const QString before = Value(QStringLiteral("select summary from tasks where taskid='%1'").arg(existing));
            if (creating) {
                Click(form, "btnNewTask");
            } else {
                ClickRow(form, before);
                Click(form, "btnEdit");
            }
            ASSERT_TRUE(form.Editing()) << trace;
            // The case name becomes the summary, so the stored row can be counted by it
            // afterwards.
            summary->setText(QString::fromLatin1(c.name));
            note->setPlainText(QStringLiteral("typed note"));
            QWidget *field = Find(form, c.field);
            field->setFocus();
            // Escape asks about the typed text first; Discard drops it.
            if (c.key == Qt::Key_Escape)
                FUser.SetNextAnswer(QMessageBox::Discard);
            // Keypad Enter carries KeypadModifier as well as Ctrl, so that case sends the key the
            // keypad would send.
            QTest::keyClick(field, c.key, c.modifiers);
            EXPECT_FALSE(form.Editing()) << trace;
            const QString stored = QStringLiteral("select count(*) from tasks where summary='%1' and note='typed note'").arg(QString::fromLatin1(c.name));
            // A saving key stores exactly one matching row; Escape stores none.
            EXPECT_EQ(Value(stored), c.saves ? QStringLiteral("1") : QStringLiteral("0")) << trace;
            if (!creating && !c.saves) {
                // A cancelled edit leaves the existing task's summary as it was before the pass.
                EXPECT_EQ(Value(QStringLiteral("select summary from tasks where taskid='%1'").arg(existing)), before) << trace;
            }
            // Back in the list, on the row just saved.
            EXPECT_EQ(QApplication::focusWidget(), tree) << trace;
            if (c.saves) {
                // The current row is the one just saved, and the form's selected task is that
                // task.
                const int row = RowOfSummary(form, QString::fromLatin1(c.name));
                EXPECT_EQ(tree->currentIndex().row(), row) << trace;
                ASSERT_NE(form.SelectedTask(), nullptr) << trace;
                EXPECT_EQ(form.SelectedTask()->Summary.ToString(), QString::fromLatin1(c.name)) << trace;
            }
            // Tasks created in this pass are deleted so each new-task pass starts from the same
            // rows.
            if (creating && c.saves)
                Exec(QStringLiteral("delete from tasks where summary='%1'").arg(QString::fromLatin1(c.name)));
            // The list is reloaded so its rows match the database after the delete.
            Click(form, "btnRefreshTasksList");
        }
    }
}

TEST_F(EditorTest, RepeatIsChosenByKeysOrInTheCustomDialogAndStoredWithTheTask)
{
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Joins the rule with its mode; a task without a repeat row gives an empty value, as the last
    // check expects.
    auto rule = [this](const QString &summary) {
        return Value(QStringLiteral("select r.rule||' '||r.mode from task_repeats r join tasks t on t.taskid=r.taskid "
                                    "where t.summary='%1'").arg(summary));
    };
    NewTask(form, QStringLiteral("stand-up"), "rbGeneralExact");
    Find<QDateEdit>(form, "edTaskDueDate")->setDate(QDate(2026, 6, 11));
    Find<QTimeEdit>(form, "edTaskDueTime")->setTime(QTime(9, 30));
    auto *repeat = Find<QComboBox>(form, "cbTaskRepeat");
    EXPECT_EQ(repeat->accessibleName(), QStringLiteral("Repeat"));
    EXPECT_EQ(repeat->currentText(), QStringLiteral("None"));
    repeat->setFocus();
    // Two steps down from None reach Weekdays, and one step down, further on, reaches Daily.
    QTest::keyClick(repeat, Qt::Key_Down);
    QTest::keyClick(repeat, Qt::Key_Down);
    EXPECT_EQ(repeat->currentText(), QStringLiteral("Weekdays"));
    Click(form, "btnSaveTask");
    EXPECT_EQ(rule(QStringLiteral("stand-up")), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR calendar"));
    const QModelIndex row = TaskTree(form)->model()->index(RowOfSummary(form, QStringLiteral("stand-up")), colSummary);
    // The list model flags a repeating task, and the tooltip ends with the rule in words.
    EXPECT_TRUE(row.data(TtasksListModel::RepeatsRole).toBool());
    EXPECT_TRUE(row.data(Qt::ToolTipRole).toString().endsWith(QStringLiteral("REPEATS:\nevery weekday")));

    // Opened again it shows its rule; Custom... takes it to the dialog, driven by mouse and keys.
    Select(form, QStringLiteral("stand-up"));
    Click(form, "btnEdit");
    EXPECT_EQ(repeat->currentText(), QStringLiteral("Weekdays"));
    QString words;
    // The queued handler runs the dialog in place of a modal loop and returns the dialog's result,
    // so the test can drive it with mouse and keys.
    FUser.SetNextDialogHandler([&](QDialog *dialog) {
        dialog->show();
        EXPECT_EQ(Find<QComboBox>(*dialog, "cbRepeatFrequency")->currentText(), QStringLiteral("weeks"));
        for (const char *day : {"cbxRepeatMonday", "cbxRepeatThursday", "cbxRepeatFriday"})
            EXPECT_TRUE(Find<QCheckBox>(*dialog, day)->isChecked()) << day;
        auto *interval = Find<QSpinBox>(*dialog, "sbRepeatInterval");
        interval->setFocus();
        // One step up takes the interval from 1 to 2.
        QTest::keyClick(interval, Qt::Key_Up);
        // Clicking Tuesday, Wednesday and Friday unticks them, leaving Monday and Thursday from
        // the weekday rule.
        for (const char *day : {"cbxRepeatTuesday", "cbxRepeatWednesday", "cbxRepeatFriday"})
            QTest::mouseClick(Find<QCheckBox>(*dialog, day), Qt::LeftButton);
        QTest::mouseClick(Find<QRadioButton>(*dialog, "rbRepeatEndCount"), Qt::LeftButton);
        auto *count = Find<QSpinBox>(*dialog, "sbRepeatCount");
        count->setFocus();
        // Ctrl+A selects the spin box text so typing 5 replaces it instead of appending.
        QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(count, QStringLiteral("5"));
        words = Find<QLabel>(*dialog, "lblRepeatWords")->text();
        QTest::mouseClick(Find<QPushButton>(*dialog, "btnRepeatOk"), Qt::LeftButton);
        return dialog->result();
    });
    repeat->setFocus();
    // End picks the last entry, Custom..., which opens the dialog handled above.
    QTest::keyClick(repeat, Qt::Key_End);
    EXPECT_EQ(words, QStringLiteral("Repeats every 2 weeks on Mon, Thu, 5 times"));
    EXPECT_EQ(repeat->currentText(), QStringLiteral("Custom: every 2 weeks on Mon, Thu, 5 times"));
    Click(form, "btnSaveTask");
    // The dialog's choices become the stored rule: interval 2, Monday and Thursday, 5 occurrences,
    // still in calendar mode.
    EXPECT_EQ(rule(QStringLiteral("stand-up")), QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH;COUNT=5 calendar"));

    // A cancelled dialog leaves the choice as it was; None takes the rule away.
    NewTask(form, QStringLiteral("water the plants"));
    repeat->setFocus();
    QTest::keyClick(repeat, Qt::Key_Down);
    // The mode is switched to after-done and then cancelled, so neither the mode nor the Custom
    // entry is kept.
    FUser.SetNextDialogHandler([](QDialog *dialog) {
        dialog->show();
        QTest::mouseClick(Find<QRadioButton>(*dialog, "rbRepeatAfterDone"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(*dialog, "btnRepeatCancel"), Qt::LeftButton);
        return dialog->result();
    });
    QTest::keyClick(repeat, Qt::Key_End);
    // The earlier choice of Daily stays in the box after the cancelled dialog.
    EXPECT_EQ(repeat->currentText(), QStringLiteral("Daily"));
    Click(form, "btnSaveTask");
    EXPECT_EQ(rule(QStringLiteral("water the plants")), QStringLiteral("FREQ=DAILY calendar"));
    Select(form, QStringLiteral("water the plants"));
    Click(form, "btnEdit");
    repeat->setFocus();
    // Home goes back to None, and saving then removes the task's repeat row.
    QTest::keyClick(repeat, Qt::Key_Home);
    Click(form, "btnSaveTask");
    EXPECT_EQ(rule(QStringLiteral("water the plants")), QString());
}

// The due row and the tags by the keys alone: the arrows choose among the presets, "Exact" takes
// the keys to the date, "General Date" back to the presets; the tag checklist starts at its first row.
TEST_F(EditorTest, DueChoicesAndTagsWorkFromTheKeyboard)
{
    const QString home = AddTag(QStringLiteral("Home"));
    AddTag(QStringLiteral("Work"));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    Click(form, "btnNewTask");
    auto *unplanned = Find<QRadioButton>(form, "rbGeneralUnplanned");
    ASSERT_TRUE(unplanned->isChecked());
    // The focus arrives as by Tab, the way a keyboard user would reach the choices.
    unplanned->setFocus(Qt::TabFocusReason);
    // Each Right arrow both checks the next preset and moves the focus onto it.
    for (const char *next : {"rbGeneralHour", "rbGeneral4Hours", "rbGeneralTomorrow"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        EXPECT_TRUE(Find<QRadioButton>(form, next)->isChecked()) << next;
        EXPECT_EQ(QApplication::focusWidget(), Find(form, next)) << next;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneral4Hours")->isChecked());
    // Two Rights from 4 hours pass Tomorrow and reach Exact, which shows the pickers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_TRUE(Find(form, "pnlExactDateTime")->isVisible());
    auto *date = Find<QDateEdit>(form, "edTaskDueDate");
    // QTRY waits because the focus reaches the date picker only after the event loop runs.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(date));

    // Back from the date in one key; or Tab, through the sections of the date and the time, to
    // "General Date", and Space.
    QTest::keyClick(date, Qt::Key_G, Qt::AltModifier);
    EXPECT_TRUE(Find(form, "pnlGeneralDateTime")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(unplanned));
    QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralExact"), Qt::LeftButton);
    date->setFocus(Qt::TabFocusReason);
    auto *general = Find<QCheckBox>(form, "cbxGeneralDatetime");
    // At most 12 Tabs are pressed, so a broken tab order fails the assertion below instead of
    // looping forever.
    for (int i = 0; i < 12 && QApplication::focusWidget() != general; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), general);
    // Space on the box switches back to the presets and puts the focus on the unplanned choice, as
    // Alt+G does.
    QTest::keyClick(general, Qt::Key_Space);
    EXPECT_TRUE(Find(form, "pnlGeneralDateTime")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), static_cast<QWidget *>(unplanned));

    // Into the tags from the note: Space ticks the first tag.
    auto *note = Find<QPlainTextEdit>(form, "edTaskNote");
    note->setFocus(Qt::TabFocusReason);
    // Tab in the note moves the focus on to the tag list instead of typing a tab character.
    QTest::keyClick(note, Qt::Key_Tab);
    auto *tags = Find<QTreeView>(form, "vtTags");
    ASSERT_EQ(QApplication::focusWidget(), tags);
    // The tag list starts on its first row, which this test expects to be Home.
    EXPECT_EQ(tags->currentIndex().row(), 0);
    // Space ticks the current tag row.
    QTest::keyClick(tags, Qt::Key_Space);
    EXPECT_TRUE(form.TagsControler()->GetTag(home)->Checked());
}
