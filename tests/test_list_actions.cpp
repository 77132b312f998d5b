/*
 * Exercises the task window's actions on list rows by mouse and keyboard: ticking, date moves,
 * delete, undo and redo, the editor keys, search, tag tabs, the note hint, the bold due date, and
 * the imports and exports in the row menu. Results are checked in the database through Value and
 * Column queries, and in the list, the model and the view. ListActionsTest stops the clock so
 * finish stamps compare as text. Its helpers click a row's check cell, widen the selection with
 * Ctrl, and map a listed row back to the task the window holds. Once a search or a tab hides rows,
 * the view's rows are not the list's rows, and several tests check that each action still reaches
 * the right task.
 */
#include "qor_clock.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QTest>
#include <QToolButton>
#include <QTabBar>
#include <QTreeView>
#include <functional>

// Fixture for the list tests; it adds helpers that work through the view's rows rather than
// through the list's indexes.
class ListActionsTest : public UiTest
{
protected:
    // Runs the base fixture's setup first, then fixes the time that every tick in these tests
    // stores.
    void SetUp() override
    {
        UiTest::SetUp();
        // The clock stands at 14:03:27, so every tick stores this exact stamp, and the date moves
        // can be seen to drop the minutes and seconds.
        StopClock(At(2026, 6, 10, 14, 3, 27));
    }
    // A Ctrl+click on column 1 adds the row to the selection, or takes it out, without clearing
    // the other selected rows.
    void AddToSelection(TfrmTaskList &form, const QString &summary) { ClickRow(form, summary, 1, Qt::ControlModifier); }
    // Clicks the check cell of the row listed with that summary, as a person ticks a task.
    void ClickBox(TfrmTaskList &form, const QString &summary)
    {
        QTreeView *tree = TaskTree(form);
        // ListedRow gives the view row; the click lands 10 pixels inside the cell's left edge
        // rather than at its centre.
        const QRect cell = tree->visualRect(tree->model()->index(ListedRow(form, summary), colCheckbox));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    }
    // Returns the task the window holds for the listed row with that summary, so tests can compare
    // it with SelectedTask by address.
    const TtasksTask *TaskOf(TfrmTaskList &form, const QString &summary)
    {
        // The view row is mapped to the list's row by ListRow before TaskAt, because the view
        // holds only the rows that are shown.
        return &form.TaskList().TaskAt(form.ListModel()->ListRow(ListedRow(form, summary)));
    }
    QAction *Item(TfrmTaskList &form, const char *name) { return Find<QAction>(form, name); }
    // Reads a task's finish stamp by its summary, straight from the database.
    QString FinishedOf(const QString &summary)
    {
        // coalesce turns a missing finish stamp into the text NULL, so an open task compares as a
        // string; the summary is pasted into the SQL text, so the summaries passed here contain no
        // quotes.
        return Value(QStringLiteral("select coalesce(finisheddt, 'NULL') from tasks where summary='%1'").arg(summary));
    }
};

// A tick stores the stamp and restyles the row in place, with no model reset and no move; a second
// tick reopens the task. After a refresh, the finished task moves behind the open ones.
TEST_F(ListActionsTest, TickingFinishesInPlaceAndClearingReopens)
{
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    // The tester checks every change the model makes against the item model rules, and the fatal
    // mode ends the test at the first breach.
    QAbstractItemModelTester tester(form.ListModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Counts model resets, so the test can show that a tick changes the row in place and does not
    // reload the list.
    QSignalSpy resets(form.ListModel(), &QAbstractItemModel::modelReset);

    const QStringList asListed{QStringLiteral("first"), QStringLiteral("second")};
    // "first" has the earlier due time and is listed above "second", so it stays at row 0 for the
    // style checks below.
    ClickBox(form, QStringLiteral("first"));
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("2026-06-10 14:03:27"));
    // No reload, no move: the row turns silver and struck out where it is.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(ListedSummaries(form), asListed);
    EXPECT_TRUE(TaskOf(form, QStringLiteral("first"))->Done());
    const QModelIndex summary = form.ListModel()->index(0, colSummary);
    EXPECT_TRUE(summary.data(Qt::FontRole).value<QFont>().strikeOut());
    EXPECT_EQ(summary.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(192, 192, 192));
    EXPECT_EQ(form.ListModel()->index(0, colCheckbox).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    // A wrong tick is undone where it happened.
    ClickBox(form, QStringLiteral("first"));
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("NULL"));
    EXPECT_EQ(ListedSummaries(form), asListed);
    // Ticked once more so that the refresh below has a finished task to move.
    ClickBox(form, QStringLiteral("first"));
    EXPECT_EQ(ListedSummaries(form), asListed);

    // After a reload the finished task moves behind the open ones; clearing its box reopens it.
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    // After the refresh, "first" is listed after "second" although it is due an hour earlier,
    // because finished tasks go behind open ones.
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    ClickBox(form, QStringLiteral("first"));
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("NULL"));
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("second"), QStringLiteral("first")}));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(ListedSummaries(form), asListed);

    // From the keyboard: Space on the focused row, whichever cell holds the focus.
    QTreeView *tree = TaskTree(form);
    tree->setFocus();
    // The current cell is in the summary column, not the check column, to show that Space ticks
    // the focused row from any cell.
    tree->setCurrentIndex(tree->model()->index(1, colSummary));
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(FinishedOf(QStringLiteral("second")), QStringLiteral("2026-06-10 14:03:27"));
}

