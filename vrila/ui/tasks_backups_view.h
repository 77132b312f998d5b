#pragma once

#include <QGroupBox>
#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;

// At the very start of the window, before its controls are built: the database's check begins on
// a thread of its own (a settings file that cannot be loaded leaves it to CheckDatabaseAtStart).
void StartDatabaseCheck();
// At start, before the task list is first read: the database's check, and what follows from it.
// A sound database gets the day's copy. A damaged one is never written to: the user is told what
// the check found, its bytes are kept as tasks.db.damaged-<date>, and the newest copy that passes
// the check is offered. Declined, or with no such copy, the file is opened read-only for the run
// (every write refused with a clear error) and the question comes again at the next start.
// Also ties the copies to the database's writes, and shows the first failed copy of the run.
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
