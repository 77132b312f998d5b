// Typed input in the task editor is never dropped without a word: every way that would drop it
// asks "Save changes to this task?" and does what the answer says, hiding the window keeps it, and
// an end the user did not choose (the terminate command, a system end) keeps it as a draft that the
// next start offers.
#include "qor_clock.h"
#include "qor_platform.h"
#include "tasks_db.h"
#include "tasks_draft.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <functional>
#include <sys/stat.h>

// Fixture for the editor tests. The clock is stopped at one moment, and the helpers type, click
// and count the save question as a user would meet them.
class UnsavedEditTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        StopClock(At(2026, 6, 10, 14, 3, 27));
    }

    static void Show(TfrmTaskList &form)
    {
        form.show();
        form.activateWindow();
        // Key clicks sent before the window is active may not reach it, so each test waits here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    static void Click(TfrmTaskList &form, const char *button)
    {
        QTest::mouseClick(Find<QToolButton>(form, button), Qt::LeftButton);
    }
    static QLineEdit *Summary(TfrmTaskList &form) { return Find<QLineEdit>(form, "edTaskSummary"); }
    static void TypeOver(QWidget *box, const QString &text)
    {
        box->setFocus();
        // Ctrl+A selects what the box holds, so the typed text replaces it. For example, 'a typed'
        // replaces 'a' rather than following it.
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(box, text);
    }
    QString SummaryOf(const QString &id)
    {
        // Reads one stored summary by id. The tests expect an empty string for a task that is
        // gone.
        return Value(QStringLiteral("select summary from tasks where taskid='%1'").arg(id));
    }
    int Questions() const
    {
        int count = 0;
        for (const QString &shown : FUser.Shown)
            count += shown.endsWith(QLatin1String("|Save changes to this task?")) ? 1 : 0;
        return count;
    }

    // Runs the program's loop until something ends it; false when nothing did within `msecs`.
    static bool EndsWithin(int msecs, const std::function<void()> &action)
    {
        // The action is queued so that it runs inside exec below. An exit asked for before any
        // loop runs has no effect, so the loop would then wait for the watchdog.
        QTimer::singleShot(0, qApp, action);
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // The watchdog ends the loop with 1. A loop still running after `msecs` therefore reads as
        // not ended, while an end the program asks for must give 0.
        QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        watchdog.start(msecs);
        return QCoreApplication::exec() == 0;
    }
};

