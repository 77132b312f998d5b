/*
 * Tests the main task list window against a real config.ini and tasks.db in the test data folder.
 * It covers first start, ordering and tag filtering of the list, per-row fonts, colours and
 * tooltips, the caption, stored geometry, close and exit, themes, and the errors shown when
 * settings or the database cannot be reached. SetUp stops the program's clock at noon, and each
 * test seeds rows with UiTest's helpers (AddTask, AddTag, Tag, Exec) before building TfrmTaskList,
 * because the form loads the list as it is built. Assertions read the list model's data roles, the
 * tab bar, the written config.ini and the messages UiTest collects in FErrors.
 */
#include "qor_clock.h"
#include "qor_version.h"
#include "tasks_db.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_list_view.h"
#include "qor_utils.h"
#include "tasks_settings.h"
#include "tasks_themes.h"
#include "test_support_ui.h"

#include <functional>
#include <memory>
#include <QAction>
#include <QTimer>

#include <QDir>
#include <QFile>
#include <QLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>


class MainWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        StopClock(At(2026, 6, 10, 12, 0));
    }
    // Finds the summary's row through ListedRow and asks the form's list model for that row and
    // column.
    QModelIndex Cell(TfrmTaskList &form, const QString &summary, int column)
    {
        return form.ListModel()->index(ListedRow(form, summary), column);
    }
};

TEST_F(MainWindowTest, FirstStartCreatesSettingsAndDatabaseAndShowsAnEmptyList)
{
    TfrmTaskList form;
    EXPECT_TRUE(FErrors.isEmpty()) << FErrors.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(DataPath(QStringLiteral("config.ini"))));
    EXPECT_TRUE(QFile::exists(DataPath(QStringLiteral("tasks.db"))));
    EXPECT_EQ(TabCaptions(form), QStringList{QStringLiteral("ALL")});
    EXPECT_EQ(form.TaskCount(), 0);
    EXPECT_FALSE(Find<QWidget>(form, "pnlEditTask")->isVisibleTo(&form));
}