// A move from the row menu gives every selected task the same due date, a finished task included,
// while tasks that are not selected keep theirs.
TEST_F(ListActionsTest, MovesGiveEverySelectedTaskTheSameDueDate)
{
    for (const char *summary : {"a", "b", "c", "d"})
        AddTask(QString::fromLatin1(summary), At(2026, 6, 10, 9, 0));
    // A finished task with no due date; moving it gives it one like the others.
    const QString done = AddTask(QStringLiteral("done"), QDateTime(), At(2026, 6, 10, 8, 0));
    TfrmTaskList form;
    // The form is never shown, yet Ctrl+clicks still select rows and SelectedIds keeps them in the
    // order they were clicked.
    for (const char *summary : {"c", "a", "done"})
        AddToSelection(form, QString::fromLatin1(summary));
    // The finished task can be selected too, making three.
    ASSERT_EQ(form.SelectedIds().size(), 3);
    EXPECT_EQ(form.SelectedIds()[0], TaskOf(form, QStringLiteral("c"))->Id.ToString()); // in the order they were selected
    auto idOf = [&](const char *summary) { return TaskOf(form, QString::fromLatin1(summary))->Id.ToString(); };
    // Ctrl+click takes a row out and puts it back at the end; the others keep their order.
    AddToSelection(form, QStringLiteral("a"));
    EXPECT_EQ(form.SelectedIds(), (QStringList{idOf("c"), idOf("done")}));
    AddToSelection(form, QStringLiteral("a"));
    EXPECT_EQ(form.SelectedIds(), (QStringList{idOf("c"), idOf("done"), idOf("a")}));

    // From 14:03:27, the move to tomorrow gives "c", "done" and "a" the next day at 14:00:00,
    // keeping the hour but dropping the minutes and seconds, while "b" and "d" keep 09:00:00.
    ChooseFromRowMenu(form, QStringLiteral("a"), "itDatemoveTomorrow");
    EXPECT_EQ(Column(QStringLiteral("select summary || '=' || coalesce(duedt, 'NULL') from tasks order by summary")),
              (QStringList{QStringLiteral("a=2026-06-11 14:00:00"), QStringLiteral("b=2026-06-10 09:00:00"),
                           QStringLiteral("c=2026-06-11 14:00:00"), QStringLiteral("d=2026-06-10 09:00:00"),
                           QStringLiteral("done=2026-06-11 14:00:00")}));
    EXPECT_TRUE(form.SelectedIds().isEmpty()); // the reload ends the selection

    struct Case { const char *item; const char *due; };
    // From 14:03:27, Immediately gives 15:00:00, Today gives 18:00:00, and Unplanned clears the
    // due date.
    const Case cases[] = {
        {"itDatemoveImmediately", "2026-06-10 15:00:00"},
        {"itDatemoveToday", "2026-06-10 18:00:00"},
        {"itDatemoveUnplanned", "NULL"},
    };
    for (const Case &c : cases) {
        // Each move's reload clears the selection, so "b" and "d" are Ctrl+clicked in again for
        // every case.
        AddToSelection(form, QStringLiteral("b"));
        AddToSelection(form, QStringLiteral("d"));
        ChooseFromRowMenu(form, QStringLiteral("b"), c.item);
        // distinct returns one row only when "b" and "d" got the same due date.
        EXPECT_EQ(Column(QStringLiteral("select distinct coalesce(duedt, 'NULL') from tasks where summary in ('b','d')")),
                  QStringList{QString::fromLatin1(c.due)})
            << c.item;
    }
    // Unplanned tasks sort after every dated open task.
    QStringList dated = ListedSummaries(form).mid(0, 2);
    // After the last case "b" and "d" are unplanned, so "a" and "c" are the first two rows; they
    // are sorted because they share a due time and their order between them is not checked.
    dated.sort();
    EXPECT_EQ(dated, (QStringList{QStringLiteral("a"), QStringLiteral("c")}));
}

// Every selected task goes at once (it used to be only the upper one); the strip under the list
// brings them back.
TEST_F(ListActionsTest, DeleteRemovesEverySelectedTask)
{
    // Each task is due an hour after the one before, so ordering by due date lists them top to
    // bottom.
    AddTask(QStringLiteral("top"), At(2026, 6, 10, 9, 0));
    const QString middle = AddTask(QStringLiteral("middle"), At(2026, 6, 10, 10, 0));
    const QString bottom = AddTask(QStringLiteral("bottom"), At(2026, 6, 10, 11, 0));
    // The tag row for "middle" is the single tags_tasks row that the check below counts after the
    // delete.
    Tag(middle, QStringLiteral("SOMETAGaaaaaaaaa"));
    TfrmTaskList form;
    // Two rows are selected, and the Delete button must remove both of them.
    AddToSelection(form, QStringLiteral("bottom"));
    AddToSelection(form, QStringLiteral("middle"));
    QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks order by duedt")), QStringList{QStringLiteral("top")});
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("top")});
    // Its tag rows stay behind, without effect.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks")), QStringLiteral("1"));
}

