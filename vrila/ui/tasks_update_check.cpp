#include "tasks_update_check.h"

#include "qor_services.h"
#include "tasks_backups_view.h"
#include "tasks_dialogs.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace {
// The standard boxes of the check: caption and icon by their kind.
QString Caption(QMessageBox::Icon kind)
{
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

class TtasksServicesDialogs : public IqorUpdateDialogs
{
public:
    explicit TtasksServicesDialogs(QWidget *parent) : FParent(parent) {}
    ~TtasksServicesDialogs() override { Answered(); }

    // While the service is asked the window takes no input, and the cursor says why. Both come
    // back when the answer is in, before its box, or when the call is dropped unanswered.
    void Hold()
    {
        FWindow = FParent ? FParent->window() : nullptr;
        if (FWindow)
            FWindow->setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
        FHeld = true;
    }
    void Answered() override
    {
        if (!FHeld)
            return;
        FHeld = false;
        if (QCoreApplication::instance())
            QApplication::restoreOverrideCursor();
        if (FWindow)
            FWindow->setEnabled(true);
    }

    bool Confirm(const QString &aText) override
    {
        return tasks::dialogs::Ask(FParent, QMessageBox::Question, Caption(QMessageBox::Question), aText,
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes;
    }
    // The tasks are copied before the updater takes over.
    void BeforeUpdate(std::function<void()> aStart) override { BackUpBeforeUpdate(FParent, aStart); }
    void Information(const QString &aText) override { Tell(QMessageBox::Information, aText); }
    void Error(const QString &aText) override { Tell(QMessageBox::Critical, aText); }

private:
    void Tell(QMessageBox::Icon kind, const QString &aText)
    {
        tasks::dialogs::Tell(FParent, kind, Caption(kind), aText);
    }

    QPointer<QWidget> FParent;
    QPointer<QWidget> FWindow;
    bool FHeld = false;
};
} // namespace

void CheckForUpdatesNow(QWidget *parent)
{
    TqorServices *services = getServices();
    CheckForUpdatesNow(parent, services ? &services->updateCheck : nullptr);
}

bool InstalledFromPackage()
{
#ifdef VRILA_PACKAGED
    return true;
#else
    return false;
#endif
}

void CheckForUpdatesNow(QWidget *parent, TqorUpdateCheck *check)
{
    CheckForUpdatesNow(parent, check, InstalledFromPackage());
}

void CheckForUpdatesNow(QWidget *parent, TqorUpdateCheck *check, bool fromPackage)
{
    if (fromPackage) {
        TtasksServicesDialogs(parent).Information(
            QStringLiteral("This Vrila was installed from a package: your system's package manager (apt) updates it."));
        return;
    }
    // Nothing to ask: the answer is known without the service.
    if (!check || check->UpdateHost().isEmpty()) {
        TtasksServicesDialogs(parent).Information(QStringLiteral("No update server is configured."));
        return;
    }
    auto dialogs = std::make_shared<TtasksServicesDialogs>(parent);
    dialogs->Hold();
    check->callCheckForUpdatesWithDialogs(dialogs);
}
