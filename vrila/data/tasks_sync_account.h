#pragma once

#include "tasks_sync.h"

#include <QString>
#include <optional>

// Where the sync's account lives: the server, user and task list in the settings file's own
// section, the password in the desktop's secret store (never in the file).
namespace tasks::sync {

extern const QString SyncSection; // "sync"

// The stored account; none while no server is set.
std::optional<TtasksSyncAccount> ReadSyncAccount();
// Writes the account's keys at once; an account without a server removes them.
void StoreSyncAccount(const TtasksSyncAccount &account);

struct TtasksSecretAnswer
{
    bool Ok = false;
    QString Password; // empty when the store holds none
    QString Error;    // why the store could not be asked; empty when Ok
};

// The secret store (QtKeychain). Each call waits for the store in a local event loop, so make it
// where waiting is fine: the sync thread, the command line, or after the user pressed a button.
TtasksSecretAnswer ReadSyncPassword(const TtasksSyncAccount &account);
// Empty when stored; else the reason.
QString StoreSyncPassword(const TtasksSyncAccount &account, const QString &password);
QString ForgetSyncPassword(const TtasksSyncAccount &account);

// What a sync of the account needs: nothing for an account without a user (the server asks for no
// login), else the stored password. Error is set when the store could not be read.
TtasksSecretAnswer SyncCredentialsFor(const TtasksSyncAccount &account);

} // namespace tasks::sync
