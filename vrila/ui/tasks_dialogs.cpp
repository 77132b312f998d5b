/*
 * Sends every question, file choice, dialog, error box, beep and reminder through one ItasksUser
 * object. Each free function in tasks::dialogs forwards to User(). User() returns the object last
 * given to SetUser, or the built-in TPerson from Person() while none is set. TPerson uses Qt
 * message boxes, Qt's non-native file dialogs and modal exec, and hands beeps and reminders to
 * notify. SetUser never deletes what it stores, so an object set there must be cleared with
 * nullptr before it is destroyed.
 */
#include "tasks_dialogs.h"

#include "tasks_notify.h"

#include <QDialog>
#include <QFileDialog>

namespace tasks::dialogs {
namespace {
class TPerson : public ItasksUser
{
public:
    QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton) override
    {
        QMessageBox box(icon, title, text, buttons, parent);
        // NoButton leaves QMessageBox to pick its own default, so only a real button is made the
        // default.
        if (defaultButton != QMessageBox::NoButton)
            box.setDefaultButton(defaultButton);
        // exec returns the pressed standard button as an int, which is cast back to the enum.
        return static_cast<QMessageBox::StandardButton>(box.exec());
    }

    QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        // Qt's own dialog: the name comes back as typed; the caller decides about its extension.
        return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    }

    QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter) override
    {
        // The open dialog is Qt's own widget dialog too, matching SaveFileName.
        return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
    }

    int Exec(QDialog *dialog) override { return dialog->exec(); }

    void Error(QWidget *parent, const QString &message) override
    {
        // Every error box carries the same fixed title, whatever the parent window is called.
        QMessageBox::critical(parent, QStringLiteral("Vrila"), message);
    }

    void Beep() override { notify::InformationBeep(); }

    void Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
                const std::function<void()> &clicked, const TtasksReminderActions &actions) override
    {
        notify::ShowReminderMessage(tray, title, text, msecs, clicked, actions);
    }
};

// Returns a reference to the pointer itself, so SetUser can assign through it and User can read
// it. The pointer starts null.
ItasksUser *&current()
{
    static ItasksUser *user = nullptr;
    return user;
}

ItasksUser &User()
{
    // A null pointer falls back to Person(), so SetUser(nullptr) returns every later call to the
    // real dialogs.
    return current() ? *current() : Person();
}
} // namespace

ItasksUser &Person()
{
    // A function-local static, built on first use and shared by all callers.
    static TPerson person;
    return person;
}

void SetUser(ItasksUser *user)
{
    current() = user;
}

QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return User().Ask(parent, icon, title, text, buttons, defaultButton);
}

void Tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // Tell is Ask with only an Ok button, and its answer is discarded.
    User().Ask(parent, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return User().SaveFileName(parent, caption, folder, filter);
}

QString OpenFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    return User().OpenFileName(parent, caption, folder, filter);
}

int Exec(QDialog *dialog)
{
    return User().Exec(dialog);
}

void ShowError(QWidget *parent, const QString &message)
{
    User().Error(parent, message);
}

void Beep()
{
    User().Beep();
}

void Remind(QSystemTrayIcon *tray, const QString &title, const QString &text, int msecs,
            const std::function<void()> &clicked, const TtasksReminderActions &actions)
{
    User().Remind(tray, title, text, msecs, clicked, actions);
}

// The base version closes the task's reminders through notify, whatever user is set. A subclass
// may override it.
void ItasksUser::CloseReminder(const QString &taskId)
{
    notify::CloseReminders(taskId);
}

void CloseReminder(const QString &taskId)
{
    // Goes through User() like the others, so an override in the set user takes effect.
    User().CloseReminder(taskId);
}

} // namespace tasks::dialogs
