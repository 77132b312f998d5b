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
// Writes the account's keys at once; an account without a server removes them. needsPassword false:
// its server takes the user's name without a password, so no secret store is asked.
void StoreSyncAccount(const TtasksSyncAccount &account, bool needsPassword = true);
// Whether a sync of the account asks the secret store: not without a user, nor for the stored
// account once its server was found to need no password.
bool SyncPasswordNeeded(const TtasksSyncAccount &account);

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

// What a sync of the account needs: nothing when SyncPasswordNeeded is false, else the stored
// password. Error is set when the store could not be read.
TtasksSecretAnswer SyncCredentialsFor(const TtasksSyncAccount &account);

// Puts `account` in place of the stored one (an account without a server removes it). A given
// password goes to the secret store first: when the store refuses it, nothing changes and the reason
// is returned. The old account's password is forgotten once no account uses it. Empty when done.
QString ReplaceSyncAccount(const TtasksSyncAccount &account, const std::optional<QString> &password,
                           bool needsPassword = true);

// The server's address as typed: one without a scheme ("dav.example.com/") is an https address.
QString ServerAddressOf(const QString &typed);

// The account as the settings window's fields give it, against the stored one (`old`).
struct TtasksAccountEdit
{
    TtasksSyncAccount Account;     // no server: the account is removed
    std::optional<QString> Password; // to store; none: keep what the store holds (or nothing is needed)
    bool NeedsPassword = false;
    QString Error;                 // why the fields cannot be stored
};
// An empty password keeps the stored one while the server and user stay the same; for another
// server or user it means the server asks for none.
TtasksAccountEdit EditedSyncAccount(const std::optional<TtasksSyncAccount> &old, const QString &server,
                                    const QString &user, const QString &password, const QString &collection);

// One request to the server's address, with the user's name and password when a user is given: the
// HTTP status (401: it wants a password, or another one), or 0 with the reason when there was no
// answer. Waits like the secret store calls do.
int ProbeServer(const QUrl &server, const QString &user, const QString &password, QString *error);

} // namespace tasks::sync
