#include "qor_clock.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_notify.h"
#include "tasks_statements.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "test_support_ui.h"
#include "notification_service.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QLocale>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

TEST(ReminderTick, AnnouncesWithinSixtyWholeSecondsOfTheDueMoment)
{
    const QDateTime due = At(2026, 6, 10, 10, 0, 30);
    struct Case { QDateTime due, now; bool announced; };
    const Case cases[] = {
        {due, At(2026, 6, 10, 9, 59, 29), false},                 // 61 s before
        {due, At(2026, 6, 10, 9, 59, 30), true},                  // 60 s before
        {due, At(2026, 6, 10, 10, 0, 30), true},
        {due, At(2026, 6, 10, 10, 1, 30).addMSecs(900), true},    // 60.9 s after: 60 whole seconds
        {due, At(2026, 6, 10, 10, 1, 31), false},                 // 61 s after
        {due, At(2026, 6, 11, 10, 0, 30), false},                 // the same time a day later
        // Across midnight, on the wall clock's count of seconds
        {At(2026, 5, 3, 23, 59, 30), At(2026, 5, 4, 0, 0, 30), true},
        {At(2026, 5, 3, 23, 59, 29), At(2026, 5, 4, 0, 0, 30), false},
        {At(2026, 5, 4, 0, 1, 30).addMSecs(999), At(2026, 5, 4, 0, 0, 30), true},
        {At(2026, 5, 4, 0, 1, 31), At(2026, 5, 4, 0, 0, 30), false},
    };
    for (const Case &c : cases) {
        TtasksTask task;
        task.Due = c.due;
        EXPECT_EQ(IsDueInTick(task, c.now), c.announced)
            << c.due.toString(Qt::ISODateWithMs).toStdString() << " at " << c.now.toString(Qt::ISODateWithMs).toStdString();
    }
    TtasksTask done, told, unplanned;
    done.Due = told.Due = due;
    done.SetDone(true);
    told.Notified = true;
    for (const TtasksTask *task : {&done, &told, &unplanned})
        EXPECT_FALSE(IsDueInTick(*task, due));
}

namespace {
// A desktop's notification service as far as reminders use it: it keeps what it was asked to show
// and can report a click on it, as the user's click would.
class TFakeNotifications : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct TShown
    {
        QString summary, body;
        QStringList actions;
    };
    QList<TShown> Shown;
    bool Refuse = false;

public slots:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        if (Refuse) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return 0;
        }
        Shown << TShown{summary, body, actions};
        return static_cast<uint>(Shown.size()) + 40;
    }
};
} // namespace

class RemindersTest : public UiTest
{
protected:
    void Tick(TfrmTaskList &form, const QDateTime &now)
    {
        StopClock(now);
        form.notificationsTimer();
    }
    bool Bold(TfrmTaskList &form, const QString &summary)
    {
        return form.ListModel()->index(ListedRow(form, summary), colSummary).data(Qt::FontRole).value<QFont>().bold();
    }
};

TEST_F(RemindersTest, EachDueTaskIsAnnouncedOnceWithBeepBalloonAndBoldRow)
{
    StopClock(At(2026, 6, 10, 9, 0));
    const QString home = AddTag(QStringLiteral("Home"));
    AddTag(QStringLiteral("Work"));
    const QString first = AddTask(QStringLiteral("call"), At(2026, 6, 10, 10, 0, 30));
    Exec(QStringLiteral("update tasks set note='bring the list' where taskid='%1'").arg(first));
    AddTask(QStringLiteral("hidden by the tab"), At(2026, 6, 10, 10, 0, 50));
    Tag(first, home);
    AddTask(QStringLiteral("done already"), At(2026, 6, 10, 10, 0, 30), At(2026, 6, 10, 8, 0));
    AddTask(QStringLiteral("later"), At(2026, 6, 10, 11, 0));
    TfrmTaskList form;
    QTest::mouseClick(GroupTabs(form), Qt::LeftButton, {}, GroupTabs(form)->tabRect(1).center()); // "Home": the second task is not shown, still announced

    Tick(form, At(2026, 6, 10, 9, 59, 20));
    EXPECT_EQ(FUser.Beeps, 0);
    Tick(form, At(2026, 6, 10, 10, 0, 20));
    // Two tasks in one tick: a beep and a balloon each; the done one never.
    EXPECT_EQ(FUser.Beeps, 2);
    ASSERT_EQ(FUser.Reminders.size(), 2);
    FUser.Reminders.sort();
    EXPECT_EQ(FUser.Reminders[0], QStringLiteral("call|NOTE:\r\nbring the list\r\n\r\nDUE DATETIME:\r\n6/10/26 10:00:30 AM"));
    EXPECT_EQ(FUser.Reminders[1],
              QStringLiteral("hidden by the tab|NOTE:\r\nundefined\r\n\r\nDUE DATETIME:\r\n6/10/26 10:00:50 AM"));
    EXPECT_EQ(form.NotifiedIds().size(), 2);
    EXPECT_TRUE(Bold(form, QStringLiteral("call")));
    EXPECT_TRUE(Find<QToolButton>(form, "btnMarkAsRead")->isVisibleTo(&form));

    // The next tick is still within a minute, but these objects were announced already.
    Tick(form, At(2026, 6, 10, 10, 1, 20));
    EXPECT_EQ(FUser.Beeps, 2);

    // A reload makes new task objects: announced again, the id stays once.
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 10, 1, 25));
    EXPECT_EQ(FUser.Beeps, 4);
    EXPECT_EQ(form.NotifiedIds().size(), 2);

    QTest::mouseClick(Find<QToolButton>(form, "btnMarkAsRead"), Qt::LeftButton);
    EXPECT_FALSE(Bold(form, QStringLiteral("call")));
    Tick(form, At(2026, 6, 10, 10, 1, 28));
    EXPECT_EQ(FUser.Beeps, 4); // marked as read, not forgotten
}

