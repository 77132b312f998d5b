#pragma once

#include <QGroupBox>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// At the very start of the window, before its controls are built: the database's check begins on
// a thread of its own, off the start-up's path.
void StartDatabaseCheck();
// Ties the check's outcome, the copies and their failures to the window. The check's outcome comes
// once the window shows. A sound database gets the day's copy. A damaged one is never written to
// (every write meanwhile is refused): the user is told what the check found, its bytes are kept as
// tasks.db.damaged-<date>, and the newest copy that passes the check is offered. Declined, or with
// no such copy, the file is opened read-only for the run (writes refused with a clear error) and
// the question comes again at the next start. The first failed copy of a run is shown.
void CheckDatabaseAtStart(QWidget *window);

// The settings window's list of copies (date, open and finished tasks) and their restore.
class TtasksBackupsPanel : public QGroupBox
{
    Q_OBJECT
public:
    explicit TtasksBackupsPanel(QWidget *parent = nullptr);

    void LoadBackupList();
    // Asks, then restores the selected copy; the list reloads when it is done.
    void RestoreSelected();

    QTreeWidget *List() const { return lvBackups; }
    QPushButton *RestoreButton() const { return btnRestoreBackup; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void UpdateButton();

    QTreeWidget *lvBackups = nullptr;
    QPushButton *btnRestoreBackup = nullptr;
    QLabel *lblBackupStatus = nullptr;
    bool FRunning = false;
};

// Runs `start` once a copy of the tasks is made (or has failed, which is shown once): the
// update check's step before the updater takes over.
void BackUpBeforeUpdate(QWidget *parent, const std::function<void()> &start);