// The buttons and menu items that act on a selection are off until a row is selected and go off
// again after a refresh. New, Save and Cancel follow edit mode.
TEST_F(ListActionsTest, EnabledStatesFollowSelectionAndEditMode)
{
    AddTask(QStringLiteral("one"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("two"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto button = [&](const char *name) { return Find<QToolButton>(form, name); };
    // The items that need a selection are listed once and checked in both states by the lambda
    // below.
    const char *selectionItems[] = {"itTreeEditTask", "itTreeDeleteTask", "itDatemoveImmediately", "itDatemoveToday",
                                    "itDatemoveTomorrow", "itDatemoveUnplanned"};
    auto expectSelectionControls = [&](bool enabled) {
        EXPECT_EQ(button("btnEdit")->isEnabled(), enabled);
        EXPECT_EQ(button("btnDeleteTask")->isEnabled(), enabled);
        for (const char *item : selectionItems)
            EXPECT_EQ(Item(form, item)->isEnabled(), enabled) << item;
    };
    expectSelectionControls(false);
    EXPECT_TRUE(button("btnNewTask")->isEnabled());
    EXPECT_FALSE(button("btnSaveTask")->isEnabled());
    EXPECT_FALSE(button("btnCancelEdit")->isEnabled());
    // isVisibleTo checks the button against the form, so it counts as hidden whatever the window
    // system does with the form.
    EXPECT_FALSE(button("btnMarkAsRead")->isVisibleTo(&form));

    // A right click selects the row under the mouse.
    QTreeView *tree = TaskTree(form);
    // The right click lands on view row 1, column 1, which is "two", the later of the two due
    // times.
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualRect(tree->model()->index(1, 1)).center());
    EXPECT_EQ(form.SelectedTask(), TaskOf(form, QStringLiteral("two")));
    expectSelectionControls(true);

    // The refresh clears the selection, so every control that needs one goes off again.
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    expectSelectionControls(false);

    // "New" stays on while editing (it was off): it asks before it drops unsaved input.
    QTest::mouseClick(button("btnNewTask"), Qt::LeftButton);
    // Clicking New entered edit mode, yet New, its list item and its tray item all stay on.
    EXPECT_TRUE(button("btnNewTask")->isEnabled());
    EXPECT_TRUE(Item(form, "itTreeNewTask")->isEnabled());
    EXPECT_TRUE(Item(form, "itTrayNewTask")->isEnabled());
    // Save and Cancel come on only while the editor is open.
    EXPECT_TRUE(button("btnSaveTask")->isEnabled());
    EXPECT_TRUE(button("btnCancelEdit")->isEnabled());
}

// With the database refusing writes, each tick, move and delete is logged once and shown once as
// an error, and the list goes back to what is stored.
TEST_F(ListActionsTest, RefusedWritesAreLoggedShownAndTheListShowsTheStoredState)
{
    AddTask(QStringLiteral("locked"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("other"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    getDB().ExecSQL(QStringLiteral("PRAGMA query_only = 1")); // the database refuses every write from here on
    const QString refused = QStringLiteral("attempt to write a readonly database");

    ClickBox(form, QStringLiteral("locked"));
    // The failed write gives exactly one log line with the "(X) EtasksSQLError: " prefix and the
    // driver's text, and exactly one error shown to the person.
    ASSERT_EQ(FLogLines.size(), 1);
    EXPECT_TRUE(FLogLines[0].contains(QStringLiteral("(X) EtasksSQLError: ") + refused));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains(refused)) << FErrors[0].toStdString();
    EXPECT_EQ(FinishedOf(QStringLiteral("locked")), QStringLiteral("NULL"));
    // The tick goes back: nothing was stored.
    EXPECT_FALSE(TaskOf(form, QStringLiteral("locked"))->Done());
    // The model's check state is back to unchecked, so the row no longer shows a tick that was
    // never stored.
    EXPECT_EQ(form.ListModel()->index(ListedRow(form, QStringLiteral("locked")), colCheckbox).data(Qt::CheckStateRole).toInt(),
              Qt::Unchecked);

    // Moves and deletes say so too, and change nothing.
    FErrors.clear();
    // Errors are counted per action, so the list is cleared before the move and again before the
    // delete.
    AddToSelection(form, QStringLiteral("locked"));
    AddToSelection(form, QStringLiteral("other"));
    ChooseFromRowMenu(form, QStringLiteral("other"), "itDatemoveUnplanned");
    EXPECT_EQ(FErrors.size(), 1);
    // No task is unplanned, so the refused move stored no due date at all.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where duedt is null")), QStringLiteral("0"));
    FErrors.clear();
    QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
    EXPECT_EQ(FErrors.size(), 1);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("2"));
    // The window still holds both tasks after the refused delete.
    EXPECT_EQ(form.TaskCount(), 2);
}

// On the list, Enter, keypad Enter and F2 edit the selected task, Escape returns to the list, the
// Menu key and Shift+F10 open the row menu at the row, and Delete deletes.
TEST_F(ListActionsTest, KeysOnTheListEditDeleteAndOpenTheMenu)
{
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    AddTask(QStringLiteral("third"), At(2026, 6, 10, 11, 0));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    tree->setFocus();
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");

    // Down selects a row; Enter or F2 on it edits that task; Escape goes back to the list.
    while (form.SelectedTask() != TaskOf(form, QStringLiteral("second")) && tree->currentIndex().row() < 2)
        QTest::keyClick(tree, Qt::Key_Down);
    // The loop above presses Down until "second" is selected, but stops once the current row
    // reaches 2, so a failure cannot loop forever.
    ASSERT_EQ(form.SelectedTask(), TaskOf(form, QStringLiteral("second")));
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}) {
        // The keypad's Enter key arrives with KeypadModifier, as it does from a real keypad.
        QTest::keyClick(tree, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        EXPECT_TRUE(form.Editing()) << key;
        EXPECT_FALSE(form.Creating()) << key;
        EXPECT_EQ(summary->text(), QStringLiteral("second")) << key;
        // Escape goes to whichever editor widget has the focus; focus must then return to the
        // tree.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(form.Editing()) << key;
        EXPECT_EQ(QApplication::focusWidget(), tree) << key;
    }
    EXPECT_EQ(form.SelectedTask(), TaskOf(form, QStringLiteral("second")));

    // The Menu key and Shift+F10 open the row's menu at the row.
    QMenu *menu = Find<QMenu>(form, "tasklist_popup");
    // For each key, the menu's top-left corner, mapped into the viewport, must fall inside the row
    // of the selected task rather than at the mouse.
    for (auto [key, modifiers] : {std::pair{Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        QTest::keyClick(tree, key, modifiers);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu)) << key;
        const QRect row = tree->visualRect(tree->model()->index(ListedRow(form, QStringLiteral("second")), colSummary));
        EXPECT_TRUE(row.contains(tree->viewport()->mapFromGlobal(menu->pos()))) << key;
        EXPECT_TRUE(Item(form, "itTreeEditTask")->isEnabled());
        // Hidden by hand, so the next key opens the menu afresh and the exposure wait means
        // something.
        menu->hide();
    }

    // Delete does what the "Delete" button does.
    QTest::keyClick(tree, Qt::Key_Delete);
    // "second" was still selected after the editing rounds, so Delete removed it from the list and
    // the database.
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks order by duedt")),
              (QStringList{QStringLiteral("first"), QStringLiteral("third")}));
    // With nothing selected, Delete deletes nothing and Enter starts a new task.
    QTest::keyClick(tree, Qt::Key_Delete);
    // The delete leaves nothing selected, so a second Delete removes nothing and Return starts a
    // new task instead of editing.
    EXPECT_EQ(form.TaskCount(), 2);
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(form.Creating());
}

// A note of 300 lines still gives a hint that fits on the screen, cut down so that the due date at
// its end still shows.
TEST_F(ListActionsTest, AHintOfAManyLinedNoteFitsOnTheScreen)
{
    const QString id = AddTask(QStringLiteral("long note"), At(2026, 6, 10, 18, 0));
    QStringList note;
    // 300 lines, far more than fit in the 32 the hint may hold.
    for (int i = 0; i < 300; ++i)
        note << QStringLiteral("line %1").arg(i);
    // The note goes in by SQL; its lines contain no quotes, so pasting them into the statement is
    // enough.
    Exec(QStringLiteral("update tasks set note='%1' where taskid='%2'").arg(note.join(QLatin1Char('\n')), id));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeView *tree = TaskTree(form);
    // The mouse rests on the row: the platform asks for its hint.
    const QPoint at = tree->visualRect(tree->model()->index(0, colSummary)).center();
    QTest::mouseMove(tree->viewport(), at);
    // Moving the mouse does not send a tooltip request here, so the event the platform would send
    // is built by hand with the local and global positions.
    QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
    QApplication::sendEvent(tree->viewport(), &help);
    QLabel *tip = nullptr;
    // Qt shows tooltips in a top-level widget of class QTipLabel, which the loop looks for until
    // one is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = qobject_cast<QLabel *>(w);
        return tip != nullptr;
    }));
    // Fewer than 32 line breaks, and the text still ends with the due part, so the note is what
    // gets cut.
    EXPECT_LT(tip->text().count(QLatin1Char('\n')), 32);
    EXPECT_TRUE(tip->text().endsWith(QStringLiteral("DUE DATETIME:\n6/10/26 6:00:00 PM"))) << tip->text().toStdString();
    // The hint's preferred height must stay below the height available on the tree's screen.
    EXPECT_LT(tip->sizeHint().height(), tree->screen()->availableGeometry().height());
    tip->hide();
}