TEST_F(RemindersTest, TheFirstTickOfANewDayReadsTheListForThatDay)
{
    StopClock(At(2026, 6, 10, 23, 0));
    AddTask(QStringLiteral("open"), At(2026, 6, 11, 9, 0));
    AddTask(QStringLiteral("done late"), QDateTime(), At(2026, 6, 10, 22, 0));
    const QString ticked = AddTask(QStringLiteral("ticked after midnight"), At(2026, 6, 11, 8, 0));
    TfrmTaskList form;
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("ticked after midnight"), QStringLiteral("open"),
                                                  QStringLiteral("done late")}));
    Tick(form, At(2026, 6, 10, 23, 59, 30));
    EXPECT_EQ(ListedSummaries(form).size(), 3);
    // Yesterday's finished task leaves; a task ticked today stays, as a reload of today has them.
    Tick(form, At(2026, 6, 11, 0, 0, 30));
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("ticked after midnight"), QStringLiteral("open")}));
    const QRect cell = TaskTree(form)->visualRect(TaskTree(form)->model()->index(0, colCheckbox));
    QTest::mouseClick(TaskTree(form)->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
    EXPECT_EQ(Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(ticked)),
              QStringLiteral("2026-06-11 00:00:30"));
    // The ticked row stays where it was until the list is read again.
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("ticked after midnight"), QStringLiteral("open")}));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    EXPECT_EQ(ListedSummaries(form), (QStringList{QStringLiteral("open"), QStringLiteral("ticked after midnight")}));
}

TEST_F(RemindersTest, CtrlShiftQStartsANewTaskAndTheKeyGoesOn)
{
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTreeView *tree = TaskTree(form);
    tree->setFocus();
    int reached = 0;
    struct Counter : QObject
    {
        int &count;
        explicit Counter(int &c) : count(c) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Q)
                ++count;
            return false;
        }
    } counter(reached);
    tree->installEventFilter(&counter);

    QTest::keyClick(tree, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    EXPECT_FALSE(form.Editing()) << "Alt held: not the shortcut";
    QTest::keyClick(tree, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form.Editing());
    QTest::keyClick(tree, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(form.Editing());
    EXPECT_TRUE(form.Creating());
    EXPECT_EQ(reached, 3) << "the shortcut does not swallow the key";
    tree->removeEventFilter(&counter);

    // With typed input in the editor the shortcut asks first (it did nothing before); Cancel keeps it.
    auto *summary = Find<QLineEdit>(form, "edTaskSummary");
    QTest::keyClicks(summary, QStringLiteral("typed"));
    FUser.SetNextAnswer(QMessageBox::Cancel);
    QTest::keyClick(summary, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(FUser.Shown.size(), 1);
    EXPECT_EQ(summary->text(), QStringLiteral("typed"));
    EXPECT_TRUE(form.Creating());
}

TEST_F(RemindersTest, TrayMenuAsDesigned)
{
    TfrmTaskList form;
    auto *menu = Find<QMenu>(form, "tray_popup");
    QStringList items;
    for (QAction *action : menu->actions())
        items << (action->isSeparator() ? QStringLiteral("-") : action->objectName() + QLatin1Char(':') + action->text());
    EXPECT_EQ(items, (QStringList{QStringLiteral("itTrayNewTask:New Task"), QStringLiteral("itTrayTasksPool:New Tasks..."),
                                  QStringLiteral("itTrayShowList:Show List"), QStringLiteral("-"),
                                  QStringLiteral("itTrayImportCSV:Import CSV -> DB..."),
                                  QStringLiteral("itTrayExportCSV:Export DB -> CSV..."),
                                  QStringLiteral("itTrayImportICal:Import iCalendar (.ics)..."),
                                  QStringLiteral("itTrayExportICal:Export to iCalendar (.ics)..."),
                                  QStringLiteral("itTrayImportTodoTxt:Import todo.txt..."),
                                  QStringLiteral("itTrayExportTodoTxt:Export to todo.txt..."), QStringLiteral("-"),
                                  QStringLiteral("itTraySyncNow:Sync now"), QStringLiteral("itTraySettings:Settings"), QStringLiteral("-"), QStringLiteral("itExit:Exit")}));
    for (QAction *action : menu->actions())
        EXPECT_TRUE(action->isSeparator() || !action->icon().isNull()) << action->objectName().toStdString();
    // The menu brings "New Task" up to date when it opens, whatever it showed before. (It stays on
    // while editing now: it asks before it drops unsaved input.)
    form.show();
    QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
    auto *newTask = Find<QAction>(form, "itTrayNewTask");
    newTask->setEnabled(false); // left over from before
    menu->popup(QPoint(0, 0));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
    EXPECT_TRUE(newTask->isEnabled());
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
}

// No tray and no desktop notification service (as here, offscreen without a session bus): the
// reminder still reaches the user, in a note of our own whose button shows the list.
TEST_F(RemindersTest, WithoutTrayOrServiceTheReminderShowsInANoteOfOurOwn)
{
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there: the desktop service would take the reminder";
    bool shown = false;
    const auto route = tasks::notify::ShowReminderMessage(nullptr, QStringLiteral("call"), QStringLiteral("NOTE:\r\nx"), 60000,
                                                         [&] { shown = true; });
    EXPECT_EQ(route, tasks::notify::TtasksReminderRoute::OwnWindow);
    QPointer<QWidget> note;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("frmReminder") && w->isVisible())
            note = w;
    ASSERT_NE(note, nullptr) << "no note window";
    EXPECT_EQ(note->windowTitle(), QStringLiteral("call"));
    EXPECT_TRUE(Find<QLabel>(*note, "lblReminder")->text().contains(QStringLiteral("NOTE:")));
    QTest::mouseClick(Find<QPushButton>(*note, "btnShowList"), Qt::LeftButton);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !note || !note->isVisible(); }, 2000)) << "the note closes once used";
}

