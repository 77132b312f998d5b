/*
 * Connects the database's start-up check and its backups to the user interface. StartDatabaseCheck
 * points the backups at the database file named in the settings and starts the check.
 * CheckDatabaseAtStart also links the database's writes to the backups, installs the handlers for
 * the check's outcome and for failed copies, and starts the check. A damaged database goes to
 * HandleDamaged, which keeps its bytes, salvages what it can, and either restores the newest good
 * copy or reopens the file read-only. The settings panel lists the copies and restores one on
 * request, and BackUpBeforeUpdate makes a copy before an update runs.
 */
#include "tasks_backups_view.h"

#include "qor_clock.h"
#include "qor_utils.h"
#include "tasks_backups.h"
#include "tasks_db.h"
#include "tasks_dialogs.h"
#include "tasks_errors.h"
#include "tasks_log.h"
#include "tasks_settings.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace tasks::backups;

namespace {

const QString DamagedTitle = QStringLiteral("Damaged Task Database");

QString Native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString DateText(const TtasksBackupInfo &info)
{
    // Daily copies show only their date in the short local format; other copies show the full
    // local date and time.
    const QString made = info.Daily ? QLocale().toString(info.Made.date(), QLocale::ShortFormat) : LocalDateTimeText(info.Made);
    // Made while the clock ran ahead: when it really was made is not known.
    return info.Ahead ? QStringLiteral("%1 (dated ahead)").arg(made) : made;
}

QString CountsText(const TtasksBackupInfo &info)
{
    // For example, Tasks() 12, Open 9 and Finished 3 read "12 tasks: 9 open, 3 finished".
    return QStringLiteral("%1 tasks: %2 open, %3 finished").arg(info.Tasks()).arg(info.Open).arg(info.Finished);
}

// The first lines of what the check found; the whole of it goes to the log.
QString Findings(const QString &found)
{
    QStringList lines = found.split(QLatin1Char('\n'));
    // The box shows five lines at most, then a line with an ellipsis; eight findings show the
    // first five and "…".
    if (lines.size() > 5) {
        lines = lines.mid(0, 5);
        lines << QStringLiteral("…");
    }
    return lines.join(QLatin1Char('\n'));
}

void Log(const QString &message)
{
    // Without a log nothing is recorded; when there is one, the message is logged as an
    // EtasksBackupError exception.
    if (TtasksLog *log = getLog())
        log->LogException(QStringLiteral("EtasksBackupError"), message);
}

// What could be read of the damaged file is shown, when anything could; else the file itself.
void OpenReadOnly()
{
    // SetReadOnly gets the explanation for refused writes together with the salvaged file the
    // backups hold, and the reopen is announced only after the disconnect.
    TtasksDB &db = getDB();
    db.SetReadOnly(QStringLiteral("The task database is damaged, so it is opened read-only and nothing is "
                                  "stored. A backup can be restored in the settings window."),
                   getBackups().Salvaged());
    db.Disconnect(); // the next read opens it read-only
    getBackups().AnnounceReopened();
}

QString TasksText(int count)
{
    // Only exactly one is singular; zero reads "0 tasks".
    return count == 1 ? QStringLiteral("1 task") : QStringLiteral("%1 tasks").arg(count);
}

// Until `done`, the window takes no input and the cursor says why.
class THold
{
public:
    // The window is held through a QPointer, so one destroyed in the meantime is skipped on
    // release; the busy cursor is pushed even when there is no window.
    explicit THold(QWidget *window) : FWindow(window)
    {
        if (FWindow)
            FWindow->setEnabled(false);
        QApplication::setOverrideCursor(Qt::BusyCursor);
    }
    void Release()
    {
        // Override cursors stack, so a second Release must not pop another one; the flag keeps it
        // to one restore for the one push.
        if (FReleased)
            return;
        FReleased = true;
        QApplication::restoreOverrideCursor();
        if (FWindow)
            FWindow->setEnabled(true);
    }

private:
    QPointer<QWidget> FWindow;
    bool FReleased = false;
};

// The damaged database: kept, the newest good copy offered, then restored or opened read-only.
void HandleDamaged(QWidget *window, const QString &database, const QString &found)
{
    // The full findings go to the log, while the box shows at most five lines of them.
    Log(QStringLiteral("The task database \"%1\" did not pass the check: %2").arg(Native(database), found));
    QString text = QStringLiteral("The task database \"%1\" is damaged. The check found:\n%2\n\n")
                       .arg(Native(database), Findings(found));
    QString error;
    // An empty result means no copy was kept, with the reason in error; every branch below depends
    // on this.
    const QString kept = KeepDamaged(database, qor::Now(), &error);
    // What can still be read, from the kept bytes (the file itself when they could not be kept):
    // shown while the file is read-only, and added to a restored copy.
    const TtasksSalvage salvage = Salvage(kept.isEmpty() ? database : kept, SalvageFile(database));
    // The salvage is registered before any branch, so both the read-only opening and the restore
    // can use it; it is empty when nothing could be read.
    getBackups().SetSalvage(salvage.File);
    if (salvage.File.isEmpty())
        Log(QStringLiteral("Nothing could be read from the damaged task database: %1").arg(salvage.Error));
    // Backups are looked for only when the damaged bytes were kept, because without that copy the
    // file is never replaced.
    const std::optional<TtasksBackupInfo> good = kept.isEmpty() ? std::nullopt : NewestGood(database);
    const QString readOnly = QStringLiteral("The tasks are opened read-only for this run: what can still be read is "
                                            "shown, and nothing is written to the file.");
    // Only the kept-copy and good-backup paths reach the question; every early return opens the
    // file read-only before the warning box.
    if (kept.isEmpty()) {
        // Without a copy of its bytes the damaged file is the only one: it is not replaced.
        Log(QStringLiteral("Cannot keep a copy of the damaged task database: %1").arg(error));
        text += QStringLiteral("A copy of it could not be kept (%1), so it is not replaced.\n\n%2").arg(error, readOnly);
        OpenReadOnly();
        tasks::dialogs::Tell(window, QMessageBox::Warning, DamagedTitle, text);
        return;
    }
    text += QStringLiteral("A copy of it is kept as \"%1\".\n\n").arg(Native(kept));
    if (!good) {
        text += QStringLiteral("No backup passes the check. %1").arg(readOnly);
        OpenReadOnly();
        tasks::dialogs::Tell(window, QMessageBox::Warning, DamagedTitle, text);
        return;
    }
    // Tasks on top are counted only when something was salvaged; with nothing salvaged, or no
    // tasks on top, the plain question is asked.
    const std::optional<TtasksOnTop> onTop = salvage.File.isEmpty() ? std::nullopt : OnTop(salvage.File, good->File);
    if (onTop && onTop->Tasks() > 0)
        text += QStringLiteral("Restore the newest backup that passes the check, of %1 (%2), with %3 on top that could "
                               "still be read from the damaged file (new or changed since that backup)? Changes that "
                               "could not be read are lost.")
                    .arg(DateText(*good), CountsText(*good), TasksText(onTop->Tasks()));
    else
        text += QStringLiteral("Restore the newest backup that passes the check, of %1 (%2)?").arg(DateText(*good), CountsText(*good));
    text += QStringLiteral("\n\nWith No, the tasks are opened read-only for this run and nothing is written to the "
                           "file; you are asked again at the next start.");
    // Yes is the default button; any other answer leaves the file read-only for this run.
    if (tasks::dialogs::Ask(window, QMessageBox::Warning, DamagedTitle, text, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes)
        != QMessageBox::Yes) {
        OpenReadOnly();
        return;
    }
    // The callback shares ownership of the hold, so the window stays disabled and the cursor busy
    // until the restore reports back, whatever its outcome.
    auto hold = std::make_shared<THold>(window);
    getBackups().Restore(
        good->File,
        [hold, window = QPointer<QWidget>(window), readOnly](const TtasksCopyResult &restored) {
            hold->Release();
            // A successful or stopped restore needs nothing more; only a failure falls back to
            // read-only and shows an error box.
            if (restored.Ok || restored.Stopped)
                return;
            OpenReadOnly();
            tasks::dialogs::ShowError(window, QStringLiteral("Nothing was restored: %1\n\n%2").arg(restored.Error, readOnly));
        },
        salvage.File);
}

void UseDatabaseOfSettings()
{
    TtasksDB &db = getDB();
    // Only a disk path is handed to the backups; any other path gives them an empty one, which
    // BackUpBeforeUpdate treats as nothing to copy.
    db.SetFile(tasks::db_file);
    const QString database = db.FilePath();
    getBackups().SetDatabase(IsDiskDatabasePath(database) ? database : QString());
}
} // namespace