TEST_F(MainWindowTest, ListsOpenTasksByDueThenNewestUnplannedThenFinishedToday)
{
    // The arguments are summary, due, finished and created. The list expected below sorts open
    // tasks by due time first, then unplanned ones newest first by creation. Tasks finished today
    // come last, earliest finish first, and "finished yesterday" is left out.
    AddTask(QStringLiteral("unplanned old"), QDateTime(), QDateTime(), QStringLiteral("2026-06-01 08:00:00"));
    AddTask(QStringLiteral("due late"), At(2026, 6, 12, 9, 0));
    AddTask(QStringLiteral("finished today late"), At(2026, 6, 9, 9, 0), At(2026, 6, 10, 11, 0));
    AddTask(QStringLiteral("unplanned new"), QDateTime(), QDateTime(), QStringLiteral("2026-06-05 08:00:00"));
    AddTask(QStringLiteral("finished yesterday"), QDateTime(), At(2026, 6, 9, 23, 59));
    AddTask(QStringLiteral("due early"), At(2026, 6, 9, 9, 0));
    AddTask(QStringLiteral("finished today early"), QDateTime(), At(2026, 6, 10, 0, 5));
    TfrmTaskList form;
    EXPECT_EQ(ListedSummaries(form),
              (QStringList{QStringLiteral("due early"), QStringLiteral("due late"), QStringLiteral("unplanned new"),
                           QStringLiteral("unplanned old"), QStringLiteral("finished today early"),
                           QStringLiteral("finished today late")}));
    // Finished rows come ticked; open ones not.
    EXPECT_EQ(Cell(form, QStringLiteral("finished today early"), colCheckbox).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(Cell(form, QStringLiteral("due late"), colCheckbox).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // A rebuild is one reset of the list, however many rows.
    QSignalSpy resets(form.ListModel(), &QAbstractItemModel::modelReset);
    QSignalSpy inserts(form.ListModel(), &QAbstractItemModel::rowsInserted);
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(inserts.count(), 0);

    // "Today" is the local day of the program's clock: just after midnight yesterday's tasks are gone.
    StopClock(At(2026, 6, 11, 0, 1));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(RowOfSummary(form, QStringLiteral("finished today early")), -1);
    EXPECT_EQ(form.TaskCount(), 4);
}

TEST_F(MainWindowTest, TabsFilterByTagAndTheShownTagStaysWhenTagsChange)
{
    const QString alpha = AddTag(QStringLiteral("Alpha"), 255);
    const QString beta = AddTag(QStringLiteral("Beta"), 16711680);
    const QString gamma = AddTag(QStringLiteral("Gamma"), 65280);
    const QString a = AddTask(QStringLiteral("a"));
    const QString ab = AddTask(QStringLiteral("ab"));
    const QString g = AddTask(QStringLiteral("g"));
    AddTask(QStringLiteral("none"));
    Tag(a, alpha);
    Tag(ab, alpha);
    Tag(ab, beta);
    Tag(g, gamma);
    // This tag id has no row in tags, and the form must still build without it.
    Tag(g, QStringLiteral("NOSUCHTAGaaaaaaa")); // a tag that no longer exists still loads
    TfrmTaskList form;
    QTabBar *tabs = GroupTabs(form);
    EXPECT_EQ(TabCaptions(form), (QStringList{QStringLiteral("ALL"), QStringLiteral("Alpha"), QStringLiteral("Beta"),
                                              QStringLiteral("Gamma")}));
    EXPECT_EQ(ListedSummaries(form).size(), 4);
    // nullptr stands for the ALL tab, which filters nothing.
    EXPECT_EQ(form.CurrentGroupTag(), nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The tabs were filled before the window was first shown; a height of zero would mean the tab
    // bar was never laid out.
    EXPECT_GT(tabs->height(), 0); // filled while hidden, still laid out when shown

    // Tabs are ALL, Alpha, Beta, Gamma, so index 2 is Beta and only "ab" carries it; index 1
    // below, Alpha, shows "a" and "ab".
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("ab")});
    EXPECT_EQ(form.TaskCount(), 4); // hidden rows stay loaded
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    EXPECT_EQ(ListedSummaries(form).size(), 2);

    // With "Beta" shown, deleting "Alpha" keeps "Beta" shown, one place further left.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    // The tag is deleted straight in the database, and ReloadTags rereads the tabs. Beta moves
    // from index 2 to 1 and must stay the selected tab with the same filter.
    Exec(QStringLiteral("delete from tags where title='Alpha'"));
    form.ReloadTags();
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Beta"));
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("ab")});

    // When the shown tag goes, "ALL" is shown.
    Exec(QStringLiteral("delete from tags where title='Beta'"));
    form.ReloadTags();
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(ListedSummaries(form).size(), 4);
}