TEST_F(UnsavedEditTest, EveryWayThatWouldDropTheInputAsksAndFollowsTheAnswer)
{
    struct Way
    {
        const char *name;
        std::function<void(TfrmTaskList &)> act;
        // After Save or Discard: editing which task (summary as stored), or none.
        const char *thenEditing;
    };
    // thenEditing nullptr means the editor closes; an empty string means a new empty task is being
    // created; "b" means b is being edited.
    const Way ways[] = {
        {"a click on another row", [](TfrmTaskList &form) { ClickRow(form, QStringLiteral("b")); }, nullptr},
        {"a click on the edited row", [](TfrmTaskList &form) { ClickRow(form, QStringLiteral("a")); }, nullptr},
        {"Edit Task from the menu of another row",
         [](TfrmTaskList &form) {
             // A right click selects the row under the mouse; the menu opens there.
             QTreeView *tree = TaskTree(form);
             QTest::mouseClick(tree->viewport(), Qt::RightButton, {},
                               tree->visualRect(tree->model()->index(ListedRow(form, QStringLiteral("b")), 1)).center());
             ChooseFromRowMenu(form, QStringLiteral("b"), "itTreeEditTask");
         },
         "b"},
        {"Enter on another row",
         [](TfrmTaskList &form) {
             // Down moves from the edited row to the next one, which the test expects to be b, and
             // Return opens that row for editing.
             TaskTree(form)->setFocus();
             QTest::keyClick(TaskTree(form), Qt::Key_Down);
             QTest::keyClick(TaskTree(form), Qt::Key_Return);
         },
         "b"},
        {"New", [](TfrmTaskList &form) { Click(form, "btnNewTask"); }, ""},
        {"the list menu's New Task", [](TfrmTaskList &form) { ChooseFromRowMenu(form, QStringLiteral("b"), "itTreeNewTask"); }, ""},
        {"Ctrl+Shift+Q", [](TfrmTaskList &form) { QTest::keyClick(Summary(form), Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier); },
         ""},
        {"Ctrl+N", [](TfrmTaskList &form) { QTest::keyClick(Summary(form), Qt::Key_N, Qt::ControlModifier); }, ""},
        {"Escape in the summary", [](TfrmTaskList &form) { QTest::keyClick(Summary(form), Qt::Key_Escape); }, nullptr},
        {"Escape in the note",
         [](TfrmTaskList &form) {
             auto *note = Find<QPlainTextEdit>(form, "edTaskNote");
             note->setFocus();
             QTest::keyClick(note, Qt::Key_Escape);
         },
         nullptr},
    };
    // Each answer comes with the summary a must hold afterwards: only Save stores the typed text.
    struct Answer
    {
        QMessageBox::StandardButton button;
        const char *stored; // the summary of a afterwards
    };
    const Answer answers[] = {{QMessageBox::Save, "a typed"}, {QMessageBox::Discard, "a"}, {QMessageBox::Cancel, "a"}};
    for (const Way &way : ways) {
        for (const Answer &answer : answers) {
            // The trace names the way and the answer's button value in hex. The loops run 30
            // rounds, 10 ways by 3 answers, in one test.
            SCOPED_TRACE(std::string(way.name) + ", answered " + QString::number(answer.button, 16).toStdString());
            // Each round starts from the same two tasks and no draft, so one round's leftovers
            // cannot change the next.
            Exec(QStringLiteral("delete from tasks"));
            QFile::remove(DraftFile()); // the last round's window went with its input
            const QString a = AddTask(QStringLiteral("a"), At(2026, 6, 10, 9, 0));
            AddTask(QStringLiteral("b"), At(2026, 6, 10, 10, 0));
            // Cleared so that Questions counts only this round's boxes.
            FUser.Shown.clear();
            TfrmTaskList form;
            Show(form);
            DoubleClickRow(form, QStringLiteral("a"));
            ASSERT_EQ(form.EditedTaskId(), a);
            TypeOver(Summary(form), QStringLiteral("a typed"));
            // The question only comes when the editor holds a change, so this must hold before
            // acting.
            ASSERT_TRUE(form.EditorHoldsChanges());

            // The answer is set before the act, since the question box comes up during it.
            FUser.SetNextAnswer(answer.button);
            way.act(form);
            // Every way asks exactly once, whatever the answer.
            EXPECT_EQ(Questions(), 1);
            EXPECT_EQ(SummaryOf(a), QString::fromLatin1(answer.stored));
            // Cancel leaves everything as it was: still editing a, with the typed text in the box.
            if (answer.button == QMessageBox::Cancel) {
                EXPECT_TRUE(form.Editing());
                EXPECT_EQ(form.EditedTaskId(), a);
                EXPECT_EQ(Summary(form)->text(), QStringLiteral("a typed"));
            } else if (!way.thenEditing) {
                EXPECT_FALSE(form.Editing());
            } else {
                EXPECT_TRUE(form.Editing());
                // Creating holds just when thenEditing is empty, marking a new task. The summary
                // box then shows that empty text, or b's stored summary.
                EXPECT_EQ(form.Creating(), QString::fromLatin1(way.thenEditing).isEmpty());
                EXPECT_EQ(Summary(form)->text(), QString::fromLatin1(way.thenEditing));
            }
            EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
        }
    }
}