// In three locales, the due date of a notified row is bold and its whole text fits in the cell, so
// the style never elides it.
TEST_F(ListActionsTest, AnAnnouncedRowShowsItsWholeDueDateInBold)
{
    struct Locale { const char *name; QLocale locale; };
    // The C locale, a US locale and a German locale give different date and time formats, and each
    // is tried with the same rows.
    const Locale locales[] = {{"C", QLocale::c()},
                              {"en_US", QLocale(QLocale::English, QLocale::UnitedStates)},
                              {"de_DE", QLocale(QLocale::German, QLocale::Germany)}};
    // Every month, at 23:58:58 and 10:58:58, so the longest month texts and both halves of the day
    // are each measured.
    for (int month = 1; month <= 12; ++month) {
        AddTask(QStringLiteral("pm %1").arg(month), At(2027, month, 28, 23, 58, 58));
        AddTask(QStringLiteral("am %1").arg(month), At(2027, month, 28, 10, 58, 58));
    }
    for (const Locale &l : locales) {
        // Set before the form is built, so a new form per locale formats its dates with it.
        QLocale::setDefault(l.locale);
        TfrmTaskList form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTreeView *tree = TaskTree(form);
        // Each task is marked as notified, which makes its due cell bold; the loop below asserts
        // that for every row.
        for (int row = 0; row < form.TaskCount(); ++row)
            form.MarkNotified(form.TaskList().TaskAt(row).Id);
        // The style elides an item's text wider than its cell less its margins.
        const int margins = 2 * (tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1);
        for (int row = 0; row < form.TaskCount(); ++row) {
            const QModelIndex due = form.ListModel()->index(row, colDueDate);
            const QFont font = due.data(Qt::FontRole).value<QFont>();
            ASSERT_TRUE(font.bold());
            const QString text = due.data().toString();
            // The bold text's width plus the margins must not exceed the cell's width; wider text
            // would be elided.
            EXPECT_LE(QFontMetrics(font).horizontalAdvance(text) + margins, tree->visualRect(due).width())
                << l.name << " " << text.toStdString();
        }
    }
}

namespace {
// The list as the window holds and shows it, one line per row, and the same for a fresh reload of
// the database with the window's tab.
QStringList Lines(const TtasksTaskList &list, const std::function<bool(int)> &shown)
{
    // A null stamp prints as "null" and any other as its wall-clock milliseconds, so two stamps
    // compare exactly.
    auto stamp = [](const TtasksDateTime &value) { return value.IsNull() ? QStringLiteral("null") : QString::number(value.WallMsecs()); };
    QStringList lines;
    for (int row = 0; row < list.Count(); ++row) {
        const TtasksTask &task = list.TaskAt(row);
        // The id comes first in each line, because heldApart reads it back as field 0 when it
        // splits the lines at "|".
        lines << QStringList{task.Id.ToString(), task.Summary.ToString(), task.Note.ToString(), stamp(task.Due),
                             stamp(task.Finished), stamp(task.Created), task.TagIds.ToString(),
                             task.Done() ? QStringLiteral("done") : QStringLiteral("open"),
                             shown(row) ? QStringLiteral("shown") : QStringLiteral("hidden")}
                     .join(QLatin1Char('|'));
    }
    return lines;
}
} // namespace

// After every step of one long session, the window's list and its view must match a fresh reload
// of the database for the current tab, with only the rows ticked in place allowed to sit apart.
TEST_F(ListActionsTest, AfterEachActionTheWindowShowsWhatAFullReloadShows)
{
    const QString alpha = AddTag(QStringLiteral("Alpha"), 255);
    const QString beta = AddTag(QStringLiteral("Beta"), 65280);
    QStringList ids;
    for (int i = 0; i < 12; ++i) {
        // Every fourth task (3, 7, 11) has no due date; the others spread over three days at 9 or
        // 10 o'clock, e.g. i = 5 is due on the third day at 10:00.
        const QDateTime due = i % 4 == 3 ? QDateTime() : At(2026, 6, 9 + i % 3, 9 + i % 2, 0);
        // Tasks 4 and 9 are finished, one on the clock's day and one the day before, at i minutes
        // past eight.
        const QDateTime finished = i % 5 == 4 ? At(2026, 6, 10 - i % 2, 8, i) : QDateTime();
        ids << AddTask(QStringLiteral("task %1").arg(i, 2, 10, QLatin1Char('0')), due, finished);
        // Even tasks carry Alpha and every third one carries Beta, so "task 00" and "task 06"
        // carry both.
        if (i % 2 == 0)
            Tag(ids.last(), alpha);
        if (i % 3 == 0)
            Tag(ids.last(), beta);
    }
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.activateWindow(); // the undo keys work in the active window
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The tester watches the model through every step, so a wrong insert, remove or reset during
    // any action ends the test.
    QAbstractItemModelTester tester(form.ListModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QTreeView *tree = TaskTree(form);
    QTabBar *tabs = GroupTabs(form);
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");
    // Ctrl+A selects the whole summary, so the typed text replaces it.
    auto retype = [&](const QString &text) {
        summary->setFocus();
        QTest::keyClick(summary, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(summary, text);
    };
    auto save = [&] { QTest::mouseClick(Find<QToolButton>(form, "btnSaveTask"), Qt::LeftButton); };
    // The person scrolls the row into sight first; the list is longer than the window.
    auto reach = [&](const char *row) {
        // Scrolls the row into sight first, because the helpers click at its on-screen rectangle.
        tree->scrollTo(tree->model()->index(ListedRow(form, QString::fromLatin1(row)), colSummary));
        return QString::fromLatin1(row);
    };

    struct Step { const char *name; std::function<void()> act; };
    // The steps run in order on one window; the undo, redo and Ctrl+Y steps act on the history the
    // earlier steps left, so reordering them changes what they test.
    const Step steps[] = {
        {"start", [] {}},
        {"tab Alpha", [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center()); }},
        {"new task under Alpha", [&] {
             QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
             retype(QStringLiteral("new one"));
             save();
         }},
        {"tick", [&] {
             // The row stays where it was ticked.
             const int before = ListedRow(form, reach("task 02"));
             // Ticking keeps "task 02" at the same view row instead of moving it behind the open
             // tasks.
             ClickBox(form, reach("task 02"));
             EXPECT_EQ(ListedRow(form, QStringLiteral("task 02")), before);
         }},
        {"untick", [&] { ClickBox(form, reach("task 04")); }},
        {"move two via the menu", [&] {
             ClickRow(form, reach("task 00"));
             AddToSelection(form, reach("task 08"));
             ChooseFromRowMenu(form, reach("task 08"), "itDatemoveUnplanned");
         }},
        {"tab Beta", [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center()); }},
        {"edit", [&] {
             DoubleClickRow(form, reach("task 03"));
             retype(QStringLiteral("task 03 renamed"));
             save();
         }},
        {"delete", [&] {
             ClickRow(form, reach("task 06"));
             QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
         }},
        {"tab ALL", [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center()); }},
        {"move after the tab", [&] {
             ClickRow(form, reach("new one"));
             ChooseFromRowMenu(form, reach("new one"), "itDatemoveImmediately");
         }},
        {"Ctrl+Z: the move back", [&] { QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier); }},
        {"delete two", [&] {
             ClickRow(form, reach("task 01"));
             AddToSelection(form, reach("task 10"));
             QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
         }},
        {"the strip's Undo", [&] {
             // The strip appears after the two tasks are deleted, and its Undo brings them both
             // back.
             auto *undo = Find<QPushButton>(form, "btnUndoStrip");
             ASSERT_TRUE(undo->isVisible());
             QTest::mouseClick(undo, Qt::LeftButton);
         }},
        {"Ctrl+Shift+Z: the delete again", [&] { QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"tab Alpha again", [&] { QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center()); }},
        {"undo five from the menu", [&] {
             for (int i = 0; i < 5; ++i)
                 ChooseFromRowMenu(form, reach("task 00"), "itTreeUndo");
         }},
        {"Ctrl+Y twice", [&] {
             QTest::keyClick(tree, Qt::Key_Y, Qt::ControlModifier);
             QTest::keyClick(tree, Qt::Key_Y, Qt::ControlModifier);
         }},
        {"tick two in place", [&] {
             ClickBox(form, reach("task 00"));
             ClickBox(form, reach("task 08"));
         }},
        {"new task among them", [&] {
             QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
             retype(QStringLiteral("another one"));
             QTest::mouseClick(Find<QRadioButton>(form, "rbGeneralHour"), Qt::LeftButton);
             save();
         }},
        {"move one among them", [&] {
             ClickRow(form, reach("task 04"));
             ChooseFromRowMenu(form, reach("task 04"), "itDatemoveTomorrow");
         }},
        {"Refresh", [&] {
             QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
             // A refresh puts every row back in reload order, so no row is held in place
             // afterwards.
             for (int row = 0; row < form.TaskList().Count(); ++row)
                 EXPECT_FALSE(form.TaskList().IsHeld(row)) << row;
         }},
    };
    for (const Step &step : steps) {
        step.act();
        ASSERT_TRUE(FErrors.isEmpty()) << step.name << ": " << FErrors.join(QLatin1Char('\n')).toStdString();
        // A list loaded straight from the database, with the current day and the filter that the
        // current tab stores as its data.
        TtasksTaskList fresh;
        // The tab shown is the filter a reload would use.
        fresh.Reload(getDB(), qor::Now().date(), tabs->tabData(tabs->currentIndex()).toString());
        // Rows ticked in place keep their places until the next reload; the others are in its order.
        const TtasksTaskList &list = form.TaskList();
        // The ids of the rows ticked in place, which may sit where they were ticked rather than
        // where a reload would put them.
        QSet<QString> held;
        for (int row = 0; row < list.Count(); ++row)
            if (list.IsHeld(row))
                held << list.TaskAt(row).Id.ToString();
        // Moves the held rows to the end in a sorted order, so only the order of the other rows is
        // compared; e.g. a task ticked in place at row 3 and a reload that puts it last then give
        // the same lines.
        auto heldApart = [&](const QStringList &lines) {
            QStringList others, ticked;
            for (const QString &line : lines)
                (held.contains(line.section(QLatin1Char('|'), 0, 0)) ? ticked : others) << line;
            ticked.sort();
            return others + ticked;
        };
        const QStringList expected = heldApart(Lines(fresh, [&](int row) { return fresh.IsVisible(row); }));
        // What the list holds, and what the view shows of it.
        EXPECT_EQ(heldApart(Lines(list, [&](int row) { return list.IsVisible(row); })), expected) << step.name;
        // A second check through the model: a row counts as shown when ModelRow maps it to a view
        // row.
        EXPECT_EQ(heldApart(Lines(list, [&](int row) { return form.ListModel()->ModelRow(row) >= 0; })), expected)
            << step.name;
        // The view holds the shown rows, in the list's order.
        QList<int> shownRows;
        // View row k shows the k-th visible row of the list, so shownRows maps view rows to list
        // rows for the checks below.
        for (int row = 0; row < list.Count(); ++row)
            if (list.IsVisible(row))
                shownRows << row;
        ASSERT_EQ(tree->model()->rowCount(), shownRows.size()) << step.name;
        for (int row = 0; row < tree->model()->rowCount(); ++row) {
            const TtasksTask &task = list.TaskAt(shownRows[row]);
            EXPECT_FALSE(tree->isRowHidden(row, QModelIndex())) << step.name;
            EXPECT_EQ(tree->model()->index(row, colSummary).data().toString(), task.Summary.ToString()) << step.name;
            EXPECT_EQ(tree->model()->index(row, colCheckbox).data(Qt::CheckStateRole).toInt(),
                      task.Done() ? Qt::Checked : Qt::Unchecked)
                << step.name;
        }
    }
}