// A desktop without a tray, as GNOME is: the reminder goes to the desktop's notification service
// without waiting for it, a click on it shows the list, and a service that refuses it still
// leaves the user a note of ours.
TEST_F(RemindersTest, WithoutTrayTheDesktopServiceTakesTheReminderAndItsClickShowsTheList)
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon not installed (scripts/setup.sh test installs it)";
    QProcess bus;
    bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    ASSERT_TRUE(bus.waitForReadyRead(10000)) << "no session bus";
    const QByteArray address = bus.readLine().trimmed();
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    // Qt looks the session bus up once per process; ctest runs each test in a process of its own.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this process looked up its session bus before the test";
    QDBusConnection service = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("fake"));
    TFakeNotifications fake;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.Notifications")));

    FUser.RemindersOnScreen = true;
    StopClock(At(2026, 6, 10, 9, 0));
    AddTask(QStringLiteral("call"), At(2026, 6, 10, 10, 0));
    TfrmTaskList form;
    ASSERT_FALSE(form.isVisible());
    Tick(form, At(2026, 6, 10, 10, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fake.Shown.isEmpty(); })) << "nothing reached the service";
    EXPECT_EQ(fake.Shown.first().summary, QStringLiteral("call"));
    EXPECT_TRUE(fake.Shown.first().body.contains(QStringLiteral("DUE DATETIME:")));
    EXPECT_TRUE(fake.Shown.first().actions.contains(QStringLiteral("default")));
    EXPECT_EQ(FUser.Beeps, 1);

    // The user clicks the notification.
    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    click << 41u << QStringLiteral("default");
    ASSERT_TRUE(service.send(click));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); })) << "the click did not show the list";

    // A service that refuses: our own note instead.
    fake.Refuse = true;
    AddTask(QStringLiteral("later"), At(2026, 6, 10, 11, 0));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 11, 0));
    auto note = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmReminder") && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return note() != nullptr; })) << "the refused reminder was dropped";
    if (QWidget *shown = note()) {
        EXPECT_EQ(shown->windowTitle(), QStringLiteral("later"));
    }

    QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    bus.terminate();
    bus.waitForFinished(5000);
}

