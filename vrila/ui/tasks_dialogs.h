#pragma once

#include "tasks_dates.h"

#include <QMessageBox>
#include <QString>
#include <functional>

class QDialog;
class QSystemTrayIcon;
class QWidget;

// Everything the program shows the user and every answer it takes from them goes through here:
// questions and message boxes, file names, our own dialogs, error boxes, reminders and their beep.
// The program talks to the person at the screen; tests put a stand-in of their own in that place,
// which sees what would have been shown and answers as a person would.
namespace tasks::dialogs {

// What a reminder of one task offers besides a click on it; an empty one is not offered.
struct TtasksReminderActions
{
    std::function<void()> Done;
    std::function<void(TtasksDueChoice)> Snooze; // Hour, FourHours or Tomorrow
    std::function<void()> Open;
    bool Offered() const { return Done || Snooze || Open; }
    // The task whose reminder this is: CloseReminder takes it away again.
    QString TaskId;
};

class ItasksUser
{
public:
    virtual ~ItasksUser() = default;

    virtual QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                            const QString &text, QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) = 0;
    // The chosen file, its name as the user typed it; empty when they cancel.
    virtual QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) = 0;
    // An existing file to read; empty when they cancel.
    virtual QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) = 0;
    // Runs a dialog of ours modally; its result (QDialog::Accepted or Rejected).
    virtual int Exec(QDialog *dialog) = 0;
    // The program's standard error box.
    virtual void Error(QWidget *parent, const QString &message) = 0;
    // The information beep of a reminder.
    virtual void Beep() = 0;
    // A reminder shown for `msecs`; `clicked` runs when the user clicks it, `actions` when they
    // choose one of its buttons.
    virtual void Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                        const std::function<void()> &clicked, const TtasksReminderActions &actions) = 0;
    // Takes away what is still shown of the task's reminder (a notification, our note); a balloon
    // cannot be taken back. What a stand-in kept to itself was never shown, so this is everyone's.
    virtual void CloseReminder(const QString &taskId);
};

// The person at the screen: Qt's boxes and file dialog, the dialog itself, and reminders the way
// tasks_notify delivers them.
ItasksUser &Person();
// Who is shown things from now on; nullptr gives the place back to the person.
void SetUser(ItasksUser *user);

QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
void Tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text);
QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter);
int Exec(QDialog *dialog);
void ShowError(QWidget *parent, const QString &message);
void Beep();
void Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
            const std::function<void()> &clicked, const TtasksReminderActions &actions = {});
void CloseReminder(const QString &taskId);

} // namespace tasks::dialogs