// Only a real difference from what the editor opened with counts as a change.
TEST_F(UnsavedEditTest, NothingIsAskedWhenTheEditorHoldsWhatItWasOpenedWith)
{
    const QString tag = AddTag(QStringLiteral("Work"));
    const QString a = AddTask(QStringLiteral("a"), At(2026, 6, 10, 9, 0));
    Tag(a, tag);
    AddTask(QStringLiteral("b"));
    TfrmTaskList form;
    Show(form);
    DoubleClickRow(form, QStringLiteral("a"));
    EXPECT_FALSE(form.EditorHoldsChanges());
    // Typed and typed back is no change.
    QTest::keyClicks(Summary(form), QStringLiteral("x"));
    EXPECT_TRUE(form.EditorHoldsChanges());
    // Backspace takes the x off again, so the text equals a's stored summary and no change
    // remains.
    QTest::keyClick(Summary(form), Qt::Key_Backspace);
    EXPECT_FALSE(form.EditorHoldsChanges());
    // With no change, a click on b closes the editor without asking.
    ClickRow(form, QStringLiteral("b"));
    EXPECT_FALSE(form.Editing());

    // A tick in the tag list, a due choice, the note, Repeat and Remind each count.
    struct Change
    {
        const char *name;
        std::function<void()> make;
    };
    // Down on a focused combo box picks the next item, which differs from the item the editor
    // opened with.
    auto chooseNext = [&](const char *name) {
        auto *choice = Find<QComboBox>(form, name);
        choice->setFocus();
        QTest::keyClick(choice, Qt::Key_Down);
    };
    const Change changes[] = {
        {"tag", [&] { form.TagsControler()->GetTag(tag)->SetChecked(true); }},
        {"due choice", [&] { QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralTomorrow"), Qt::LeftButton); }},
        {"note", [&] { QTest::keyClicks(Find<QPlainTextEdit>(form, "edTaskNote"), QStringLiteral("n")); }},
        {"repeat", [&] { chooseNext("cbTaskRepeat"); }},
        {"remind", [&] { chooseNext("cbxRemind"); }},
    };
    // Each change is made on a freshly opened b and then dropped, so the changes never add up.
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        DoubleClickRow(form, QStringLiteral("b"));
        ASSERT_FALSE(form.EditorHoldsChanges());
        change.make();
        EXPECT_TRUE(form.EditorHoldsChanges());
        // Cancel drops the change without the save question; the count checked at the end stays 0.
        Click(form, "btnCancelEdit");
    }
    // Escape asks only about a change.
    DoubleClickRow(form, QStringLiteral("b"));
    // b was opened and left untouched, so Escape closes the editor without a question.
    QTest::keyClick(Summary(form), Qt::Key_Escape);
    EXPECT_FALSE(form.Editing());
    EXPECT_EQ(Questions(), 0);
}

// Hiding the window keeps a started task in the editor with all its input, through Refresh and the
// settings window, until it is saved. An empty editor still closes with the window.
TEST_F(UnsavedEditTest, HidingKeepsTheEditorAndShowingBringsItBackInEditMode)
{
    const QString tag = AddTag(QStringLiteral("Work"));
    AddTask(QStringLiteral("existing"));
    TfrmTaskList form;
    Show(form);
    Click(form, "btnNewTask");
    QTest::keyClicks(Summary(form), QStringLiteral("typed before hiding"));
    QTest::keyClicks(Find<QPlainTextEdit>(form, "edTaskNote"), QStringLiteral("its note"));
    // The tag is ticked through the tag controller, not by a click.
    form.TagsControler()->GetTag(tag)->SetChecked(true);
    QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralTomorrow"), Qt::LeftButton);

    // Closed to the tray (minimized here: this desktop has no tray) and shown again.
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.Editing());
    form.showNormal();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_TRUE(form.Editing());
    EXPECT_TRUE(form.Creating());
    // Back in edit mode: the edit panel is visible and its status label says a new task is being
    // created.
    EXPECT_TRUE(Find(form, "pnlEditTask")->isVisible());
    EXPECT_EQ(Find<QLabel>(form, "lblEditStatus")->text(), QStringLiteral("Creating Task"));
    EXPECT_EQ(Summary(form)->text(), QStringLiteral("typed before hiding"));
    EXPECT_EQ(Find<QPlainTextEdit>(form, "edTaskNote")->toPlainText(), QStringLiteral("its note"));
    EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneralTomorrow")->isChecked());

    // Neither a Refresh nor the settings window in between drops anything, the tag's tick included.
    Click(form, "btnRefreshTasksList");
    // The settings window is answered with Rejected without being shown; opening it must still
    // leave the editor and the tag's tick as they were.
    FUser.SetNextDialogHandler([](QDialog *) { return int(QDialog::Rejected); });
    Click(form, "btnSettings");
    EXPECT_TRUE(form.Editing());
    EXPECT_TRUE(form.TagsControler()->GetTag(tag)->Checked());
    EXPECT_EQ(Questions(), 0);

    Click(form, "btnSaveTask");
    // The saved row is joined to its tag link, so summary, note and tag are all checked to have
    // come through hiding, Refresh and settings.
    EXPECT_EQ(Value(QStringLiteral("select t.summary||'|'||t.note||'|'||tt.tagid from tasks t join tags_tasks tt on "
                                   "tt.taskid=t.taskid")),
              QStringLiteral("typed before hiding|its note|") + tag);

    // With nothing typed the editor closes with the window, as before.
    Click(form, "btnNewTask");
    // The window is still only hidden, but an empty new task is not kept open.
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.Editing());
}