void StartDatabaseCheck()
{
    // getSettings throws when the settings cannot be loaded; the check is then not started here,
    // and CheckDatabaseAtStart starts it later.
    try {
        getSettings();
    } catch (const std::exception &) {
        return; // the window's start-up shows why
    }
    UseDatabaseOfSettings();
    getBackups().StartCheck();
}

void CheckDatabaseAtStart(QWidget *window)
{
    TtasksBackups &backups = getBackups();
    TtasksDB &db = getDB();
    UseDatabaseOfSettings();
    // Each stored write is reported to the backups, and each write first waits for the check, so
    // nothing is written before its outcome is known.
    db.OnStored = [] { getBackups().WriteStored(); };
    db.BeforeWrite = [] { getBackups().AwaitCheck(); };
    // The first failure of a run is shown; every one is logged.
    backups.OnFailure = [window = QPointer<QWidget>(window), shown = false](const QString &message) mutable {
        if (shown)
            return;
        shown = true;
        const QString log = getLog() ? getLog()->FileName : QString();
        tasks::dialogs::Tell(window, QMessageBox::Warning, QStringLiteral("Backup"),
                             QStringLiteral("%1\n\nThe older backups are kept. Further failures of this run are only "
                                            "written to the log%2.")
                                 .arg(message, log.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(Native(log))));
    };
    // There are three outcomes: a sound file gets the day's copy, a damaged one goes to
    // HandleDamaged inside RunHandler, and an unchecked one is only logged.
    backups.OnChecked = [window = QPointer<QWidget>(window)](const TtasksCheck &check) {
        TtasksBackups &backups = getBackups();
        switch (check.State) {
        case TtasksCheck::Ok:
            backups.DailyCopy();
            break;
        case TtasksCheck::Damaged:
            RunHandler(window, [&] { HandleDamaged(window, backups.Database(), check.Found); });
            break;
        case TtasksCheck::Unchecked:
            // Locked by another program or not readable: opening it says so; a write makes the copy.
            Log(QStringLiteral("The task database \"%1\" could not be checked: %2").arg(Native(backups.Database()), check.Found));
            break;
        }
    };
    // Started with the window already, unless the settings could not be loaded then.
    backups.StartCheck();
}

