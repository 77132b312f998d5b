/*
 * Drives the settings window through the main window's settings button, using the same
 * dialog-handler pattern as the pool tests. Tests fill spin boxes, combo boxes and check boxes by
 * keyboard and mouse. They then check what lands in config.ini, the tasks:: globals, and what
 * freeSettings and getSettings read back, as at a restart. Other tests work the tag editor inside
 * the window, where saves and deletes hit the database at once, and check the main window's tag
 * tabs afterwards. The theme is reset in TearDown because picking one changes the application-wide
 * palette.
 */
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_form_main.h"
#include "tasks_form_settings.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "tasks_tags.h"
#include "tasks_themes.h"
#include "test_support_ui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QSpinBox>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <functional>

// The settings window as the main window opens it, worked by keyboard and mouse.
class SettingsWindowTest : public UiTest
{
protected:
    void TearDown() override
    {
        // The theme changes QApplication's palette, which outlives the test, so every test ends
        // back on the default theme.
        SwitchTheme(tasks::DefaultTheme, false);
        UiTest::TearDown();
    }

    void RunSettings(TfrmTaskList &form, const std::function<void(QDialog &)> &use)
    {
        // Shows and activates the window so key clicks reach its focus widget. The return value
        // becomes the window's result for the main window.
        FUser.SetNextDialogHandler([use](QDialog *dialog) {
            dialog->show();
            QApplication::setActiveWindow(dialog);
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            use(*dialog);
            EXPECT_FALSE(dialog->isVisible()) << "the settings window stayed open";
            return dialog->result();
        });
        QTest::mouseClick(Find<QToolButton>(form, "btnSettings"), Qt::LeftButton);
    }

