/*
 * Runs the update check, with its message boxes tied to a parent widget. A small adapter turns the
 * services object's Confirm, Information and Error requests into the program's dialog calls, each
 * with a caption chosen by its kind. The entry point disables the parent's top-level window for
 * the blocking call, and a scope guard enables it again however the call ends.
 */
#include "tasks_update_check.h"

#include "qor_services.h"
#include "tasks_dialogs.h"

#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

namespace {
// The standard boxes of the check: caption and icon by their kind.
QString Caption(QMessageBox::Icon kind)
{
    // Question gives "Confirm", Warning gives "Warning" and Critical gives "Error"; any other
    // kind, Information included, gets "Information".
    switch (kind) {
    case QMessageBox::Question:
        return QStringLiteral("Confirm");
    case QMessageBox::Warning:
        return QStringLiteral("Warning");
    case QMessageBox::Critical:
        return QStringLiteral("Error");
    default:
        return QStringLiteral("Information");
    }
}

class TtasksServicesDialogs : public IqorServicesDialogs
{
public:
    explicit TtasksServicesDialogs(QWidget *parent) : FParent(parent) {}
    bool Confirm(const QString &aText) override
    {
        // Yes is the default button, and only a Yes answer counts as confirmation; any other
        // answer gives false.
        return tasks::dialogs::Ask(FParent, QMessageBox::Question, Caption(QMessageBox::Question), aText,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes;
    }
    void Information(const QString &aText) override { Tell(QMessageBox::Information, aText); }
    void Error(const QString &aText) override { Tell(QMessageBox::Critical, aText); }

private:
    void Tell(QMessageBox::Icon kind, const QString &aText)
    {
        tasks::dialogs::Tell(FParent, kind, Caption(kind), aText);
    }

    QWidget *FParent;
};
} // namespace

void CheckForUpdatesNow(QWidget *parent)
{
    CheckForUpdatesNow(parent, getServices());
}

void CheckForUpdatesNow(QWidget *parent, TqorServices *services)
{
    TtasksServicesDialogs dialogs(parent);
    // With no services object the user is only told, and the window is never disabled.
    if (!services) {
        dialogs.Information(QStringLiteral("No update server is configured."));
        return;
    }
    // The call waits for the service; meanwhile the window takes no input, and gets it back
    // however the call ends.
    QPointer<QWidget> window = parent ? parent->window() : nullptr;
    if (window)
        window->setEnabled(false);
    // The guard goes through the QPointer, so a window destroyed during the call is skipped rather
    // than touched.
    const auto enable = qScopeGuard([&window] {
        if (window)
            window->setEnabled(true);
    });
    services->callCheckForUpdatesWithDialogs(dialogs);
}