void BackUpBeforeUpdate(QWidget *parent, const std::function<void()> &start)
{
    TtasksBackups &backups = getBackups();
    const QFileInfo file(backups.Database());
    // With no database, no file or an empty file there is nothing to copy, so the update starts at
    // once.
    if (backups.Database().isEmpty() || !file.isFile() || file.size() == 0) {
        start();
        return;
    }
    // The update replaces the program, not the tasks; still, they are copied first. A failed copy
    // is shown (once) and the update goes on.
    QPointer<QWidget> window = parent ? parent->window() : nullptr;
    if (window)
        window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Whatever the copy's result, the cursor and the window are restored before start runs; start
    // is captured by value, since the caller's reference may be gone by then.
    backups.CopyBefore([window, start](const TtasksCopyResult &) {
        QApplication::restoreOverrideCursor();
        if (window)
            window->setEnabled(true);
        start();
    });
}

// ---- the settings window's list

TtasksBackupsPanel::TtasksBackupsPanel(QWidget *parent) : QGroupBox(QStringLiteral("Backups"), parent)
{
    // The title is bold, and the children get the plain copy explicitly, because a font set on the
    // group box would otherwise pass to them.
    setObjectName(QStringLiteral("gbBackups"));
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QFont plain = bold;
    plain.setBold(false);

    auto *layout = new QVBoxLayout(this);
    lvBackups = new QTreeWidget(this);
    lvBackups->setObjectName(QStringLiteral("lvBackups"));
    lvBackups->setAccessibleName(QStringLiteral("Backups"));
    lvBackups->setFont(plain);
    lvBackups->setHeaderLabels({QStringLiteral("Date"), QStringLiteral("Open"), QStringLiteral("Finished")});
    lvBackups->setRootIsDecorated(false);
    lvBackups->setUniformRowHeights(true);
    lvBackups->setSelectionMode(QAbstractItemView::SingleSelection);
    // The date column takes the spare width, and the two count columns are sized to their contents
    // after each load.
    lvBackups->header()->setStretchLastSection(false);
    lvBackups->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    lvBackups->setMinimumHeight(90);
    layout->addWidget(lvBackups);

    auto *row = new QHBoxLayout();
    btnRestoreBackup = new QPushButton(QStringLiteral("Restore"), this);
    btnRestoreBackup->setObjectName(QStringLiteral("btnRestoreBackup"));
    btnRestoreBackup->setAccessibleName(QStringLiteral("Restore the selected backup"));
    btnRestoreBackup->setFont(plain);
    btnRestoreBackup->setAutoDefault(false);
    lblBackupStatus = new QLabel(this);
    lblBackupStatus->setObjectName(QStringLiteral("lblBackupStatus"));
    lblBackupStatus->setAccessibleName(QStringLiteral("Restore status"));
    lblBackupStatus->setFont(plain);
    lblBackupStatus->setWordWrap(true);
    row->addWidget(btnRestoreBackup);
    row->addWidget(lblBackupStatus, 1);
    layout->addLayout(row);

    connect(lvBackups, &QTreeWidget::itemSelectionChanged, this, &TtasksBackupsPanel::UpdateButton);
    connect(btnRestoreBackup, &QPushButton::clicked, this, &TtasksBackupsPanel::RestoreSelected);
    // The button stays disabled until a row is selected.
    UpdateButton();
}