    static void Press(QDialog &d, const char *button) { QTest::mouseClick(Find<QPushButton>(d, button), Qt::LeftButton); }
    // Replaces the text of a box as a person does: select all, type.
    static void TypeOver(QWidget *box, const QString &text)
    {
        QWidget *target = box;
        // For an editable combo box the keystrokes go to its line edit, while focus is still set
        // on the box itself. Ctrl+A selects all, so the typed text replaces the old text.
        if (auto *combo = qobject_cast<QComboBox *>(box))
            target = combo->lineEdit();
        box->setFocus();
        QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(target, text);
    }
    static QTreeView *TagList(QDialog &d) { return Find<QTreeView>(d, "vtTagsList"); }
    static QStringList ListedTags(QDialog &d)
    {
        QStringList titles;
        auto *model = TagList(d)->model();
        // Titles in model order. The tests expect that order to be alphabetical: "odd" before
        // "work".
        for (int row = 0; row < model->rowCount(); ++row)
            titles << model->index(row, 0).data().toString();
        return titles;
    }
    static QPoint TagCenter(QDialog &d, const QString &title)
    {
        // A title not listed gives -1, which the EXPECT reports before a point is computed from
        // it.
        const int row = ListedTags(d).indexOf(title);
        EXPECT_GE(row, 0) << title.toStdString();
        return TagList(d)->visualRect(TagList(d)->model()->index(row, 0)).center();
    }
    static void ClickTag(QDialog &d, const QString &title)
    {
        QTest::mouseClick(TagList(d)->viewport(), Qt::LeftButton, Qt::NoModifier, TagCenter(d, title));
    }
    static void DoubleClickTag(QDialog &d, const QString &title)
    {
        QWidget *viewport = TagList(d)->viewport();
        const QPoint at = TagCenter(d, title);
        // Sends the events of a real double click in their order: press, release, double-click,
        // release.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at);
    }
    // The tag editor is the pnlTagsEdit frame, and it counts as open while that frame is visible.
    static bool EditorOpen(QDialog &d) { return Find<QFrame>(d, "pnlTagsEdit")->isVisible(); }
    static QString Enabled(QDialog &d)
    {
        QString result;
        // One digit per button in the order New, Save, Delete, Cancel. "1010" means the editor is
        // closed, with New and Delete enabled. "0101" means a tag is being edited.
        for (const char *name : {"btnNewTag", "btnSaveTag", "btnDeleteTag", "btnCancelTag"})
            result += Find<QPushButton>(d, name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
        return result; // New, Save, Delete, Cancel
    }
    // Read from disk on each call, so it shows what the last OK actually wrote.
    QString Config() { return QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini")))); }
};

TEST_F(SettingsWindowTest, OkStoresEveryChoiceInTheFileAndAppliesTheTheme)
{
    TfrmTaskList form;
    RunSettings(form, [](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Settings"));
        // Defaults before any change: night hours from 22 and the default theme, with "Windows"
        // first in the theme list.
        EXPECT_EQ(Find<QSpinBox>(d, "edNightHoursFrom")->value(), 22);
        EXPECT_EQ(Find<QComboBox>(d, "cbApplicationTheme")->currentText(), QStringLiteral("Turquoise Gray"));
        EXPECT_EQ(Find<QComboBox>(d, "cbApplicationTheme")->itemText(0), QStringLiteral("Windows"));
        EXPECT_TRUE(Find<QLabel>(d, "lblDBFile")->text().endsWith(QStringLiteral("VRILA/tasks.db")));
        // The path shown is fully resolved, with no placeholder left in it.
        EXPECT_FALSE(Find<QLabel>(d, "lblDBFile")->text().contains(QLatin1Char('%')));
        TypeOver(Find<QSpinBox>(d, "edNightHoursFrom"), QStringLiteral("23"));
        TypeOver(Find<QSpinBox>(d, "edNightHoursTo"), QStringLiteral("5"));
        TypeOver(Find<QSpinBox>(d, "edTimeGranularity"), QStringLiteral("15"));
        auto *due = Find<QComboBox>(d, "cbDefaultDueDateTime");
        due->setFocus();
        // The stored value is the choice's position. Three Down presses from the first choice give
        // default_duedatetime=3.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(due, Qt::Key_Down);
        TypeOver(Find<QComboBox>(d, "cbApplicationTheme"), QStringLiteral("Carbon"));
        // The box starts checked, so one click stores close_minimizes=0.
        QTest::mouseClick(Find<QCheckBox>(d, "cbxCloseMinimizes"), Qt::LeftButton);
        Press(d, "btnOK");
    });
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_EQ(CurrentThemeName(), QStringLiteral("Carbon"));
    for (const char *line : {"night_hours_from=23", "night_hours_to=5", "time_granularity=15", "default_duedatetime=3",
                             "theme=Carbon", "close_minimizes=0"})
        EXPECT_TRUE(Config().contains(QString::fromLatin1(line))) << line << "\n" << Config().toStdString();

    // A restart reads them back.
    freeSettings(true);
    getSettings();
    EXPECT_EQ(tasks::night_hours_from, 23);
    EXPECT_EQ(tasks::time_granularity, 15);
    EXPECT_EQ(tasks::default_duedatetime, 3);
    EXPECT_FALSE(tasks::close_minimizes);
}

// The reminders' switches, from the keyboard: their keys go to a section of their own, and only
// once they differ from their defaults; the main section stays as it was.
TEST_F(SettingsWindowTest, ReminderSwitchesAreStoredInTheirOwnSectionOnceChanged)
{
    TfrmTaskList form;
    const auto toggle = [](QDialog &d, const char *name) {
        auto *box = Find<QCheckBox>(d, name);
        EXPECT_TRUE(box->isChecked()) << name << " is on by default";
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    };
    // OK with nothing changed writes no [reminders] section.
    RunSettings(form, [](QDialog &d) { Press(d, "btnOK"); });
    EXPECT_FALSE(Config().contains(QStringLiteral("[reminders]"))) << Config().toStdString();

    RunSettings(form, [&](QDialog &d) {
        toggle(d, "cbxRemindCatchUp");
        toggle(d, "cbxRemindSound");
        Press(d, "btnOK");
    });
    EXPECT_FALSE(tasks::remind_catch_up);
    EXPECT_FALSE(tasks::remind_sound);
    // The file starts with exactly the default text, and the reminders' keys are appended after
    // it.
    EXPECT_TRUE(Config().startsWith(QString::fromUtf8(DefaultSettingsText))) << Config().toStdString();
    EXPECT_TRUE(Config().contains(QStringLiteral("\n[reminders]\ncatch_up=0\nsound=0\n"))) << Config().toStdString();

    // Switched on again, the keys stay with their value; a restart reads them.
    RunSettings(form, [&](QDialog &d) {
        Find<QCheckBox>(d, "cbxRemindSound")->setFocus();
        QTest::keyClick(Find<QCheckBox>(d, "cbxRemindSound"), Qt::Key_Space);
        Press(d, "btnOK");
    });
    // Once written, sound stays in the file even though 1 is its default again.
    EXPECT_TRUE(Config().contains(QStringLiteral("\n[reminders]\ncatch_up=0\nsound=1\n"))) << Config().toStdString();
    freeSettings(true);
    // After freeSettings the switch reads as its default. So the false catch_up after getSettings
    // can only come from the file.
    EXPECT_TRUE(tasks::remind_sound);
    getSettings();
    EXPECT_FALSE(tasks::remind_catch_up);
    EXPECT_TRUE(tasks::remind_sound);
}

// The default theme shows the desktop's colours until the user picks a theme here. Picking
// "Turquoise Gray" itself, from the list by mouse or keyboard or typed, keeps its own colours from
// then on and is stored in a section of its own; only looking at the window changes nothing.
TEST_F(SettingsWindowTest, PickingTheDefaultThemeKeepsItsOwnColoursAndIsStoredApart)
{
    const QString name = QStringLiteral("Turquoise Gray");
    // Clicks the arrow part of the combo box, located by the style with `editable` set to match
    // the box. A click on the text part of an editable box would only put the cursor there.
    const auto openList = [](QComboBox *box) {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        const QRect arrow = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, arrow.center());
        EXPECT_TRUE(box->view()->isVisible());
    };
    struct Case
    {
        const char *how;
        std::function<void(QComboBox *)> pick;
    } cases[] = {
        {"from the list with the mouse",
         [&](QComboBox *box) {
             openList(box);
             QAbstractItemView *list = box->view();
             const QModelIndex row = box->model()->index(box->findText(name), 0);
             // Down the list a page at a time, as a click below the scroll bar's handle does.
             for (int i = 0; i < 10 && !list->viewport()->rect().contains(list->visualRect(row)); ++i) {
                 QScrollBar *bar = list->verticalScrollBar();
                 QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() / 2, bar->height() - bar->width() - 2));
             }
             // A release right after the list opened is taken for the end of the opening click.
             QTest::qWait(QApplication::doubleClickInterval() + 50);
             const QPoint at = list->visualRect(row).center();
             // Moving first lets the list's hover follow the pointer to the row before the click.
             QTest::mouseMove(list->viewport(), at);
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
             EXPECT_FALSE(list->isVisible());
         }},
        {"from the list with the keyboard",
         [](QComboBox *box) {
             box->setFocus();
             QTest::keyClick(box, Qt::Key_F4);
             ASSERT_TRUE(box->view()->isVisible());
             // The expectation below needs the default theme to be the last entry in the list.
             QTest::keyClick(box->view(), Qt::Key_End); // the last of the list
             QTest::keyClick(box->view(), Qt::Key_Return);
         }},
        {"typed", [&](QComboBox *box) { TypeOver(box, name); }},
    };
    for (const Case &c : cases) {
        // Each case starts with no settings loaded and no file, so theme_chosen is unset and the
        // desktop colours apply.
        freeSettings(true);
        QFile::remove(DataPath(QStringLiteral("config.ini")));
        TfrmTaskList form;
        const QColor desktop = ThemePalette(QStringLiteral("Windows")).color(QPalette::Window);
        const QColor own = ThemePalette(name).color(QPalette::Window);
        // The palette checks below can only tell the two themes apart if their window colours
        // differ.
        ASSERT_NE(desktop, own);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop) << c.how;
        RunSettings(form, [](QDialog &d) { Press(d, "btnOK"); });
        // Pressing OK without touching the theme writes exactly the default text and keeps the
        // desktop colours.
        EXPECT_EQ(Config().toUtf8(), DefaultSettingsText) << c.how;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), desktop) << c.how;

        RunSettings(form, [&](QDialog &d) {
            c.pick(Find<QComboBox>(d, "cbApplicationTheme"));
            EXPECT_EQ(Find<QComboBox>(d, "cbApplicationTheme")->currentText(), name) << c.how;
            Press(d, "btnOK");
        });
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
        // The theme name equals the default, so the main section is unchanged, and only the
        // appearance section with theme_chosen=1 is added.
        EXPECT_EQ(Config().toUtf8(), DefaultSettingsText + "[appearance]\ntheme_chosen=1\n") << c.how;
        EXPECT_EQ(CurrentThemeName(), name) << c.how;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), own) << c.how;
        // A restart keeps the pick.
        freeSettings(true);
        EXPECT_FALSE(tasks::theme_chosen);
        getSettings();
        EXPECT_TRUE(tasks::theme_chosen) << c.how;
        // Applying the theme that was read back gives its own colours again.
        EXPECT_TRUE(form.ApplyTheme(tasks::theme));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), own) << c.how;
    }
}