TEST_F(MainWindowTest, FontColourBandsAndHintPerTaskState)
{
    const QString red = AddTag(QStringLiteral("Red"), 255);
    const QString blue = AddTag(QStringLiteral("Blue"), 16711680);
    const QString future = AddTask(QStringLiteral("future"), At(2026, 6, 10, 13, 0));
    AddTask(QStringLiteral("overdue"), At(2026, 6, 10, 11, 59));
    AddTask(QStringLiteral("unplanned"));
    AddTask(QStringLiteral("done"), At(2026, 6, 10, 11, 0), At(2026, 6, 10, 11, 30));
    Tag(future, red);
    Tag(future, blue);
    TfrmTaskList form;
    // A default QColor is invalid. It matches a cell with no ForegroundRole, which the comparison
    // below also turns into QColor().
    const QColor windowText; // the list's own text colour
    struct Case { const char *summary; bool bold, strike; QColor color; };
    // Against the stopped clock at noon, due at 13:00 is still ahead and keeps the default colour,
    // while due at 11:59 is overdue and shows red. Every case is checked in all three columns.
    const Case cases[] = {
        {"future", false, false, windowText},
        {"overdue", false, false, QColor(255, 0, 0)},
        {"unplanned", false, false, QColor(128, 128, 128)},
        {"done", false, true, QColor(192, 192, 192)},
    };
    for (const Case &c : cases) {
        for (int column : {colCheckbox, colSummary, colDueDate}) {
            const QModelIndex cell = Cell(form, QString::fromLatin1(c.summary), column);
            const QFont font = cell.data(Qt::FontRole).value<QFont>();
            EXPECT_EQ(font.bold(), c.bold) << c.summary;
            EXPECT_EQ(font.strikeOut(), c.strike) << c.summary;
            const QVariant brush = cell.data(Qt::ForegroundRole);
            EXPECT_EQ(brush.isValid() ? brush.value<QBrush>().color() : QColor(), c.color) << c.summary;
        }
    }
    EXPECT_EQ(Cell(form, QStringLiteral("unplanned"), colDueDate).data().toString(), QStringLiteral("unplanned"));

    // Announced tasks are bold until "Mark as Read"; a done one never is.
    for (const char *summary : {"future", "done"})
        form.MarkNotified(form.TaskList().TaskAt(form.ListModel()->ListRow(ListedRow(form, QString::fromLatin1(summary)))).Id);
    form.UpdateControls();
    EXPECT_TRUE(Cell(form, QStringLiteral("future"), colSummary).data(Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(Cell(form, QStringLiteral("done"), colSummary).data(Qt::FontRole).value<QFont>().bold());
    auto *markAsRead = Find<QToolButton>(form, "btnMarkAsRead");
    EXPECT_TRUE(markAsRead->isVisibleTo(&form));
    QTest::mouseClick(markAsRead, Qt::LeftButton);
    EXPECT_FALSE(markAsRead->isVisibleTo(&form));
    EXPECT_FALSE(Cell(form, QStringLiteral("future"), colSummary).data(Qt::FontRole).value<QFont>().bold());

    // Two tags: two bands, coloured by each tag (the order of ids is the query's).
    const auto colors = Cell(form, QStringLiteral("future"), colSummary).data(TtasksListModel::TagColorsRole).value<QList<QColor>>();
    EXPECT_EQ(colors.size(), 2);
    EXPECT_TRUE(colors.contains(QColor(255, 0, 0)));
    EXPECT_TRUE(colors.contains(QColor(0, 0, 255)));
    EXPECT_TRUE(Cell(form, QStringLiteral("overdue"), colSummary).data(TtasksListModel::TagColorsRole).value<QList<QColor>>().isEmpty());

    // The locale is fixed so that the tooltip's date and time format is the same on every machine;
    // an empty note reads "undefined".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Cell(form, QStringLiteral("future"), colSummary).data(Qt::ToolTipRole).toString(),
              QStringLiteral("future\n---\nNOTE:\nundefined\n\nDUE DATETIME:\n6/10/26 1:00:00 PM"));
}

// The list keeps its texts in a compact form of its own; what it shows must be what is stored,
// in any script and at any length, after every reload.
TEST_F(MainWindowTest, TextsOfAnyScriptAndLengthShowAsStoredAfterEveryReload)
{
    // In sorted order, as compared below.
    const QString summaries[] = {QStringLiteral("K\u00e4se kaufen \u2013 \u6f22\u5b57 \U0001F600"),
                                 QStringLiteral("plain"), QString(70000, QLatin1Char('y'))};
    // The note is written by plain SQL text after AddTask, so the form reads it the way the
    // program stored it.
    const QString note = QStringLiteral("Zeile 1 \u00fc\nZeile 2 \u0416");
    for (const QString &summary : summaries)
        Exec(QStringLiteral("update tasks set note = '%1' where taskid = '%2'").arg(note, AddTask(summary)));
    TfrmTaskList form;
    // The second pass runs after the refresh click, so each check covers both the first load and a
    // reload.
    for (int reload = 0; reload < 2; ++reload) {
        QStringList listed = ListedSummaries(form);
        listed.sort();
        EXPECT_EQ(listed, QStringList({summaries[0], summaries[1], summaries[2]})) << reload;
        for (const QString &summary : summaries)
            EXPECT_TRUE(Cell(form, summary, colSummary).data(Qt::ToolTipRole).toString().contains(note)) << reload;
        QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    }
}

TEST_F(MainWindowTest, CaptionCarriesTheVersionOnceAfterEveryShow)
{
    TfrmTaskList form;
    // The window title is expected as "Vrila - " followed by the tagline and version, exactly
    // once, after each of three shows.
    const QString expected = QStringLiteral("Vrila - %1 %2").arg(QStringLiteral(VRILA_TAGLINE), QStringLiteral(VRILA_PROJECT_VERSION));
    for (int i = 0; i < 3; ++i) {
        form.show();
        EXPECT_EQ(form.windowTitle(), expected);
        form.hide();
    }
}

TEST_F(MainWindowTest, GeometryDefaultsToTheCornerIsWrittenAtExitAndRestoredOnShow)
{
    // The window's first position has its frame flush with the right and bottom edges of the
    // primary screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QRect stored;
    {
        TfrmTaskList form;
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        const QRect frame = form.frameGeometry();
        EXPECT_EQ(frame.left(), screen.width() - frame.width());
        EXPECT_EQ(frame.top(), screen.height() - frame.height()); // no taskbar on this screen
        form.move(40, 30);
        form.resize(600, 620);
        // The frame geometry is what the settings store, so the second window is expected to match
        // it exactly.
        stored = form.frameGeometry(); // the outer size, frame included
    }
    const QString ini = QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini"))));
    // The reminders' own section follows with the time they watched up to.
    EXPECT_TRUE(ini.contains(QStringLiteral("close_minimizes=1\nwindow_left=40\nwindow_top=30\nwindow_width=%1\n"
                                            "window_height=%2\nedittask_height=300\n[reminders]\nwatched_until=")
                                 .arg(stored.width())
                                 .arg(stored.height())))
        << ini.toStdString();
    // The settings already loaded are dropped before a second window is built from the file just
    // written.
    freeSettings(true);

    TfrmTaskList again;
    again.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
    EXPECT_EQ(again.frameGeometry(), stored);
    // Moved and closed to the tray: that place is stored at once, and the window shows there again.
    again.move(100, 100);
    // config.ini holds close_minimizes=1, so close() is refused; the new place is still written to
    // the file at once.
    EXPECT_FALSE(again.close());
    EXPECT_TRUE(QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini")))).contains(QStringLiteral("window_left=100\nwindow_top=100\n")));
    again.hide();
    again.show();
    EXPECT_EQ(again.frameGeometry().topLeft(), QPoint(100, 100));
}

// Another program in the middle of a write holds the file: start-up says so after a short wait instead
// of failing on a list it could not read, the window works on, and a later Refresh opens the database.
TEST_F(MainWindowTest, LockedDatabaseIsReportedAndALaterRefreshOpensIt)
{
    AddTask(QStringLiteral("kept"));
    // The test's own connection is closed first, so the only lock on the file is the one the other
    // process takes.
    freeDB();
    ForeignLock lock(DataPath(QStringLiteral("tasks.db")));
    ASSERT_TRUE(lock.Held()) << "the sqlite3 shell is needed to hold the lock (scripts/setup.sh test installs it)";
    const QString locked = QStringLiteral("the task database is locked by another program");

    TfrmTaskList form;
    // Exactly one error at construction: the failed load is reported and the list stays empty.
    ASSERT_EQ(FErrors.size(), 1) << FErrors.join('\n').toStdString();
    EXPECT_TRUE(FErrors[0].contains(locked)) << FErrors[0].toStdString();
    EXPECT_EQ(form.TaskCount(), 0);
    auto *refresh = Find<QToolButton>(form, "btnRefreshTasksList");
    QTest::mouseClick(refresh, Qt::LeftButton);
    ASSERT_EQ(FErrors.size(), 2);
    EXPECT_TRUE(FErrors[1].contains(locked)) << FErrors[1].toStdString();

    // Once the lock is released, the next Refresh loads the task without adding a third error.
    lock.Release();
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(FErrors.size(), 2) << FErrors.join('\n').toStdString();
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("kept")});
}

