#pragma once

#include "tasks_sync_account.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QThread;

namespace tasks::sync {

// Whether the database may take a sync now: Refused (damaged, opened read-only) ends the sync with
// the reason; Wait (a check, copy or restore under way) puts it off for a moment.
struct TtasksSyncHold
{
    bool Wait = false;
    QString Refused;
};

struct TtasksSyncRunnerOptions
{
    int StartMs = 10 * 1000;        // the first sync this long after the start: what came meanwhile
    int PeriodMs = 5 * 60 * 1000;   // a sync this long after the last one
    int AfterChangeMs = 10 * 1000;  // and this long after a local change
    int PollMs = 2000;              // how often the change log is looked at
    // Both run on the sync thread: the account is read anew for each sync (none: nothing happens),
    // and the password may wait for the secret store.
    std::function<std::optional<TtasksSyncAccount>()> Account = ReadSyncAccount;
    std::function<TtasksSecretAnswer(const TtasksSyncAccount &)> Credentials = SyncCredentialsFor;
    // Asked on the runner's (the window's) thread before each sync, while the sync thread waits.
    std::function<TtasksSyncHold()> Hold;
};

// Waits on the calling thread (never the window's) for a sync asked for now: the one that begins
// after the call. Empty when none ended within `timeoutMs`, `cancelled` said so, or the runner went.
using TtasksSyncWaiter =
    std::function<std::optional<TtasksSyncResult>(int timeoutMs, const std::function<bool()> &cancelled)>;

// The one-line texts of a sync's outcome: "Synced at 14:05" and "Sync failed at 14:05: <reason>" for
// the tray and the settings page; the command line's summary of a success.
QString SyncStatusText(const TtasksSyncResult &result, const QDateTime &at);
QString SyncSummaryText(const TtasksSyncResult &result);
// What a sync without a stored account says.
extern const QString NoAccountText;

// Runs the sync of the database file on a thread of its own, with its own connection: soon after
// the start, then every PeriodMs, AfterChangeMs after a local change (the change log grew,
// whoever wrote it, or LocalChange), and on request. One sync at a time; a request during a run
// makes one more run after it. Nothing runs while no account is stored. The object lives on the
// window's thread, which never waits for the network; its signals come there.
class TtasksSyncRunner : public QObject
{
    Q_OBJECT
public:
    explicit TtasksSyncRunner(const QString &dbFile, TtasksSyncRunnerOptions options = {}, QObject *parent = nullptr);
    // Waits for a sync under way to end.
    ~TtasksSyncRunner() override;

    // The last outcome as one line; empty before the first sync.
    QString Status() const { return FStatus; }
    // Any thread.
    TtasksSyncWaiter Waiter() const;

    // What the sync thread shares with the runner and its waiters.
    struct TShared;

public slots:
    // "Sync now": without a stored account, the status says so.
    void SyncNow();
    // A write was made here: a sync follows AfterChangeMs later.
    void LocalChange();

signals:
    void StatusChanged(const QString &status);
    void SyncEnded(const tasks::sync::TtasksSyncResult &result);
    // The sync wrote tasks here (downloaded, deleted, conflict copies): the list is to be read again.
    void TasksChanged();

private:
    void Ended(const TtasksSyncResult &result, bool noAccount, bool asked);

    std::shared_ptr<TShared> FShared;
    std::unique_ptr<QThread> FThread;
    QString FStatus;
};

} // namespace tasks::sync