void TtasksBackupsPanel::showEvent(QShowEvent *event)
{
    QGroupBox::showEvent(event);
    // Only shows the application triggers reload the list; spontaneous ones from the window
    // system, such as restoring a minimized window, do not.
    if (!event->spontaneous())
        LoadBackupList();
}

void TtasksBackupsPanel::LoadBackupList()
{
    lvBackups->clear();
    // Falls back to the database's own path when the backups were given none, as happens for a
    // path that is not on disk.
    const QString database = getBackups().Database().isEmpty() ? getDB().FilePath() : getBackups().Database();
    for (const TtasksBackupInfo &info : tasks::backups::List(database)) {
        auto *item = new QTreeWidgetItem(lvBackups);
        item->setText(0, DateText(info));
        // The copy's path is kept in the row's user role, where RestoreSelected reads it.
        item->setData(0, Qt::UserRole, info.File);
        item->setToolTip(0, Native(info.File));
        // A negative open count marks a copy whose counts could not be read, and its finished
        // column is left blank.
        if (info.Open < 0) {
            item->setText(1, QStringLiteral("unreadable"));
        } else {
            item->setText(1, QString::number(info.Open));
            item->setText(2, QString::number(info.Finished));
        }
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    }
    for (int column = 1; column < 3; ++column)
        lvBackups->resizeColumnToContents(column);
    // The keyboard lands on the newest copy without selecting it.
    if (lvBackups->topLevelItemCount() > 0)
        lvBackups->setCurrentItem(lvBackups->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
    // Clearing the list dropped the selection, so the button is disabled again after a reload.
    UpdateButton();
}

void TtasksBackupsPanel::UpdateButton()
{
    // Enabled only while a row is selected and no restore is running.
    btnRestoreBackup->setEnabled(!FRunning && !lvBackups->selectedItems().isEmpty());
}

void TtasksBackupsPanel::RestoreSelected()
{
    const QList<QTreeWidgetItem *> selected = lvBackups->selectedItems();
    // This repeats the button's guard because the method is public and can be called directly.
    if (FRunning || selected.isEmpty())
        return;
    const QTreeWidgetItem *item = selected.first();
    const QString file = item->data(0, Qt::UserRole).toString();
    const QString date = item->text(0);
    TtasksBackups &backups = getBackups();
    // For a sound database the question says the current tasks are backed up first; for a damaged
    // one it does not.
    const QString question =
        backups.Damaged()
            ? QStringLiteral("Replace the damaged task database with the backup of %1?").arg(date)
            : QStringLiteral("Replace the tasks with the backup of %1?\n\nThe tasks as they are now are backed up first.")
                  .arg(date);
    // No is the default button here, unlike the question asked at start-up.
    if (tasks::dialogs::Ask(this, QMessageBox::Question, QStringLiteral("Restore Backup"), question,
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // FRunning keeps the button disabled and RestoreSelected idle until the restore's callback
    // clears it.
    FRunning = true;
    UpdateButton();
    QPointer<QWidget> window = this->window();
    window->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    lblBackupStatus->setText(QStringLiteral("Restoring the backup of %1…").arg(date));
    // The panel may be destroyed before the restore ends: the cursor and the window are restored
    // in any case, and the panel is updated only while it still exists.
    QPointer<TtasksBackupsPanel> self(this);
    backups.Restore(file, [self, window, date](const TtasksCopyResult &result) {
        QApplication::restoreOverrideCursor();
        if (window)
            window->setEnabled(true);
        if (!self)
            return;
        self->FRunning = false;
        self->lblBackupStatus->setText(result.Ok ? QStringLiteral("Restored the backup of %1.").arg(date)
                                                 : QStringLiteral("Nothing was restored."));
        self->LoadBackupList();
        self->lvBackups->setFocus();
        // A stopped restore only updates the label; a failed one also shows the error.
        if (!result.Ok && !result.Stopped)
            tasks::dialogs::ShowError(self, QStringLiteral("Nothing was restored: %1").arg(result.Error));
    });
}