// Ctrl+F opens the search, which ignores case and accents, and Escape in the field closes and
// clears it even with the editor open, leaving the editor open.
TEST_F(ListActionsTest, CtrlFSearchesTheListAndEscapeEndsTheSearch)
{
    AddTask(QStringLiteral("Call the plumber"), At(2026, 6, 10, 9, 0));
    // "CAFE" typed below finds this summary, so the match ignores both case and the accent.
    AddTask(QStringLiteral("Caf\u00e9 order"), At(2026, 6, 10, 10, 0));
    AddTask(QStringLiteral("Report"), At(2026, 6, 10, 11, 0));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    tree->setFocus();
    auto *search = Find<QLineEdit>(form, "edSearch");
    ASSERT_FALSE(search->isVisible());
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search"));

    QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(search->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), search);
    // Typed one key at a time, so the list narrows while the text grows.
    QTest::keyClicks(search, QStringLiteral("CAFE"));
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("Caf\u00e9 order")});
    // Three backspaces leave "C", which matches "Call the plumber" and "Café order" but not
    // "Report".
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(search, Qt::Key_Backspace);
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("Call the plumber"), QStringLiteral("Caf\u00e9 order")}));

    // Escape in the field ends the search, even with the editor open behind it; the editor stays.
    QTest::keyClick(tree, Qt::Key_Return);
    // Return on the tree opens the editor, so the search is next opened while editing.
    ASSERT_TRUE(form.Editing());
    // Ctrl+F still reaches the search from whichever editor widget has the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), search);
    // Escape hides the field, empties it and shows all three rows again, and focus goes back to
    // the tree rather than to the editor.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_TRUE(form.Editing());
    EXPECT_FALSE(search->isVisible());
    EXPECT_TRUE(search->text().isEmpty());
    EXPECT_EQ(ListedSummaries(form).size(), 3);
    EXPECT_EQ(QApplication::focusWidget(), tree);
}

namespace {
// Shows only the rows whose tasks hold `text`, typed into the search field as a person types it.
void TypeSearch(TfrmTaskList &form, const QString &text)
{
    // Ctrl+F on the tree opens the field and gives it the focus, as a person would.
    auto *search = Find<QLineEdit>(form, "edSearch");
    QTest::keyClick(TaskTree(form), Qt::Key_F, Qt::ControlModifier);
    // Everything is selected, so typed text replaces the earlier search.
    search->selectAll();
    // For an empty text, Backspace deletes the selected text, so the search ends up empty.
    if (text.isEmpty())
        QTest::keyClick(search, Qt::Key_Backspace);
    else
        QTest::keyClicks(search, text);
}

// Clicks the tab with that caption and asserts that it exists and has become the current tab.
void ClickTab(TfrmTaskList &form, const QString &caption)
{
    QTabBar *tabs = GroupTabs(form);
    const int tab = static_cast<int>(TabCaptions(form).indexOf(caption));
    ASSERT_GE(tab, 0) << caption.toStdString();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
    ASSERT_EQ(tabs->currentIndex(), tab);
}
} // namespace

