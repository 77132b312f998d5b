#include "tasks_notify.h"

#include <QApplication>
#ifdef VRILA_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#endif
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <tuple>

#ifdef VRILA_HAVE_CANBERRA
#include <canberra.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace tasks::notify {
namespace {
bool PlaySoundThemeEvent()
{
#ifdef VRILA_HAVE_CANBERRA
    static ca_context *context = nullptr;
    if (!context && ca_context_create(&context) != CA_SUCCESS)
        return false;
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, "dialog-information", CA_PROP_EVENT_DESCRIPTION, "Reminder",
                           nullptr)
           == CA_SUCCESS;
#elif defined(Q_OS_WIN)
    return MessageBeep(MB_ICONASTERISK) != FALSE;
#else
    return false;
#endif
}

const QString NotificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString NotificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// The desktop's notification service. Calls go out without waiting, so a slow service never holds
// up the window; a click on a notification ("default" action) runs what the reminder asked for.
class TDesktopNotifications : public QObject
{
    Q_OBJECT

public:
    static TDesktopNotifications &Instance()
    {
        static TDesktopNotifications instance;
        return instance;
    }

    // False when no service runs on the session bus. A service that then refuses the call runs
    // `refused`, so the reminder still reaches the user.
    bool Send(const QString &title, const QString &text, int msecs, const std::function<void()> &clicked,
              const dialogs::TtasksReminderActions &actions, const std::function<void()> &refused)
    {
#ifndef VRILA_HAVE_DBUS
        // No session bus (Windows): the tray's balloon or the own note tells the user.
        Q_UNUSED(title) Q_UNUSED(text) Q_UNUSED(msecs) Q_UNUSED(clicked) Q_UNUSED(actions) Q_UNUSED(refused)
        return false;
#else
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(NotificationsService))
            return false;
        if (!FListening) {
            bus.connect(NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("ActionInvoked"), this,
                        SLOT(ActionInvoked(uint, QString)));
            bus.connect(NotificationsService, NotificationsPath, NotificationsService, QStringLiteral("NotificationClosed"),
                        this, SLOT(NotificationClosed(uint, uint)));
            FListening = true;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService,
                                                          QStringLiteral("Notify"));
        call << QStringLiteral("Vrila") << 0u << QStringLiteral("vrila") << title << text
             << NotificationActions(actions) << QVariantMap() << (actions.Offered() ? 0 : msecs);
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        const quint64 serial = ++FSerial;
        if (!actions.TaskId.isEmpty())
            FPending.insert(serial, actions.TaskId);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, clicked, actions, refused, serial](QDBusPendingCallWatcher *done) {
            const QDBusPendingReply<uint> reply = *done;
            // Closed while the service had not answered yet: it goes as soon as it has an id.
            const bool closed = !actions.TaskId.isEmpty() && !FPending.contains(serial);
            FPending.remove(serial);
            if (reply.isError()) {
                if (refused && !closed)
                    refused();
            } else if (closed) {
                CloseNotification(reply.value());
            } else {
                FClicks.insert(reply.value(), {clicked, actions});
            }
            done->deleteLater();
        });
        return true;
#endif
    }

    void Close(const QString &taskId)
    {
        for (auto it = FPending.begin(); it != FPending.end();)
            it = it.value() == taskId ? FPending.erase(it) : std::next(it);
        QList<uint> ids;
        for (auto it = FClicks.constBegin(); it != FClicks.constEnd(); ++it)
            if (it->Actions.TaskId == taskId)
                ids << it.key();
        for (uint id : std::as_const(ids)) {
            FClicks.remove(id);
            CloseNotification(id);
        }
    }

private slots:
    void ActionInvoked(uint id, const QString &action)
    {
        const auto found = FClicks.constFind(id);
        if (found == FClicks.constEnd())
            return;
        const TShown shown = *found; // the action may send another reminder meanwhile
        if (action == QLatin1String("default")) {
            if (shown.Actions.Open)
                shown.Actions.Open();
            else if (shown.Clicked)
                shown.Clicked();
            return;
        }
        // Used once: a second report of the same button changes nothing more.
        if (RunNotificationAction(action, shown.Actions))
            FClicks.remove(id);
    }
    void NotificationClosed(uint id, uint) { FClicks.remove(id); }

private:
    void CloseNotification(uint id)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(NotificationsService, NotificationsPath, NotificationsService,
                                                          QStringLiteral("CloseNotification"));
        call << id;
        QDBusConnection::sessionBus().asyncCall(call);
    }

    struct TShown
    {
        std::function<void()> Clicked;
        dialogs::TtasksReminderActions Actions;
    };
    bool FListening = false;
    QHash<uint, TShown> FClicks;
    // Notifications of a task sent and not yet given an id by the service, by a serial of ours.
    QHash<quint64, QString> FPending;
    quint64 FSerial = 0;
};

// Our note shown now, if any.
QPointer<QWidget> &CurrentNote()
{
    static QPointer<QWidget> current;
    return current;
}

