#pragma once

#include "tasks_sync.h"
#include "tasks_sync_account.h"
#include "tasks_sync_caldav.h"

#include <QDialog>
#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QThread;
class QTimer;

// The sync's own page of the settings: the server, the user, the password and the task list (found
// on the server, or a new one). OK stores the account, the password in the desktop's secret store;
// an empty address removes the account and forgets its password. The network is asked on a thread
// of its own, so the window never waits for it.
class TfrmSyncPage : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmSyncPage(QWidget *parent = nullptr);
    ~TfrmSyncPage() override;

    // The last sync's outcome, one line.
    void SetStatus(const QString &text);
    QString Status() const;

    // Runs for every page made, before it shows: where the program's sync connects to it
    // (SyncNowRequested, AccountChanged) and gives it the last status. Empty: none.
    static void SetOpenHook(std::function<void(TfrmSyncPage &)> hook);

    // True while the server is being asked.
    bool Busy() const;

signals:
    // "Sync now" was pressed.
    void SyncNowRequested();
    // OK stored a changed account (or removed it).
    void AccountChanged();

public slots:
    void accept() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void SetupUi();
    void FitStatus();
    void LoadAccount();
    void FindLists();
    // Stores the fields; false (the reason shown) when they cannot be stored.
    bool StoreAccount();
    // True when the fields say other than the stored account: a typed password, another server or user.
    bool Edited() const;
    void SyncNowClick();
    // The password for asking the server: the typed one, else the stored one.
    std::optional<QString> PasswordForServer(const tasks::sync::TtasksAccountEdit &edit);
    // `work` gets the number of the request it is about to make, for the progress line.
    void RunOnThread(const QString &doing, std::function<void(const std::function<void(int)> &step)> work,
                     std::function<void()> done);
    void ShowProgress();
    void SetBusy(bool busy);
    void FillLists(const QString &homeSet, const QList<tasks::sync::TtasksDavCollection> &lists);

    QLineEdit *edSyncServer = nullptr;
    QLineEdit *edSyncUser = nullptr;
    QLineEdit *edSyncPassword = nullptr;
    QComboBox *cbSyncList = nullptr;
    QPushButton *btnSyncFind = nullptr;
    QLabel *lblSyncStatus = nullptr;
    QLabel *lblSyncProgress = nullptr;
    QPushButton *btnSyncNow = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

    std::optional<tasks::sync::TtasksSyncAccount> FStored;
    QString FHomeSet;  // where the lists were found
    QUrl FListServer;  // the server the listed task lists are on
    QThread *FThread = nullptr;
    QTimer *FProgressTimer = nullptr;
    QString FDoing;
    std::shared_ptr<std::atomic_int> FStep; // the request under way, written by the thread
    QElapsedTimer FBusyFor;
};
