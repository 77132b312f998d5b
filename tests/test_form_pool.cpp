/*
 * Drives the window for adding many tasks at once through the main window, the way a person would.
 * RunPool registers a handler for the next dialog, then clicks the main window's button. The
 * handler shows the window, lets a test lambda type, paste, tick tags and press buttons, and hands
 * back the window's result. Afterwards each test reads the tasks and tag links back with SQL and
 * compares the main window's task count. The tests cover trimming and blank lines, tag links,
 * Cancel and Escape, a failing commit, a failing insert, and the tab order.
 */
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_form_pool.h"
#include "test_support_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>

// The pool window as the main window opens it: a person types, ticks and presses a button.
class TaskPoolTest : public UiTest
{
protected:
    // Opens the pool from the "Multi" button; `use` works the open window and closes it.
    void RunPool(TfrmTaskList &form, const std::function<void(QDialog &)> &use)
    {
        // The handler is registered before the click so it is in place for the window the click
        // opens. Its return value is handed back as the window's result, so OK and Cancel reach
        // the main window as they would from a real modal run.
        FUser.SetNextDialogHandler([use](QDialog *dialog) {
            dialog->show();
            QApplication::setActiveWindow(dialog);
            // QTest key clicks go to the focus widget of the active window, so the keyboard steps
            // in `use` only work once the window is active.
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            use(*dialog);
            // `use` must end by closing the window with OK, Cancel, Escape or Enter. A window
            // still visible here means that step neither accepted nor rejected it.
            EXPECT_FALSE(dialog->isVisible()) << "the pool stayed open";
            return dialog->result();
        });
        QTest::mouseClick(Find<QToolButton>(form, "btnTasksPool"), Qt::LeftButton);
    }

    // Splits at '\n' and presses Return between the parts, so newlines arrive as key presses. For
    // "\n   \n \n" the four parts are "", "   ", " " and "": nothing is typed first, then Return,
    // three spaces, Return, one space, Return, and nothing after that.
    static void Type(QDialog &pool, const QString &text)
    {
        auto *memo = Find<QPlainTextEdit>(pool, "memPool");
        memo->setFocus();
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                QTest::keyClick(memo, Qt::Key_Return);
            QTest::keyClicks(memo, lines[i]);
        }
    }

    // Tabs cannot be typed into the box (Tab moves on), but they arrive when text is pasted.
    static void Paste(QDialog &pool, const QString &text)
    {
        // This replaces whatever the system clipboard held with the test text.
        QApplication::clipboard()->setText(text);
        auto *memo = Find<QPlainTextEdit>(pool, "memPool");
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    }

    static void TickByMouse(QDialog &pool, int row)
    {
        auto *tree = Find<QTreeView>(pool, "vtTags");
        // Clicks the centre of the row's first cell. The cases below rely on one click there
        // toggling that tag's tick.
        const QPoint at = tree->visualRect(tree->model()->index(row, 0)).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    static void TickByKeyboard(QDialog &pool, int row)
    {
        auto *tree = Find<QTreeView>(pool, "vtTags");
        tree->setFocus();
        // Home makes `row` count from the top whatever row was current. Row 2 means two Down
        // presses before Space toggles it.
        QTest::keyClick(tree, Qt::Key_Home);
        for (int i = 0; i < row; ++i)
            QTest::keyClick(tree, Qt::Key_Down);
        QTest::keyClick(tree, Qt::Key_Space);
    }

    static void Press(QDialog &pool, const char *button) { QTest::mouseClick(Find<QPushButton>(pool, button), Qt::LeftButton); }

    // Ordering by rowid gives insertion order, so expected lists read in the order the lines were
    // typed.
    QStringList Summaries() { return Column(QStringLiteral("select summary from tasks order by rowid")); }
    QStringList Links()
    {
        // Gives one "summary/title" entry per link, sorted by task insertion and then by tag
        // title. A task with two tags therefore yields two neighbouring entries, such as
        // "one/home" and "one/work".
        return Column(QStringLiteral("select t.summary || '/' || g.title from tags_tasks l join tasks t on t.taskid=l.taskid "
                                     "join tags g on g.tagid=l.tagid order by t.rowid, g.title"));
    }
};