// Saving an edit whose task another connection deleted writes the task back under its old id.
TEST_F(UnsavedEditTest, AnEditOfATaskDeletedElsewhereIsSavedAsTheTaskAgain)
{
    const QString a = AddTask(QStringLiteral("a"), At(2026, 6, 10, 9, 0));
    TfrmTaskList form;
    Show(form);
    DoubleClickRow(form, QStringLiteral("a"));
    TypeOver(Summary(form), QStringLiteral("a typed"));
    {
        TtasksDB other;
        other.SetFile(getDB().DatabasePath());
        other.Write(QStringLiteral("delete from tasks"));
    }
    Click(form, "btnSaveTask");
    EXPECT_EQ(SummaryOf(a), QStringLiteral("a typed"));
    // The list shows the task again after the save, with its new summary.
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("a typed")});
}

TEST_F(UnsavedEditTest, ExitAndClosingAskFirstAndEndOnlyWhenTheInputIsSettled)
{
    struct Case
    {
        bool byExit; // else by closing with close_minimizes off
        QMessageBox::StandardButton answer;
        bool ends;
        bool stored;
    };
    // For both Exit and closing, Save and Discard let the program end, with Save storing the typed
    // task. Cancel keeps the program running with the editor open.
    const Case cases[] = {{true, QMessageBox::Save, true, true},     {true, QMessageBox::Discard, true, false},
                          {true, QMessageBox::Cancel, false, false}, {false, QMessageBox::Save, true, true},
                          {false, QMessageBox::Discard, true, false}, {false, QMessageBox::Cancel, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.byExit ? "Exit" : "closing") + ", answered " + QString::number(c.answer, 16).toStdString());
        Exec(QStringLiteral("delete from tasks"));
        FUser.Shown.clear();
        {
            TfrmTaskList form;
            // Set after the form is made and before it is closed. With it off, as in the closing
            // cases, closing ends the program rather than hiding the window.
            tasks::close_minimizes = c.byExit;
            Show(form);
            Click(form, "btnNewTask");
            QTest::keyClicks(Summary(form), QStringLiteral("typed"));
            FUser.SetNextAnswer(c.answer);
            // A case that must end gets ten seconds. One that must not end gets one second, after
            // which the watchdog stops the loop.
            const bool ended = EndsWithin(c.ends ? 10000 : 1000, [&] {
                if (c.byExit)
                    Find<QAction>(form, "itExit")->trigger();
                else
                    form.close();
            });
            EXPECT_EQ(Questions(), 1);
            EXPECT_EQ(ended, c.ends);
            // Editing stays on exactly when the program did not end.
            EXPECT_EQ(form.Editing(), !c.ends);
        }
        // Checked after the form is gone at the end of the block: Save stored one task, and
        // Discard and Cancel stored none.
        EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary='typed'")), c.stored ? "1" : "0");
        // Settled by the user, nothing is kept for the next start; a window that goes with the input
        // still in it keeps it.
        EXPECT_EQ(QFile::exists(DraftFile()), !c.ends);
        // Removed so the next case starts with no draft.
        QFile::remove(DraftFile());
    }
}

