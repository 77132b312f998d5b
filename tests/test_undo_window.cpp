// Undo and redo in the main window as a person works them: Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y on the
// list, the list menu's items, and the strip that a delete leaves under the list, clicked with the
// mouse. The steps run against the real database file.
#include "qor_clock.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>

// Fixture for the undo tests. Each test starts with the clock stopped at one moment, so a stored
// finish time and the strip's ten seconds depend only on what the test sets. The helpers drive the
// window through real key and mouse events.
class UndoWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The clock is stopped so a tick stores a known time that stays the same until a test
        // moves the clock. The strip test counts its ten seconds from this moment, 14:03:27.
        StopClock(At(2026, 6, 10, 14, 3, 27));
    }

    static void Show(TfrmTaskList &form)
    {
        form.show();
        form.activateWindow();
        // Key clicks sent before the window is active may not reach it, so every test waits here
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    static void Key(TfrmTaskList &form, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Focus goes to the tree first, so the shortcut is taken by the list and not by whatever
        // widget had focus, such as the editor's text box.
        TaskTree(form)->setFocus();
        QTest::keyClick(TaskTree(form), key, modifiers);
    }
    static void ClickBox(TfrmTaskList &form, const QString &summary)
    {
        QTreeView *tree = TaskTree(form);
        // Aims 10 pixels in from the left edge of the checkbox column's cell, at mid height, so
        // the click lands on the box and toggles it as a user's click would.
        const QRect cell = tree->visualRect(tree->model()->index(ListedRow(form, summary), colCheckbox));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    }
    static bool Ticked(TfrmTaskList &form, const QString &summary)
    {
        // Reads the check state from the window's own model, so it tells what the view shows, not
        // what the database holds.
        return form.ListModel()->index(ListedRow(form, summary), colCheckbox).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // Opens one of our windows from the main window's button; `use` works it and closes it.
    void RunDialog(TfrmTaskList &form, const char *button, const std::function<void(QDialog &)> &use)
    {
        // The handler is set before the button is clicked, so it is in place when the dialog comes
        // up. It shows the dialog and waits until it is active so that events reach it. It hands
        // back whatever result `use` left as the dialog's answer.
        FUser.SetNextDialogHandler([use](QDialog *dialog) {
            dialog->show();
            QApplication::setActiveWindow(dialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            use(*dialog);
            return dialog->result();
        });
        QTest::mouseClick(Find<QToolButton>(form, button), Qt::LeftButton);
    }
    QString FinishedOf(const QString &summary)
    {
        // coalesce turns a NULL finish time into the text NULL, so a cleared finish time compares
        // as a plain string.
        return Value(QStringLiteral("select coalesce(finisheddt, 'NULL') from tasks where summary='%1'").arg(summary));
    }
    // Every row of the three tables, each value as SQLite quotes it.
    QStringList Dump()
    {
        // quote() writes NULL, text and numbers each in its own form. An undo that brings back a
        // value with another type, or an empty string in place of NULL, therefore shows as a
        // difference.
        QStringList rows = Column(QStringLiteral(
            "select 'task '||quote(taskid)||'|'||quote(summary)||'|'||quote(note)||'|'||quote(createddt)||'|'||"
            "quote(duedt)||'|'||quote(finisheddt) from tasks"));
        rows << Column(QStringLiteral("select 'tag '||quote(tagid)||'|'||quote(title)||'|'||quote(color)||'|'||"
                                      "quote(image)||'|'||quote(createddt) from tags"));
        rows << Column(QStringLiteral("select 'link '||quote(tagid)||'|'||quote(taskid)||'|'||quote(createddt) from tags_tasks"));
        // A select without ORDER BY has no fixed order, so the rows are sorted before any
        // comparison. Otherwise a restored row written back in another order would fail a match.
        rows.sort();
        return rows;
    }
    // What a full reload of the database shows for the tab the window shows.
    QStringList Reloaded(TfrmTaskList &form)
    {
        // A separate list loaded straight from the file. Compared with the window's, it catches an
        // undo that changes the database but leaves the window's list stale.
        TtasksTaskList fresh;
        QTabBar *tabs = GroupTabs(form);
        // Loaded for today by the stopped clock and for the tab key held in the current tab's
        // data, so both lists are filtered alike.
        fresh.Reload(getDB(), qor::Now().date(), tabs->tabData(tabs->currentIndex()).toString());
        QStringList rows;
        // Only rows the list marks visible count, matching the view, which holds only shown rows.
        for (int row = 0; row < fresh.Count(); ++row)
            if (fresh.IsVisible(row))
                rows << fresh.TaskAt(row).Summary.ToString() + QLatin1Char('|') + fresh.TaskAt(row).TagIds.ToString();
        return rows;
    }
    static QStringList Shown(TfrmTaskList &form)
    {
        QStringList rows;
        const TtasksTaskList &list = form.TaskList();
        // The view holds only the shown rows.
        for (int row = 0; row < TaskTree(form)->model()->rowCount(); ++row) {
            // View rows skip hidden tasks and so differ from list rows. ListRow maps each view row
            // to its index in the list.
            const TtasksTask &task = list.TaskAt(form.ListModel()->ListRow(row));
            rows << task.Summary.ToString() + QLatin1Char('|') + task.TagIds.ToString();
        }
        return rows;
    }
    // Looked up by object name. Whether the strip is visible, not whether it exists, tells whether
    // it is up.
    static QWidget *Strip(TfrmTaskList &form) { return Find(form, "pnlUndoStrip"); }
    static QString StripText(TfrmTaskList &form) { return Find<QLabel>(form, "lblUndoStrip")->text(); }
};

// One tick is the step here. It is undone and redone back and forth by Ctrl+Z, Ctrl+Shift+Z,
// Ctrl+Y and the row menu's two items. The editor's own Ctrl+Z must not touch it.
TEST_F(UndoWindowTest, CtrlZTakesBackCtrlShiftZAndCtrlYDoAgainAndTheMenuDoesBoth)
{
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    Show(form);
    QAction *undo = Find<QAction>(form, "itTreeUndo");
    QAction *redo = Find<QAction>(form, "itTreeRedo");
    // With no step yet, both actions start disabled and carry their plain captions.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    EXPECT_EQ(redo->text(), QStringLiteral("Redo"));

    ClickBox(form, QStringLiteral("first"));
    // The finish time the tick stored is kept, to check that redo writes back this same value.
    const QString finished = FinishedOf(QStringLiteral("first"));
    ASSERT_NE(finished, QStringLiteral("NULL"));
    EXPECT_TRUE(undo->isEnabled());
    // Later by the clock: a redo stores the finish time the tick stored, not a new one.
    StopClock(At(2026, 6, 10, 15, 0, 0));

    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("NULL"));
    EXPECT_FALSE(Ticked(form, QStringLiteral("first")));
    // Once the only step is undone, nothing is left to undo and the step sits on the redo side.
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());

    Key(form, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), finished);
    EXPECT_TRUE(Ticked(form, QStringLiteral("first")));

    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("NULL"));
    Key(form, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), finished);

    // The row menu's items act on the last step, not on the row the menu opened on. The menu opens
    // on 'second' and changes 'first'.
    ChooseFromRowMenu(form, QStringLiteral("second"), "itTreeUndo");
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("NULL"));
    ChooseFromRowMenu(form, QStringLiteral("second"), "itTreeRedo");
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), finished);
    // After all these steps the window's list must still match a fresh load of the file.
    EXPECT_EQ(Shown(form), Reloaded(form));

    // While the editor is open, Ctrl+Z is the text box's own: the list's steps wait.
    QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");
    QTest::keyClicks(summary, QStringLiteral("typed"));
    // With the editor open, the list's Undo is disabled so its steps cannot run under the editor.
    EXPECT_FALSE(undo->isEnabled());
    // One Ctrl+Z in the box empties it, and the ticked task keeps its finish time.
    QTest::keyClick(summary, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(summary->text(), QString());
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), finished);
    QTest::mouseClick(Find<QToolButton>(form, "btnCancelEdit"), Qt::LeftButton);
    // Cancelling the editor gives the list's Undo back.
    EXPECT_TRUE(undo->isEnabled());
    // FErrors collects the error messages the window reported; none are expected here.
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UndoWindowTest, ADeleteLeavesAStripForTenSecondsWhoseButtonBringsTheTasksBack)
{
    const QString tag = AddTag(QStringLiteral("Work"));
    // An explicit created time, so the restore can be checked to bring back this exact value
    // rather than a fresh one.
    const QString summaryId = AddTask(QStringLiteral("Summary"), At(2026, 6, 10, 9, 0), QDateTime(), QStringLiteral("2026-06-01 08:00:00"));
    Tag(summaryId, tag);
    for (const char *name : {"two", "three", "four"})
        AddTask(QString::fromLatin1(name), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    Show(form);
    EXPECT_FALSE(Strip(form)->isVisible());
    // Taken before the delete. An undo must return every table to exactly this, the tag link
    // included.
    const QStringList before = Dump();

    ClickRow(form, QStringLiteral("Summary"));
    QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
    ASSERT_TRUE(Strip(form)->isVisible());
    // A single deleted task is named in the strip by its summary.
    EXPECT_EQ(StripText(form), QStringLiteral("Deleted 'Summary'"));
    EXPECT_EQ(RowOfSummary(form, QStringLiteral("Summary")), -1);

    auto *button = Find<QPushButton>(form, "btnUndoStrip");
    // The button needs a non-empty accessible name so it can be announced.
    EXPECT_FALSE(button->accessibleName().isEmpty());
    QTest::mouseClick(button, Qt::LeftButton);
    // Back as it was: its id, created time and tag.
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Shown(form), Reloaded(form));
    EXPECT_FALSE(Strip(form)->isVisible());

    // Many at once, by the Delete key; the strip counts them. It stays ten seconds by the clock.
    ClickRow(form, QStringLiteral("two"));
    // Ctrl-clicks add rows to the selection, so the Delete key removes three tasks at once.
    ClickRow(form, QStringLiteral("three"), 1, Qt::ControlModifier);
    ClickRow(form, QStringLiteral("four"), 1, Qt::ControlModifier);
    Key(form, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("Summary")});
    ASSERT_TRUE(Strip(form)->isVisible());
    EXPECT_EQ(StripText(form), QStringLiteral("Deleted 3 tasks"));
    // Shown at 14:03:27, the strip must still be up at 14:03:36, nine seconds on, after the event
    // loop has run for half a second.
    StopClock(At(2026, 6, 10, 14, 3, 36));
    QTest::qWait(500);
    EXPECT_TRUE(Strip(form)->isVisible()) << "gone before ten seconds";
    // At 14:03:37, ten seconds on, the strip must hide within two seconds of waiting.
    StopClock(At(2026, 6, 10, 14, 3, 37));
    QTRY_VERIFY_WITH_TIMEOUT(!Strip(form)->isVisible(), 2000);
    // The step itself stays: Ctrl+Z still brings them back.
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Dump(), before);
    EXPECT_EQ(Shown(form), Reloaded(form));

    // Once another step comes after the delete, the strip goes: its button would undo that one.
    ClickRow(form, QStringLiteral("Summary"));
    QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
    ASSERT_TRUE(Strip(form)->isVisible());
    // Ticking a box is a new step after the delete.
    ClickBox(form, QStringLiteral("two"));
    EXPECT_FALSE(Strip(form)->isVisible());
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

