#pragma once

#include "tasks_dialogs.h"

#include <QString>
#include <functional>

class QSystemTrayIcon;
class QWidget;

// How a reminder reaches the user: the desktop's notification service (with the reminder's buttons)
// wherever one answers on the session bus, else the tray's balloon where there is a tray, else a
// small window of ours. Never dropped without a word. The program
// calls these through tasks::dialogs, where tests take their place.
namespace tasks::notify {

enum class TtasksReminderRoute { Balloon, DesktopService, OwnWindow };

// The system's information beep: the sound theme's "dialog-information" where a sound server
// answers, else the plain beep.
void InformationBeep();

// Shows a reminder for `msecs`; `clicked` runs when the user clicks it (balloon, notification or window).
// The notification and our note offer the actions as buttons and then stay until one is used, where
// the service allows; the balloon has no buttons.
TtasksReminderRoute ShowReminderMessage(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                                        const std::function<void()> &clicked,
                                        const dialogs::TtasksReminderActions &actions = {});

// Takes away the notification and our note of the task's reminder, where they still show.
void CloseReminders(const QString &taskId);

// The action keys of a notification and the captions the service shows for them, in their order:
// at most three, as desktops show no more. A click on the notification ("default") opens the task;
// the other snooze choices are in our note, and in the list.
QStringList NotificationActions(const dialogs::TtasksReminderActions &actions);
// Runs the action a notification reported by its key; false for a key it does not know.
bool RunNotificationAction(const QString &key, const dialogs::TtasksReminderActions &actions);

} // namespace tasks::notify