// When a tick looks back: at start over the time since the previous run (a week at most), later
// over the time since the previous tick when more than 90 seconds went by or the system woke.
TEST(ReminderWatch, LooksBackOverUnwatchedTimeOnly)
{
    const QDateTime t = At(2026, 6, 10, 13, 0);
    struct Step { qint64 at; bool woke; bool catchUp; qint64 missedFrom; bool wentBack; }; // seconds from t; -1: none
    struct Case { const char *name; QDateTime previousRun; std::vector<Step> steps; };
    const Case cases[] = {
        {"first run ever", QDateTime(), {{0, false, true, -1, false}, {60, false, true, -1, false}}},
        {"since the last run", t.addSecs(-3600), {{0, false, true, -3600, false}}},
        {"a week at most", t.addDays(-10), {{0, false, true, -7 * 86400, false}}},
        {"last run later than now", t.addSecs(600), {{0, false, true, -1, false}}},
        {"switched off", t.addSecs(-3600), {{0, false, false, -1, false}, {200, false, false, -1, false}}},
        {"90 s is no gap", QDateTime(), {{0, false, true, -1, false}, {90, false, true, -1, false}}},
        {"91 s is", QDateTime(), {{0, false, true, -1, false}, {90, false, true, -1, false}, {181, false, true, 90, false}}},
        {"woken after a short sleep", QDateTime(), {{0, false, true, -1, false}, {30, true, true, 0, false}}},
        {"clock set back", QDateTime(),
         {{0, false, true, -1, false}, {60, false, true, -1, false}, {-600, false, true, -1, true},
          {-540, false, true, -1, true}, {120, false, true, -540, false}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TtasksReminderWatch watch(c.previousRun);
        bool first = true;
        for (const Step &step : c.steps) {
            const TtasksTickPlan plan = first ? watch.Start(t.addSecs(step.at), step.catchUp)
                                              : watch.Tick(t.addSecs(step.at), step.catchUp, step.woke);
            first = false;
            EXPECT_EQ(plan.MissedFrom, step.missedFrom == -1 ? QDateTime() : t.addSecs(step.missedFrom)) << step.at;
            EXPECT_EQ(plan.ClockWentBack, step.wentBack) << step.at;
            EXPECT_EQ(plan.PreviousRunWatched, c.previousRun);
        }
    }
    // What the next start looks back from: the minute the last tick announced ahead, never an earlier
    // mark after the clock went back.
    TtasksReminderWatch watch;
    watch.Start(t, true);
    EXPECT_EQ(watch.Watched(), t);
    watch.Tick(t.addSecs(60), true);
    watch.Tick(t.addSecs(-3600), true);
    EXPECT_EQ(watch.Watched(), t.addSecs(120));
}

TEST(ReminderWatch, TextsOfMissedRemindersAndTheTray)
{
    // Due times are written in the locale's short format; the other suites fix it in their fixture.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    std::vector<TtasksTask> missed(7);
    for (size_t i = 0; i < missed.size(); ++i) {
        missed[i].Summary = QStringLiteral("task %1").arg(i + 1);
        missed[i].Due = At(2026, 6, 10, 13, static_cast<int>(i));
    }
    const TtasksReminderText seven = MissedRemindersText(missed);
    EXPECT_EQ(seven.Title, QStringLiteral("7 reminders were missed"));
    EXPECT_EQ(seven.Text, QStringLiteral("task 1 (6/10/26 1:00:00 PM)\r\ntask 2 (6/10/26 1:01:00 PM)\r\ntask 3 (6/10/26 1:02:00 PM)\r\n"
                                         "task 4 (6/10/26 1:03:00 PM)\r\ntask 5 (6/10/26 1:04:00 PM)\r\nand 2 more"));
    missed.resize(5);
    EXPECT_FALSE(MissedRemindersText(missed).Text.contains(QStringLiteral("more")));
    EXPECT_EQ(UnreadToolTip(QStringLiteral("Vrila"), {}), QStringLiteral("Vrila"));
    EXPECT_EQ(UnreadToolTip(QStringLiteral("Vrila"), {QStringLiteral("Call the plumber")}),
              QStringLiteral("1 reminder: Call the plumber"));
    EXPECT_EQ(UnreadToolTip(QStringLiteral("Vrila"), {QStringLiteral("Call the plumber"), QStringLiteral("Send the report")}),
              QStringLiteral("2 reminders: Call the plumber, Send the report"));
}

// The program frozen (or the machine asleep) from 13:01 to 13:17: what fell due meanwhile is
// announced by the first tick after, in one reminder when there are several, with bold rows, the
// marked tray icon and its tooltip; "Mark as Read" clears them.
TEST_F(RemindersTest, TasksThatFellDueWhileNobodyWatchedAreAnnouncedByTheNextTick)
{
    StopClock(At(2026, 6, 10, 13, 0));
    AddTask(QStringLiteral("early"), At(2026, 6, 10, 13, 1, 30));
    AddTask(QStringLiteral("first"), At(2026, 6, 10, 13, 14));
    AddTask(QStringLiteral("second"), At(2026, 6, 10, 13, 15));
    AddTask(QStringLiteral("done meanwhile"), At(2026, 6, 10, 13, 15), At(2026, 6, 10, 12, 0));
    AddTask(QStringLiteral("later"), At(2026, 6, 10, 14, 0));
    TfrmTaskList form;
    auto *tray = form.findChild<QSystemTrayIcon *>(QStringLiteral("tray"));
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), ApplicationTitle());
    const QImage plain = tray->icon().pixmap(32, 32).toImage();
    Tick(form, At(2026, 6, 10, 13, 1));
    ASSERT_EQ(FUser.Reminders.size(), 1); // "early", by the described rule
    EXPECT_EQ(tray->toolTip(), QStringLiteral("1 reminder: early"));
    EXPECT_NE(tray->icon().pixmap(32, 32).toImage(), plain);
    // Read again, "early" is open to the rule once more, but the look back passes it by.
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);

    Tick(form, At(2026, 6, 10, 13, 17, 5));
    ASSERT_EQ(FUser.Reminders.size(), 2);
    EXPECT_EQ(FUser.Reminders[1], QStringLiteral("2 reminders were missed|first (6/10/26 1:14:00 PM)\r\nsecond (6/10/26 1:15:00 PM)"));
    EXPECT_EQ(FUser.Beeps, 2);
    EXPECT_TRUE(Bold(form, QStringLiteral("first")));
    EXPECT_TRUE(Bold(form, QStringLiteral("second")));
    EXPECT_FALSE(Bold(form, QStringLiteral("later")));
    EXPECT_EQ(tray->toolTip(), QStringLiteral("3 reminders: early, first, second"));

    // Caught up once: the next ticks, one after a gap, bring nothing again.
    Tick(form, At(2026, 6, 10, 13, 18));
    Tick(form, At(2026, 6, 10, 13, 25));
    EXPECT_EQ(FUser.Reminders.size(), 2);

    QTest::mouseClick(Find<QToolButton>(form, "btnMarkAsRead"), Qt::LeftButton);
    EXPECT_FALSE(Bold(form, QStringLiteral("first")));
    EXPECT_EQ(tray->toolTip(), ApplicationTitle());
    EXPECT_EQ(tray->icon().pixmap(32, 32).toImage(), plain);

    // One missed task gets its usual reminder with its buttons; with the look back switched off in
    // the settings, nothing is caught up.
    AddTask(QStringLiteral("alone"), At(2026, 6, 10, 13, 40));
    AddTask(QStringLiteral("unseen"), At(2026, 6, 10, 14, 30));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 13, 45));
    ASSERT_EQ(FUser.Reminders.size(), 3);
    EXPECT_TRUE(FUser.Reminders[2].startsWith(QStringLiteral("alone|NOTE:"))) << FUser.Reminders[2].toStdString();
    EXPECT_TRUE(FUser.ReminderActions.back().Offered());
    tasks::remind_catch_up = false;
    Tick(form, At(2026, 6, 10, 14, 45)); // "later" at 14:00 and "unseen" at 14:30 passed unwatched
    EXPECT_EQ(FUser.Reminders.size(), 3);

    // With the sound switched off, the reminder comes without it.
    tasks::remind_sound = false;
    const int beeps = FUser.Beeps;
    AddTask(QStringLiteral("quiet"), At(2026, 6, 10, 14, 46));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 14, 46));
    EXPECT_EQ(FUser.Reminders.size(), 4);
    EXPECT_EQ(FUser.Beeps, beeps);
}