// A pool that adds several tasks and a tag deleted in the settings window are each one step.
// Ctrl+Z and Ctrl+Y reach them from the list.
TEST_F(UndoWindowTest, APoolAndATagsDeleteAreUndoneAndRedoneFromTheList)
{
    const QString tag = AddTag(QStringLiteral("Work"));
    const QString task = AddTask(QStringLiteral("tagged"), At(2026, 6, 10, 9, 0));
    Tag(task, tag);
    TfrmTaskList form;
    Show(form);
    const QStringList start = Dump();

    // Two lines typed in the pool's memo become two tasks, three with the tagged one.
    RunDialog(form, "btnTasksPool", [](QDialog &pool) {
        auto *memo = Find<QPlainTextEdit>(pool, "memPool");
        memo->setFocus();
        QTest::keyClicks(memo, QStringLiteral("p1"));
        QTest::keyClick(memo, Qt::Key_Return);
        QTest::keyClicks(memo, QStringLiteral("p2"));
        QTest::mouseClick(Find<QPushButton>(pool, "btnOK"), Qt::LeftButton);
    });
    // A snapshot after the pool, to check that redo writes the same rows, ids and created times
    // included.
    const QStringList pooled = Dump();
    ASSERT_EQ(form.TaskCount(), 3);
    // One Ctrl+Z removes both pooled tasks, so the pool counts as a single step.
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Dump(), start);
    EXPECT_EQ(Shown(form), Reloaded(form));
    Key(form, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Dump(), pooled);
    EXPECT_EQ(Shown(form), Reloaded(form));

    RunDialog(form, "btnSettings", [](QDialog &settings) {
        auto *tags = Find<QTreeView>(settings, "vtTagsList");
        // Clicks the center of the first tag row; with one tag in the database, that row is Work.
        QTest::mouseClick(tags->viewport(), Qt::LeftButton, {}, tags->visualRect(tags->model()->index(0, 0)).center());
        QTest::mouseClick(Find<QPushButton>(settings, "btnDeleteTag"), Qt::LeftButton);
        QTest::mouseClick(Find<QPushButton>(settings, "btnOK"), Qt::LeftButton);
    });
    // Only the ALL tab is left, so the tag's tab went with the tag.
    ASSERT_EQ(TabCaptions(form), QStringList{QStringLiteral("ALL")});
    // Undoing the tag delete brings back the tag, its tab and its link to the task. The pooled
    // snapshot proves it.
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Dump(), pooled);
    EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("Work")}));
    EXPECT_EQ(Shown(form), Reloaded(form));
    EXPECT_EQ(form.TaskList().TaskById(task)->TagIds.ToString(), tag);
    // A second Ctrl+Z reaches past the tag delete to the pool, and everything is back to the
    // start.
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Dump(), start);
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(UndoWindowTest, AStepChangedElsewhereOrRefusedByTheDatabaseLeavesEverythingAsItIs)
{
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    Show(form);

    // The database refuses every write: the error box says so, nothing changes, the step stays.
    ClickBox(form, QStringLiteral("second"));
    getDB().ExecSQL(QStringLiteral("PRAGMA query_only = 1"));
    const QStringList ticked = Dump();
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    // Exactly one error is reported, and its text carries SQLite's readonly error.
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("readonly"))) << FErrors[0].toStdString();
    EXPECT_EQ(Dump(), ticked);
    // The window keeps the tick too, so the list and the file still agree.
    EXPECT_TRUE(Ticked(form, QStringLiteral("second")));
    getDB().ExecSQL(QStringLiteral("PRAGMA query_only = 0"));
    // The failed step is not used up: Undo is still offered once writes are allowed again.
    EXPECT_TRUE(Find<QAction>(form, "itTreeUndo")->isEnabled());

    // Another program changed the ticked task meanwhile: the user is told, and nothing is written.
    {
        // A second connection to the same file acts as the other program. It ends with the block,
        // before the undo runs.
        TtasksDB other;
        other.SetFile(getDB().DatabasePath());
        other.Write(QStringLiteral("update tasks set note='theirs' where summary='second'"));
    }
    const QStringList changed = Dump();
    // The answer for the message box is set ahead, since the undo shows one and no one is there to
    // click it.
    FUser.SetNextAnswer(QMessageBox::Ok);
    Key(form, Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(FUser.Shown.size(), 1);
    EXPECT_TRUE(FUser.Shown[0].contains(QStringLiteral("cannot be undone"))) << FUser.Shown[0].toStdString();
    // The other program's note stays. The step is dropped, so Undo is now disabled.
    EXPECT_EQ(Dump(), changed);
    EXPECT_FALSE(Find<QAction>(form, "itTreeUndo")->isEnabled());
    // The count is still the one error from the refused write. The changed task comes as a message
    // to the user, not as an error.
    EXPECT_EQ(FErrors.size(), 1);
}