// The view holds only the shown rows: its rows are not the list's. Each action on a row reaches
// that row's task while a search or a tag tab hides the rows above it.
TEST_F(ListActionsTest, ActionsOnARowReachItsTaskWhileRowsAboveAreHidden)
{
    // The Work tag hides the two rows above the target when its tab is chosen.
    const QString work = AddTag(QStringLiteral("Work"));
    // One action per case; byTab picks whether the rows above are hidden by the Work tab or by the
    // search "TARG".
    struct Case
    {
        const char *name;
        bool byTab; // else by a search
        std::function<void(TfrmTaskList &)> act;
    };
    const Case cases[] = {
        {"tick", false, [this](TfrmTaskList &form) { ClickBox(form, QStringLiteral("target")); }},
        {"tick on a tab", true, [this](TfrmTaskList &form) { ClickBox(form, QStringLiteral("target")); }},
        {"Space", false,
         [](TfrmTaskList &form) {
             ClickRow(form, QStringLiteral("target"));
             QTest::keyClick(TaskTree(form), Qt::Key_Space);
         }},
        {"double click", false, [](TfrmTaskList &form) { DoubleClickRow(form, QStringLiteral("target")); }},
        {"double click on a tab", true, [](TfrmTaskList &form) { DoubleClickRow(form, QStringLiteral("target")); }},
        {"Enter", false,
         [](TfrmTaskList &form) {
             ClickRow(form, QStringLiteral("target"));
             QTest::keyClick(TaskTree(form), Qt::Key_Return);
         }},
        {"Delete", false,
         [](TfrmTaskList &form) {
             ClickRow(form, QStringLiteral("target"));
             QTest::keyClick(TaskTree(form), Qt::Key_Delete);
         }},
        {"Delete on a tab", true,
         [](TfrmTaskList &form) {
             ClickRow(form, QStringLiteral("target"));
             QTest::keyClick(TaskTree(form), Qt::Key_Delete);
         }},
        {"move from the menu", false,
         [](TfrmTaskList &form) {
             ClickRow(form, QStringLiteral("target"));
             ChooseFromRowMenu(form, QStringLiteral("target"), "itDatemoveUnplanned");
         }},
    };
    for (const Case &c : cases) {
        // Each case starts from an empty tasks table and a new window, so no case sees another's
        // changes.
        Exec(QStringLiteral("delete from tasks"));
        AddTask(QStringLiteral("above one"), At(2026, 6, 10, 8, 0));
        AddTask(QStringLiteral("above two"), At(2026, 6, 10, 9, 0));
        const QString target = AddTask(QStringLiteral("target"), At(2026, 6, 10, 10, 0));
        // "target, next" is also tagged Work and also matches "TARG", so the acted-on row is the
        // first of two shown with two hidden rows above it: view row 0 is list row 2.
        const QString below = AddTask(QStringLiteral("target, next"), At(2026, 6, 10, 11, 0));
        Tag(target, work);
        Tag(below, work);
        TfrmTaskList form;
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        if (c.byTab)
            ClickTab(form, QStringLiteral("Work"));
        else
            TypeSearch(form, QStringLiteral("TARG"));
        ASSERT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("target"), QStringLiteral("target, next")})) << c.name;
        // The action works through view rows only, so any slip between view rows and list rows
        // would reach "above one" or "above two" instead.
        c.act(form);
        ASSERT_TRUE(FErrors.isEmpty()) << c.name << ": " << FErrors.join(QLatin1Char('\n')).toStdString();
        // Each task's summary, finish stamp and due date in one text, so every other task can be
        // checked as unchanged with one query.
        const QString state = QStringLiteral("summary || ':' || coalesce(finisheddt, 'open') || ':' || coalesce(duedt, 'unplanned')");
        const QStringList untouched{QStringLiteral("above one:open:2026-06-10 08:00:00"), QStringLiteral("above two:open:2026-06-10 09:00:00"),
                                    QStringLiteral("target, next:open:2026-06-10 11:00:00")};
        EXPECT_EQ(Column(QStringLiteral("select %1 from tasks where summary <> 'target' order by summary").arg(state)), untouched)
            << c.name;
        const QString name = QString::fromLatin1(c.name);
        // The case name decides the expected effect: a tick, an edit, a delete or a move to
        // unplanned.
        if (name.startsWith(QLatin1String("tick")) || name == QLatin1String("Space"))
            EXPECT_EQ(FinishedOf(QStringLiteral("target")), QStringLiteral("2026-06-10 14:03:27")) << c.name;
        else if (name.startsWith(QLatin1String("double click")) || name == QLatin1String("Enter")) {
            EXPECT_EQ(Find<QLineEdit>(form, "edTaskSummary")->text(), QStringLiteral("target")) << c.name;
            // Saved, the task is selected in the list again (as a reminder's "Open" selects one).
            QTest::mouseClick(Find<QToolButton>(form, "btnSaveTask"), Qt::LeftButton);
            // After saving, the window selects the edited task again, by the task rather than by
            // its old row.
            ASSERT_NE(form.SelectedTask(), nullptr) << c.name;
            EXPECT_EQ(form.SelectedTask()->Summary.ToString(), QStringLiteral("target")) << c.name;
        }
        else if (name.startsWith(QLatin1String("Delete")))
            EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where taskid = '%1'").arg(target)), QStringLiteral("0")) << c.name;
        else
            EXPECT_EQ(Value(QStringLiteral("select coalesce(duedt, 'unplanned') from tasks where taskid = '%1'").arg(target)),
                      QStringLiteral("unplanned"))
                << c.name;
    }
}