// The clock set back, across reloads and restarts, never announces a task twice; a restart
// announces once what fell due while the program was closed, looking back a week at most.
TEST_F(RemindersTest, RestartsAndAClockSetBackAnnounceEachTaskOnce)
{
    StopClock(At(2026, 6, 10, 10, 0));
    AddTask(QStringLiteral("call"), At(2026, 6, 10, 10, 0, 30));
    AddTask(QStringLiteral("while closed"), At(2026, 6, 10, 12, 0));
    AddTask(QStringLiteral("eight days ago"), At(2026, 6, 2, 12, 30));
    AddTask(QStringLiteral("six days ago"), At(2026, 6, 4, 12, 30));
    {
        TfrmTaskList form;
        Tick(form, At(2026, 6, 10, 10, 0, 20));
        EXPECT_EQ(FUser.Reminders.size(), 1);
        // Set back 40 s and the list read again: "call" is not announced a second time.
        QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
        Tick(form, At(2026, 6, 10, 9, 59, 40));
        EXPECT_EQ(FUser.Reminders.size(), 1);
        Tick(form, At(2026, 6, 10, 10, 0, 40));
    }
    const QString stored = QString::fromUtf8(ReadFile(DataPath(QStringLiteral("config.ini"))));
    EXPECT_TRUE(stored.startsWith(QString::fromUtf8(DefaultSettingsText))) << stored.toStdString();
    EXPECT_TRUE(stored.contains(QStringLiteral("[reminders]\nwatched_until=2026-06-10 10:01:40\n"))) << stored.toStdString();
    FUser.Reminders.clear();

    // Closed from 10:01 to 13:00: the task due at 12:00 is announced at start.
    StopClock(At(2026, 6, 10, 13, 0));
    {
        TfrmTaskList form;
        EXPECT_EQ(FUser.Reminders, QStringList{QStringLiteral("while closed|NOTE:\r\nundefined\r\n\r\nDUE DATETIME:\r\n6/10/26 12:00:00 PM")});
        Tick(form, At(2026, 6, 10, 13, 1));
        StopClock(At(2026, 6, 10, 13, 2));
    }
    {
        StopClock(At(2026, 6, 10, 13, 5));
        TfrmTaskList form;
        Tick(form, At(2026, 6, 10, 13, 6));
    }
    EXPECT_EQ(FUser.Reminders.size(), 1) << "a second restart announces it again";

    // The clock set back before the last run's end: nothing of that run comes again, not even by the
    // described tick within its minute.
    StopClock(At(2026, 6, 10, 11, 59));
    {
        TfrmTaskList form;
        Tick(form, At(2026, 6, 10, 12, 0, 10));
    }
    EXPECT_EQ(FUser.Reminders.size(), 1);

    // A long break: a week back at most.
    Exec(QStringLiteral("update tasks set duedt=null where summary in ('call', 'while closed')"));
    getSettings().WriteStrings({{QStringLiteral("watched_until"), QStringLiteral("2026-05-20 08:00:00")}},
                               QStringLiteral("reminders"));
    getSettings().UpdateFile();
    StopClock(At(2026, 6, 10, 13, 0));
    {
        TfrmTaskList form;
    }
    ASSERT_EQ(FUser.Reminders.size(), 2);
    EXPECT_TRUE(FUser.Reminders[1].startsWith(QStringLiteral("six days ago|"))) << FUser.Reminders[1].toStdString();
}

