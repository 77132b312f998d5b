#include "qor_clock.h"
#include "tasks_form_main.h"
#include "tasks_list_model.h"
#include "tasks_notify.h"
#include "tasks_reminders.h"
#include "tasks_settings.h"
#include "test_support_ui.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QProcess>
#include <QStandardPaths>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTest>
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
                                  QStringLiteral("itTrayExportCSV:Export DB -> CSV..."), QStringLiteral("-"),
                                  QStringLiteral("itTraySettings:Settings"), QStringLiteral("-"), QStringLiteral("itExit:Exit")}));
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

#include "test_reminders.moc"