// A search narrowing and widening again, and a tab: the rows still shown keep their selection,
// the current row and the row at the top; rows hidden leave the selection, also the list's (what
// Delete and the moves act on).
TEST_F(ListActionsTest, SelectionCurrentRowAndScrollOutlastASearchWhereTheRowsStayShown)
{
    // Tasks 40 and up carry Work, so the Work tab hides the first 40.
    const QString work = AddTag(QStringLiteral("Work"));
    // 200 tasks a minute apart, named by parity and a three-digit number, e.g. i = 45 gives "odd
    // 045" due at 08:45.
    for (int i = 0; i < 200; ++i) {
        const QString summary =
            QStringLiteral("%1 %2").arg(i % 2 ? QStringLiteral("odd") : QStringLiteral("even")).arg(i, 3, 10, QLatin1Char('0'));
        const QString id = AddTask(summary, At(2026, 6, 10, 8, 0).addSecs(60 * i));
        if (i >= 40)
            Tag(id, work);
    }
    TfrmTaskList form;
    QAbstractItemModelTester tester(form.ListModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    auto summaryAt = [&](const QModelIndex &index) {
        return index.isValid() ? index.siblingAtColumn(colSummary).data().toString() : QString();
    };
    auto selected = [&] {
        QStringList rows;
        for (const QModelIndex &index : tree->selectionModel()->selectedRows(colSummary))
            rows << index.data().toString();
        rows.sort();
        return rows;
    };
    auto selectedInTheList = [&] {
        QStringList rows;
        for (const QString &id : form.SelectedIds())
            rows << form.TaskList().TaskById(id)->Summary.ToString();
        rows.sort();
        return rows;
    };
    // The row at the viewport's top-left pixel is the one at the top.
    auto top = [&] { return summaryAt(tree->indexAt(QPoint(1, 1))); };
    auto click = [&](const char *summary, Qt::KeyboardModifiers modifiers) {
        tree->scrollTo(tree->model()->index(ListedRow(form, QString::fromLatin1(summary)), colSummary));
        ClickRow(form, QString::fromLatin1(summary), 1, modifiers);
    };

    // Far down: "odd 041" at the top, "even 042" and "odd 045" selected, "odd 045" current.
    click("even 042", {});
    // A Ctrl+click adds "odd 045" and makes it current while "even 042" stays selected.
    click("odd 045", Qt::ControlModifier);
    // Scrolled so "odd 041" is the first row in sight, the row the first step must keep at the
    // top.
    tree->scrollTo(tree->model()->index(ListedRow(form, QStringLiteral("odd 041")), colSummary), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(top(), QStringLiteral("odd 041"));
    ASSERT_EQ(selected(), (QStringList{QStringLiteral("even 042"), QStringLiteral("odd 045")}));
    ASSERT_EQ(summaryAt(tree->currentIndex()), QStringLiteral("odd 045"));

    struct Step
    {
        const char *name;
        std::function<void()> act;
        QStringList selected;
        QString current, top;
    };
    // After "odd", "even 042" leaves the selection while "odd 045" stays selected and current and
    // "odd 041" stays on top; after "odd 045" and after widening again, "odd 045" is the top row;
    // "even" hides the current row, so nothing is selected or current and "even 046", the next
    // even row after it, is on top.
    const Step steps[] = {
        {"narrowed to the odd rows", [&] { TypeSearch(form, QStringLiteral("odd")); }, {QStringLiteral("odd 045")},
         QStringLiteral("odd 045"), QStringLiteral("odd 041")},
        {"narrowed to one row", [&] { QTest::keyClicks(Find<QLineEdit>(form, "edSearch"), QStringLiteral(" 045")); },
         {QStringLiteral("odd 045")}, QStringLiteral("odd 045"), QStringLiteral("odd 045")},
        {"widened again", [&] { TypeSearch(form, QString()); }, {QStringLiteral("odd 045")}, QStringLiteral("odd 045"),
         QStringLiteral("odd 045")},
        {"a search that hides the current row", [&] { TypeSearch(form, QStringLiteral("even")); }, {}, QString(),
         QStringLiteral("even 046")},
    };
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(selected(), step.selected) << step.name;
        EXPECT_EQ(selectedInTheList(), step.selected) << step.name;
        EXPECT_EQ(summaryAt(tree->currentIndex()), step.current) << step.name;
        EXPECT_EQ(top(), step.top) << step.name;
    }

    // A tag tab keeps the rows it shows selected; Delete then takes only what is selected and shown.
    TypeSearch(form, QString());
    // "even 002" is one of the first 40 tasks, so the Work tab will hide it.
    click("even 002", {});
    click("odd 045", Qt::ControlModifier);
    click("even 050", Qt::ControlModifier);
    // The tab hides "even 002", so it leaves the view's selection and the list's as well.
    ClickTab(form, QStringLiteral("Work"));
    EXPECT_EQ(selected(), (QStringList{QStringLiteral("even 050"), QStringLiteral("odd 045")}));
    EXPECT_EQ(selectedInTheList(), (QStringList{QStringLiteral("even 050"), QStringLiteral("odd 045")}));
    // Delete takes only the two rows still selected, 200 down to 198, and the hidden "even 002"
    // survives.
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks")), QStringLiteral("198"));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary = 'even 002'")), QStringLiteral("1"));
    ASSERT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
}

// Without a tray (a desktop that has none) the list's menu is the way to every import and export
// the tray menu offers: the exports take every task, the imports add theirs to the list.
TEST_F(ListActionsTest, ImportsAndExportsAreInTheListMenuToo)
{
    // Set here too, as in the import tests, before the imports run through the list menu.
    FUser.Unattended = true;
    AddTask(QStringLiteral("Kept"), At(2026, 6, 11, 9, 0));
    AddTask(QStringLiteral("Not selected"));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Three exports with no content and three imports with one file each, all reached through the
    // same submenu.
    const struct {
        const char *item;
        const char *file;
        QByteArray content; // empty: an export, which must hold every task
        const char *listed;
    } cases[] = {
        {"itTreeExportCSV", "all.csv", {}, nullptr},
        {"itTreeExportICal", "all.ics", {}, nullptr},
        {"itTreeExportTodoTxt", "all.txt", {}, nullptr},
        {"itTreeImportTodoTxt", "todo.txt", "Buy milk due:2026-06-11\n", "Buy milk"},
        {"itTreeImportICal", "in.ics",
         "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:one@peer\r\nSUMMARY:From a calendar\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
         "From a calendar"},
        {"itTreeImportCSV", "in.csv",
         "\xEF\xBB\xBFtaskid;summary;note;createddt;duedt;finisheddt;tagsids\r\n"
         "CsvTaskAaaaaaaaa;From our export;;2026-06-01 10:00:00;1899-12-30 00:00:00;1899-12-30 00:00:00;",
         "From our export"},
    };
    QTreeView *tree = TaskTree(form);
    auto *menu = Find<QMenu>(form, "tasklist_popup");
    auto *transfer = Find<QMenu>(form, "mnuTreeTransfer");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.item);
        const QString file = DataPath(QString::fromLatin1(c.file));
        // Only the imports need a file written; an export writes the file that the test reads
        // back.
        if (!c.content.isEmpty())
            WriteFile(file, c.content);
        FUser.SetNextFileName(file);
        // From the keyboard: the Menu key on the row, up to "Import and Export", Right, then a click.
        ClickRow(form, QStringLiteral("Kept"));
        // The row is clicked first so the Menu key opens the menu on "Kept".
        QTest::keyClick(tree, Qt::Key_Menu);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        // Up moves through the menu until the "Import and Export" entry is active, at most once
        // per action, so a missing entry ends the loop and fails the assertion.
        for (int i = 0; i < menu->actions().size() && menu->activeAction() != transfer->menuAction(); ++i)
            QTest::keyClick(menu, Qt::Key_Up);
        ASSERT_EQ(menu->activeAction(), transfer->menuAction());
        // Right opens the submenu from the keyboard; the item in it is then clicked at its centre.
        QTest::keyClick(menu, Qt::Key_Right);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(transfer));
        QAction *item = Find<QAction>(*transfer, c.item);
        QTest::mouseClick(transfer, Qt::LeftButton, {}, transfer->actionGeometry(item).center());
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join(QLatin1Char('\n')).toStdString();
        if (c.listed) {
            EXPECT_GE(RowOfSummary(form, QString::fromLatin1(c.listed)), 0);
        } else {
            // An export must contain "Not selected" as well as "Kept", so it is not limited to the
            // row that was clicked.
            const QByteArray written = ReadFile(file);
            EXPECT_TRUE(written.contains("Kept") && written.contains("Not selected")) << written.toStdString();
        }
    }
}