// Reminder texts are made for the balloon, with CR LF; a notification's body and our label take
// plain line ends, which every desktop shows as one break.
QString PlainLines(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// A small framed note in the corner of the screen: the last way to tell the user.
void ShowOwnWindow(const QString &title, const QString &text, int msecs, const std::function<void()> &clicked,
                   const dialogs::TtasksReminderActions &actions)
{
    QPointer<QWidget> &current = CurrentNote();
    if (current)
        current->close(); // one at a time, the later replaces the earlier
    auto *note = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    note->setObjectName(QStringLiteral("frmReminder"));
    note->setProperty("taskId", actions.TaskId);
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowTitle(title);
    note->setAccessibleName(title);
    auto *layout = new QVBoxLayout(note);
    auto *label = new QLabel(text, note);
    label->setObjectName(QStringLiteral("lblReminder"));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(label);

    note->adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        note->move(area.right() - note->width() - 16, area.bottom() - note->height() - 16);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    layout->addLayout(buttons);
    // Each button does its part and closes the note, which is then done with.
    auto addButton = [&](const char *name, const QString &caption, const std::function<void()> &run) {
        auto *button = new QPushButton(caption, note);
        button->setObjectName(QLatin1String(name));
        button->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
        buttons->addWidget(button);
        if (run)
            QObject::connect(button, &QPushButton::clicked, note, [note, run] {
                run();
                note->close();
            });
        return button;
    };
    if (actions.Done)
        addButton("btnReminderDone", QStringLiteral("&Done"), actions.Done);
    if (actions.Snooze) {
        QPushButton *snooze = addButton("btnReminderSnooze", QStringLiteral("&Snooze"), nullptr);
        auto *choices = new QMenu(snooze);
        choices->setObjectName(QStringLiteral("mnuReminderSnooze"));
        for (const auto &[name, caption, choice] :
             {std::tuple{"itSnoozeHour", "Hour", TtasksDueChoice::Hour},
              std::tuple{"itSnoozeFourHours", "4 Hours", TtasksDueChoice::FourHours},
              std::tuple{"itSnoozeTomorrow", "Tomorrow", TtasksDueChoice::Tomorrow}}) {
            QAction *item = choices->addAction(QLatin1String(caption));
            item->setObjectName(QLatin1String(name));
            const auto run = actions.Snooze;
            const TtasksDueChoice chosen = choice;
            QObject::connect(item, &QAction::triggered, note, [note, run, chosen] {
                run(chosen);
                note->close();
            });
        }
        snooze->setMenu(choices);
    }
    QPushButton *show = addButton(actions.Open ? "btnReminderOpen" : "btnShowList",
                                  actions.Open ? QStringLiteral("&Open") : QStringLiteral("Show List"),
                                  actions.Open ? actions.Open : clicked ? clicked : [] {});
    show->setDefault(true);
    // A note with buttons stays until it is acted on.
    if (!actions.Offered())
        QTimer::singleShot(msecs, note, &QWidget::close);
    note->show();
    current = note;
}
} // namespace

void InformationBeep()
{
    if (!PlaySoundThemeEvent())
        QApplication::beep();
}

QStringList NotificationActions(const dialogs::TtasksReminderActions &actions)
{
    QStringList keys{QStringLiteral("default"), actions.Open ? QStringLiteral("Open") : QStringLiteral("Show List")};
    if (actions.Done)
        keys << QStringLiteral("done") << QStringLiteral("Done");
    if (actions.Snooze)
        keys << QStringLiteral("snooze-hour") << QStringLiteral("Snooze 1 hour");
    return keys;
}

void CloseReminders(const QString &taskId)
{
    if (taskId.isEmpty())
        return;
    TDesktopNotifications::Instance().Close(taskId);
    if (QPointer<QWidget> &note = CurrentNote(); note && note->property("taskId").toString() == taskId)
        note->close();
}

bool RunNotificationAction(const QString &key, const dialogs::TtasksReminderActions &actions)
{
    if (key == QLatin1String("done") && actions.Done)
        actions.Done();
    else if (key == QLatin1String("open") && actions.Open)
        actions.Open();
    else if (key == QLatin1String("snooze-hour") && actions.Snooze)
        actions.Snooze(TtasksDueChoice::Hour);
    else if (key == QLatin1String("snooze-4-hours") && actions.Snooze)
        actions.Snooze(TtasksDueChoice::FourHours);
    else if (key == QLatin1String("snooze-tomorrow") && actions.Snooze)
        actions.Snooze(TtasksDueChoice::Tomorrow);
    else
        return false;
    return true;
}

TtasksReminderRoute ShowReminderMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                                        const std::function<void()> &clicked,
                                        const dialogs::TtasksReminderActions &actions)
{
    // The notification offers the buttons, so it goes first; the balloon has none.
    const QPointer<QSystemTrayIcon> balloonTray(tray);
    const auto fallback = [=] {
        if (balloonTray && balloonTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
            balloonTray->showMessage(title, text, QSystemTrayIcon::Information, msecs);
            return TtasksReminderRoute::Balloon;
        }
        ShowOwnWindow(title, PlainLines(text), msecs, clicked, actions);
        return TtasksReminderRoute::OwnWindow;
    };
    if (TDesktopNotifications::Instance().Send(title, PlainLines(text), msecs, clicked, actions, [=] { fallback(); }))
        return TtasksReminderRoute::DesktopService;
    return fallback();
}

} // namespace tasks::notify

#include "tasks_notify.moc"
