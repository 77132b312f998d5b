#include "tasks_update_check.h"

#include "qor_services.h"
#include "tasks_dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>

namespace {
class TtasksServicesDialogs : public IqorServicesDialogs
{
public:
    explicit TtasksServicesDialogs(QWidget *parent) : FParent(parent) {}
    bool Confirm(const QString &aText) override
    {
        return tasks::dialogs::Ask(FParent, QMessageBox::Question, QApplication::applicationDisplayName(), aText,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes;
    }
    void Information(const QString &aText) override
    {
        tasks::dialogs::Tell(FParent, QMessageBox::Information, QApplication::applicationDisplayName(), aText);
    }
    void Error(const QString &aText) override
    {
        tasks::dialogs::Tell(FParent, QMessageBox::Critical, QApplication::applicationDisplayName(), aText);
    }

private:
    QWidget *FParent;
};
} // namespace

void CheckForUpdatesNow(QWidget *parent)
{
    TqorServices *services = getServices();
    TtasksServicesDialogs dialogs(parent);
    if (!services) {
        dialogs.Information(QStringLiteral("No update server is configured."));
        return;
    }
    // The call waits for the service; meanwhile the window takes no input, and gets it back
    // however the call ends.
    QPointer<QWidget> window = parent ? parent->window() : nullptr;
    if (window)
        window->setEnabled(false);
    const auto enable = qScopeGuard([&window] {
        if (window)
            window->setEnabled(true);
    });
    services->callCheckForUpdatesWithDialogs(dialogs);
}