// The reminder's buttons through a real session bus and a notification service started here:
// three at most (Done, Snooze 1 hour, and Open as the click on it), a body of plain lines. "Done"
// stores the finish as ticking the row does; "Snooze" puts off the reminder by a plain hour and
// leaves the due time, so the row stays overdue; the reminder comes again at the snoozed moment.
TEST_F(RemindersTest, TheNotificationsButtonsFinishAndSnoozeTheTask)
{
    TNotificationService service;
    QString why;
    if (!service.Start(why))
        GTEST_SKIP() << why.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.Address());
    // Qt looks the session bus up once per process; ctest runs each test in a process of its own.
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this process looked up its session bus before the test";

    FUser.RemindersOnScreen = true;
    StopClock(At(2026, 6, 10, 9, 0));
    const QString call = AddTask(QStringLiteral("call"), At(2026, 6, 10, 10, 0));
    const QString report = AddTask(QStringLiteral("report"), At(2026, 6, 10, 10, 0, 30));
    Exec(QStringLiteral("update tasks set note='first line\r\nsecond line' where taskid='%1'").arg(report));
    TfrmTaskList form;
    Tick(form, At(2026, 6, 10, 10, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls.size() == 2; })) << "the reminders did not reach the service";
    for (const TNotificationService::TCall &shown : service.Calls) {
        EXPECT_EQ(shown.Actions, (QStringList{QStringLiteral("default"), QStringLiteral("Open"), QStringLiteral("done"),
                                              QStringLiteral("Done"), QStringLiteral("snooze-hour"),
                                              QStringLiteral("Snooze 1 hour")}));
        EXPECT_EQ(shown.Timeout, 0) << "a reminder with buttons stays until used";
        EXPECT_FALSE(shown.Body.contains(QLatin1Char('\r'))) << shown.Body.toStdString();
    }
    const auto idOf = [&](const QString &summary) {
        for (const TNotificationService::TCall &shown : service.Calls)
            if (shown.Summary == summary)
                return shown.Id;
        return 0u;
    };
    for (const TNotificationService::TCall &shown : service.Calls) {
        if (shown.Summary == QLatin1String("report")) {
            EXPECT_TRUE(shown.Body.startsWith(QStringLiteral("NOTE:\nfirst line\nsecond line\n\nDUE DATETIME:\n")))
                << shown.Body.toStdString();
        }
    }

    StopClock(At(2026, 6, 10, 10, 2));
    ASSERT_TRUE(service.Invoke(idOf(QStringLiteral("call")), QStringLiteral("done")));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Value(QStringLiteral("select finisheddt from tasks where taskid='%1'").arg(call)) == QStringLiteral("2026-06-10 10:02:00");
    })) << "Done did not store the finish";
    EXPECT_TRUE(form.TaskList().TaskById(call)->Done());

    // An hour from 10:02:10 is 11:02:10: no rounding, no night rule; the due time stays.
    const QModelIndex reportRow = form.ListModel()->index(ListedRow(form, QStringLiteral("report")), colSummary);
    const QVariant overdue = reportRow.data(Qt::ForegroundRole);
    StopClock(At(2026, 6, 10, 10, 2, 10));
    ASSERT_TRUE(service.Invoke(idOf(QStringLiteral("report")), QStringLiteral("snooze-hour")));
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return Value(QStringLiteral("select until from task_snoozes where taskid='%1'").arg(report)) == QStringLiteral("2026-06-10 11:02:10");
    })) << "Snooze did not keep the snoozed moment";
    EXPECT_EQ(Value(QStringLiteral("select duedt from tasks where taskid='%1'").arg(report)), QStringLiteral("2026-06-10 10:00:30"));
    EXPECT_EQ(form.ListModel()->index(ListedRow(form, QStringLiteral("report")), colSummary).data(Qt::ForegroundRole), overdue);
    // The button was used: a second report of it changes nothing.
    StopClock(At(2026, 6, 10, 10, 3));
    ASSERT_TRUE(service.Invoke(idOf(QStringLiteral("report")), QStringLiteral("snooze-hour")));
    QTest::qWait(200);
    EXPECT_EQ(Value(QStringLiteral("select until from task_snoozes where taskid='%1'").arg(report)), QStringLiteral("2026-06-10 11:02:10"));

    // Not before the snoozed moment, whatever a reload does; then once at it.
    Tick(form, At(2026, 6, 10, 11, 0));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 11, 1));
    QTest::qWait(200);
    EXPECT_EQ(service.Calls.size(), 2) << "announced before the snoozed moment";
    Tick(form, At(2026, 6, 10, 11, 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls.size() == 3; })) << "the snoozed task was not announced again";
    EXPECT_EQ(service.Calls.last().Summary, QStringLiteral("report"));
    Tick(form, At(2026, 6, 10, 11, 3));
    QTest::qWait(200);
    EXPECT_EQ(service.Calls.size(), 3);

    // A click on it opens the task: the list shows with it selected.
    ASSERT_FALSE(form.isVisible());
    ASSERT_TRUE(service.Invoke(service.Calls.last().Id, QStringLiteral("default")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.isVisible(); }));
    ASSERT_NE(form.SelectedTask(), nullptr);
    EXPECT_EQ(form.SelectedTask()->Id.ToString(), report);
}