TEST_F(MainWindowTest, CloseMinimizesKeepsRunningAndDropsTheEditorElseCloses)
{
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Opens the editor for a new task, so the close below has an editor to drop.
    QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
    ASSERT_TRUE(form.Editing());
    EXPECT_FALSE(form.close());
    EXPECT_FALSE(form.Editing());
    // No tray on this desktop: minimized rather than hidden, so it can always be found again.
    EXPECT_TRUE(form.isMinimized());
    EXPECT_TRUE(form.isVisible());

    // With close_minimizes off, close() is accepted and the window goes away.
    tasks::close_minimizes = false;
    form.showNormal();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

// Runs the program's event loop until something ends it; 1 when nothing did within ten seconds.
static int RunLoopUntilEnded(const std::function<void()> &action)
{
    // The action is posted with zero delay, so it runs only once exec() below has started the
    // loop. A program that never ends makes the watchdog exit with 1 after ten seconds.
    QTimer::singleShot(0, qApp, action);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    return QCoreApplication::exec();
}

TEST_F(MainWindowTest, ExitEndsTheProgramInOneGoAndStoresTheGeometry)
{
    struct Case { const char *how; bool closeMinimizes; };
    // Exit from the menu with the window shown or hidden, and a plain close with close_minimizes
    // off; each must leave the event loop with code 0.
    for (const Case c : {Case{"Exit while shown", true}, Case{"Exit while hidden", true}, Case{"closing", false}}) {
        freeSettings(true);
        // Removing config.ini makes the check below prove that this round wrote the geometry.
        QFile::remove(DataPath(QStringLiteral("config.ini")));
        tasks::close_minimizes = c.closeMinimizes;
        auto form = std::make_unique<TfrmTaskList>();
        // Set again after construction, so the case's value holds whatever the constructor loaded.
        tasks::close_minimizes = c.closeMinimizes;
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        if (QLatin1String(c.how) == QLatin1String("Exit while hidden"))
            form->hide();
        const int result = RunLoopUntilEnded([&] {
            if (c.closeMinimizes)
                Find<QAction>(*form, "itExit")->trigger();
            else
                form->close();
        });
        EXPECT_EQ(result, 0) << c.how;
        // Destroying the form before reading the file makes sure the exit code path, not the test,
        // has finished writing.
        form.reset();
        EXPECT_TRUE(ReadFile(DataPath(QStringLiteral("config.ini"))).contains("window_width=")) << c.how;
    }
}

TEST_F(MainWindowTest, UnknownThemeIsReportedAndTheCurrentOneStays)
{
    TfrmTaskList form;
    // ApplyTheme returns false for an unknown name, leaves Carbon in place and reports one error
    // naming it.
    ASSERT_TRUE(form.ApplyTheme(QStringLiteral("Carbon")));
    EXPECT_FALSE(form.ApplyTheme(QStringLiteral("No Such Style")));
    EXPECT_EQ(CurrentThemeName(), QStringLiteral("Carbon"));
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("No Such Style")));
    EXPECT_EQ(ThemeNames().size(), 20);
    for (const QString &name : ThemeNames()) {
        // Every style keeps text readable on its list background.
        const QPalette p = ThemePalette(name);
        // Lightness runs from 0 to 255; the text must differ from the list background by more than
        // 120 in every one of the 20 themes.
        EXPECT_GT(std::abs(p.color(QPalette::Text).lightness() - p.color(QPalette::Base).lightness()), 120) << name.toStdString();
    }
    form.ApplyTheme(QStringLiteral("Turquoise Gray"));
}

