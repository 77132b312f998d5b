#pragma once

#include <QString>
#include <functional>

class QSystemTrayIcon;
class QWidget;

// How a reminder reaches the user: the tray's balloon where there is a tray, else the desktop's
// notification service, else a small window of ours. Never dropped without a word. The program
// calls these through tasks::dialogs, where tests take their place.
namespace tasks::notify {

enum class TtasksReminderRoute { Balloon, DesktopService, OwnWindow };

// The system's information beep: the sound theme's "dialog-information" where a sound server
// answers, else the plain beep.
void InformationBeep();

// Shows a reminder for `msecs`; `clicked` runs when the user clicks it (balloon, notification or window).
TtasksReminderRoute ShowReminderMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                                        const std::function<void()> &clicked);

} // namespace tasks::notify