// What is done with a task elsewhere takes its notification away: ticked in the list, deleted,
// or snoozed from another notification of it (a reload announces a task again).
TEST_F(RemindersTest, ANotificationGoesWhenItsTaskIsFinishedDeletedOrSnoozedElsewhere)
{
    TNotificationService service;
    QString why;
    if (!service.Start(why))
        GTEST_SKIP() << why.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.Address());
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "this process looked up its session bus before the test";

    FUser.RemindersOnScreen = true;
    StopClock(At(2026, 6, 10, 9, 0));
    const QString ticked = AddTask(QStringLiteral("ticked"), At(2026, 6, 10, 10, 0));
    const QString deleted = AddTask(QStringLiteral("deleted"), At(2026, 6, 10, 10, 0, 10));
    const QString snoozed = AddTask(QStringLiteral("snoozed"), At(2026, 6, 10, 10, 0, 20));
    AddTask(QStringLiteral("left alone"), At(2026, 6, 10, 10, 0, 30));
    TfrmTaskList form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    Tick(form, At(2026, 6, 10, 10, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls.size() == 4; }));
    const auto idOf = [&](const QString &summary) {
        for (const TNotificationService::TCall &shown : service.Calls)
            if (shown.Summary == summary)
                return shown.Id;
        return 0u;
    };

    QTreeView *tree = TaskTree(form);
    const QRect box = tree->visualRect(tree->model()->index(ListedRow(form, QStringLiteral("ticked")), colCheckbox));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
    ASSERT_TRUE(form.TaskList().TaskById(ticked)->Done());
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.Closed == QList<uint>{idOf(QStringLiteral("ticked"))}; }))
        << "the ticked task's notification stayed";

    ClickRow(form, QStringLiteral("deleted"));
    QTest::mouseClick(Find<QToolButton>(form, "btnDeleteTask"), Qt::LeftButton);
    ASSERT_EQ(form.TaskList().TaskById(deleted), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.Closed.size() == 2; }));
    EXPECT_EQ(service.Closed.value(1), idOf(QStringLiteral("deleted")));

    const uint first = idOf(QStringLiteral("snoozed"));
    QTest::mouseClick(Find<QToolButton>(form, "btnRefreshTasksList"), Qt::LeftButton);
    Tick(form, At(2026, 6, 10, 10, 1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Calls.size() == 6; })) << "the reload did not announce again";
    const uint second = service.Calls.last().Summary == QLatin1String("snoozed") ? service.Calls.last().Id
                                                                                 : service.Calls[4].Id;
    ASSERT_TRUE(service.Invoke(second, QStringLiteral("snooze-hour")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.Closed.contains(first); })) << "the other notification of the snoozed task stayed";
    EXPECT_FALSE(form.TaskList().SnoozedUntil(snoozed).isNull());
    EXPECT_FALSE(service.Closed.contains(idOf(QStringLiteral("left alone"))));
}

// Where no service answers, our note offers the same buttons, named for screen readers and used
// from the keyboard; it stays until one is used.
TEST_F(RemindersTest, TheNoteOfOurOwnOffersTheButtonsToTheKeyboard)
{
    if (QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "a session bus is there: the desktop service would take the reminder";
    QStringList used;
    tasks::dialogs::TtasksReminderActions actions;
    actions.Done = [&] { used << QStringLiteral("done"); };
    actions.Snooze = [&](TtasksDueChoice choice) { used << QStringLiteral("snooze %1").arg(static_cast<int>(choice)); };
    actions.Open = [&] { used << QStringLiteral("open"); };
    const auto note = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("frmReminder") && w->isVisible())
                return w;
        return static_cast<QWidget *>(nullptr);
    };
    struct Case { const char *button; QString expected; };
    for (const Case &c : {Case{"btnReminderDone", QStringLiteral("done")}, Case{"btnReminderOpen", QStringLiteral("open")},
                          Case{"btnReminderSnooze", QStringLiteral("snooze 2")}}) {
        SCOPED_TRACE(c.button);
        used.clear();
        tasks::notify::ShowReminderMessage(nullptr, QStringLiteral("call"), QStringLiteral("NOTE:\r\nx"), 10, {}, actions);
        QTest::qWait(50); // longer than the 10 ms a note without buttons lasts
        QPointer<QWidget> shown = note();
        ASSERT_NE(shown, nullptr);
        for (const char *name : {"btnReminderDone", "btnReminderSnooze", "btnReminderOpen"})
            EXPECT_FALSE(Find<QPushButton>(*shown, name)->accessibleName().isEmpty()) << name;
        auto *button = Find<QPushButton>(*shown, c.button);
        shown->activateWindow();
        button->setFocus();
        // The menu of "Snooze" runs its own loop until a choice is made in it.
        bool chosen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || chosen)
                return;
            chosen = true;
            QTest::keyClick(menu, Qt::Key_Down);
            QTest::keyClick(menu, Qt::Key_Down); // "4 Hours"
            QTest::keyClick(menu, Qt::Key_Return);
        });
        poll.start(20);
        QTest::keyClick(button, Qt::Key_Space);
        poll.stop();
        EXPECT_EQ(chosen, button->menu() != nullptr);
        EXPECT_EQ(used, QStringList{c.expected});
        EXPECT_TRUE(QTest::qWaitFor([&] { return !shown || !shown->isVisible(); }, 2000)) << "the note stays after use";
    }
}

#include "test_reminders.moc"