// An end the user did not choose keeps the editor's input as a draft. The next start offers it:
// Yes restores it as it was, and No drops it. An empty editor keeps nothing.
TEST_F(UnsavedEditTest, AnEndAskedForElsewhereKeepsADraftThatTheNextStartOffers)
{
    const QString tag = AddTag(QStringLiteral("Work"));
    const QString a = AddTask(QStringLiteral("a"), At(2026, 6, 10, 9, 0));
    const QString gone = AddTask(QStringLiteral("gone"), At(2026, 6, 10, 10, 0));
    // Ends the way the terminate command and a system end do, while the editor holds input.
    auto endWhileTyping = [&](const std::function<void(TfrmTaskList &)> &type) {
        TfrmTaskList form;
        Show(form);
        type(form);
        // The end is asked for through the platform layer while the loop runs, and must end the
        // loop within ten seconds.
        ASSERT_TRUE(EndsWithin(10000, [] { qor::platform::RequestTermination(); }));
    };

    // A new task: nothing of it is stored, all of it is kept.
    endWhileTyping([&](TfrmTaskList &form) {
        Click(form, "btnNewTask");
        QTest::keyClicks(Summary(form), QStringLiteral("half typed"));
        QTest::keyClicks(Find<QPlainTextEdit>(form, "edTaskNote"), QStringLiteral("line one"));
        QTest::keyClick(Find<QPlainTextEdit>(form, "edTaskNote"), Qt::Key_Return);
        QTest::keyClicks(Find<QPlainTextEdit>(form, "edTaskNote"), QStringLiteral("line two"));
        form.TagsControler()->GetTag(tag)->SetChecked(true);
        QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralExact"), Qt::LeftButton);
        Find<QDateEdit>(form, "edTaskDueDate")->setDate(QDate(2026, 7, 1));
        // Repeat "Weekly" and Remind "15 minutes before", chosen by keys.
        for (auto [name, downs] : {std::pair{"cbTaskRepeat", 3}, std::pair{"cbxRemind", 2}}) {
            auto *choice = Find<QComboBox>(form, name);
            choice->setFocus();
            QTest::keyClick(choice, Qt::Key_Home);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(choice, Qt::Key_Down);
        }
        ASSERT_EQ(Find<QComboBox>(form, "cbTaskRepeat")->currentText(), QStringLiteral("Weekly"));
    });
    // Only the two tasks made at the start are stored; the new one lives only in the draft.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("2"));
    ASSERT_TRUE(QFile::exists(DraftFile()));

    // The next start offers it; taken, it is in the editor as it was, unsaved.
    FUser.SetNextAnswer(QMessageBox::Yes);
    {
        // The offer comes while the window is made, before it is shown. The Yes answer takes the
        // draft and removes its file.
        TfrmTaskList form;
        // One box only, the offer naming the draft's summary. The end before it asked no question.
        ASSERT_EQ(FUser.Shown.size(), 1);
        EXPECT_TRUE(FUser.Shown[0].contains(QStringLiteral("half typed"))) << FUser.Shown[0].toStdString();
        EXPECT_FALSE(QFile::exists(DraftFile()));
        ASSERT_TRUE(form.Editing());
        EXPECT_TRUE(form.Creating());
        // The restored input counts as a change, so leaving it now would ask before dropping it.
        EXPECT_TRUE(form.EditorHoldsChanges());
        EXPECT_EQ(Summary(form)->text(), QStringLiteral("half typed"));
        EXPECT_EQ(Find<QPlainTextEdit>(form, "edTaskNote")->toPlainText(), QStringLiteral("line one\nline two"));
        EXPECT_TRUE(form.TagsControler()->GetTag(tag)->Checked());
        EXPECT_EQ(form.EditorDueDate().date(), QDate(2026, 7, 1));
        EXPECT_EQ(Find<QComboBox>(form, "cbTaskRepeat")->currentText(), QStringLiteral("Weekly"));
        Click(form, "btnSaveTask");
    }
    // The stored row joins the tag link, so note, tag and exact due date all came back from the
    // draft.
    EXPECT_EQ(Value(QStringLiteral("select t.note||'|'||tt.tagid||'|'||t.duedt from tasks t join tags_tasks tt on "
                                   "tt.taskid=t.taskid where summary='half typed'")),
              QStringLiteral("line one\nline two|") + tag + QStringLiteral("|2026-07-01 14:00:00"));
    EXPECT_EQ(Value(QStringLiteral("select r.rule from task_repeats r join tasks t on t.taskid=r.taskid where summary='half typed'")),
              QStringLiteral("FREQ=WEEKLY"));
    EXPECT_EQ(Value(QStringLiteral("select group_concat(minutesbefore) from task_reminders r join tasks t on "
                                   "t.taskid=r.taskid where summary='half typed'")),
              QStringLiteral("15"));

    // An edit comes back as the edit of its task; one whose task was deleted meanwhile, as a new task.
    struct Edit
    {
        QString id;
        bool deletedMeanwhile;
    };
    // The first edit is of a task still there. The second edit's task is deleted between the end
    // and the next start.
    for (const Edit &edit : {Edit{a, false}, Edit{gone, true}}) {
        SCOPED_TRACE(edit.deletedMeanwhile ? "deleted meanwhile" : "still there");
        FUser.Shown.clear();
        const QString summary = SummaryOf(edit.id);
        endWhileTyping([&](TfrmTaskList &form) {
            DoubleClickRow(form, summary);
            QTest::keyClicks(Summary(form), QStringLiteral(" edited"));
        });
        // The end stored nothing: the summary is as it was before the edit.
        EXPECT_EQ(SummaryOf(edit.id), summary);
        if (edit.deletedMeanwhile)
            Exec(QStringLiteral("delete from tasks where taskid='%1'").arg(edit.id));
        FUser.SetNextAnswer(QMessageBox::Yes);
        TfrmTaskList form;
        ASSERT_TRUE(form.Editing());
        EXPECT_EQ(form.Creating(), edit.deletedMeanwhile);
        // A deleted task's edit comes back as creating, with no edited id.
        EXPECT_EQ(form.EditedTaskId(), edit.deletedMeanwhile ? QString() : edit.id);
        Click(form, "btnSaveTask");
        EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary='%1 edited'").arg(summary)), QStringLiteral("1"));
        // The deleted task's id stays absent; the saved text became a new task with its own id.
        EXPECT_EQ(SummaryOf(edit.id), edit.deletedMeanwhile ? QString() : summary + QStringLiteral(" edited"));
    }

    // Declined, it is gone; with nothing in the editor, an end keeps nothing.
    endWhileTyping([&](TfrmTaskList &form) {
        Click(form, "btnNewTask");
        QTest::keyClicks(Summary(form), QStringLiteral("not wanted"));
    });
    // No declines the offer; the draft file is removed all the same and the editor stays closed.
    FUser.SetNextAnswer(QMessageBox::No);
    {
        TfrmTaskList form;
        EXPECT_FALSE(form.Editing());
        EXPECT_FALSE(QFile::exists(DraftFile()));
    }
    // An open editor with nothing typed leaves no draft at the end.
    endWhileTyping([&](TfrmTaskList &form) { Click(form, "btnNewTask"); });
    EXPECT_FALSE(QFile::exists(DraftFile()));
}