// New tasks' "Remind" default, chosen from the keyboard: written to the reminders' section once
// changed, read by what makes new tasks (DefaultRemindBefore).
TEST_F(SettingsWindowTest, TheRemindDefaultForNewTasksIsChosenFromTheKeyboard)
{
    TfrmTaskList form;
    struct Case { Qt::Key key; int presses; const char *shown; const char *stored; QList<int> offsets; };
    // The cases run in order on one file and one window. The Down presses start from the default
    // choice, while End and Home reach the last and first choices from anywhere. The stored values
    // are minutes: 1440 is one day.
    const Case cases[] = {
        {Qt::Key_Down, 2, "15 minutes before", "default_before=15\n", {15}},
        {Qt::Key_End, 1, "1 day before", "default_before=1440\n", {1440}},
        {Qt::Key_Home, 1, "At due time", "default_before=0\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        RunSettings(form, [&](QDialog &d) {
            auto *choice = Find<QComboBox>(d, "cbxRemindDefault");
            EXPECT_FALSE(choice->accessibleName().isEmpty());
            choice->setFocus();
            for (int i = 0; i < c.presses; ++i)
                QTest::keyClick(choice, c.key);
            EXPECT_EQ(choice->currentText(), QString::fromUtf8(c.shown));
            Press(d, "btnOK");
        });
        EXPECT_TRUE(Config().startsWith(QString::fromUtf8(DefaultSettingsText))) << Config().toStdString();
        EXPECT_TRUE(Config().contains(QStringLiteral("[reminders]\n") + QString::fromUtf8(c.stored))) << Config().toStdString();
        // 15 minutes gives the offsets {15}, and "At due time" (0) gives an empty list.
        EXPECT_EQ(DefaultRemindBefore(), c.offsets);
    }
}

