/*
 * Routes each modal box, save-file prompt and dialog through queues that a test can fill in
 * advance, all held in one function-local Prepared object. Each entry point first takes the oldest
 * prepared answer of its kind; failing that, in unattended mode it returns a default without
 * showing anything, and only otherwise opens a real Qt box. Shown and OfferedFolders collect what
 * was asked, so a test can check it afterwards.
 */
#include "tasks_dialogs.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <deque>
#include <optional>

namespace tasks::dialogs {
namespace {
struct Prepared
{
    std::deque<QMessageBox::StandardButton> answers;
    std::deque<QString> fileNames;
    std::deque<std::function<int(QDialog *)>> dialogHandlers;
    QStringList shown;
    QStringList folders;
    bool unattended = false;
};

Prepared &prepared()
{
    static Prepared p;
    return p;
}

// Removes and returns the oldest queued value, or nothing when the queue is empty, so each
// prepared answer serves exactly one call.
template <typename T>
std::optional<T> Take(std::deque<T> &queue)
{
    if (queue.empty())
        return std::nullopt;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
}
} // namespace

QMessageBox::StandardButton Ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (auto answer = Take(prepared().answers)) {
        prepared().shown << title + QLatin1Char('|') + text;
        return *answer;
    }
    if (prepared().unattended) {
        prepared().shown << title + QLatin1Char('|') + text;
        return defaultButton;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void Tell(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text)
{
    Ask(parent, icon, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QString SaveFileName(QWidget *parent, const QString &caption, const QString &folder, const QString &filter)
{
    // Recorded before any answer is taken, so the folder is logged for prepared, unattended and
    // real prompts alike.
    prepared().folders << folder;
    if (auto name = Take(prepared().fileNames))
        return name->isEmpty() ? QString() : QDir(folder).absoluteFilePath(*name);
    if (prepared().unattended)
        return QString();
    // Qt's own dialog: the name comes back as typed; the caller decides about its extension.
    return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, QFileDialog::DontUseNativeDialog);
}

int Exec(QDialog *dialog)
{
    if (auto handler = Take(prepared().dialogHandlers))
        return (*handler)(dialog);
    if (prepared().unattended)
        return QDialog::Rejected;
    return dialog->exec();
}

void SetNextAnswer(QMessageBox::StandardButton answer)
{
    prepared().answers.push_back(answer);
}

void SetNextFileName(const QString &fileName)
{
    prepared().fileNames.push_back(fileName);
}

void SetNextDialogHandler(std::function<int(QDialog *)> handler)
{
    prepared().dialogHandlers.push_back(std::move(handler));
}

QStringList &OfferedFolders()
{
    return prepared().folders;
}

QStringList &Shown()
{
    return prepared().shown;
}

void Reset()
{
    // Assigning a fresh object also turns unattended mode off.
    prepared() = Prepared();
}

void SetUnattended(bool on)
{
    prepared().unattended = on;
}

} // namespace tasks::dialogs