TEST_F(MainWindowTest, UnopenableDatabaseShowsThePathOpensEmptyAndRecovers)
{
    getSettings();
    QFile blocker(AppData() + QStringLiteral("/blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A plain file named blocker sits where the database's folder should be made. %APPDATA% with
    // backslashes is expected to expand to the data folder with slashes, which is the path the
    // error message quotes.
    tasks::db_file = QStringLiteral("%APPDATA%\\blocker\\sub\\tasks.db");
    const QString path = AppData() + QStringLiteral("/blocker/sub/tasks.db");
    TfrmTaskList form;
    ASSERT_EQ(FErrors.size(), 1);
    EXPECT_EQ(FErrors[0], QStringLiteral("Cannot connect to database file \"%1\"").arg(path));
    EXPECT_EQ(form.TaskCount(), 0);
    EXPECT_EQ(TabCaptions(form), QStringList{QStringLiteral("ALL")}); // no tag tabs

    auto *refresh = Find<QToolButton>(form, "btnRefreshTasksList");
    QTest::mouseClick(refresh, Qt::LeftButton);
    // Refresh retries and reports the identical message rather than keeping silent.
    EXPECT_EQ(FErrors.size(), 2);
    EXPECT_EQ(FErrors[1], FErrors[0]);

    // The same path works once its folder can be made.
    ASSERT_TRUE(QFile::remove(AppData() + QStringLiteral("/blocker")));
    ASSERT_TRUE(QDir().mkdir(AppData() + QStringLiteral("/blocker")));
    AddTask(QStringLiteral("reachable"));
    QTest::mouseClick(refresh, Qt::LeftButton);
    EXPECT_EQ(FErrors.size(), 2);
    EXPECT_EQ(ListedSummaries(form), QStringList{QStringLiteral("reachable")});
}

TEST_F(MainWindowTest, UnwritableSettingsAreReportedAndStartUpGoesOnWithBuiltInValues)
{
    // The data folder's parent is missing: neither the settings nor the database can be written.
    qputenv("APPDATA", (AppData() + QStringLiteral("/missing/parent")).toLocal8Bit());
    // Makes the program use the changed APPDATA value instead of one read earlier.
    ResetEnvVarsTable();
    TfrmTaskList form;
    ASSERT_EQ(FErrors.size(), 2);
    EXPECT_TRUE(FErrors[0].startsWith(QStringLiteral("Unable to write to "))) << FErrors[0].toStdString();
    EXPECT_TRUE(FErrors[1].startsWith(QStringLiteral("Cannot connect to database file "))) << FErrors[1].toStdString();
    // The built-in granularity of 10 is used when no settings could be written.
    EXPECT_EQ(tasks::time_granularity, 10);
    EXPECT_TRUE(Find<QToolButton>(form, "btnNewTask")->isEnabled());
}

TEST_F(MainWindowTest, WatermarkStaysInTheBottomRightCorner)
{
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    auto *tree = static_cast<TtasksTreeView *>(TaskTree(form));
    // At both sizes the watermark's offset is the viewport's width and height minus 200.
    // activate() applies the resize before the check reads the viewport.
    for (const QSize size : {QSize(700, 700), QSize(560, 560)}) {
        form.resize(size);
        form.layout()->activate();
        EXPECT_EQ(tree->WatermarkOffset(),
                  QPoint(tree->viewport()->width() - 200, tree->viewport()->height() - 200));
    }
}

TEST_F(MainWindowTest, ControlsAreNamedAndReachable)
{
    TfrmTaskList form;
    for (const char *name : {"btnNewTask", "btnEdit", "btnSaveTask", "btnCancelEdit", "btnDeleteTask", "btnSettings",
                             "btnTasksPool", "btnRefreshTasksList", "btnMarkAsRead"})
        EXPECT_NE(form.findChild<QToolButton *>(QString::fromLatin1(name)), nullptr) << name;
    // Each editable widget must have an accessible name and take focus from the Tab key.
    for (const char *name : {"treeTaskList", "tabsGroups", "vtTags", "edTaskSummary", "edTaskNote", "edTaskDueDate",
                             "edTaskDueTime"}) {
        auto *widget = form.findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_FALSE(widget->accessibleName().isEmpty()) << name;
        EXPECT_NE(widget->focusPolicy() & Qt::TabFocus, 0) << name;
    }
}

TEST_F(MainWindowTest, FailingListStatementEndsTheRefreshWithAnErrorAndAnEmptyList)
{
    AddTask(QStringLiteral("kept"));
    TfrmTaskList form;
    ASSERT_EQ(form.TaskCount(), 1);
    ASSERT_TRUE(FErrors.isEmpty());
    // Renaming the table makes the list statement fail on the next refresh, which must then clear
    // the model and report an error.
    Exec(QStringLiteral("alter table tasks rename to tasks_gone"));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(form.TaskCount(), 0);
    EXPECT_EQ(form.ListModel()->rowCount(), 0);
    EXPECT_FALSE(FErrors.isEmpty());
}