// The editor's "Remind" choice, used from the keyboard and with the mouse: a new task starts with
// the settings' default, a stored task with its own offsets (a set of several stays one choice),
// and the save stores what is chosen.
TEST_F(RemindersTest, TheEditorsRemindChoiceStoresTheOffsets)
{
    StopClock(At(2026, 6, 10, 9, 0));
    const QString stored = AddTask(QStringLiteral("stored"), At(2026, 6, 10, 12, 0));
    StoreRemindBefore(getDB(), stored, {0, 60});
    struct Case
    {
        const char *name;
        const char *defaultBefore; // the settings' default for new tasks
        bool editStored;
        const char *shown;         // what the choice shows when the editor opens
        std::vector<Qt::Key> keys; // pressed on the choice
        const char *clicked;       // an item picked from its list with the mouse
        QStringList expected;      // the offsets stored
    };
    const Case cases[] = {
        {"new, two down", "0", false, "At due time", {Qt::Key_Down, Qt::Key_Down}, nullptr, {"15"}},
        {"new, the default of several kept", "0,15", false, "At due time, 15 minutes before", {}, nullptr, {"0", "15"}},
        {"new, a day picked with the mouse", "0", false, "At due time", {}, "1 day before", {"1440"}},
        {"stored set kept", "0", true, "At due time, 1 hour before", {}, nullptr, {"0", "60"}},
        {"stored, back to the due time", "0", true, "At due time, 1 hour before", {Qt::Key_Home}, nullptr, {}},
        {"stored, five minutes with the mouse", "0", true, "At due time", {}, "5 minutes before", {"5"}},
    };
    TfrmTaskList form;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tasks::remind_default_before = QString::fromUtf8(c.defaultBefore);
        if (c.editStored) {
            DoubleClickRow(form, QStringLiteral("stored"));
        } else {
            QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
            QTest::keyClicks(Find<QLineEdit>(form, "edTaskSummary"), QString::fromUtf8(c.name));
        }
        ASSERT_TRUE(form.Editing());
        auto *choice = Find<QComboBox>(form, "cbxRemind");
        EXPECT_EQ(choice->accessibleName(), QStringLiteral("Remind"));
        EXPECT_EQ(choice->currentText(), QString::fromUtf8(c.shown));
        choice->setFocus();
        for (Qt::Key key : c.keys)
            QTest::keyClick(choice, key);
        if (c.clicked) {
            QTest::mouseClick(choice, Qt::LeftButton);
            QAbstractItemView *items = choice->view();
            ASSERT_TRUE(QTest::qWaitFor([&] { return items->isVisible(); })) << "the list did not open";
            const QModelIndexList found =
                items->model()->match(items->model()->index(0, 0), Qt::DisplayRole, QString::fromUtf8(c.clicked), 1, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1);
            const QPoint at = items->visualRect(found.first()).center();
            // The open list takes no release until a double click's time has gone by.
            QTest::qWait(QApplication::doubleClickInterval() + 100);
            QTest::mouseClick(items->viewport(), Qt::LeftButton, {}, at);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !items->isVisible(); }));
            EXPECT_EQ(choice->currentText(), QString::fromUtf8(c.clicked));
        }
        QTest::mouseClick(Find<QToolButton>(form, "btnSaveTask"), Qt::LeftButton);
        const QString id = c.editStored ? stored : Value(QStringLiteral("select taskid from tasks where summary='%1'").arg(QString::fromUtf8(c.name)));
        EXPECT_EQ(Column(QStringLiteral("select minutesbefore from task_reminders where taskid='%1' order by minutesbefore").arg(id)),
                  c.expected);
        if (c.editStored)
            continue;
        QStringList loaded;
        for (int before : form.TaskList().RemindBeforeOf(id))
            loaded << QString::number(before);
        EXPECT_EQ(loaded, c.expected) << "the list announces by what is stored";
    }
}

// Beside each due preset the editor shows the time it would give now, night rule and all (the
// settings' night from 22 to 7, ten minutes' granularity), with the day when it is not today.
TEST_F(RemindersTest, TheDuePresetsShowTheTimeTheyWouldGiveNow)
{
    QLocale::setDefault(QLocale::c());
    struct Case { QDateTime now; const char *hour, *fourHours, *tomorrow; };
    const Case cases[] = {
        {At(2026, 6, 10, 13, 50), "Hour (14:50)", "4 Hours (17:50)", "Tomorrow (13:50)"},
        {At(2026, 6, 10, 21, 30), "Hour (Thu 07:30)", "4 Hours (Thu 10:30)", "Tomorrow (21:30)"},
    };
    TfrmTaskList form;
    for (const Case &c : cases) {
        StopClock(c.now);
        QTest::mouseClick(Find<QToolButton>(form, "btnNewTask"), Qt::LeftButton);
        ASSERT_TRUE(form.Editing());
        const char *const names[] = {"rbGeneralHour", "rbGeneral4Hours", "rbGeneralTomorrow"};
        const char *const captions[] = {c.hour, c.fourHours, c.tomorrow};
        const char *const accessible[] = {"Hour", "4 Hours", "Tomorrow"};
        for (int i = 0; i < 3; ++i) {
            auto *preset = Find<QRadioButton>(form, names[i]);
            EXPECT_EQ(preset->text(), QString::fromUtf8(captions[i])) << c.now.toString().toStdString();
            EXPECT_EQ(preset->accessibleName(), QString::fromUtf8(accessible[i]));
        }
        QTest::mouseClick(Find<QToolButton>(form, "btnCancelEdit"), Qt::LeftButton);
    }
    QLocale::setDefault(QLocale::system());
}
