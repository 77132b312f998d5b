/*
 * Tells the user about reminders by sound and by message, trying several outlets in turn and
 * falling back to the next when one is unavailable. Two sink functions, installed with SetSinks,
 * take the place of the real sound and the real message display. A beep uses the desktop sound
 * theme and otherwise the application beep. A message goes to the tray balloon, then the desktop
 * notification service over D-Bus, and finally to a small window of its own, and the caller learns
 * which route was chosen.
 */
#include "tasks_notify.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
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
std::function<void()> &beepSink()
{
    static std::function<void()> sink;
    return sink;
}

std::function<void(const QString &, const QString &)> &messageSink()
{
    static std::function<void(const QString &, const QString &)> sink;
    return sink;
}

bool PlaySoundThemeEvent()
{
#ifdef VRILA_HAVE_CANBERRA
    static ca_context *context = nullptr;
    // The context is created on first use and kept; if creation fails, the next call tries again.
    if (!context && ca_context_create(&context) != CA_SUCCESS)
        return false;
    return ca_context_play(context, 0, CA_PROP_EVENT_ID, "dialog-information", CA_PROP_EVENT_DESCRIPTION, "Reminder",
                           nullptr)
           == CA_SUCCESS;
#else
    return false;
#endif
}

bool NotifyThroughDesktopService(const QString &title, const QString &text, int msecs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                      QStringLiteral("/org/freedesktop/Notifications"),
                                                      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Arguments follow the desktop notification Notify call: application name, id 0 for a new
    // notice, icon, summary, body, no actions, no hints, and the expiry in milliseconds.
    call << QStringLiteral("Vrila") << 0u << QStringLiteral("vrila") << title << text << QStringList() << QVariantMap()
         << msecs;
    // Blocks for at most 2000 ms; an error or a timeout makes the reply invalid, so the caller
    // falls back to its own window.
    const QDBusReply<uint> reply = bus.call(call, QDBus::Block, 2000);
    return reply.isValid();
}

// A small framed note in the corner of the screen: the last way to tell the user.
void ShowOwnWindow(const QString &title, const QString &text, int msecs, const std::function<void()> &clicked)
{
    // A QPointer turns null once the note deletes itself on close, so only a live note is closed
    // here.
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
    // clicked is captured by value so the callback outlives the caller's reference.
    QObject::connect(show, &QPushButton::clicked, note, [note, clicked] {
        if (clicked)
            clicked();
        note->close();
    });
    // The timer is parented to the note, so it is dropped if the note closes earlier.
    QTimer::singleShot(msecs, note, &QWidget::close);
    note->show();
    current = note;
}
} // namespace

void InformationBeep()
{
    if (beepSink()) {
        beepSink()();
        return;
    }
    if (!PlaySoundThemeEvent())
        QApplication::beep();
}

TtasksReminderRoute ShowReminderMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                                        const std::function<void()> &clicked)
{
    // With a message sink set, the sink receives every message and nothing is actually shown; the
    // route returned is still Balloon or OwnWindow, never DesktopService.
    if (messageSink())
        messageSink()(title, text);
    if (tray && tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!messageSink())
            tray->showMessage(title, text, QSystemTrayIcon::Information, msecs);
        return TtasksReminderRoute::Balloon;
    }
    if (!messageSink() && NotifyThroughDesktopService(title, text, msecs))
        return TtasksReminderRoute::DesktopService;
    if (!messageSink())
        ShowOwnWindow(title, text, msecs, clicked);
    return TtasksReminderRoute::OwnWindow;
}

void SetSinks(std::function<void()> beep, std::function<void(const QString &, const QString &)> message)
{
    // Passing empty functions restores the real sound and message outlets.
    beepSink() = std::move(beep);
    messageSink() = std::move(message);
}

} // namespace tasks::notify