TEST_F(TaskPoolTest, EachNonBlankTrimmedLineBecomesOneOpenUnplannedTaskWithTheTickedTags)
{
    AddTag(QStringLiteral("home"));
    AddTag(QStringLiteral("urgent"));
    AddTag(QStringLiteral("work"));
    struct Case
    {
        const char *name;
        std::function<void(QDialog &)> fill;
        QStringList summaries;
        QStringList links;
    };
    // "long " has 5 characters. Repeated 200 times that makes 1000, and trimming the last space
    // leaves one 999-character line with no newline.
    const QString longLine = QString(QStringLiteral("long ")).repeated(200).trimmed();
    const Case cases[] = {
        {"blank lines only", [](QDialog &d) { Type(d, QStringLiteral("\n   \n \n")); }, {}, {}},
        {"tabs and spaces around a word", [](QDialog &d) { Paste(d, QStringLiteral(" \t word\t \n\t\n")); },
         {QStringLiteral("word")}, {}},
        {"three lines, two tags by mouse and keyboard",
         [](QDialog &d) {
             // The empty second line is skipped. The repeated "one" still becomes a task of its
             // own, so three tasks come out, each linked to both ticked tags.
             Type(d, QStringLiteral("one\n\ntwo\none"));
             TickByMouse(d, 0);    // home
             TickByKeyboard(d, 2); // work
         },
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one")},
         {QStringLiteral("one/home"), QStringLiteral("one/work"), QStringLiteral("two/home"), QStringLiteral("two/work"),
          QStringLiteral("one/home"), QStringLiteral("one/work")}},
        {"a tag ticked twice is not ticked",
         [](QDialog &d) {
             // Row 1 is "urgent". The mouse ticks it and the keyboard toggles it back off, so no
             // link is stored.
             Type(d, QStringLiteral("plain"));
             TickByMouse(d, 1);
             TickByKeyboard(d, 1);
         },
         {QStringLiteral("plain")}, {}},
        {"a line wider than the box", [longLine](QDialog &d) { Paste(d, longLine); }, {longLine}, {}},
        // Control characters at the ends go too; the box hands no-break spaces over as spaces.
        {"control characters and no-break spaces at the ends",
         [](QDialog &d) { Paste(d, QStringLiteral("\x01 ctl\x1F\n\u00A0nbsp\u00A0\n\x1B\u00A0")); },
         {QStringLiteral("ctl"), QStringLiteral("nbsp")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no tasks and no links. The three tags added above stay for every
        // case.
        Exec(QStringLiteral("delete from tasks"));
        Exec(QStringLiteral("delete from tags_tasks"));
        // A new main window per case, built before "already there" is stored, so its count only
        // includes that task if it reloads.
        TfrmTaskList form;
        // Stored behind the window's back: it shows only if the window reloads after OK.
        AddTask(QStringLiteral("already there"));
        RunPool(form, [&](QDialog &pool) {
            c.fill(pool);
            Press(pool, "btnOK");
        });
        // No error reached the user during the pool.
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
        EXPECT_EQ(Summaries(), QStringList{QStringLiteral("already there")} + c.summaries);
        EXPECT_EQ(Links(), c.links);
        // One more than the typed lines only if the window reloaded after OK, because "already
        // there" was added after it was built.
        EXPECT_EQ(form.TaskCount(), 1 + c.summaries.size());
        // Every new task must be open and unplanned: no note, no due time, no finish time, and a
        // creation time set.
        EXPECT_EQ(Value(QStringLiteral("select count(*) from tasks where summary<>'already there' and (note is not null or "
                                       "duedt is not null or finisheddt is not null or createddt is null)")),
                  QStringLiteral("0"));
        // The distinct ids equal the row count, so each line got its own id, including the
        // repeated "one".
        EXPECT_EQ(Value(QStringLiteral("select count(distinct taskid) from tasks")),
                  QString::number(1 + c.summaries.size()));
    }
}

TEST_F(TaskPoolTest, CancelOrEscapeStoresNothingAndEnterCreates)
{
    AddTag(QStringLiteral("home"));
    TfrmTaskList form;
    RunPool(form, [](QDialog &pool) {
        Type(pool, QStringLiteral("not wanted"));
        Press(pool, "btnCancel");
    });
    RunPool(form, [](QDialog &pool) {
        Type(pool, QStringLiteral("not wanted either"));
        // After typing, the focus is in the text box, so this Escape goes there and must still
        // close the window without storing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    EXPECT_TRUE(Summaries().isEmpty());

    // Enter in the text box starts a new line; from the tag list it presses "Create the tasks!".
    RunPool(form, [](QDialog &pool) {
        Type(pool, QStringLiteral("first\nsecond"));
        // Ticking by keyboard leaves the focus on the tag list, so the Return below reaches the
        // window's default button and not the text box.
        TickByKeyboard(pool, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    EXPECT_EQ(Summaries(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    EXPECT_EQ(Links(), (QStringList{QStringLiteral("first/home"), QStringLiteral("second/home")}));
    EXPECT_EQ(form.TaskCount(), 2);
}

TEST_F(TaskPoolTest, AFailingCommitStoresNoneOfThePoolShowsTheErrorAndKeepsTheTypedLines)
{
    const QString home = AddTag(QStringLiteral("home"));
    AddTask(QStringLiteral("kept"));
    // Every new task leaves a row that breaks a deferred rule: each statement passes, the commit fails.
    getDB().ExecSQL(QStringLiteral("PRAGMA foreign_keys=ON"));
    Exec(QStringLiteral("create table guard_parent(id varchar(16) primary key)"));
    // A deferred reference is checked only at commit. Each insert succeeds, and the whole
    // transaction fails at the end.
    Exec(QStringLiteral("create table guard(pid varchar(16) references guard_parent(id) deferrable initially deferred)"));
    // Every new task puts its id into guard, which has no matching parent row. So one task is
    // enough to make the commit fail.
    Exec(QStringLiteral("create trigger guard_tasks after insert on tasks begin insert into guard values (new.taskid); end"));
    TfrmTaskList form;
    RunPool(form, [this](QDialog &pool) {
        Type(pool, QStringLiteral("a\nb\nc"));
        TickByMouse(pool, 0);
        Press(pool, "btnOK");
        // A failed ASSERT returns only from this lambda. The window then stays open, and the
        // handler's own visibility check reports that too.
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(pool.isVisible()) << "the typed lines went with the window";
        EXPECT_EQ(Find<QPlainTextEdit>(pool, "memPool")->toPlainText(), QStringLiteral("a\nb\nc"));
        Press(pool, "btnCancel");
    });
    // The main window still shows only "kept". Nothing from the failed pool was loaded into it.
    EXPECT_EQ(form.TaskCount(), 1);
    EXPECT_TRUE(FErrors.first().contains(QStringLiteral("FOREIGN KEY"), Qt::CaseInsensitive)) << FErrors.first().toStdString();
    EXPECT_EQ(Summaries(), QStringList{QStringLiteral("kept")});
    // The tag "home" was ticked, yet no link remains: the links went back with the tasks.
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks")), QStringLiteral("0"));

    // The failed transaction is closed: with the rule gone the next pool stores.
    Exec(QStringLiteral("drop trigger guard_tasks"));
    // Cleared so the check below sees only errors from the second pool.
    FErrors.clear();
    RunPool(form, [](QDialog &pool) {
        Type(pool, QStringLiteral("d"));
        Press(pool, "btnOK");
    });
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_EQ(Summaries(), (QStringList{QStringLiteral("kept"), QStringLiteral("d")}));
}

TEST_F(TaskPoolTest, AFailingInsertStoresNoneOfThePoolShowsTheErrorAndKeepsTheTypedLines)
{
    AddTag(QStringLiteral("home"));
    AddTask(QStringLiteral("kept"));
    struct Case
    {
        const char *name;
        const char *fault;  // run on the program's connection before the window opens
        const char *mend;   // and after it closed
        const char *error;  // what the user is told
    } cases[] = {
        {"a database that takes no writes", "PRAGMA query_only=1", "PRAGMA query_only=0", "readonly"},
        {"one line refused",
         "create trigger refuse_bad before insert on tasks when new.summary='bad' "
         "begin select raise(abort, 'bad refused'); end",
         "drop trigger refuse_bad", "bad refused"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FErrors.clear();
        FLogLines.clear();
        getDB().ExecSQL(QString::fromLatin1(c.fault));
        TfrmTaskList form;
        RunPool(form, [this](QDialog &pool) {
            // "good" is inserted before "bad" fails. The expectations below require that "good" is
            // gone as well.
            Type(pool, QStringLiteral("good\nbad\nalso good"));
            TickByMouse(pool, 0);
            Press(pool, "btnOK");
            ASSERT_EQ(FErrors.size(), 1);
            EXPECT_TRUE(pool.isVisible()) << "the typed lines went with the window";
            EXPECT_EQ(Find<QPlainTextEdit>(pool, "memPool")->toPlainText(), QStringLiteral("good\nbad\nalso good"));
            Press(pool, "btnCancel");
        });
        // Mended before the checks and before the second pool, so the mended run can store.
        getDB().ExecSQL(QString::fromLatin1(c.mend));
        EXPECT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(FErrors.value(0).contains(QLatin1String(c.error))) << FErrors.join('\n').toStdString();
        // The error is also written to the log exactly once.
        EXPECT_EQ(FLogLines.size(), 1);
        EXPECT_TRUE(FLogLines.value(0).contains(QLatin1String(c.error))) << FLogLines.join('\n').toStdString();
        EXPECT_EQ(Summaries(), QStringList{QStringLiteral("kept")});
        EXPECT_EQ(Value(QStringLiteral("select count(*) from tags_tasks")), QStringLiteral("0"));
        EXPECT_EQ(form.TaskCount(), 1);

        // Mended, the same lines store.
        FErrors.clear();
        // No tag is ticked this time, so only tasks are stored.
        RunPool(form, [](QDialog &pool) {
            Type(pool, QStringLiteral("good\nbad"));
            Press(pool, "btnOK");
        });
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
        EXPECT_EQ(Summaries(), (QStringList{QStringLiteral("kept"), QStringLiteral("good"), QStringLiteral("bad")}));
        // Only "kept" is left for the next case.
        Exec(QStringLiteral("delete from tasks where summary<>'kept'"));
    }
}

TEST_F(TaskPoolTest, EveryControlIsNamedAndReachedByTab)
{
    AddTag(QStringLiteral("home"));
    TfrmTaskList form;
    RunPool(form, [](QDialog &pool) {
        EXPECT_EQ(pool.windowTitle(), QStringLiteral("New Tasks..."));
        EXPECT_EQ(Find<QPushButton>(pool, "btnOK")->text(), QStringLiteral("Create the tasks!"));
        EXPECT_TRUE(Find<QPushButton>(pool, "btnOK")->isDefault());
        QStringList reached;
        Find<QPlainTextEdit>(pool, "memPool")->setFocus();
        // Eight Tab presses are twice the four expected stops, so the cycle wraps. `reached` keeps
        // first-seen order, so the comparison also fixes the tab order.
        for (int i = 0; i < 8; ++i) {
            QWidget *focus = QApplication::focusWidget();
            // Focus can sit on an unnamed inner widget, so the nearest named ancestor stands for
            // the control.
            while (focus && focus->objectName().isEmpty())
                focus = focus->parentWidget();
            ASSERT_NE(focus, nullptr);
            // Each control reached needs an accessible name for screen readers.
            EXPECT_FALSE(focus->accessibleName().isEmpty()) << focus->objectName().toStdString();
            if (!reached.contains(focus->objectName()))
                reached << focus->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(reached, (QStringList{QStringLiteral("memPool"), QStringLiteral("vtTags"), QStringLiteral("btnOK"),
                                        QStringLiteral("btnCancel")}));
        Press(pool, "btnCancel");
    });
}