// The keys people expect: the list has them from the start and shows it with a frame; Tab into it
// gives it a row for Enter; Ctrl+N starts a task; the search hands over to its results by Down or
// Enter and Escape in the list ends it.
TEST_F(ListActionsTest, TheListHasTheKeysFromTheStartAndTheSearchHandsOverToIt)
{
    // Three tasks an hour apart; the search "ir" below shows "first" and "third" and hides
    // "second".
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    AddTask(QStringLiteral("third"), At(2026, 6, 10, 11, 0));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    // The list has the focus as soon as the window is active.
    EXPECT_EQ(QApplication::focusWidget(), tree);
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");

    // The frame: the highlight colour along the list's edge while it has the focus, and only then.
    auto edge = [&] {
        // The pixel at the left edge, halfway down the viewport, is where the focus frame is
        // drawn.
        const QImage shot = tree->viewport()->grab().toImage();
        return shot.pixelColor(0, shot.height() / 2);
    };
    const QColor highlight = tree->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(edge(), highlight);

    // Out and back in by the keys: the current row is selected, so Enter edits it.
    ASSERT_EQ(form.SelectedTask(), nullptr);
    // Nothing is selected at the start; Shift+Tab moves the focus out of the list and the frame
    // disappears.
    QTest::keyClick(tree, Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_NE(QApplication::focusWidget(), tree);
    EXPECT_NE(edge(), highlight);
    // Tab back into the list selects its current row, "first", so Enter has a task to edit.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), tree);
    ASSERT_NE(form.SelectedTask(), nullptr);
    EXPECT_EQ(form.SelectedTask(), TaskOf(form, QStringLiteral("first")));
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(form.Editing());
    EXPECT_EQ(summary->text(), QStringLiteral("first"));
    QTest::keyClick(summary, Qt::Key_Escape);
    ASSERT_FALSE(form.Editing());

    // Ctrl+N starts a new task; both keys show on the button and in the list's menu.
    QTest::keyClick(tree, Qt::Key_N, Qt::ControlModifier);
    // Ctrl+N on the list starts a new task; Escape leaves the editor again.
    EXPECT_TRUE(form.Creating());
    QTest::keyClick(summary, Qt::Key_Escape);
    ASSERT_FALSE(form.Editing());
    // Both keys must appear in the button's tooltip and among the shortcuts of the list menu's New
    // item.
    for (const QString &keys : {QStringLiteral("Ctrl+N"), QStringLiteral("Ctrl+Shift+Q")}) {
        EXPECT_TRUE(Find<QToolButton>(form, "btnNewTask")->toolTip().contains(keys)) << keys.toStdString();
        EXPECT_TRUE(Item(form, "itTreeNewTask")->shortcuts().contains(QKeySequence(keys))) << keys.toStdString();
    }

    // Down or Enter in the search goes on to the rows found, the first selected; Escape there ends it.
    auto *search = Find<QLineEdit>(form, "edSearch");
    // A row found that is selected already stays selected.
    for (auto [key, selected] : {std::pair{Qt::Key_Down, "first"}, std::pair{Qt::Key_Return, "third"}}) {
        // Each round opens the search from the list and types "ir", leaving "first" and "third".
        QTest::keyClick(tree, Qt::Key_F, Qt::ControlModifier);
        ASSERT_TRUE(search->hasFocus()) << key;
        QTest::keyClicks(search, QStringLiteral("ir"));
        ASSERT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("first"), QStringLiteral("third")})) << key;
        // Down selects the first row found, "first"; in the second round "third" was left selected
        // by the first round, so Return keeps it selected instead of moving to the first row.
        QTest::keyClick(search, key);
        EXPECT_FALSE(form.Creating()) << key;
        EXPECT_EQ(QApplication::focusWidget(), tree) << key;
        EXPECT_EQ(form.SelectedIds(), QStringList{TaskOf(form, QString::fromLatin1(selected))->Id.ToString()}) << key;
        // One more Down moves to "third", so both rounds go on to edit "third".
        if (key == Qt::Key_Down)
            QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Return);
        EXPECT_EQ(summary->text(), QStringLiteral("third")) << key;
        QTest::keyClick(summary, Qt::Key_Escape);
        ASSERT_EQ(QApplication::focusWidget(), tree) << key;
        QTest::keyClick(tree, Qt::Key_Escape);
        EXPECT_FALSE(search->isVisible()) << key;
        EXPECT_EQ(ListedSummaries(form).size(), 3) << key;
    }
}

// Space ticks the rows Delete deletes, the selected ones, and Ctrl+Z leaves them selected.
TEST_F(ListActionsTest, SpaceAndDeleteActOnTheSelectedRowsAndUndoKeepsThem)
{
    // Three open tasks; "first" and "third" will be selected and "second" must stay untouched.
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 10, 0));
    AddTask(QStringLiteral("third"), At(2026, 6, 10, 11, 0));
    TfrmTaskList form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTreeView *tree = TaskTree(form);
    ClickRow(form, QStringLiteral("first"));
    AddToSelection(form, QStringLiteral("third"));
    const QStringList both{TaskOf(form, QStringLiteral("first"))->Id.ToString(), TaskOf(form, QStringLiteral("third"))->Id.ToString()};
    ASSERT_EQ(form.SelectedIds(), both);
    // Space ticks both selected rows and leaves "second" open.
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("2026-06-10 14:03:27"));
    EXPECT_EQ(FinishedOf(QStringLiteral("second")), QStringLiteral("NULL"));
    EXPECT_EQ(FinishedOf(QStringLiteral("third")), QStringLiteral("2026-06-10 14:03:27"));

    // The last tick undone; the same rows stay selected, and Space ticks it again.
    QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
    // Ctrl+Z takes back the last tick, reopening "third", and the selection stays on both rows.
    EXPECT_EQ(FinishedOf(QStringLiteral("third")), QStringLiteral("NULL"));
    EXPECT_EQ(form.SelectedIds(), both);
    // With "first" finished and "third" open, Space leaves both finished instead of flipping each
    // row.
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(FinishedOf(QStringLiteral("first")), QStringLiteral("2026-06-10 14:03:27"));
    EXPECT_EQ(FinishedOf(QStringLiteral("third")), QStringLiteral("2026-06-10 14:03:27"));

    // Delete takes the same two selected rows, leaving only "second" in the database.
    QTest::keyClick(tree, Qt::Key_Delete);
    EXPECT_EQ(Column(QStringLiteral("select summary from tasks")), QStringList{QStringLiteral("second")});
}