TEST_F(SettingsWindowTest, SpinBoxesKeepValuesTheDueDateRulesCanUse)
{
    // A file may hold anything; what the window stores back is always usable.
    WriteFile(DataPath(QStringLiteral("config.ini")),
              "[main]\nnight_hours_from=30\nnight_hours_to=-4\ntime_granularity=0\n");
    TfrmTaskList form;
    RunSettings(form, [](QDialog &d) {
        Press(d, "btnOK");
    });
    // The values stored back lie in the spin boxes' ranges: 30 becomes 23, -4 becomes 0, and 0
    // becomes 1.
    EXPECT_EQ(tasks::night_hours_from, 23);
    EXPECT_EQ(tasks::night_hours_to, 0);
    EXPECT_EQ(tasks::time_granularity, 1);

    struct Case
    {
        const char *box;
        const char *typed;
        int *setting;
        int lowest, highest;
    } cases[] = {
        {"edNightHoursFrom", "99", &tasks::night_hours_from, 0, 23},
        {"edNightHoursTo", "-1", &tasks::night_hours_to, 0, 23},
        {"edTimeGranularity", "0", &tasks::time_granularity, 1, 1440},
        {"edTimeGranularity", "99999", &tasks::time_granularity, 1, 1440},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // Whatever is typed, the stored setting stays between `lowest` and `highest`. For example,
        // 99 cannot exceed 23, and 99999 cannot exceed 1440.
        RunSettings(form, [&](QDialog &d) {
            TypeOver(Find<QSpinBox>(d, c.box), QString::fromLatin1(c.typed));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // Enter is OK
        });
        EXPECT_GE(*c.setting, c.lowest);
        EXPECT_LE(*c.setting, c.highest);
    }
}

TEST_F(SettingsWindowTest, TypedTextIsStoredAsTyped)
{
    TfrmTaskList form;
    const QString before = CurrentThemeName();
    RunSettings(form, [](QDialog &d) {
        TypeOver(Find<QComboBox>(d, "cbApplicationTheme"), QStringLiteral("No Such Style"));
        TypeOver(Find<QComboBox>(d, "cbDefaultDueDateTime"), QStringLiteral("Someday"));
        Press(d, "btnOK");
    });
    // An unknown theme name is stored as typed, and an unknown due choice is stored as -1.
    EXPECT_EQ(tasks::theme, QStringLiteral("No Such Style"));
    EXPECT_EQ(tasks::default_duedatetime, -1);
    EXPECT_TRUE(Config().contains(QStringLiteral("theme=No Such Style")));
    EXPECT_TRUE(Config().contains(QStringLiteral("default_duedatetime=-1")));
    // The style is not switched, and the user is told.
    EXPECT_EQ(CurrentThemeName(), before);
    // The exact message, and no other error.
    EXPECT_EQ(FErrors, QStringList{QStringLiteral("Style 'No Such Style' not found")});
    // No choice counts as "Unplanned" in the editor.
    QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
    EXPECT_TRUE(Find<QRadioButton>(form, "rbGeneralUnplanned")->isChecked());

    // A typed name of a choice is that choice.
    RunSettings(form, [](QDialog &d) {
        TypeOver(Find<QComboBox>(d, "cbDefaultDueDateTime"), QStringLiteral("4 hours"));
        Press(d, "btnOK");
    });
    // "4 hours" is the choice at position 2.
    EXPECT_EQ(tasks::default_duedatetime, 2);
}

TEST_F(SettingsWindowTest, CancelAndEscapeKeepTheSettingsButTheMainWindowReloadsTags)
{
    TfrmTaskList form;
    const QString before = Config();
    RunSettings(form, [](QDialog &d) {
        TypeOver(Find<QSpinBox>(d, "edNightHoursFrom"), QStringLiteral("3"));
        TypeOver(Find<QComboBox>(d, "cbApplicationTheme"), QStringLiteral("Carbon"));
        // A tag saved in the editor is written at once, not at OK, so the Cancel below does not
        // undo it.
        Press(d, "btnNewTag");
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("kept"));
        Press(d, "btnSaveTag");
        Press(d, "btnCancel");
    });
    RunSettings(form, [](QDialog &d) {
        TypeOver(Find<QSpinBox>(d, "edTimeGranularity"), QStringLiteral("30"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
    // The typed values were dropped: 22 and 10 are still the defaults.
    EXPECT_EQ(tasks::night_hours_from, 22);
    EXPECT_EQ(tasks::time_granularity, 10);
    EXPECT_EQ(Config(), before);
    EXPECT_EQ(CurrentThemeName(), QStringLiteral("Turquoise Gray"));
    EXPECT_EQ(Column(QStringLiteral("select title from tags")), QStringList{QStringLiteral("kept")});
    // The main window picked up the new tag as a tab despite Cancel.
    EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("kept")}));
}

