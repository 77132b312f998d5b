#include "tasks_notify.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#ifdef VRILA_HAVE_CANBERRA
#include <canberra.h>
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
              const std::function<void()> &refused)
    {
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
             << QStringList{QStringLiteral("default"), QStringLiteral("Show List")} << QVariantMap() << msecs;
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, clicked, refused](QDBusPendingCallWatcher *done) {
            const QDBusPendingReply<uint> reply = *done;
            if (reply.isError()) {
                if (refused)
                    refused();
            } else {
                FClicks.insert(reply.value(), clicked);
            }
            done->deleteLater();
        });
        return true;
    }

private slots:
    void ActionInvoked(uint id, const QString &action)
    {
        const auto click = FClicks.constFind(id);
        if (click != FClicks.constEnd() && action == QLatin1String("default") && *click)
            (*click)();
    }
    void NotificationClosed(uint id, uint) { FClicks.remove(id); }

private:
    bool FListening = false;
    QHash<uint, std::function<void()>> FClicks;
};

// A small framed note in the corner of the screen: the last way to tell the user.
void ShowOwnWindow(const QString &title, const QString &text, int msecs, const std::function<void()> &clicked)
{
    static QPointer<QWidget> current;
    if (current)
        current->close(); // one at a time, the later replaces the earlier
    auto *note = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    note->setObjectName(QStringLiteral("frmReminder"));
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
    auto *show = new QPushButton(QStringLiteral("Show List"), note);
    show->setObjectName(QStringLiteral("btnShowList"));
    show->setDefault(true);
    layout->addWidget(show, 0, Qt::AlignRight);
    QObject::connect(show, &QPushButton::clicked, note, [note, clicked] {
        if (clicked)
            clicked();
        note->close();
    });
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

TtasksReminderRoute ShowReminderMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                                        const std::function<void()> &clicked)
{
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        tray->showMessage(title, text, QSystemTrayIcon::Information, msecs);
        return TtasksReminderRoute::Balloon;
    }
    if (TDesktopNotifications::Instance().Send(title, text, msecs, clicked,
                                               [=] { ShowOwnWindow(title, text, msecs, clicked); }))
        return TtasksReminderRoute::DesktopService;
    ShowOwnWindow(title, text, msecs, clicked);
    return TtasksReminderRoute::OwnWindow;
}

} // namespace tasks::notify

#include "tasks_notify.moc"