// Every field of a draft must come back equal after a write and a read. This includes quotes,
// non-ASCII text, a carriage return, a tab, a backslash and milliseconds.
TEST(Draft, AFileIsReadBackAsWrittenAndAnythingElseIsNoDraft)
{
    QTemporaryDir dir;
    // The draft goes into a subfolder that does not exist yet, so the write must create the path
    // to succeed.
    const QString file = dir.filePath(QStringLiteral("sub/draft.json"));
    TtasksDraft draft;
    draft.Creating = false;
    draft.TaskId = QStringLiteral("AAAAAAAAAAAAAAAA");
    draft.Summary = QStringLiteral("\"quoted\" ünïcode ✓");
    draft.Note = QStringLiteral("line\r\nline\ttab\\");
    draft.TagIds = {QStringLiteral("T1"), QStringLiteral("T2")};
    draft.ExactDue = true;
    draft.DueDate = QDate(2026, 2, 28);
    draft.DueTime = QTime(23, 59, 58, 123);
    draft.Repeat = {QStringLiteral("FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"), TtasksRepeatMode::AfterDone};
    draft.RemindBefore = QList<int>{0, 15, 1440};
    ASSERT_TRUE(WriteDraft(file, draft));
    EXPECT_EQ(ReadDraft(file), draft);
    // No repeat and no reminder ahead are choices too.
    draft.Repeat = TtasksRepeat();
    draft.RemindBefore = QList<int>();
    ASSERT_TRUE(WriteDraft(file, draft));
    EXPECT_EQ(ReadDraft(file), draft);

    // A file that is not there reads as no draft.
    EXPECT_FALSE(ReadDraft(dir.filePath(QStringLiteral("missing.json"))).has_value());
    // An empty file, text that is not JSON, a JSON array and cut-off JSON each read as no draft.
    for (const QByteArray &junk : {QByteArray(), QByteArray("not json"), QByteArray("[1, 2]"), QByteArray("{\"summ")}) {
        WriteFile(file, junk);
        EXPECT_FALSE(ReadDraft(file).has_value()) << junk.toStdString();
    }

    // Larger than anyone types it is no draft, and none that large is kept.
    draft.Note = QString(MostDraftBytes, QLatin1Char('n'));
    EXPECT_FALSE(WriteDraft(file, draft));
    // A file over the limit is refused on reading too, even though it is valid JSON.
    WriteFile(file, "{\"summary\": \"" + QByteArray(MostDraftBytes, 'x') + "\"}");
    EXPECT_FALSE(ReadDraft(file).has_value());
    // A FIFO in its place never holds the start up; nor does a folder.
    const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
    // mkfifo makes a named pipe. Opening one for reading waits for a writer, so ReadDraft must
    // give no draft without waiting on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ReadDraft(fifo).has_value());
    // The temporary folder's own path is no draft either.
    EXPECT_FALSE(ReadDraft(dir.path()).has_value());
}