TEST_F(SettingsWindowTest, TagEditorCreatesEditsDeletesAndCancels)
{
    // 255 is the code for Red. 0x123456 is not one of the list's colours.
    const QString work = AddTag(QStringLiteral("work"), 255);
    const QString odd = AddTag(QStringLiteral("odd"), 0x123456);
    const QString task = AddTask(QStringLiteral("tagged"));
    Tag(task, work);
    Tag(task, odd);
    TfrmTaskList form;
    RunSettings(form, [&](QDialog &d) {
        auto *title = Find<QLineEdit>(d, "edTagTitle");
        auto *color = Find<QComboBox>(d, "edTagColor");
        EXPECT_FALSE(EditorOpen(d));
        EXPECT_EQ(Enabled(d), QStringLiteral("1010"));

        // Delete with nothing selected does nothing.
        Press(d, "btnDeleteTag");
        // Only the two stored tags, in alphabetical order.
        EXPECT_EQ(ListedTags(d), (QStringList{QStringLiteral("odd"), QStringLiteral("work")}));

        // New: black, empty, focused; Cancel stores nothing.
        Press(d, "btnNewTag");
        EXPECT_TRUE(EditorOpen(d));
        EXPECT_EQ(Find<QLabel>(d, "lblEditTag")->text(), QStringLiteral("Creating Tag"));
        EXPECT_EQ(Enabled(d), QStringLiteral("0101"));
        EXPECT_EQ(QApplication::focusWidget(), title);
        EXPECT_EQ(color->currentText(), QStringLiteral("Black"));
        QTest::keyClicks(title, QStringLiteral("dropped"));
        Press(d, "btnCancelTag");
        EXPECT_FALSE(EditorOpen(d));

        // New, then a click into the list: closed without saving.
        Press(d, "btnNewTag");
        QTest::keyClicks(title, QStringLiteral("dropped too"));
        ClickTag(d, QStringLiteral("work"));
        EXPECT_FALSE(EditorOpen(d));
        EXPECT_EQ(Enabled(d), QStringLiteral("1010"));
        // Beside the tags too.
        Press(d, "btnNewTag");
        // A point near the bottom-left corner of the viewport, below the two rows, so the click
        // hits no tag.
        QTest::mouseClick(TagList(d)->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(5, TagList(d)->viewport()->height() - 5));
        EXPECT_FALSE(EditorOpen(d));

        // New with a colour chosen from the keyboard; Enter in the title saves the tag.
        Press(d, "btnNewTag");
        QTest::keyClicks(title, QStringLiteral("errands"));
        color->setFocus();
        // Typing a name into the colour box selects the matching entry.
        QTest::keyClicks(color, QStringLiteral("Navy"));
        title->setFocus();
        // Enter in the title saves the tag and does not set off the window's OK button.
        QTest::keyClick(title, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "Enter in the tag title closed the window";
        EXPECT_EQ(ListedTags(d), (QStringList{QStringLiteral("errands"), QStringLiteral("odd"), QStringLiteral("work")}));

        // An empty title is a title.
        Press(d, "btnNewTag");
        // Saves a tag with an empty title and the Black colour. It appears as "=0" below and as an
        // empty tab.
        Press(d, "btnSaveTag");

        // Double click edits: the stored title and colour; "New" afterwards starts at black again.
        DoubleClickTag(d, QStringLiteral("work"));
        EXPECT_TRUE(EditorOpen(d));
        EXPECT_EQ(Find<QLabel>(d, "lblEditTag")->text(), QStringLiteral("Editing Tag"));
        EXPECT_EQ(title->text(), QStringLiteral("work"));
        // The stored 255 is shown as Red.
        EXPECT_EQ(color->currentText(), QStringLiteral("Red"));
        QTest::keyClick(title, Qt::Key_End);
        QTest::keyClicks(title, QStringLiteral("place"));
        Press(d, "btnSaveTag");

        // A colour outside the list survives an edit of the title.
        DoubleClickTag(d, QStringLiteral("odd"));
        TypeOver(title, QStringLiteral("odd one"));
        Press(d, "btnSaveTag");
        Press(d, "btnNewTag");
        // "New" resets the colour to Black after an edit that showed another colour.
        EXPECT_EQ(color->currentText(), QStringLiteral("Black"));
        Press(d, "btnCancelTag");

        // Delete the selected tag, no question asked.
        ClickTag(d, QStringLiteral("odd one"));
        // Deleting "odd one" also removes its link, so only the link to "work" remains.
        Press(d, "btnDeleteTag");
        Press(d, "btnOK");
    });
    // Navy is stored as 8388608, and "work" plus the typed "place" keeps 255.
    EXPECT_EQ(Column(QStringLiteral("select title || '=' || color from tags order by title")),
              (QStringList{QStringLiteral("=0"), QStringLiteral("errands=8388608"), QStringLiteral("workplace=255")}));
    EXPECT_EQ(Value(QStringLiteral("select count(*) from tags where createddt is null")), QStringLiteral("0"));
    EXPECT_EQ(Column(QStringLiteral("select tagid from tags_tasks")), QStringList{work});
    // "ALL" comes first, followed by one tab per tag in title order, with the empty title as an
    // empty caption.
    EXPECT_EQ(TabCaptions(form),
              (QStringList{QStringLiteral("ALL"), QString(), QStringLiteral("errands"), QStringLiteral("workplace")}));
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
}

// A database that takes no writes (another program holding it, a read-only file): a tag's save or
// delete says so, and what was typed stays in the editor to be saved once the database takes it.
TEST_F(SettingsWindowTest, ARefusedTagWriteShowsTheErrorAndKeepsWhatWasTyped)
{
    AddTag(QStringLiteral("work"), 255);
    TfrmTaskList form;
    RunSettings(form, [&](QDialog &d) {
        auto *title = Find<QLineEdit>(d, "edTagTitle");
        // Set on the program's connection after the window has loaded the tags, so only the writes
        // fail.
        getDB().ExecSQL(QStringLiteral("PRAGMA query_only=1"));

        ClickTag(d, QStringLiteral("work"));
        Press(d, "btnDeleteTag");
        ASSERT_EQ(FErrors.size(), 1);
        EXPECT_TRUE(FErrors[0].contains(QStringLiteral("readonly"))) << FErrors[0].toStdString();
        // The refused delete leaves the tag listed.
        EXPECT_EQ(ListedTags(d), QStringList{QStringLiteral("work")});

        Press(d, "btnNewTag");
        QTest::keyClicks(title, QStringLiteral("errands"));
        Press(d, "btnSaveTag");
        ASSERT_EQ(FErrors.size(), 2);
        EXPECT_TRUE(FErrors[1].contains(QStringLiteral("readonly"))) << FErrors[1].toStdString();
        // After the refused save the editor stays open with the title, so the same Save can be
        // pressed again.
        EXPECT_TRUE(EditorOpen(d));
        EXPECT_EQ(title->text(), QStringLiteral("errands"));
        EXPECT_EQ(ListedTags(d), QStringList{QStringLiteral("work")});

        getDB().ExecSQL(QStringLiteral("PRAGMA query_only=0"));
        // The same Save now succeeds and closes the editor.
        Press(d, "btnSaveTag");
        EXPECT_FALSE(EditorOpen(d));
        EXPECT_EQ(ListedTags(d), (QStringList{QStringLiteral("errands"), QStringLiteral("work")}));
        Press(d, "btnOK");
    });
    // Only the two refused writes produced errors.
    EXPECT_EQ(FErrors.size(), 2) << FErrors.join('\n').toStdString();
    EXPECT_EQ(Column(QStringLiteral("select title from tags order by title")),
              (QStringList{QStringLiteral("errands"), QStringLiteral("work")}));
}

TEST_F(SettingsWindowTest, WhileATagIsEditedEnterSavesItAndEscapeCancelsIt)
{
    struct Case
    {
        const char *name;
        bool existing;     // edit the tag "old" instead of making a new one
        const char *focus; // where the key is pressed
        Qt::Key key;
        QStringList stored;
    } cases[] = {
        {"Enter in the colour box", false, "edTagColor", Qt::Key_Return, {QStringLiteral("typed=8388608")}},
        {"Enter on the keypad in the title", false, "edTagTitle", Qt::Key_Enter, {QStringLiteral("typed=8388608")}},
        {"Enter on Save", false, "btnSaveTag", Qt::Key_Return, {QStringLiteral("typed=8388608")}},
        {"Enter in the colour box of a tag being edited", true, "edTagColor", Qt::Key_Return,
         {QStringLiteral("typed=8388608")}},
        {"Enter in the tag list", true, "vtTagsList", Qt::Key_Return, {QStringLiteral("typed=8388608")}},
        {"Enter on the tag editor's Cancel", false, "btnCancelTag", Qt::Key_Return, {}},
        {"Escape in the colour box", false, "edTagColor", Qt::Key_Escape, {}},
        {"Escape in the title of a tag being edited", true, "edTagTitle", Qt::Key_Escape, {QStringLiteral("old=255")}},
        {"Escape on Save", false, "btnSaveTag", Qt::Key_Escape, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exec(QStringLiteral("delete from tags"));
        if (c.existing)
            AddTag(QStringLiteral("old"), 255);
        TfrmTaskList form;
        RunSettings(form, [&c](QDialog &d) {
            auto *title = Find<QLineEdit>(d, "edTagTitle");
            if (c.existing) {
                DoubleClickTag(d, QStringLiteral("old"));
                TypeOver(title, QStringLiteral("typed"));
            } else {
                Press(d, "btnNewTag");
                QTest::keyClicks(title, QStringLiteral("typed"));
            }
            // From the title to the colour box, as a person moves on.
            QTest::keyClick(title, Qt::Key_Tab);
            auto *color = Find<QComboBox>(d, "edTagColor");
            ASSERT_EQ(QApplication::focusWidget(), color);
            QTest::keyClicks(color, QStringLiteral("Navy"));
            ASSERT_EQ(color->currentText(), QStringLiteral("Navy"));
            QWidget *target = Find<QWidget>(d, c.focus);
            target->setFocus();
            // A keypad Enter carries the keypad modifier, as a real key press does.
            QTest::keyClick(target, c.key, c.key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            ASSERT_TRUE(d.isVisible()) << "the key closed the whole window";
            EXPECT_FALSE(EditorOpen(d));
            EXPECT_EQ(Enabled(d), QStringLiteral("1010"));

            // With the editor closed the same key is the window's again.
            auto *spin = Find<QSpinBox>(d, "edNightHoursFrom");
            spin->setFocus();
            QTest::keyClick(spin, c.key);
            EXPECT_EQ(d.result(), c.key == Qt::Key_Escape ? QDialog::Rejected : QDialog::Accepted);
        });
        EXPECT_EQ(Column(QStringLiteral("select title || '=' || color from tags")), c.stored);
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    }
}

TEST_F(SettingsWindowTest, TheShownTagTabStaysShownWhenOtherTagsChange)
{
    struct Case
    {
        const char *name;
        std::function<void(QDialog &)> change;
        QString shown;
        QStringList listed;
    } cases[] = {
        {"a tag before it deleted",
         [](QDialog &d) {
             ClickTag(d, QStringLiteral("Home"));
             Press(d, "btnDeleteTag");
         },
         QStringLiteral("Work"), {QStringLiteral("at work")}},
        {"a tag made that sorts before it",
         [](QDialog &d) {
             Press(d, "btnNewTag");
             QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Errands"));
             Press(d, "btnSaveTag");
         },
         QStringLiteral("Work"), {QStringLiteral("at work")}},
        {"it renamed",
         [](QDialog &d) {
             DoubleClickTag(d, QStringLiteral("Work"));
             TypeOver(Find<QLineEdit>(d, "edTagTitle"), QStringLiteral("Alpha"));
             Press(d, "btnSaveTag");
         },
         QStringLiteral("Alpha"), {QStringLiteral("at work")}},
        {"it deleted",
         [](QDialog &d) {
             ClickTag(d, QStringLiteral("Work"));
             Press(d, "btnDeleteTag");
         },
         QStringLiteral("ALL"), {QStringLiteral("at home"), QStringLiteral("at work"), QStringLiteral("elsewhere")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Exec(QStringLiteral("delete from tags"));
        Exec(QStringLiteral("delete from tasks"));
        Exec(QStringLiteral("delete from tags_tasks"));
        const QString home = AddTag(QStringLiteral("Home"));
        const QString work = AddTag(QStringLiteral("Work"));
        const QString zed = AddTag(QStringLiteral("Zed"));
        // Under ALL the expected listing runs from the newest creation time to the oldest: at
        // home, at work, elsewhere.
        Tag(AddTask(QStringLiteral("at home"), QDateTime(), QDateTime(), QStringLiteral("2026-01-03 08:00:00")), home);
        Tag(AddTask(QStringLiteral("at work"), QDateTime(), QDateTime(), QStringLiteral("2026-01-02 08:00:00")), work);
        Tag(AddTask(QStringLiteral("elsewhere"), QDateTime(), QDateTime(), QStringLiteral("2026-01-01 08:00:00")), zed);
        TfrmTaskList form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        QTabBar *tabs = GroupTabs(form);
        // Clicks the "Work" tab, found by its caption's position.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(TabCaptions(form).indexOf(QStringLiteral("Work"))).center());
        ASSERT_EQ(ListedSummaries(form), QStringList{QStringLiteral("at work")});

        RunSettings(form, [&c](QDialog &d) {
            c.change(d);
            Press(d, "btnOK");
        });
        // The same tag stays shown. A renamed tag keeps its tab under the new caption, and a
        // deleted one falls back to ALL.
        EXPECT_EQ(tabs->tabText(tabs->currentIndex()), c.shown);
        EXPECT_EQ(ListedSummaries(form), c.listed);
        EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    }
}

TEST_F(SettingsWindowTest, AColourKeptOutsideTheListIsNotChangedBySaving)
{
    const QString odd = AddTag(QStringLiteral("odd"), 0x123456);
    TfrmTaskList form;
    RunSettings(form, [](QDialog &d) {
        DoubleClickTag(d, QStringLiteral("odd"));
        Press(d, "btnSaveTag");
        Press(d, "btnOK");
    });
    // Saving without touching the colour keeps 0x123456, although the list has no entry for it.
    EXPECT_EQ(Value(QStringLiteral("select color from tags where tagid='%1'").arg(odd)), QString::number(0x123456));
}

TEST_F(SettingsWindowTest, ColourChoicesShowTheirColourAndYieldPlatformCodes)
{
    TfrmTaskList form;
    RunSettings(form, [](QDialog &d) {
        auto *color = Find<QComboBox>(d, "edTagColor");
        ASSERT_GE(color->count(), 20);
        struct Case
        {
            const char *name;
            qint32 code;
        } cases[] = {{"Black", 0}, {"Red", 0x0000FF}, {"Blue", 0xFF0000}, {"Money Green", 0xC0DCC0},
                     {"Window Text", static_cast<qint32>(0xFF000008u)}, {"Highlight", static_cast<qint32>(0xFF00000Du)}};
        for (const Case &c : cases) {
            const int index = color->findText(QString::fromLatin1(c.name));
            ASSERT_GE(index, 0) << c.name;
            EXPECT_EQ(color->itemData(index).toInt(), c.code) << c.name;
        }
        for (int i = 0; i < color->count(); ++i) {
            // Each entry's icon must show, at its centre pixel, the colour ColorFromCode gives for
            // its code under the box's palette.
            const QImage swatch = color->itemIcon(i).pixmap(16, 16).toImage();
            const QColor expected = ColorFromCode(color->itemData(i).toInt(), color->palette());
            EXPECT_EQ(swatch.pixelColor(8, 8).rgb(), expected.rgb()) << color->itemText(i).toStdString();
        }
        Press(d, "btnCancel");
    });
}

TEST_F(SettingsWindowTest, CheckNowAsksTheUpdateServiceAndReportsIt)
{
    FUser.Unattended = true;
    TfrmTaskList form;
    // Cleared after the main window is built, so only messages from the check are counted.
    FUser.Shown.clear();
    RunSettings(form, [](QDialog &d) {
        EXPECT_EQ(Find<QPushButton>(d, "btnApplicationUpdates")->text(), QStringLiteral("Check Now!"));
        Press(d, "btnApplicationUpdates");
        Press(d, "btnCancel");
    });
    ASSERT_EQ(FUser.Shown.size(), 1);
    // The test setup has no update server, so the check reports that.
    EXPECT_TRUE(FUser.Shown.first().contains(QStringLiteral("No update server is configured.")));
}

TEST_F(SettingsWindowTest, EveryControlIsNamedAndReachedFromTheKeyboard)
{
    AddTag(QStringLiteral("home"));
    TfrmTaskList form;
    RunSettings(form, [](QDialog &d) {
        auto reachedByTab = [&d] {
            QStringList reached;
            // Forty Tab presses cycle through the nineteen expected stops at least twice. The
            // result is sorted, so only the set of controls is compared, not the order.
            for (int i = 0; i < 40; ++i) {
                QWidget *focus = QApplication::focusWidget();
                while (focus && focus->objectName().isEmpty())
                    focus = focus->parentWidget();
                // Focus reaching a widget outside this window ends the walk as a failure.
                if (!focus || focus->window() != &d) {
                    ADD_FAILURE() << "focus left the window";
                    break;
                }
                EXPECT_FALSE(focus->accessibleName().isEmpty()) << focus->objectName().toStdString();
                if (!reached.contains(focus->objectName()))
                    reached << focus->objectName();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            }
            reached.sort();
            return reached;
        };
        // The window opens with the focus on OK.
        EXPECT_EQ(QApplication::focusWidget(), Find<QPushButton>(d, "btnOK"));
        // With the editor closed, the tag editor's title, colour, Save and Cancel are not reached.
        QStringList closed{QStringLiteral("btnApplicationUpdates"), QStringLiteral("cbxCloseMinimizes"),
                           QStringLiteral("cbxRemindCatchUp"),      QStringLiteral("cbxRemindSound"),
                           QStringLiteral("cbxRemindDefault"),      QStringLiteral("edNightHoursFrom"),      QStringLiteral("edNightHoursTo"),
                           QStringLiteral("edTimeGranularity"),     QStringLiteral("cbDefaultDueDateTime"),
                           QStringLiteral("cbApplicationTheme"),    QStringLiteral("lblConfigFile"),
                           QStringLiteral("lblDBFile"),             QStringLiteral("lvBackups"),
                           QStringLiteral("btnNewTag"),
                           QStringLiteral("btnDeleteTag"),          QStringLiteral("vtTagsList"),
                           QStringLiteral("btnSync"),
                           QStringLiteral("btnOK"),                 QStringLiteral("btnCancel")};
        closed.sort();
        EXPECT_EQ(reachedByTab(), closed);

        // The tag list from the keyboard: Enter edits the current tag.
        auto *list = TagList(d);
        list->setFocus();
        // Down makes "home", the only tag, current, and Return opens it in the editor.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        ASSERT_TRUE(EditorOpen(d));
        EXPECT_EQ(Find<QLineEdit>(d, "edTagTitle")->text(), QStringLiteral("home"));
        // While editing, New and Delete drop out of the tab order, and the four editor controls
        // join it.
        QStringList open = closed;
        open.removeAll(QStringLiteral("btnNewTag"));
        open.removeAll(QStringLiteral("btnDeleteTag"));
        open << QStringLiteral("btnSaveTag") << QStringLiteral("btnCancelTag") << QStringLiteral("edTagTitle")
             << QStringLiteral("edTagColor");
        open.sort();
        EXPECT_EQ(reachedByTab(), open);
        // Escape ends the tag edit first, then it leaves the window.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        EXPECT_FALSE(EditorOpen(d));
        EXPECT_TRUE(d.isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    });
}
